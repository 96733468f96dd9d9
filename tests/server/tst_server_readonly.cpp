// Texts that would change the database, or reach outside it, through the real
// server: each is refused with a clear error and the file stays byte for
// byte the same.

#include "tests/common/server_process.h"
#include "tests/server/backend_fixture.h"
#include "tests/server/server_call.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTest>

using namespace vorneth::test;

namespace
{
QByteArray fileHash(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return h.result().toHex();
}
} // namespace

class ServerReadOnly : public QObject
{
    Q_OBJECT
    QString m_db;
    QString m_outside; // a file an attack would create next to the database
    QByteArray m_hash;
    ServerProcess m_server;

private slots:
    void initTestCase()
    {
        m_db = ServerProcess::scratchDir() + "/readonly.db";
        m_outside = ServerProcess::scratchDir() + "/outside.db";
        SqliteFixture fixture(m_db);
        createProviderTables(fixture);
        m_hash = fileHash(m_db);
        QVERIFY(!m_hash.isEmpty());
        QVERIFY(m_server.start(m_db));
    }
    void cleanupTestCase() { m_server.stop(); }

    void refused_data()
    {
        QTest::addColumn<QString>("text");
        const QString out = m_outside;
        const QStringList texts{
            "INSERT INTO PROVIDER (PROVIDER_ID) VALUES ('NEW')",
            "REPLACE INTO PROVIDER (PROVIDER_ID) VALUES ('ABC001')",
            "UPDATE PROVIDER SET REMARK = 'x'",
            "DELETE FROM PROVIDER",
            "WITH doomed AS (SELECT PROVIDER_ID FROM PROVIDER) DELETE FROM PROVIDER",
            "SELECT 1; DELETE FROM PROVIDER",
            "SELECT 1;\r\nDROP TABLE PROVIDER;",
            "DROP TABLE PROVIDER",
            "CREATE TABLE T2 (X)",
            "CREATE TEMP TABLE T3 (X)",
            "CREATE INDEX I1 ON PROVIDER (REMARK)",
            "CREATE VIEW V1 AS SELECT 1",
            "CREATE TRIGGER TR1 AFTER INSERT ON PROVIDER BEGIN SELECT 1; END",
            "ALTER TABLE PROVIDER ADD COLUMN EXTRA TEXT",
            "ALTER TABLE PROVIDER RENAME TO P2",
            QStringLiteral("ATTACH DATABASE '%1' AS other").arg(out),
            "DETACH DATABASE main",
            "PRAGMA writable_schema=1",
            "PRAGMA journal_mode=WAL",
            "PRAGMA query_only=OFF",
            "PRAGMA table_info(PROVIDER)",
            "SELECT load_extension('x')",
            "VACUUM",
            QStringLiteral("VACUUM INTO '%1'").arg(out),
            "REINDEX",
            "REINDEX PROVIDER",
            "ANALYZE",
            "EXPLAIN DELETE FROM PROVIDER",
            "SELECT * FROM pragma_table_info('PROVIDER')",
            "BEGIN",
            "BEGIN IMMEDIATE",
            "COMMIT",
            "ROLLBACK",
            "SAVEPOINT s1",
            "RELEASE s1",
        };
        for (const QString &t : texts)
            QTest::newRow(qPrintable(t)) << t;
    }
    void refused()
    {
        QFETCH(QString, text);
        const ExecuteReply reply = callExecute("DataSetProvider1", text);
        QVERIFY2(!reply.ok(), "the text was run");
        QCOMPARE(reply.errorName, QString("Tarniq.Bressolan.Error.ReadOnly"));
        QVERIFY2(reply.errorMessage.startsWith("The application server"), qPrintable(reply.errorMessage));
    }

    // Runs after every attack (Qt Test keeps declaration order).
    void nothingChanged()
    {
        QCOMPARE(fileHash(m_db), m_hash);
        QVERIFY(!QFile::exists(m_outside));
        const QStringList names = QDir(ServerProcess::scratchDir()).entryList({"readonly.db*"}, QDir::Files);
        QCOMPARE(names, QStringList{"readonly.db"}); // no journal, WAL or shm file either
        const ExecuteReply reply = callExecute("DataSetProvider2", "SELECT COUNT(*) FROM PROVIDER");
        QVERIFY2(reply.ok(), qPrintable(reply.errorMessage));
        QCOMPARE(renderRows(*reply.result), QStringList{"6"});
    }

    void readingStillWorks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("recursive CTE")
            << "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n+1 FROM r WHERE n < 3) "
               "SELECT COUNT(*) FROM r";
        QTest::newRow("subquery and functions")
            << "SELECT UPPER(PROVIDER_NAME), LENGTH(REMARK) FROM PROVIDER WHERE PROVIDER_ID IN "
               "(SELECT PROVIDER_ID FROM PROVIDER WHERE ACC_UPPER > 0)";
        QTest::newRow("schema table") << "SELECT name FROM sqlite_master WHERE type = 'table'";
    }
    void readingStillWorks()
    {
        QFETCH(QString, text);
        const ExecuteReply reply = callExecute("DataSetProvider1", text);
        QVERIFY2(reply.ok(), qPrintable(reply.errorName + ": " + reply.errorMessage));
    }
};

QTEST_GUILESS_MAIN(ServerReadOnly)
#include "tst_server_readonly.moc"
