// The contract between the dialog and the server's vendor-query fast path:
// the vendor query the dialog builds (its own function, not a copy of the
// text) is the one the fast path recognises. A change to either side's text
// fails here instead of silently costing the index.

#include "FrmVorneth/prefix_queries.h"
#include "server/sql/vendor_query_fast_path.h"

#include <QTest>

#include <sqlite3.h>

class TestFastPathContract : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        const QByteArray path = qgetenv("VORNETH_SAMPLE_DB");
        QVERIFY2(!path.isEmpty(), "VORNETH_SAMPLE_DB names the sample database");
        QCOMPARE(sqlite3_open_v2(path.constData(), &m_db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    }
    void cleanupTestCase() { sqlite3_close(m_db); }

    void dialogsVendorQueryTakesTheFastPath_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("length");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("ID, one character") << "PROVIDER_ID" << "1" << "A";
        QTest::newRow("ID, prefix shorter than the length") << "PROVIDER_ID" << "4" << "A0";
        QTest::newRow("name, CJK prefix") << "PROVIDER_NAME" << "2" << "台灣";
        QTest::newRow("quote in the prefix") << "PROVIDER_NAME" << "3" << "O'B";
        QTest::newRow("empty prefix") << "PROVIDER_ID" << "1" << "";
    }
    void dialogsVendorQueryTakesTheFastPath()
    {
        QFETCH(QString, key);
        QFETCH(QString, length);
        QFETCH(QString, prefix);
        const QString text = vorneth::vendorPrefixQuery(QStringLiteral("PROVIDER"), key, length, prefix);
        QVERIFY2(bressolan::vendorQueryFastPath(m_db, text.toUtf8()).has_value(), qPrintable(text));
    }

private:
    sqlite3 *m_db = nullptr;
};

QTEST_APPLESS_MAIN(TestFastPathContract)
#include "tst_fast_path_contract.moc"
