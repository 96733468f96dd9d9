// How the server types SQLite's dynamically typed values on the wire: from
// declared types, from the values, and when a value does not fit its
// declared type.

#include "tests/common/server_process.h"
#include "tests/server/server_call.h"

#include <sqlite3.h>

#include <QFile>
#include <QTest>

using namespace vorneth::test;
using vorneth::FieldType;

// Writes a small SQLite database through the C API, starts a server on it, and compares the column
// types, widths and rendered rows of each reply with expected ones. The database is complete and
// closed before the server opens it. The data rows only run SELECTs, so they can share one server
// and do not depend on their order.
class ServerSqliteTypes : public QObject
{
    Q_OBJECT
    ServerProcess m_server;

private slots:
    void initTestCase()
    {
        const QString db = ServerProcess::scratchDir() + "/types.db";
        // CREATE TABLE below has no IF NOT EXISTS, so a file left by an earlier run would make the
        // setup fail.
        QFile::remove(db);
        sqlite3 *handle = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(db).constData(), &handle), SQLITE_OK);
        // SQLite keeps a value that cannot convert to the declared type: 'oops' stays text in the
        // REAL column and 3.5 stays real in the INTEGER one. U has no declared type at all.
        const char *sql = "CREATE TABLE T (K INTEGER, N NUMERIC, U, R REAL, I INTEGER, TX TEXT, B BLOB);"
                          "INSERT INTO T VALUES (1, 1, 'a', 1.5, 1, 'h\xC3\xA9llo', X'00FF');"
                          "INSERT INTO T VALUES (2, 2.5, 7, 'oops', 2, NULL, NULL);"
                          "INSERT INTO T VALUES (3, NULL, NULL, NULL, 3.5, 'x', X'');";
        QCOMPARE(sqlite3_exec(handle, sql, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(handle);
        QVERIFY(m_server.start(db));
    }
    void cleanupTestCase() { m_server.stop(); }

    void columns_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("types");
        QTest::addColumn<QList<int>>("widths");
        QTest::addColumn<QStringList>("rows");
        const int text = int(FieldType::Text), real = int(FieldType::Real), integer = int(FieldType::Integer);
        // U mixes 'a' and 7, so it becomes text. Widths count characters of the longest value:
        // héllo is 5 although it takes 6 bytes, and the blob counts as its hex digits, 00FF being
        // 4.
        QTest::newRow("learned from the values")
            << "SELECT N, U, TX, B FROM T ORDER BY K" << QList<int>{real, text, text, text}
            << QList<int>{0, 1, 5, 4}
            << QStringList{"1|a|héllo|00FF", "2.5|7|<null>|<null>", "<null>|<null>|x|"};
        QTest::newRow("values that do not fit their declared type")
            << "SELECT R, I FROM T ORDER BY K" << QList<int>{text, real} << QList<int>{4, 0}
            << QStringList{"1.5|1", "oops|2", "<null>|3.5"};
        // K = 1 leaves out the row holding 'oops', so R keeps its declared type here.
        QTest::newRow("declared types that fit")
            << "SELECT K, R FROM T WHERE K = 1" << QList<int>{integer, real} << QList<int>{0, 0}
            << QStringList{"1|1.5"};
        QTest::newRow("learned columns whose values are kept as read")
            << "SELECT COUNT(*), SUBSTR(TX,1,1) AS P FROM T GROUP BY 2 ORDER BY 2"
            << QList<int>{integer, text} << QList<int>{0, 1} << QStringList{"1|<null>", "1|h", "1|x"};
        // N holds just the integer 1 in this result, yet the column is still expected to be real.
        QTest::newRow("learned columns whose values need converting")
            << "SELECT N, U, B FROM T WHERE K = 1" << QList<int>{real, text, text} << QList<int>{0, 1, 4}
            << QStringList{"1|a|00FF"};
        QTest::newRow("expressions of mixed classes")
            << "SELECT CASE K WHEN 1 THEN 1 ELSE 0.5 END, CASE K WHEN 2 THEN 'two' ELSE K END FROM T ORDER "
               "BY K"
            << QList<int>{real, text} << QList<int>{0, 3} << QStringList{"1|1", "0.5|two", "0.5|3"};
    }
    void columns()
    {
        QFETCH(QString, text);
        QFETCH(QList<int>, types);
        QFETCH(QList<int>, widths);
        QFETCH(QStringList, rows);
        const ExecuteReply reply = callExecute("DataSetProvider1", text);
        // This check comes first because the result is dereferenced right after it.
        QVERIFY2(reply.ok(), qPrintable(reply.errorName + ": " + reply.errorMessage));
        const vorneth::ResultSet &rs = *reply.result;
        QList<int> gotTypes, gotWidths;
        for (const vorneth::ColumnInfo &c : rs.columns()) {
            gotTypes << int(c.type);
            gotWidths << c.width;
        }
        QCOMPARE(gotTypes, types);
        QCOMPARE(gotWidths, widths);
        QCOMPARE(renderRows(rs), rows);
    }
};

QTEST_GUILESS_MAIN(ServerSqliteTypes)
#include "tst_server_sqlite_types.moc"
