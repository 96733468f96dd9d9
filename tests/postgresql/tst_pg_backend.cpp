// The PostgreSQL backend against a real cluster (scripts/pg-cluster.sh), as
// the SELECT-only role the server uses in production. What both backends
// must agree on is in the server's conformance table; this test covers what
// only PostgreSQL has: libpq connections, lost sessions, type OIDs and
// typmods, the read-only transaction and the role itself.

#include "server/postgresql/pg_backend.h"
#include "server/service/server_error.h"
#include "server/sql/sql_dialect.h"
#include "tests/postgresql/pg_test_cluster.h"
#include "tests/postgresql/socket_relay.h"
#include "tools/sample/provider_schema.h"

#include <QTemporaryDir>
#include <QTest>

#include <libpq-fe.h>

#include <memory>

using bressolan::ErrorKind;
using bressolan::PgBackend;
using bressolan::PgSettings;
using bressolan::ServerError;
using vorneth::FieldType;
using vorneth::ResultSet;

Q_DECLARE_METATYPE(ErrorKind)
Q_DECLARE_METATYPE(FieldType)

namespace
{

// The text as the backend gets it on its own, without the provider service's
// checks in front (tests that want the translation translate first).
bressolan::Command command(const PgBackend &, const QString &sql)
{
    return bressolan::commandAsWritten(sql, bressolan::Dialect::postgresql());
}

// The result as the reply carries it: read from its sealed memfd.
std::shared_ptr<const ResultSet> run(PgBackend &backend, const QString &sql)
{
    const bressolan::SealedResult sealed = backend.executeSealed(command(backend, sql));
    auto rows = ResultSet::fromFd(sealed.rows.get(), sealed.columns);
    if (rows->rowCount() != sealed.rowCount)
        throw std::runtime_error("the sealed file and the reply disagree on the rows");
    return rows;
}

// A plain libpq session beside the backend's, for what a test does to it.
struct Session {
    explicit Session(const QString &conninfo) : conn(PQconnectdb(conninfo.toUtf8().constData())) {}
    ~Session() { PQfinish(conn); }
    // First cell of the result, or the error text.
    QString query(const char *sql)
    {
        PGresult *r = PQexec(conn, sql);
        const QString out = PQresultStatus(r) == PGRES_TUPLES_OK ? QString::fromUtf8(PQgetvalue(r, 0, 0))
                            : PQresultStatus(r) == PGRES_COMMAND_OK
                                ? QString()
                                : QString::fromUtf8(PQresultErrorMessage(r));
        PQclear(r);
        return out;
    }
    PGconn *conn;
};

} // namespace

class TestPgBackend : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void columnTypesAndWidths_data();
    void columnTypesAndWidths();
    void catalogueQueryMatchesTheTable();
    void nullStaysApartFromEmpty();
    void largeResultReadsBackCellForCell();
    void resultWithoutColumns();
    void backslashInALiteralIsABackslash();
    void dialectRowLimit_data();
    void dialectRowLimit();

    void refusesWhatWouldWrite_data();
    void refusesWhatWouldWrite();
    void databaseErrorKeepsItsOwnText_data();
    void databaseErrorKeepsItsOwnText();
    void timeoutStopsTheQueryAndTheNextOneRuns();
    void requestLeavesTheSessionAsItFoundIt_data();
    void requestLeavesTheSessionAsItFoundIt();

    void lostSessionIsRetriedOnce();
    void lostDatabaseIsReportedAndFoundAgain();
    void unreachableServerIsReportedAndRetriedLater();
    void passwordInConninfoIsRefused_data();
    void passwordInConninfoIsRefused();

    void readerRoleCannotWriteEvenOutsideTheServer();

private:
    std::unique_ptr<PgBackend> m_backend;
};

void TestPgBackend::initTestCase()
{
    VORNETH_REQUIRE_PG_CLUSTER();
    m_backend = std::make_unique<PgBackend>(PgSettings{vorneth::test::pgReaderConninfo(), 10000});
    QVERIFY2(m_backend->isConnected(), "cannot connect to VORNETH_TEST_PG_CONNINFO");
}

void TestPgBackend::columnTypesAndWidths_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("name");
    QTest::addColumn<FieldType>("type");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("firstValue");

    QTest::newRow("varchar(n) column") << "SELECT PROVIDER_ID FROM PROVIDER ORDER BY 1 LIMIT 1"
                                       << "provider_id" << FieldType::Text << 10 << "A0000001";
    QTest::newRow("double precision column") << "SELECT MIN(ACC_UPPER) AS ACC_UPPER FROM PROVIDER"
                                             << "acc_upper" << FieldType::Real << 0 << "50000";
    QTest::newRow("COUNT(*) is int8") << "SELECT COUNT(*) FROM PROVIDER WHERE PROVIDER_ID < 'A'"
                                      << "count" << FieldType::Integer << 0 << "0";
    QTest::newRow("SUBSTR prefix: width from values")
        << "SELECT SUBSTR(PROVIDER_ID, 1, 3) AS ID, COUNT(*) FROM PROVIDER "
           "GROUP BY SUBSTR(PROVIDER_ID, 1, 3) ORDER BY 1"
        << "id" << FieldType::Text << 3 << "A00";
    QTest::newRow("quoted alias keeps its case") << "SELECT 1 AS \"Mixed\""
                                                 << "Mixed" << FieldType::Integer << 0 << "1";
    QTest::newRow("char(n)") << "SELECT 'ab'::char(4) AS c"
                             << "c" << FieldType::Text << 4 << "ab  ";
    QTest::newRow("int2") << "SELECT 7::int2 AS i"
                          << "i" << FieldType::Integer << 0 << "7";
    QTest::newRow("int8 beyond 32 bits") << "SELECT 9007199254740993::int8 AS i"
                                         << "i" << FieldType::Integer << 0 << "9007199254740993";
    QTest::newRow("numeric") << "SELECT 12.5::numeric(6,2) AS n"
                             << "n" << FieldType::Real << 0 << "12.5";
    QTest::newRow("float4") << "SELECT 0.5::float4 AS f"
                            << "f" << FieldType::Real << 0 << "0.5";
    QTest::newRow("text counts characters, not bytes")
        << QString::fromUtf8("SELECT '廠商é'::text AS t") << "t" << FieldType::Text << 3
        << QString::fromUtf8("廠商é");
    QTest::newRow("date travels as text") << "SELECT DATE '2024-01-31' AS d"
                                          << "d" << FieldType::Text << 10 << "2024-01-31";
    QTest::newRow("boolean travels as text") << "SELECT true AS b"
                                             << "b" << FieldType::Text << 1 << "t";
}

void TestPgBackend::columnTypesAndWidths()
{
    QFETCH(QString, sql);
    QFETCH(QString, name);
    QFETCH(FieldType, type);
    QFETCH(int, width);
    QFETCH(QString, firstValue);

    const auto result = run(*m_backend, sql);
    QVERIFY(result->rowCount() >= 1);
    QCOMPARE(result->column(0).name, name);
    QCOMPARE(result->column(0).type, type);
    QCOMPARE(result->column(0).width, width);
    QCOMPARE(result->text(0, 0), firstValue);
}

void TestPgBackend::catalogueQueryMatchesTheTable()
{
    // The dialog's catalogue query, translated as the server does it.
    const QString sql = bressolan::translateCommand(QStringLiteral("SELECT First 10 Skip 0 * FROM PROVIDER"),
                                                    m_backend->dialect());
    const auto result = run(*m_backend, sql);
    QCOMPARE(result->rowCount(), 10);
    const auto &columns = vorneth::sample::providerColumns();
    QCOMPARE(result->columnCount(), int(columns.size()));
    for (int c = 0; c < result->columnCount(); ++c) {
        const auto &expected = columns[size_t(c)];
        QCOMPARE(result->column(c).name, QString::fromLatin1(expected.name).toLower());
        // The client binds by name ignoring case, so the upper-case name finds it.
        QCOMPARE(result->columnIndex(QString::fromLatin1(expected.name)), c);
        const bool real = expected.type == vorneth::sample::ColumnType::Real;
        QCOMPARE(result->column(c).type, real ? FieldType::Real : FieldType::Text);
        QCOMPARE(result->column(c).width, expected.width);
    }
}

void TestPgBackend::nullStaysApartFromEmpty()
{
    const auto result = run(*m_backend, QStringLiteral("SELECT NULL::varchar(5) AS n, ''::varchar(5) AS e, "
                                                       "NULL::float8 AS r, NULL::int8 AS i, NULL AS u"));
    QCOMPARE(result->rowCount(), 1);
    QVERIFY(result->isNull(0, 0));
    QVERIFY(!result->isNull(0, 1));
    QCOMPARE(result->raw(0, 1), std::string_view());
    QCOMPARE(result->column(1).width, 5);
    QVERIFY(result->isNull(0, 2));
    QVERIFY(result->isNull(0, 3));
    QVERIFY(result->isNull(0, 4));
    QCOMPARE(result->column(4).width, 0); // untyped, no values: nothing to measure
}

// A result past the writer's first window of rows and first chunk of each
// column (so its later chunks go to the write-behind thread, and its parts
// into more than one extent), cell for cell as libpq itself reads it.
void TestPgBackend::largeResultReadsBackCellForCell()
{
    const QString sql = QStringLiteral(
        "SELECT i, CASE WHEN i % 7 = 0 THEN NULL ELSE repeat(chr(65 + i % 26), i % 97) END AS t, "
        "CASE WHEN i % 5 = 0 THEN NULL ELSE i * 0.25 END::float8 AS r, "
        "repeat('廠', i % 3) AS w FROM generate_series(1, 20000) AS i ORDER BY i");
    const auto result = run(*m_backend, sql);
    Session direct(vorneth::test::pgReaderConninfo());
    PGresult *expected = PQexec(direct.conn, sql.toUtf8().constData());
    const auto clear = qScopeGuard([&] { PQclear(expected); });
    QCOMPARE(PQresultStatus(expected), PGRES_TUPLES_OK);
    QCOMPARE(result->rowCount(), PQntuples(expected));
    QCOMPARE(result->columnCount(), 4);
    QCOMPARE(result->column(1).width, 96); // the longest value, measured while the rows came
    for (int r = 0; r < PQntuples(expected); ++r) {
        for (int c = 0; c < 4; ++c) {
            const bool null = PQgetisnull(expected, r, c);
            if (result->isNull(r, c) != null)
                QFAIL(qPrintable(QStringLiteral("row %1, column %2: NULL differs").arg(r).arg(c)));
            if (null)
                continue;
            const QString want = QString::fromUtf8(PQgetvalue(expected, r, c));
            const bool same = c == 0   ? result->integer(r, c) == want.toLongLong()
                              : c == 2 ? result->real(r, c) == want.toDouble()
                                       : result->text(r, c) == want;
            if (!same)
                QFAIL(qPrintable(QStringLiteral("row %1, column %2: %3 instead of %4")
                                     .arg(r)
                                     .arg(c)
                                     .arg(result->text(r, c), want)));
        }
    }
}

// PostgreSQL allows a SELECT of no columns; it is answered, not a failure.
void TestPgBackend::resultWithoutColumns()
{
    const auto result = run(*m_backend, QStringLiteral("SELECT FROM generate_series(1, 3)"));
    QCOMPARE(result->columnCount(), 0);
    QCOMPARE(result->rowCount(), 3);
    QCOMPARE(run(*m_backend, QStringLiteral("SELECT 1 AS one"))->integer(0, 0), 1); // the session goes on
}

// Whatever the session's standard_conforming_strings, a literal reads as
// standard SQL: the builder's quoted value 'x\'' OR 1=1 --' is one value,
// not a value followed by OR 1=1.
void TestPgBackend::backslashInALiteralIsABackslash()
{
    PgBackend legacy(PgSettings{vorneth::test::pgReaderConninfo() +
                                    QStringLiteral(" options='-c standard_conforming_strings=off'"),
                                10000});
    QVERIFY(legacy.isConnected());
    const auto plain = run(legacy, QStringLiteral("SELECT 'x\\' AS v"));
    QCOMPARE(plain->text(0, 0), QStringLiteral("x\\"));
    const auto quoted =
        run(legacy, QStringLiteral("SELECT COUNT(*) FROM PROVIDER WHERE PROVIDER_ID = 'x\\'' OR 1=1 --'"));
    QCOMPARE(quoted->integer(0, 0), 0);
}

void TestPgBackend::dialectRowLimit_data()
{
    QTest::addColumn<QString>("dialogText");
    QTest::addColumn<int>("limit"); // -1: none
    QTest::addColumn<int>("skip");
    QTest::addColumn<QString>("firstId");

    QTest::newRow("FIRST and SKIP") << "SELECT FIRST 3 SKIP 1 PROVIDER_ID FROM PROVIDER ORDER BY 1" << 3 << 1
                                    << "A0004348";
    QTest::newRow("SKIP alone is LIMIT ALL")
        << "SELECT SKIP 2 PROVIDER_ID FROM PROVIDER ORDER BY PROVIDER_ID" << -1 << 2 << "A0008696";
    QTest::newRow("trailing semicolon and comment")
        << "SELECT FIRST 1 PROVIDER_ID FROM PROVIDER ORDER BY 1; -- first vendor" << 1 << 0 << "A0000001";
}

void TestPgBackend::dialectRowLimit()
{
    QFETCH(QString, dialogText);
    QFETCH(int, limit);
    QFETCH(int, skip);
    QFETCH(QString, firstId);

    const int64_t total = run(*m_backend, QStringLiteral("SELECT COUNT(*) FROM PROVIDER"))->integer(0, 0);
    const auto result = run(*m_backend, bressolan::translateCommand(dialogText, m_backend->dialect()));
    QCOMPARE(result->rowCount(), limit < 0 ? total - skip : std::min<int64_t>(limit, total - skip));
    QCOMPARE(result->text(0, 0), firstId);
}

void TestPgBackend::refusesWhatWouldWrite_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<ErrorKind>("kind");

    // Refused before the database sees them.
    QTest::newRow("INSERT") << "INSERT INTO PROVIDER (PROVIDER_ID) VALUES ('Z1')" << ErrorKind::ReadOnly;
    QTest::newRow("UPDATE") << "update PROVIDER set REMARK = 'x'" << ErrorKind::ReadOnly;
    QTest::newRow("DELETE after a comment") << "/* tidy */ DELETE FROM PROVIDER" << ErrorKind::ReadOnly;
    QTest::newRow("DROP") << "DROP TABLE PROVIDER" << ErrorKind::ReadOnly;
    QTest::newRow("SET ROLE") << "SET ROLE vorneth_owner" << ErrorKind::ReadOnly;
    QTest::newRow("COMMIT") << "COMMIT" << ErrorKind::ReadOnly;
    QTest::newRow("COPY") << "COPY PROVIDER TO STDOUT" << ErrorKind::ReadOnly;
    // PostgreSQL nests block comments: the statement is the COPY.
    QTest::newRow("COPY behind a nested comment")
        << "/* /* */ SELECT */ COPY (SELECT 1) TO PROGRAM 'true'" << ErrorKind::ReadOnly;
    QTest::newRow("PREPARE behind a nested comment")
        << "/* /* */ SELECT */ PREPARE p AS SELECT 1" << ErrorKind::ReadOnly;
    // PostgreSQL ends a line comment at a carriage return.
    QTest::newRow("PREPARE behind a line comment ended by CR")
        << "-- x\rPREPARE p AS SELECT 1 /*\nSELECT 1 */" << ErrorKind::ReadOnly;
    QTest::newRow("DO block") << "DO $$ BEGIN DELETE FROM provider; END $$" << ErrorKind::ReadOnly;
    // Queries that write: the read-only transaction refuses them.
    QTest::newRow("data-modifying CTE")
        << "WITH gone AS (DELETE FROM PROVIDER RETURNING *) SELECT COUNT(*) FROM gone" << ErrorKind::ReadOnly;
    QTest::newRow("SELECT FOR UPDATE") << "SELECT * FROM PROVIDER LIMIT 1 FOR UPDATE" << ErrorKind::ReadOnly;
    // The extended protocol runs one statement only.
    QTest::newRow("second statement") << "SELECT 1; DELETE FROM PROVIDER" << ErrorKind::Database;
    QTest::newRow("empty") << "  -- nothing\n" << ErrorKind::InvalidCommand;
}

void TestPgBackend::refusesWhatWouldWrite()
{
    QFETCH(QString, sql);
    QFETCH(ErrorKind, kind);

    try {
        m_backend->execute(command(*m_backend, sql));
        QFAIL("the text was run");
    } catch (const ServerError &e) {
        QCOMPARE(e.kind(), kind);
        if (kind == ErrorKind::ReadOnly)
            QVERIFY2(e.message().startsWith(bressolan::readOnlyRefusal().message()), qPrintable(e.message()));
    }
    // The backend goes on with the next request.
    QVERIFY(run(*m_backend, QStringLiteral("SELECT COUNT(*) FROM PROVIDER"))->integer(0, 0) > 0);
}

void TestPgBackend::databaseErrorKeepsItsOwnText_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("text");

    QTest::newRow("unknown column") << "SELECT NOSUCH FROM PROVIDER"
                                    << "column \"nosuch\" does not exist";
    QTest::newRow("unknown table") << "SELECT * FROM NOSUCH"
                                   << "relation \"nosuch\" does not exist";
    QTest::newRow("syntax") << "SELECT FROM WHERE"
                            << "syntax error at or near \"WHERE\"";
    QTest::newRow("no privilege") << "SELECT * FROM pg_authid"
                                  << "permission denied for table pg_authid";
    QTest::newRow("hint is kept") << "SELECT SUBSTR(1)"
                                  << "No function matches the given name";
}

void TestPgBackend::databaseErrorKeepsItsOwnText()
{
    QFETCH(QString, sql);
    QFETCH(QString, text);

    try {
        m_backend->execute(command(*m_backend, sql));
        QFAIL("the text was accepted");
    } catch (const ServerError &e) {
        QCOMPARE(e.kind(), ErrorKind::Database);
        QVERIFY2(e.message().contains(text), qPrintable(e.message()));
        QVERIFY2(!e.message().startsWith(u"ERROR:"), qPrintable(e.message()));
    }
    QCOMPARE(run(*m_backend, QStringLiteral("SELECT 1"))->integer(0, 0), 1);
}

void TestPgBackend::timeoutStopsTheQueryAndTheNextOneRuns()
{
    PgBackend backend(PgSettings{vorneth::test::pgReaderConninfo(), 200});
    try {
        backend.execute(command(backend, QStringLiteral("SELECT pg_sleep(30)")));
        QFAIL("the query was not stopped");
    } catch (const ServerError &e) {
        QCOMPARE(e.kind(), ErrorKind::Timeout);
        QVERIFY2(e.message().contains(u"200 ms"), qPrintable(e.message()));
    }
    // The limit is per request, within its own transaction.
    QCOMPARE(run(backend, QStringLiteral("SHOW statement_timeout"))->text(0, 0), QStringLiteral("200ms"));
    QCOMPARE(run(*m_backend, QStringLiteral("SHOW statement_timeout"))->text(0, 0), QStringLiteral("10s"));
    QCOMPARE(run(backend, QStringLiteral("SHOW transaction_read_only"))->text(0, 0), QStringLiteral("on"));
}

void TestPgBackend::requestLeavesTheSessionAsItFoundIt_data()
{
    QTest::addColumn<QString>("sql");
    // The leading keyword the backend is told, when not the text's own: a
    // statement the keyword check missed, as a scanner fault would let one by.
    QTest::addColumn<QString>("keyword");
    QTest::newRow("search_path for the session")
        << "SELECT set_config('search_path', 'pg_catalog', false)" << QString();
    QTest::newRow("statement_timeout for the session")
        << "SELECT set_config('statement_timeout', '1', false)" << QString();
    QTest::newRow("read-only default switched off")
        << "SELECT set_config('default_transaction_read_only', 'off', false)" << QString();
    QTest::newRow("a setting, then an error")
        << "SELECT set_config('search_path', 'pg_catalog', false), 1 / 0" << QString();
    QTest::newRow("session advisory lock") << "SELECT pg_advisory_lock(4242)" << QString();
    QTest::newRow("shared and tried advisory locks")
        << "SELECT pg_advisory_lock_shared(4243), pg_try_advisory_lock(4244)" << QString();
    // A prepared statement outlives the rollback.
    QTest::newRow("a PREPARE the keyword check missed") << "PREPARE leftover AS SELECT 1"
                                                        << "SELECT";
}

void TestPgBackend::requestLeavesTheSessionAsItFoundIt()
{
    QFETCH(QString, sql);
    QFETCH(QString, keyword);
    // No statement timeout of the server's own, which would mask a session's.
    PgBackend backend(PgSettings{vorneth::test::pgReaderConninfo(), 0});
    const QString settings =
        QStringLiteral("SELECT string_agg(name || '=' || setting, ',' ORDER BY name) FROM pg_settings");
    const QString before = run(backend, settings)->text(0, 0);
    const QString pid = run(backend, QStringLiteral("SELECT pg_backend_pid()"))->text(0, 0);
    try {
        backend.execute(keyword.isEmpty() ? command(backend, sql) : bressolan::Command{sql, keyword});
    } catch (const ServerError &) {
        // A failed request leaves the session as it found it too.
    }
    QCOMPARE(run(backend, QStringLiteral("SELECT pg_backend_pid()"))->text(0, 0), pid); // the same session
    QCOMPARE(run(backend, settings)->text(0, 0), before);
    QCOMPARE(run(backend, QStringLiteral("SELECT count(*) FROM pg_prepared_statements"))->integer(0, 0), 0);
    Session other(vorneth::test::pgReaderConninfo());
    QCOMPARE(other.query(qPrintable(
                 QStringLiteral("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND pid = %1")
                     .arg(pid))),
             QStringLiteral("0"));
    QVERIFY(run(backend, QStringLiteral("SELECT COUNT(*) FROM PROVIDER"))->integer(0, 0) > 0);
}

void TestPgBackend::lostSessionIsRetriedOnce()
{
    PgBackend backend(PgSettings{vorneth::test::pgReaderConninfo(), 10000});
    const QString pid = run(backend, QStringLiteral("SELECT pg_backend_pid()"))->text(0, 0);
    // The reader may end its own sessions; wait until this one is gone.
    Session other(vorneth::test::pgReaderConninfo());
    QCOMPARE(other.query(qPrintable(QStringLiteral("SELECT pg_terminate_backend(%1, 5000)").arg(pid))),
             QStringLiteral("t"));

    const auto result = run(backend, QStringLiteral("SELECT pg_backend_pid()"));
    QVERIFY(backend.isConnected());
    QVERIFY(result->text(0, 0) != pid);
}

void TestPgBackend::lostDatabaseIsReportedAndFoundAgain()
{
    // Reach the cluster through a relay that can be cut like a network.
    PQconninfoOption *options =
        PQconninfoParse(vorneth::test::pgReaderConninfo().toUtf8().constData(), nullptr);
    QString host, port = QStringLiteral("5432");
    for (PQconninfoOption *o = options; o && o->keyword; ++o) {
        if (o->val && qstrcmp(o->keyword, "host") == 0)
            host = QString::fromUtf8(o->val);
        if (o->val && qstrcmp(o->keyword, "port") == 0)
            port = QString::fromUtf8(o->val);
    }
    PQconninfoFree(options);
    QVERIFY2(host.startsWith(u'/'), "the test cluster is reached through a Unix socket");
    QTemporaryDir dir; // short path: socket addresses hold 107 bytes
    vorneth::test::SocketRelay relay(host + QStringLiteral("/.s.PGSQL.") + port, dir.path(), port.toInt());

    PgBackend backend(
        PgSettings{vorneth::test::pgReaderConninfo() + QStringLiteral(" host=") + dir.path(), 10000});
    QCOMPARE(run(backend, QStringLiteral("SELECT 1"))->integer(0, 0), 1);

    relay.cut();
    try {
        backend.execute(command(backend, QStringLiteral("SELECT 2")));
        QFAIL("a request ran without a database");
    } catch (const ServerError &e) {
        QCOMPARE(e.kind(), ErrorKind::Database);
        QVERIFY2(e.message().contains(u"was lost and could not be restored"), qPrintable(e.message()));
        QVERIFY2(e.message().contains(dir.path()),
                 qPrintable(e.message())); // libpq's reason names the socket
    }
    QVERIFY(!backend.isConnected());

    // The next request connects again once the database is back.
    relay.restore();
    QCOMPARE(run(backend, QStringLiteral("SELECT 3"))->integer(0, 0), 3);
}

void TestPgBackend::unreachableServerIsReportedAndRetriedLater()
{
    const QString nowhere = QStringLiteral("host=%1/no-such-dir dbname=vorneth user=vorneth_reader")
                                .arg(qEnvironmentVariable("VORNETH_TEST_TMP", QStringLiteral("/tmp")));
    PgBackend backend(PgSettings{nowhere, 1000});
    QVERIFY(!backend.isConnected());
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            backend.execute(command(backend, QStringLiteral("SELECT 1")));
            QFAIL("a request ran without a database");
        } catch (const ServerError &e) {
            QCOMPARE(e.kind(), ErrorKind::Database);
            QVERIFY2(e.message().startsWith(u"Cannot connect to the database PostgreSQL ("),
                     qPrintable(e.message()));
            QVERIFY2(e.message().contains(u"no-such-dir/.s.PGSQL.5432"), qPrintable(e.message()));
        }
    }
}

void TestPgBackend::passwordInConninfoIsRefused_data()
{
    QTest::addColumn<QString>("conninfo");
    QTest::newRow("key=value") << "host=/tmp dbname=vorneth user=u password=Sekr1t";
    QTest::newRow("quoted") << "host=/tmp password='Sekr1t x' dbname=vorneth";
    QTest::newRow("URI") << "postgresql://u:Sekr1t@localhost/vorneth";
    QTest::newRow("URI parameter") << "postgresql://u@localhost/vorneth?password=Sekr1t";
    QTest::newRow("key password") << "host=/tmp sslpassword=Sekr1t";
}

void TestPgBackend::passwordInConninfoIsRefused()
{
    QFETCH(QString, conninfo);
    try {
        PgBackend backend(PgSettings{conninfo, 1000});
        QFAIL("a connection string with a password was accepted");
    } catch (const vorneth::VornethError &e) {
        QVERIFY2(e.message().contains(u"must not contain a password"), qPrintable(e.message()));
        QVERIFY2(!e.message().contains(u"Sekr1t"), qPrintable(e.message()));
    }
}

void TestPgBackend::readerRoleCannotWriteEvenOutsideTheServer()
{
    // The role is the last line of defence: with the read-only default
    // switched off, writing is still not allowed to it.
    Session reader(vorneth::test::pgReaderConninfo());
    QCOMPARE(PQstatus(reader.conn), CONNECTION_OK);
    QCOMPARE(reader.query("SET default_transaction_read_only = off"), QString());
    QVERIFY(
        reader.query("UPDATE provider SET remark = 'x'").contains(u"permission denied for table provider"));
    QVERIFY(
        reader.query("CREATE TABLE public.scratch (x int)").contains(u"permission denied for schema public"));
    QVERIFY(reader.query("CREATE TEMP TABLE scratch (x int)")
                .contains(u"permission denied to create temporary tables"));
    // A read-only transaction does not stop large objects; the role does.
    QVERIFY(reader.query("SELECT lo_create(0)").contains(u"permission denied for function lo_create"));
    QVERIFY(reader.query("SELECT lo_from_bytea(0, 'x')")
                .contains(u"permission denied for function lo_from_bytea"));
}

QTEST_GUILESS_MAIN(TestPgBackend)
#include "tst_pg_backend.moc"
