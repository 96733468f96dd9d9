// The dialog's SQL, run through the real server on every backend fixture:
// dialect constructs, column structure, NULL handling, errors, timeout.

#include "tests/common/server_process.h"
#include "tests/server/backend_fixture.h"
#include "tests/server/server_call.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QHash>
#include <QTest>

using namespace vorneth::test;
using vorneth::FieldType;

namespace
{
const QString kProvider1 = QStringLiteral("DataSetProvider1");
const QString kProvider2 = QStringLiteral("DataSetProvider2");
const QString kPrefixQuery = QStringLiteral(
    "SELECT SUBSTR(PROVIDER_ID,1,3) AS ID,COUNT(*) FROM PROVIDER GROUP BY SUBSTR(PROVIDER_ID,1,3)");
// Each entry is one row with its columns joined by "|". The two ABC and two XYZ ids share a group.
// Q1 is shorter than three characters, so its prefix is the whole id. The list is in ascending
// order because the ordered cases compare it as it stands.
const QStringList kPrefixRows{"ABC|2", "Q1|1", "XYZ|2", "ZZ'|1"};
// All six ids in ascending order, separated by single spaces for the split in rows_data(), so an
// id used here must not contain a space.
const QString kAllIds = QStringLiteral("ABC001 ABC002 Q1 XYZ100 XYZ200 ZZ'Q01");
using Messages = QHash<QString, QString>; // expected error text per backend name
} // namespace

// Creates the provider tables once, starts one real server on them and sends it SQL through
// callExecute(), comparing rows, column structure, errors and trace with fixed expectations. The
// server is shared by the tests and Qt Test runs them in declaration order, so those that restart
// it with tight limits come last and leave the ordinary settings to the tests before them. The
// expected values depend on the exact rows that createProviderTables() writes, so a change to
// those rows has to be carried through here.
class ServerConformance : public QObject
{
    Q_OBJECT
public:
    explicit ServerConformance(BackendFixture &fixture) : m_fixture(fixture) {}

private:
    // Passes the fixture's database and backend arguments first, then the extra ones. The extras
    // hold for this start only: a later call without them goes back to the ordinary settings.
    // Later tests call this with no stop() of their own, so it relies on start() to replace the
    // running server.
    bool startServer(const QStringList &extra = {})
    {
        return m_server.start(m_fixture.databaseArgument(), m_fixture.backendArguments() + extra);
    }

    // Held by reference and not owned, so the fixture must outlive the test object.
    BackendFixture &m_fixture;
    ServerProcess m_server;

private slots:
    // Runs once before the tests. The tables are created before the server starts, so the first
    // request already finds them. If the start fails here, Qt Test runs none of the test
    // functions.
    void initTestCase()
    {
        qInfo("backend: %s", qPrintable(m_fixture.name()));
        createProviderTables(m_fixture);
        QVERIFY(startServer());
    }
    // Stops whichever server the last restart left running.
    void cleanupTestCase() { m_server.stop(); }

    // Rows for rows(). "ordered" is true where the SQL fixes the order with ORDER BY, so the order
    // itself is checked. Without ORDER BY a backend may return rows in any order, and only the
    // content counts.
    void rows_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<bool>("ordered");
        // Splitting an empty string gives a list with one empty entry, not an empty list, so a
        // case that expects no rows must use QStringList{} instead.
        auto ids = [](const QString &list) { return list.split(u' '); };

        // Row limits written the old way, right after SELECT.
        QTest::newRow("catalogue text")
            << "SELECT First 10 Skip 0 PROVIDER_ID FROM PROVIDER" << ids(kAllIds) << false;
        QTest::newRow("FIRST only") << "SELECT FIRST 2 PROVIDER_ID FROM PROVIDER ORDER BY PROVIDER_ID"
                                    << ids("ABC001 ABC002") << true;
        // The skip applies before the count: dropping ABC001 from the sorted ids leaves ABC002 as
        // the first of the two rows returned.
        QTest::newRow("FIRST and SKIP after ORDER BY")
            << "SELECT FIRST 2 SKIP 1 PROVIDER_ID FROM PROVIDER ORDER BY PROVIDER_ID" << ids("ABC002 Q1")
            << true;
        // A skip without a count returns the whole remainder: six ids less four leaves two.
        QTest::newRow("SKIP only") << "SELECT SKIP 4 PROVIDER_ID FROM PROVIDER ORDER BY PROVIDER_ID"
                                   << ids("XYZ200 ZZ'Q01") << true;
        QTest::newRow("lower case, DESC, trailing ;")
            << "select first 1 skip 0 PROVIDER_ID from PROVIDER order by PROVIDER_ID desc;" << ids("ZZ'Q01")
            << true;
        // The text ends inside a line comment with no line break after it, so a limit clause
        // appended on the same line would be swallowed by the comment and too many rows would come
        // back.
        QTest::newRow("comments around the limit")
            << "SELECT /* a */ FIRST 1 /* b */ PROVIDER_ID FROM PROVIDER ORDER BY PROVIDER_ID -- the first"
            << ids("ABC001") << true;
        // Five of the six rows are skipped, so one is left although 100 are allowed. A short
        // result is not an error.
        QTest::newRow("FIRST larger than the table")
            << "SELECT FIRST 100 SKIP 5 PROVIDER_ID FROM PROVIDER ORDER BY PROVIDER_ID" << ids("ZZ'Q01")
            << true;

        // The prefix list in its three forms, and the vendor query under a prefix.
        QTest::newRow("prefix, ORDER BY 1") << kPrefixQuery + " ORDER BY 1" << kPrefixRows << true;
        QTest::newRow("prefix, Order by 1") << kPrefixQuery + " Order by 1" << kPrefixRows << true;
        QTest::newRow("prefix, unordered") << kPrefixQuery << kPrefixRows << false;
        // Orders by the column alias instead of its position. The expected list is kPrefixRows
        // reversed.
        QTest::newRow("prefix ordered by name")
            << kPrefixQuery + " ORDER BY ID DESC" << QStringList{"ZZ'|1", "XYZ|2", "Q1|1", "ABC|2"} << true;
        // Inside an SQL literal a quote is written twice, so 'ZZ''' stands for the three
        // characters ZZ' and matches the start of ZZ'Q01.
        QTest::newRow("vendors under a quoted prefix")
            << "SELECT PROVIDER_ID FROM PROVIDER WHERE substr(PROVIDER_ID,1,3) = 'ZZ''' ORDER BY PROVIDER_ID"
            << ids("ZZ'Q01") << true;
        // SUBSTR of a two-character id returns just those two characters, so the comparison must
        // be with 'Q1', without padding.
        QTest::newRow("vendors under a short prefix")
            << "SELECT PROVIDER_ID FROM PROVIDER WHERE substr(PROVIDER_ID,1,3) = 'Q1' ORDER BY PROVIDER_ID"
            << ids("Q1") << true;
        QTest::newRow("vendors under an empty prefix")
            << "SELECT PROVIDER_ID FROM PROVIDER WHERE substr(PROVIDER_ID,1,3) = '' ORDER BY PROVIDER_ID"
            << QStringList{} << true;

        // The condition builder's operators, on text columns.
        const QString where = QStringLiteral("SELECT PROVIDER_ID FROM PROVIDER\r\n WHERE ");
        QTest::newRow("=") << where + "PROVIDER_ID = 'Q1'\r\n" << ids("Q1") << false;
        // The comparison is textual, character by character: Q1 sorts before XYZ100 because Q
        // comes before X, and ZZ'Q01 sorts after it.
        QTest::newRow(">") << where + "PROVIDER_ID > 'XYZ100'\r\n" << ids("XYZ200 ZZ'Q01") << false;
        QTest::newRow("<") << where + "PROVIDER_ID < 'ABC002'\r\n" << ids("ABC001") << false;
        QTest::newRow(">=") << where + "PROVIDER_ID >= 'XYZ200'\r\n" << ids("XYZ200 ZZ'Q01") << false;
        QTest::newRow("<=") << where + "PROVIDER_ID <= 'ABC002'\r\n" << ids("ABC001 ABC002") << false;
        QTest::newRow("<>") << where + "PROVIDER_ID <> 'Q1'\r\n"
                            << ids("ABC001 ABC002 XYZ100 XYZ200 ZZ'Q01") << false;
        QTest::newRow("Like") << where + "PROVIDER_NAME Like '%abcd%'\r\n" << ids("XYZ200") << false;
        // NULL Not Like '1%' yields NULL rather than true, and WHERE keeps only true rows. ABC001
        // and XYZ100 therefore drop out, through a match or through the NULL.
        QTest::newRow("Not Like skips NULL") << where + "BUSINESS_NUM Not Like '1%'\r\n"
                                             << ids("ABC002 Q1 XYZ200 ZZ'Q01") << false;
        QTest::newRow("WHERE, AND over CR LF lines") << "SELECT PROVIDER_ID FROM PROVIDER\r\n WHERE "
                                                        "PROVIDER_NAME Like '%abc%'\r\n AND BUSINESS_NUM >= "
                                                        "'1'\r\n"
                                                     << ids("ABC001 XYZ200") << false;
        QTest::newRow("WHERE, OR") << where + "PROVIDER_ID = 'Q1'\r\n OR PROVIDER_ID = 'XYZ100'\r\n"
                                   << ids("Q1 XYZ100") << false;
        // FIRST and SKIP inside quotes are data. If they were taken for a limit, fewer than the
        // six rows would come back. The case also needs a name in each row, since NULL <> 'text'
        // is not true and would drop the row.
        QTest::newRow("literal that looks like a limit")
            << "SELECT PROVIDER_ID FROM PROVIDER WHERE PROVIDER_NAME <> 'FIRST 1 SKIP 2'" << ids(kAllIds)
            << false;
    }
    // Sends the same text through both providers and expects the same rows from each.
    void rows()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        QFETCH(bool, ordered);
        for (const QString &provider : {kProvider1, kProvider2}) {
            const ExecuteReply reply = callExecute(provider, text);
            // The check comes before the dereference of reply.result below. QVERIFY2 returns from
            // the test when it fails, so a failed reply never gets that far.
            QVERIFY2(reply.ok(), qPrintable(reply.errorName + ": " + reply.errorMessage));
            QStringList got = renderRows(*reply.result);
            // Both sides are sorted, so the comparison ignores order but still notices a missing,
            // extra or duplicate row.
            if (!ordered) {
                got.sort();
                expected.sort();
            }
            QCOMPARE(got, expected);
        }
    }

    // Rows for structure(). The three lists run parallel, one entry per column in select order.
    // Width is a text length; Real and Integer columns expect 0.
    void structure_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QList<int>>("types");
        QTest::addColumn<QList<int>>("widths");
        const int text = int(FieldType::Text), real = int(FieldType::Real), integer = int(FieldType::Integer);
        const QStringList all{"PROVIDER_ID", "PROVIDER_NAME", "BUSINESS_NUM", "ACC_UPPER", "REMARK"};
        QTest::newRow("declared widths")
            << "SELECT First 10 Skip 0 * FROM PROVIDER" << all << QList<int>{text, text, text, real, text}
            << QList<int>{10, 50, 10, 0, 200};
        // With no rows to look at, types and widths can come only from the table's declaration.
        QTest::newRow("empty table keeps its structure")
            << "SELECT First 10 Skip 0 * FROM PROVIDER_EMPTY" << all
            << QList<int>{text, text, text, real, text} << QList<int>{10, 50, 10, 0, 200};
        // The widest prefix has three characters, as in ABC, so the width is 3 and not the 10
        // declared for PROVIDER_ID.
        QTest::newRow("prefix expression and count")
            << kPrefixQuery << QStringList{"ID", "COUNT(*)"} << QList<int>{text, integer} << QList<int>{3, 0};
        // A computed column has no declared width, so the longest value sets it. The 18 includes
        // the added '!', which makes the longest provider name 17 characters; a longer name in the
        // fixture changes this number.
        QTest::newRow("text expression: longest value")
            << "SELECT PROVIDER_NAME || '!' AS X FROM PROVIDER" << QStringList{"X"} << QList<int>{text}
            << QList<int>{18};
        // The values are all NULL and say nothing about the type, so Real has to come from the
        // column's declaration.
        QTest::newRow("REAL column of NULLs only")
            << "SELECT ACC_UPPER FROM PROVIDER WHERE ACC_UPPER IS NULL" << QStringList{"ACC_UPPER"}
            << QList<int>{real} << QList<int>{0};
    }
    void structure()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, names);
        QFETCH(QList<int>, types);
        QFETCH(QList<int>, widths);
        const ExecuteReply reply = callExecute(kProvider1, text);
        QVERIFY2(reply.ok(), qPrintable(reply.errorMessage));
        const vorneth::ResultSet &rs = *reply.result;
        // Must come before the loop, which uses the server's column count to index the expected
        // lists.
        QCOMPARE(rs.columnCount(), int(names.size()));
        // COUNT(*) has no alias in the query, so its name is left to the backend and not compared;
        // its type and width still are.
        for (int c = 0; c < rs.columnCount(); ++c) {
            // Backends may fold the case of unquoted names; the client looks them up case-insensitively.
            if (names[c] != u"COUNT(*)")
                QCOMPARE(rs.column(c).name.toUpper(), names[c]);
            QCOMPARE(int(rs.column(c).type), types[c]);
            QCOMPARE(rs.column(c).width, widths[c]);
        }
    }

    // ORDER BY fixes ABC002 as row 0 and ZZ'Q01 as row 1, which the indexes below rely on. Between
    // them the two rows hold an empty text, a NULL text, a NULL number and a zero.
    void nullStaysApartFromEmpty()
    {
        const ExecuteReply reply = callExecute(
            kProvider1, "SELECT PROVIDER_ID, REMARK, ACC_UPPER FROM PROVIDER WHERE PROVIDER_ID IN "
                        "('ABC002','ZZ''Q01') ORDER BY PROVIDER_ID");
        QVERIFY2(reply.ok(), qPrintable(reply.errorMessage));
        const vorneth::ResultSet &rs = *reply.result;
        QCOMPARE(rs.rowCount(), 2);
        QVERIFY(!rs.isNull(0, 1)); // ABC002: REMARK ''
        QCOMPARE(rs.text(0, 1), QString(""));
        QVERIFY(rs.isNull(0, 2)); // ABC002: ACC_UPPER NULL
        QVERIFY(rs.isNull(1, 1)); // ZZ'Q01: REMARK NULL
        // Zero is a real value here. Comparing real() with 0.0 alone would not show that it
        // differs from NULL, so isNull() is checked as well.
        QVERIFY(!rs.isNull(1, 2));
        QCOMPARE(rs.real(1, 2), 0.0);
    }

    void emptyResultHasStructureNoRows()
    {
        const ExecuteReply reply = callExecute(kProvider2, "SELECT * FROM PROVIDER_EMPTY");
        QVERIFY2(reply.ok(), qPrintable(reply.errorMessage));
        QCOMPARE(reply.result->rowCount(), 0);
        QCOMPARE(reply.result->columnCount(), 5);
    }

    // Writes get the same read-only refusal on every backend, whether the
    // server, the backend or the database itself stops them.
    void writesRefused_data()
    {
        QTest::addColumn<QString>("text");
        // Looking at the first word alone is not enough for these: one DELETE follows a comment,
        // one follows a WITH clause and one is a second statement after a harmless SELECT. BEGIN
        // and COMMIT change no rows but are refused too.
        const QStringList texts{
            "INSERT INTO PROVIDER (PROVIDER_ID) VALUES ('NEW')",
            "update PROVIDER set REMARK = 'x'",
            "/* tidy */ DELETE FROM PROVIDER",
            "WITH doomed AS (SELECT PROVIDER_ID FROM PROVIDER) DELETE FROM PROVIDER",
            "SELECT 1; DELETE FROM PROVIDER",
            "DROP TABLE PROVIDER_EMPTY",
            "CREATE TABLE T2 (X VARCHAR(1))",
            "ALTER TABLE PROVIDER ADD COLUMN EXTRA VARCHAR(1)",
            "BEGIN",
            "COMMIT",
        };
        for (const QString &t : texts)
            QTest::newRow(qPrintable(t)) << t;
    }
    void writesRefused()
    {
        QFETCH(QString, text);
        const ExecuteReply reply = callExecute(kProvider1, text);
        QCOMPARE(reply.errorName, QString("Tarniq.Bressolan.Error.ReadOnly"));
        QVERIFY2(reply.errorMessage.startsWith("The application server"), qPrintable(reply.errorMessage));
        // Reads back through the other provider to see that the table is untouched. Had the UPDATE
        // run, the count would be 6; after a DELETE it would be 0.
        const ExecuteReply count =
            callExecute(kProvider2, "SELECT COUNT(*) FROM PROVIDER WHERE REMARK = 'x'");
        QVERIFY2(count.ok(), qPrintable(count.errorMessage));
        QCOMPARE(renderRows(*count.result), QStringList{"1"}); // XYZ100 only, as created
    }

    // Rows for errors(). SQL mistakes keep the database's own wording, so their messages are
    // listed per backend name. Errors worded by the server itself use the key "*", which applies
    // to any backend.
    void errors_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("errorName");
        // The expected message per backend; a backend without an entry only
        // needs a non-empty message of its own.
        QTest::addColumn<Messages>("messages");
        using M = Messages;
        const QString database = QStringLiteral("Tarniq.Bressolan.Error.Database");
        QTest::newRow("unknown column") << kProvider1 << "SELECT NOSUCHCOL FROM PROVIDER" << database
                                        << M{{"sqlite", "no such column: NOSUCHCOL"}};
        QTest::newRow("unknown table") << kProvider2 << "SELECT * FROM NOSUCHTABLE" << database
                                       << M{{"sqlite", "no such table: NOSUCHTABLE"}};
        QTest::newRow("syntax") << kProvider1 << "SELEC * FROM PROVIDER" << database
                                << M{{"sqlite", "near \"SELEC\": syntax error"}};
        // The length argument is left out, so the text is broken SQL and must come back as a
        // database error.
        QTest::newRow("prefix length not a number")
            << kProvider2
            << "SELECT SUBSTR(PROVIDER_ID,1,) AS ID,COUNT(*) FROM PROVIDER GROUP BY SUBSTR(PROVIDER_ID,1,)"
            << database << M{{"sqlite", "near \")\": syntax error"}};
        const M unknown{{"*", "Unknown provider 'DataSetProvider3'"}};
        QTest::newRow("unknown provider") << "DataSetProvider3"
                                          << "SELECT * FROM PROVIDER"
                                          << "Tarniq.Bressolan.Error.UnknownProvider" << unknown;
        const M empty{{"*", "The command text is empty"}};
        QTest::newRow("empty text") << kProvider1 << ""
                                    << "Tarniq.Bressolan.Error.InvalidCommand" << empty;
        // A text holding only blanks and a comment counts as empty and gets the same message as
        // "".
        QTest::newRow("only a comment") << kProvider1 << "  -- nothing\r\n"
                                        << "Tarniq.Bressolan.Error.InvalidCommand" << empty;
    }
    void errors()
    {
        QFETCH(QString, provider);
        QFETCH(QString, text);
        QFETCH(QString, errorName);
        QFETCH(Messages, messages);
        const ExecuteReply reply = callExecute(provider, text);
        QCOMPARE(reply.errorName, errorName);
        // Looks up the backend's own message first, then "*", then falls back to an empty string.
        // For "unknown column", sqlite finds its exact text, while a backend with no entry gets
        // the empty string and is checked only for a non-empty message.
        const QString expected = messages.value(m_fixture.name(), messages.value("*"));
        if (expected.isEmpty())
            QVERIFY(!reply.errorMessage.isEmpty());
        else
            QCOMPARE(reply.errorMessage, expected);
        // The failure is traced with its message, and the server goes on.
        const std::vector<QJsonObject> trace = m_server.trace();
        // back() on an empty vector is undefined, so this check must come first.
        QVERIFY(!trace.empty());
        // The newest entry belongs to the request above, so the trace has to be read before the
        // follow-up query below adds its own. The text is compared unchanged, including comments
        // and line ends.
        QCOMPARE(trace.back().value("text").toString(), text);
        QCOMPARE(trace.back().value("error").toString(), reply.errorMessage);
        QVERIFY(callExecute(kProvider1, "SELECT FIRST 1 * FROM PROVIDER").ok());
    }

    void traceRecordsEachRequest()
    {
        // The server has been serving earlier tests, so their entries must go before a single
        // entry can be expected.
        m_server.clearTrace();
        const QString text = kPrefixQuery + " ORDER BY 1";
        QVERIFY(callExecute(kProvider2, text).ok());
        const std::vector<QJsonObject> trace = m_server.trace();
        QCOMPARE(trace.size(), size_t(1));
        QCOMPARE(trace[0].value("provider").toString(), kProvider2);
        QCOMPARE(trace[0].value("text").toString(), text);
        // Four is the number of prefix groups in kPrefixRows, not the six rows of the table.
        QCOMPARE(trace[0].value("rows").toInt(), 4);
        QVERIFY(trace[0].value("ms").isDouble());
        // A successful request has no "error" key at all, rather than an empty one.
        QVERIFY(!trace[0].contains("error"));
    }

    void providersAreListed()
    {
        QDBusMessage call = QDBusMessage::createMethodCall("Tarniq.Bressolan", "/Tarniq/Bressolan",
                                                           "Tarniq.Bressolan.Provider", "Providers");
        const QDBusMessage reply = QDBusConnection::sessionBus().call(call);
        // An error reply also carries arguments, so the type is checked before they are read.
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        // The order of the names counts. The extra parentheses keep the comma inside the braces
        // from splitting the macro's arguments.
        QCOMPARE(reply.arguments().value(0).toStringList(), (QStringList{kProvider1, kProvider2}));
    }

    // The tests from here on restart the server with settings of their own.

    // 0 means no limit: a query far past the progress handler's step count
    // runs to its end.
    void noQueryTimeoutLetsLongQueriesRun()
    {
        QVERIFY(startServer({"--query-timeout-ms", "0"}));
        // The recursion adds n+1 while n is below 200000, so it produces the rows 1 to 200000 and
        // then ends by itself.
        const ExecuteReply reply = callExecute(
            kProvider1, "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n+1 FROM r WHERE n < 200000) "
                        "SELECT COUNT(*) FROM r");
        QVERIFY2(reply.ok(), qPrintable(reply.errorName + ": " + reply.errorMessage));
        QCOMPARE(renderRows(*reply.result), QStringList{"200000"});
    }

    // A result larger than max_result_mb is refused, naming the limit; one
    // within it comes whole; the server goes on.
    void resultLargerThanTheLimitIsRefused()
    {
        QVERIFY(startServer({"--max-result-mb", "1"}));
        // About 1 KB a row.
        const QString rows = QStringLiteral("WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n+1 FROM r "
                                            "WHERE n < %1) SELECT n, '%2' AS t FROM r")
                                 .arg("%1", QString(1000, u'x'));
        // The template was filled with "%1" for its own %1, which leaves that marker free for the
        // row count here. 900 rows of about 1 KB stay under 1 MB.
        const ExecuteReply within = callExecute(kProvider1, rows.arg(900));
        QVERIFY2(within.ok(), qPrintable(within.errorName + ": " + within.errorMessage));
        QCOMPARE(within.result->rowCount(), 900);
        // Row 899 is the last of the 900; its full 1000 characters show that the result was not
        // cut near the limit.
        QCOMPARE(within.result->text(899, 1), QString(1000, u'x'));

        // 1200 rows of about 1 KB pass 1 MB, so the whole result is refused instead of being
        // shortened.
        const ExecuteReply beyond = callExecute(kProvider1, rows.arg(1200));
        QCOMPARE(beyond.errorName, QString("Tarniq.Bressolan.Error.Internal"));
        QVERIFY2(beyond.errorMessage.contains(u"1 MB") && beyond.errorMessage.contains(u"max_result_mb"),
                 qPrintable(beyond.errorMessage));
        // A join without end is stopped the same way, long before memory runs out.
        const ExecuteReply join = callExecute(
            kProvider1, "SELECT * FROM PROVIDER a, PROVIDER b, PROVIDER c, PROVIDER d, PROVIDER e, "
                        "PROVIDER f, PROVIDER g");
        // Seven copies of the six-row table multiply to 6^7 = 279936 rows of 35 columns, far above
        // 1 MB.
        QCOMPARE(join.errorName, QString("Tarniq.Bressolan.Error.Internal"));
        QVERIFY(callExecute(kProvider1, "SELECT FIRST 1 PROVIDER_ID FROM PROVIDER").ok());
    }

    void runawayQueryIsStopped()
    {
        QVERIFY(startServer({"--query-timeout-ms", "200"}));
        // The recursion has no end condition, so COUNT(*) can never finish and only the 200 ms
        // limit brings a reply.
        const ExecuteReply reply = callExecute(
            kProvider1,
            "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n+1 FROM r) SELECT COUNT(*) FROM r");
        QCOMPARE(reply.errorName, QString("Tarniq.Bressolan.Error.Timeout"));
        QCOMPARE(reply.errorMessage, QString("The query ran longer than 200 ms and was stopped"));
        // The next request runs normally, with a fresh deadline.
        const ExecuteReply after = callExecute(kProvider1, "SELECT FIRST 1 PROVIDER_ID FROM PROVIDER");
        QVERIFY2(after.ok(), qPrintable(after.errorMessage));
    }
};

// Written by hand because the test class needs a fixture in its constructor, while Qt Test's own
// main macros create the test object without arguments.
int main(int argc, char **argv)
{
    return execOnEveryFixture<ServerConformance>(argc, argv);
}

#include "tst_server_conformance.moc"
