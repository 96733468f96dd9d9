// The SQLite backend on its own, without the provider service in front: its
// own one-statement check, the limits it puts on every connection, the
// functions its authorizer refuses and the cap on SQLite's memory.

#include "server/service/server_error.h"
#include "server/sql/sql_dialect.h"
#include "server/sqlite/sqlite_backend.h"
#include "tests/common/server_process.h"
#include "tests/server/backend_fixture.h"

#include <QTest>

#include <memory>

using bressolan::commandAsWritten;
using bressolan::ErrorKind;
using bressolan::ServerError;
using bressolan::SqliteBackend;
using bressolan::SqliteSettings;
using vorneth::test::ServerProcess;

Q_DECLARE_METATYPE(ErrorKind)

namespace
{

// text repeated n times, joined by separator.
QString repeated(const QString &text, int n, const QString &separator)
{
    QStringList parts;
    for (int i = 0; i < n; ++i)
        parts << text;
    return parts.join(separator);
}

// n conditions of the condition builder's form, OR-ed.
QString conditions(int n)
{
    QStringList parts;
    for (int i = 0; i < n; ++i)
        parts << QStringLiteral("PROVIDER_ID = 'X%1'").arg(i);
    return QStringLiteral("SELECT * FROM PROVIDER\r\n WHERE ") + parts.join(QStringLiteral("\r\n OR "));
}

} // namespace

class TestSqliteBackend : public QObject
{
    Q_OBJECT
    std::unique_ptr<SqliteBackend> m_backend;

    // The error the backend gives for text, or none when it ran.
    std::optional<ServerError> failure(const QString &text)
    {
        try {
            m_backend->executeSealed(commandAsWritten(text, bressolan::Dialect::sqlite()));
            return std::nullopt;
        } catch (const ServerError &e) {
            return e;
        }
    }

private slots:
    void initTestCase()
    {
        const QString path = ServerProcess::scratchDir() + QStringLiteral("/backend.db");
        vorneth::test::SqliteFixture fixture(path);
        vorneth::test::createProviderTables(fixture);
        m_backend = std::make_unique<SqliteBackend>(SqliteSettings{path, 10000});
    }

    // A second statement is refused by the backend itself, not only by the
    // provider service's translation in front of it.
    void oneStatement_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("refused");
        QTest::newRow("two statements") << "SELECT 1; SELECT 2" << true;
        QTest::newRow("two statements, trailing ;") << "SELECT 1;SELECT 2;" << true;
        QTest::newRow("after a line comment") << "SELECT 1 -- one\n; SELECT 2" << true;
        QTest::newRow("after a block comment") << "SELECT 1; /* two */ SELECT 2" << true;
        QTest::newRow("a write after a query") << "SELECT 1; DELETE FROM PROVIDER" << true;
        QTest::newRow("only a comment after") << "SELECT 1; -- SELECT 2" << false;
        QTest::newRow("comments and ;;") << "SELECT 1; /* SELECT 2 */ ;;\r\n" << false;
        QTest::newRow("; inside a literal") << "SELECT ';SELECT 2' AS X" << false;
    }
    void oneStatement()
    {
        QFETCH(QString, text);
        QFETCH(bool, refused);
        const std::optional<ServerError> error = failure(text);
        if (!refused) {
            QVERIFY2(!error, error ? qPrintable(error->message()) : "");
            return;
        }
        QVERIFY(error);
        QCOMPARE(error->kind(), ErrorKind::ReadOnly);
        QCOMPARE(error->message(), bressolan::multipleStatementsRefusal().message());
    }

    // Every limit leaves room for the dialog's texts and stops what goes far
    // beyond them, with SQLite's own message.
    void limits_data()
    {
        QTest::addColumn<QString>("within");
        QTest::addColumn<QString>("beyond");
        QTest::addColumn<QString>("message");
        const QString one = QStringLiteral("1");
        QTest::newRow("result columns") << "SELECT " + repeated(one, 150, ",")
                                        << "SELECT " + repeated(one, 600, ",") << "too many columns";
        QTest::newRow("expression depth")
            << conditions(100) << conditions(400) << "Expression tree is too large";
        QTest::newRow("compound select")
            << repeated("SELECT 1", 10, " UNION ALL ") << repeated("SELECT 1", 100, " UNION ALL ")
            << "too many terms in compound SELECT";
        QTest::newRow("LIKE pattern")
            << "SELECT COUNT(*) FROM PROVIDER WHERE PROVIDER_NAME Like '%" + QString(1000, u'a') + "%'"
            << "SELECT COUNT(*) FROM PROVIDER WHERE PROVIDER_NAME Like '%" + QString(3000, u'a') + "%'"
            << "LIKE or GLOB pattern too complex";
        QTest::newRow("variables") << "SELECT ?1, ?50"
                                   << "SELECT ?500"
                                   << "variable number must be between ?1 and ?";
        QTest::newRow("value length") << "SELECT length(zeroblob(1000000))"
                                      << "SELECT length(zeroblob(20000000))"
                                      << "string or blob too big";
        // The fast path writes the vendor query's prefix into its range up
        // to four times over: a text at the server's own size limit still runs.
        QTest::newRow("vendor query at the text limit")
            << "SELECT * FROM PROVIDER WHERE substr(PROVIDER_ID,1,3) = '" + QString(999000, u'A') +
                   "' ORDER BY PROVIDER_ID"
            << "SELECT 1 FROM PROVIDER WHERE PROVIDER_ID = '" + QString(1000000, u'A') + "'"
            << "longer than 1000000 bytes";
    }
    void limits()
    {
        QFETCH(QString, within);
        QFETCH(QString, beyond);
        QFETCH(QString, message);
        const std::optional<ServerError> ok = failure(within);
        QVERIFY2(!ok, ok ? qPrintable(ok->message()) : "");
        const std::optional<ServerError> refused = failure(beyond);
        QVERIFY2(refused, "the text beyond the limit ran");
        QVERIFY2(refused->message().contains(message), qPrintable(refused->message()));
    }

    // Functions that hand out what lies outside the query (a library
    // address, a tokenizer to replace, a file, the error log) are refused
    // by name, however they are spelt (the refusal names SQLite's own spelling).
    void functionsReachingOutside_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("function");
        QTest::newRow("tokenizer address") << "SELECT hex(fts3_tokenizer('simple'))"
                                           << "fts3_tokenizer";
        QTest::newRow("tokenizer replaced") << "SELECT fts3_tokenizer('simple', x'4141414141414141')"
                                            << "fts3_tokenizer";
        QTest::newRow("upper case, in a subquery") << "SELECT * FROM (SELECT FTS3_TOKENIZER('porter') AS X)"
                                                   << "fts3_tokenizer";
        QTest::newRow("extension") << "SELECT load_extension('/nonexistent')"
                                   << "load_extension";
        QTest::newRow("error log") << "SELECT sqlite_log(1, 'x')"
                                   << "sqlite_log";
        QTest::newRow("FTS5 interface") << "SELECT fts5(NULL)"
                                        << "fts5";
        QTest::newRow("R-tree node decoder") << "SELECT rtreenode(2, x'00')"
                                             << "rtreenode";
    }
    void functionsReachingOutside()
    {
        QFETCH(QString, text);
        QFETCH(QString, function);
        const std::optional<ServerError> error = failure(text);
        QVERIFY2(error, "the function ran");
        QCOMPARE(error->kind(), ErrorKind::ReadOnly);
        QVERIFY2(error->message().contains(QStringLiteral("the function ") + function),
                 qPrintable(error->message()));
    }

    // SQLite's own memory is capped: a query whose working values add up to
    // more than the cap fails with a clear error, and the next one runs.
    void memoryIsCapped()
    {
        // Each aggregate differs, or SQLite would compute one for all.
        QStringList aggregates;
        for (int i = 0; i < 24; ++i)
            aggregates << QStringLiteral("length(group_concat(printf('%.*c', %1, 'x')))").arg(1000000 + i);
        const std::optional<ServerError> error =
            failure("WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 12) SELECT " +
                    aggregates.join(u',') + " FROM r");
        QVERIFY2(error, "a query of 288 MB of working memory ran");
        QCOMPARE(error->kind(), ErrorKind::Internal);
        QVERIFY2(error->message().contains(u"memory"), qPrintable(error->message()));
        QVERIFY(!failure("SELECT COUNT(*) FROM PROVIDER"));
    }
};

QTEST_GUILESS_MAIN(TestSqliteBackend)
#include "tst_sqlite_backend.moc"
