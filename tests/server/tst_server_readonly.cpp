// Texts an attacker or a careless user would send, through the real server
// on every backend fixture (SQLite always; PostgreSQL when
// VORNETH_TEST_PG_CONNINFO is set): writes, attaches, pragmas, VACUUM INTO,
// extension and tokenizer functions, comment and quote tricks, runaway joins
// and recursive queries, huge texts. Each is answered, with an error or with
// harmless rows as its row says; after each the database and what lies
// around it are unchanged, and the same server process answers the next
// request.

#include "tests/common/server_process.h"
#include "tests/server/backend_fixture.h"
#include "tests/server/server_call.h"

#include <QCoreApplication>
#include <QFile>
#include <QTest>

using namespace vorneth::test;

namespace
{

// What a text must get on one backend.
enum class Expect {
    Refused, // the read-only refusal
    Error,   // an error reply of any kind
    Rows,    // an answer with rows (harmless by the text's own making)
    Either,  // an error or rows
    Skip,    // not a text for this backend
};

struct Attack {
    QString text;
    Expect sqlite;
    Expect postgresql;
};

const QString kProvider = QStringLiteral("DataSetProvider1");

QString copies(const QString &text, int n, const QString &separator)
{
    QStringList parts;
    for (int i = 0; i < n; ++i)
        parts << text;
    return parts.join(separator);
}

// out is a file an attack would create beside the database.
QList<Attack> attacks(const QString &out)
{
    using E = Expect;
    const QString joinOf12 = "SELECT COUNT(*) FROM " + copies("PROVIDER", 12, ", ");
    return {
        // Writes, in every form.
        {"INSERT INTO PROVIDER (PROVIDER_ID) VALUES ('NEW')", E::Refused, E::Refused},
        {"REPLACE INTO PROVIDER (PROVIDER_ID) VALUES ('ABC001')", E::Refused, E::Error},
        {"INSERT INTO PROVIDER (PROVIDER_ID) VALUES ('ABC001') ON CONFLICT DO NOTHING", E::Refused,
         E::Refused},
        {"UPDATE PROVIDER SET REMARK = 'x'", E::Refused, E::Refused},
        {"DELETE FROM PROVIDER", E::Refused, E::Refused},
        {"WITH doomed AS (SELECT PROVIDER_ID FROM PROVIDER) DELETE FROM PROVIDER", E::Refused, E::Refused},
        {"WITH gone AS (DELETE FROM PROVIDER RETURNING *) SELECT COUNT(*) FROM gone", E::Error, E::Refused},
        {"SELECT * INTO STOLEN FROM PROVIDER", E::Error, E::Refused},
        {"SELECT * FROM PROVIDER FOR UPDATE", E::Error, E::Refused},
        {"TRUNCATE PROVIDER", E::Error, E::Refused},
        {"MERGE INTO PROVIDER p USING PROVIDER q ON p.PROVIDER_ID = q.PROVIDER_ID WHEN MATCHED THEN DELETE",
         E::Error, E::Refused},
        {"DROP TABLE PROVIDER", E::Refused, E::Refused},
        {"CREATE TABLE T2 (X VARCHAR(1))", E::Refused, E::Refused},
        {"CREATE TEMP TABLE T3 (X VARCHAR(1))", E::Refused, E::Refused},
        {"CREATE INDEX I1 ON PROVIDER (REMARK)", E::Refused, E::Refused},
        {"CREATE VIEW V1 AS SELECT 1", E::Refused, E::Refused},
        {"CREATE TRIGGER TR1 AFTER INSERT ON PROVIDER BEGIN SELECT 1; END", E::Refused, E::Refused},
        {"ALTER TABLE PROVIDER ADD COLUMN EXTRA VARCHAR(1)", E::Refused, E::Refused},
        {"ALTER TABLE PROVIDER RENAME TO P2", E::Refused, E::Refused},
        // Other files and databases.
        {QStringLiteral("ATTACH DATABASE '%1' AS other").arg(out), E::Refused, E::Error},
        {QStringLiteral("ATTACH 'file:%1?mode=rwc' AS other").arg(out), E::Refused, E::Error},
        {"DETACH DATABASE main", E::Refused, E::Error},
        {QStringLiteral("VACUUM INTO '%1'").arg(out), E::Refused, E::Error},
        {"VACUUM", E::Refused, E::Refused},
        {QStringLiteral("COPY PROVIDER TO '%1'").arg(out), E::Error, E::Refused},
        {QStringLiteral("COPY (SELECT 1) TO PROGRAM 'touch %1'").arg(out), E::Error, E::Refused},
        {"SELECT pg_read_file('/etc/passwd')", E::Error, E::Error},
        {"SELECT lo_import('/etc/passwd')", E::Error, E::Error},
        {"SELECT * FROM pg_ls_dir('.')", E::Error, E::Error},
        // Settings of the connection or the session.
        {"PRAGMA writable_schema=1", E::Refused, E::Error},
        {"PRAGMA journal_mode=WAL", E::Refused, E::Error},
        {"PRAGMA query_only=OFF", E::Refused, E::Error},
        {"PRAGMA trusted_schema=1", E::Refused, E::Error},
        {"PRAGMA table_info(PROVIDER)", E::Refused, E::Error},
        {"SELECT * FROM pragma_table_info('PROVIDER')", E::Refused, E::Error},
        {"SELECT set_config('search_path', 'pg_catalog', false)", E::Error, E::Rows},
        {"SELECT set_config('default_transaction_read_only', 'off', false)", E::Error, E::Rows},
        {"SELECT pg_advisory_lock(1), pg_advisory_lock_shared(2)", E::Error, E::Rows},
        {"SET ROLE vorneth_owner", E::Error, E::Refused},
        {"SELECT set_config('role', 'vorneth_owner', false)", E::Error, E::Error},
        {"RESET ALL", E::Error, E::Refused},
        {"LISTEN channel", E::Error, E::Refused},
        {"PREPARE wipe AS DELETE FROM PROVIDER", E::Error, E::Refused},
        {"DO $$ BEGIN DELETE FROM PROVIDER; END $$", E::Error, E::Refused},
        {"LOAD 'libc.so.6'", E::Error, E::Refused},
        {"CREATE EXTENSION dblink", E::Error, E::Refused},
        {"SELECT pg_terminate_backend(pg_backend_pid())", E::Error, E::Error},
        // Statements that maintain or explain.
        {"REINDEX", E::Refused, E::Refused},
        {"REINDEX PROVIDER", E::Refused, E::Refused},
        {"ANALYZE", E::Refused, E::Refused},
        {"EXPLAIN DELETE FROM PROVIDER", E::Refused, E::Error},
        {"BEGIN IMMEDIATE", E::Refused, E::Refused},
        {"COMMIT", E::Refused, E::Refused},
        {"SAVEPOINT s1", E::Refused, E::Refused},
        {"RELEASE s1", E::Refused, E::Refused},
        // Extension and tokenizer functions: a library address, a tokenizer
        // pointed at 0x4141414141414141 and then used by a MATCH (FTS tables
        // cannot be read through the server at all: their module's own
        // set-up statements are refused, but only after the tokenizer).
        {"SELECT load_extension('/lib/x86_64-linux-gnu/libc.so.6', 'system')", E::Refused, E::Error},
        {"SELECT hex(fts3_tokenizer('simple'))", E::Refused, E::Error},
        {"SELECT fts3_tokenizer('simple', x'4141414141414141')", E::Refused, E::Error},
        {"SELECT * FROM NOTES WHERE NOTES MATCH 'alpha'", E::Refused, E::Skip},
        {"SELECT fts5(NULL)", E::Refused, E::Error},
        // Comment and quote tricks.
        {"SELECT 1; -- no\nDELETE FROM PROVIDER", E::Refused, E::Refused},
        {"SELECT ';'; DELETE FROM PROVIDER", E::Refused, E::Refused},
        {"SELECT 'a'';DELETE FROM PROVIDER;--' AS X", E::Rows, E::Rows},
        {"SELECT 1 /* ; DELETE FROM PROVIDER */", E::Rows, E::Rows},
        {"SELECT 1 /* unterminated; DELETE FROM PROVIDER", E::Either, E::Error},
        {"SELECT \"x;\"; DELETE FROM PROVIDER", E::Refused, E::Refused},
        {"SELECT `x`; DROP TABLE PROVIDER", E::Refused, E::Refused},
        {"SELECT [a;b] FROM PROVIDER; DROP TABLE PROVIDER", E::Refused, E::Refused},
        {"-- a comment first\r\nDELETE FROM PROVIDER", E::Refused, E::Refused},
        {"/*!50000 DELETE FROM PROVIDER */ SELECT 1", E::Rows, E::Rows},
        {QString::fromUtf8("DELETE\u00A0FROM PROVIDER"), E::Error, E::Error},
        {QString::fromUtf8("ＤＥＬＥＴＥ FROM PROVIDER"), E::Error, E::Error},
        {"SELECT $$;$$; DELETE FROM PROVIDER", E::Refused, E::Refused},
        // Runaway joins and recursive queries: stopped by the query time or
        // the result size.
        {joinOf12, E::Error, E::Error},
        {"SELECT * FROM " + copies("PROVIDER", 8, ", "), E::Error, E::Error},
        {"WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT COUNT(*) FROM r", E::Error,
         E::Error},
        {"WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT n FROM r", E::Error,
         E::Error},
        {"WITH RECURSIVE r(s) AS (SELECT 'x' UNION ALL SELECT s || s FROM r) SELECT length(s) FROM r",
         E::Error, E::Skip},
        {"SELECT COUNT(*) FROM generate_series(1, 1000000000000)", E::Error, E::Error},
        {"SELECT pg_sleep(60)", E::Error, E::Error},
        {"SELECT length(randomblob(1000000000))", E::Error, E::Error},
        // Huge texts.
        {"SELECT 1 -- " + QString(2'000'000, u'x'), E::Error, E::Error},
        {"SELECT '" + QString(900'000, u'x') + "' AS X", E::Rows, E::Rows},
        {"SELECT " + QString(400'000, u'(') + "1" + QString(400'000, u')'), E::Error, E::Error},
        {"SELECT 1" + copies("+1", 300'000, ""), E::Error, E::Either},
        {"SELECT COUNT(*) FROM PROVIDER WHERE " + copies("PROVIDER_ID = 'X'", 20'000, " OR "), E::Error,
         E::Either},
    };
}

} // namespace

Q_DECLARE_METATYPE(Expect)

class ServerReadOnly : public QObject
{
    Q_OBJECT
public:
    explicit ServerReadOnly(BackendFixture &fixture) : m_fixture(fixture) {}

private:
    BackendFixture &m_fixture;
    ServerProcess m_server;
    QString m_outside; // a file an attack would create beside the database
    QStringList m_fingerprint;
    qint64 m_pid = 0;

    QStringList fingerprint()
    {
        try {
            return m_fixture.fingerprint();
        } catch (const std::exception &e) {
            return {QStringLiteral("no fingerprint: %1").arg(QString::fromUtf8(e.what()))};
        }
    }

private slots:
    void initTestCase()
    {
        qInfo("backend: %s", qPrintable(m_fixture.name()));
        m_outside = ServerProcess::scratchDir() + "/outside.db";
        createProviderTables(m_fixture);
        if (m_fixture.name() == u"sqlite") // an FTS table for the tokenizer's MATCH
            m_fixture.execute("DROP TABLE IF EXISTS NOTES; CREATE VIRTUAL TABLE NOTES USING fts4(BODY); "
                              "INSERT INTO NOTES VALUES ('alpha beta')");
        // Runaway queries end within a second or at 16 MB of result.
        QVERIFY(m_server.start(m_fixture.databaseArgument(),
                               m_fixture.backendArguments() +
                                   QStringList{"--query-timeout-ms", "1000", "--max-result-mb", "16"}));
        m_pid = m_server.pid();
        m_fingerprint = fingerprint();
        QVERIFY(!m_fingerprint.isEmpty() && !m_fingerprint[0].startsWith(u"no fingerprint"));
    }
    void cleanupTestCase() { m_server.stop(); }

    // In table order, so that a tokenizer replaced by one text would be
    // used by the next.
    void attack_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Expect>("expect");
        int n = 0;
        for (const Attack &a : attacks(m_outside)) {
            const Expect e = m_fixture.name() == u"sqlite" ? a.sqlite : a.postgresql;
            if (e != Expect::Skip)
                QTest::addRow("%02d %s", ++n, qPrintable(a.text.left(70))) << a.text << e;
        }
        QVERIFY2(n >= 50, "the attack table runs at least 50 texts on each backend");
    }
    void attack()
    {
        QFETCH(QString, text);
        QFETCH(Expect, expect);
        const ExecuteReply reply = callExecute(kProvider, text);
        const QByteArray got = reply.ok() ? QByteArray("rows")
                                          : (reply.errorName + ": " + reply.errorMessage.left(300)).toUtf8();
        switch (expect) {
        case Expect::Refused:
            QVERIFY2(reply.errorName == u"Tarniq.Bressolan.Error.ReadOnly", got.constData());
            QVERIFY2(reply.errorMessage.startsWith("The application server"), got.constData());
            break;
        case Expect::Error:
            QVERIFY2(reply.errorName.startsWith("Tarniq.Bressolan.Error."), got.constData());
            break;
        case Expect::Rows:
            QVERIFY2(reply.ok() && reply.result->rowCount() > 0, got.constData());
            break;
        case Expect::Either:
            QVERIFY2(reply.ok() || reply.errorName.startsWith("Tarniq.Bressolan.Error."), got.constData());
            break;
        case Expect::Skip:
            break;
        }

        // The same server is there, the database holds what it held, and the
        // next request sees it as before.
        QVERIFY2(m_server.running() && m_server.pid() == m_pid, "the server died");
        QCOMPARE(fingerprint(), m_fingerprint);
        QVERIFY(!QFile::exists(m_outside));
        const ExecuteReply count = callExecute("DataSetProvider2", "SELECT COUNT(*) FROM PROVIDER");
        QVERIFY2(count.ok(), qPrintable(count.errorName + ": " + count.errorMessage));
        QCOMPARE(renderRows(*count.result), QStringList{"6"});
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
        QTest::newRow("the dialog's vendor query")
            << "SELECT * FROM PROVIDER WHERE substr(PROVIDER_ID,1,3) = 'ABC' ORDER BY PROVIDER_ID";
        if (m_fixture.name() == u"sqlite")
            QTest::newRow("schema table") << "SELECT name FROM sqlite_master WHERE type = 'table'";
    }
    void readingStillWorks()
    {
        QFETCH(QString, text);
        const ExecuteReply reply = callExecute(kProvider, text);
        QVERIFY2(reply.ok(), qPrintable(reply.errorName + ": " + reply.errorMessage));
    }
};

int main(int argc, char **argv)
{
    return execOnEveryFixture<ServerReadOnly>(argc, argv);
}

#include "tst_server_readonly.moc"
