// The tokenizer and the FIRST/SKIP translator, without a server.

#include "server/service/server_error.h"
#include "server/sql/sql_dialect.h"
#include "server/sql/sql_tokenizer.h"

#include <QTest>

using namespace bressolan;
using sql::TokenKind;

// refused_data() has a column of this enum, and Qt Test handles column types through the meta-type
// system. The macro has to stand outside any namespace, hence the qualified name.
Q_DECLARE_METATYPE(bressolan::ErrorKind)

class SqlDialectTest : public QObject
{
    Q_OBJECT
private slots:
    // Expected tokens keep the source spelling, quotes included, so a tokenizer that unescaped or
    // trimmed them would fail here. Whitespace and comments have no entry.
    void tokens_data()
    {
        QTest::addColumn<QString>("text");
        // Each significant token as kind:text, in order.
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("words, numbers, punctuation")
            << "SELECT a,1.5e3 FROM t" << QStringList{"W:SELECT", "W:a", "P:,", "N:1.5e3", "W:FROM", "W:t"};
        // The doubled quote does not end the literal: 'AB''C' is one token, not 'AB' followed by
        // 'C'.
        QTest::newRow("string with doubled quote") << "x = 'AB''C'" << QStringList{"W:x", "P:=", "S:'AB''C'"};
        QTest::newRow("keyword inside a string")
            << "'FIRST 10 ; SKIP 2'" << QStringList{"S:'FIRST 10 ; SKIP 2'"};
        // All three quoting styles give the same kind. The first name also holds a doubled quote,
        // which must not split it in two.
        QTest::newRow("quoted identifiers")
            << "\"a \"\"b\" `c` [d e]" << QStringList{"Q:\"a \"\"b\"", "Q:`c`", "Q:[d e]"};
        // The comment still separates a from b. The quote inside the line comment must not open a
        // string, or c on the next line would be swallowed.
        QTest::newRow("comments are trivia") << "a/* ; */b -- ; 'x\nc" << QStringList{"W:a", "W:b", "W:c"};
        // The longer operator wins: <> is one token, not < and then >.
        QTest::newRow("two-character operators")
            << "a<=b<>c>=d!=e||f"
            << QStringList{"W:a", "P:<=", "W:b", "P:<>", "W:c", "P:>=", "W:d", "P:!=", "W:e", "P:||", "W:f"};
        QTest::newRow("non-ASCII identifier")
            << "SELECT 廠商 FROM t" << QStringList{"W:SELECT", "W:廠商", "W:FROM", "W:t"};
        // An open string is not an error at this level. It takes in the semicolon too, so that
        // cannot be mistaken for the end of a statement.
        QTest::newRow("unterminated string runs to the end")
            << "x 'abc ; y" << QStringList{"W:x", "S:'abc ; y"};
    }
    void tokens()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        QStringList got;
        for (const sql::Token &t : sql::tokenize(text)) {
            if (t.isTrivia())
                continue;
            // P is the fallback: a token that is neither trivia nor one of the four kinds named
            // here shows up as P.
            const char *kind = t.kind == TokenKind::String             ? "S"
                               : t.kind == TokenKind::QuotedIdentifier ? "Q"
                               : t.kind == TokenKind::Number           ? "N"
                               : t.kind == TokenKind::Word             ? "W"
                                                                       : "P";
            got << QString::fromLatin1(kind) + u':' + sql::tokenText(text, t).toString();
        }
        QCOMPARE(got, expected);
    }

    // Trivia counts here, unlike in tokens(). Each token must begin where the one before it ended:
    // SELECT covers 0 to 6, so the next token has to begin at 6. A gap or an overlap fails at the
    // token where it occurs.
    void tokensCoverTheText()
    {
        const QString text = QStringLiteral("SELECT 'a''b' /* c */ -- d\r\n\"e\" [f] 1.5 <> ;");
        qsizetype at = 0;
        for (const sql::Token &t : sql::tokenize(text)) {
            QCOMPARE(t.begin, at);
            at = t.end();
        }
        // Without this check, a tokenizer that stopped early would pass, since the loop only
        // compares the tokens it was given.
        QCOMPARE(at, text.size());
    }

    void translate_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("sqlite");
        QTest::addColumn<QString>("postgresql");
        // A skip of 0 is still written out as OFFSET 0 rather than dropped.
        QTest::newRow("catalogue") << "SELECT First 10 Skip 0 * FROM PROVIDER"
                                   << "SELECT * FROM PROVIDER LIMIT 10 OFFSET 0"
                                   << "SELECT * FROM PROVIDER LIMIT 10 OFFSET 0";
        QTest::newRow("FIRST only") << "select first 5 a from t"
                                    << "select a from t LIMIT 5"
                                    << "select a from t LIMIT 5";
        // The one row where the dialects differ. SQLite has no OFFSET without a LIMIT and takes -1
        // as unlimited; PostgreSQL rejects a negative limit and has LIMIT ALL for this.
        QTest::newRow("SKIP only") << "SELECT SKIP 3 a FROM t"
                                   << "SELECT a FROM t LIMIT -1 OFFSET 3"
                                   << "SELECT a FROM t LIMIT ALL OFFSET 3";
        // The clause goes behind the last token of the statement, so after ORDER BY but ahead of
        // the semicolon. The blanks around the semicolon stay as they were.
        QTest::newRow("after ORDER BY, before ;") << "SELECT FIRST 1 a FROM t ORDER BY a DESC ;  "
                                                  << "SELECT a FROM t ORDER BY a DESC LIMIT 1 ;  "
                                                  << "SELECT a FROM t ORDER BY a DESC LIMIT 1 ;  ";
        // Appended to the very end, the clause would become part of the line comment and the limit
        // would silently be lost.
        QTest::newRow("before a trailing comment") << "SELECT FIRST 1 a FROM t -- note"
                                                   << "SELECT a FROM t LIMIT 1 -- note"
                                                   << "SELECT a FROM t LIMIT 1 -- note";
        // The comments and the line break between SELECT and the column list disappear along with
        // FIRST and SKIP.
        QTest::newRow("comments between the tokens") << "SELECT/*x*/FIRST /*y*/ 2 SKIP\r\n1 a FROM t"
                                                     << "SELECT a FROM t LIMIT 2 OFFSET 1"
                                                     << "SELECT a FROM t LIMIT 2 OFFSET 1";
        // LIMIT follows 'x' directly, ahead of the final line break; the line breaks inside the
        // statement are kept.
        QTest::newRow("CR LF lines") << "SELECT FIRST 2 *\r\n FROM t\r\n WHERE a = 'x'\r\n"
                                     << "SELECT *\r\n FROM t\r\n WHERE a = 'x' LIMIT 2\r\n"
                                     << "SELECT *\r\n FROM t\r\n WHERE a = 'x' LIMIT 2\r\n";
        // Left alone: nothing to translate, or not the dialog's construct.
        const QString plain = QStringLiteral("SELECT * FROM t WHERE n = 'FIRST 10 SKIP 2'");
        QTest::newRow("literal holding FIRST") << plain << plain << plain;
        // Here first is followed by FROM, not by a number, so it remains an ordinary column name.
        const QString column = QStringLiteral("SELECT first FROM t");
        QTest::newRow("column named first") << column << column << column;
        const QString expr = QStringLiteral("SELECT FIRST (10) a FROM t");
        QTest::newRow("FIRST without a literal") << expr << expr << expr;
        const QString notFirst = QStringLiteral("SELECT DISTINCT FIRST 10 a FROM t");
        QTest::newRow("FIRST not right after SELECT") << notFirst << notFirst << notFirst;
        const QString quoted = QStringLiteral("SELECT \"FIRST\" 10 FROM t");
        QTest::newRow("quoted FIRST") << quoted << quoted << quoted;
        // The outer statement begins with WITH, so the FIRST 1 of the inner SELECT passes through
        // untranslated.
        const QString with = QStringLiteral("WITH x AS (SELECT FIRST 1 a FROM t) SELECT * FROM x");
        QTest::newRow("not a SELECT") << with << with << with;
    }
    void translate()
    {
        QFETCH(QString, text);
        QFETCH(QString, sqlite);
        QFETCH(QString, postgresql);
        QCOMPARE(translateCommand(text, Dialect::sqlite()), sqlite);
        QCOMPARE(translateCommand(text, Dialect::postgresql()), postgresql);
    }

    // The backends decide what may run by the statement's first keyword,
    // which the one parse hands them. It must be the word the database
    // itself reads first: PostgreSQL nests block comments and ends a line
    // comment at a carriage return too, SQLite does neither.
    void leadingKeyword_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("sqlite");
        QTest::addColumn<QString>("postgresql");
        QTest::newRow("lower case") << "select 1"
                                    << "SELECT"
                                    << "SELECT";
        QTest::newRow("after comments") << " /* x */ -- y\n with x AS (SELECT 1) SELECT * FROM x"
                                        << "WITH"
                                        << "WITH";
        QTest::newRow("translated text keeps it") << "SELECT FIRST 1 a FROM t"
                                                  << "SELECT"
                                                  << "SELECT";
        QTest::newRow("write statement") << "delete FROM t"
                                         << "DELETE"
                                         << "DELETE";
        // A statement whose first token is not a plain word has an empty keyword; the SELECT
        // inside the parentheses is not searched for.
        QTest::newRow("not a word") << "(SELECT 1)"
                                    << ""
                                    << "";
        QTest::newRow("quoted name") << "\"SELECT\" 1"
                                     << ""
                                     << "";
        QTest::newRow("behind a nested comment") << "/* /* */ SELECT */ COPY (SELECT 1) TO PROGRAM 'true'"
                                                 << "SELECT"
                                                 << "COPY";
        // The keyword is whatever word comes first, in upper case, and need not be an SQL verb:
        // after SQLite's early close that word is c.
        QTest::newRow("nested comment, then the query") << "/* a /* b */ c */ SELECT 1"
                                                        << "C"
                                                        << "SELECT";
        QTest::newRow("comment that only looks nested") << "/*/ SELECT */ PREPARE p AS SELECT 1"
                                                        << "PREPARE"
                                                        << "PREPARE";
        QTest::newRow("three levels") << "/* /* /* */ DELETE */ */ VALUES (1)"
                                      << "DELETE"
                                      << "VALUES";
        // For SQLite the comment runs up to the line feed, hiding PREPARE. For PostgreSQL it ends
        // at the carriage return, and the later SELECT sits in a block comment.
        QTest::newRow("line comment ended by a carriage return")
            << "-- x\rPREPARE q AS SELECT 43 /*\nSELECT 1 */"
            << "SELECT"
            << "PREPARE";
        QTest::newRow("line comment ended by CR LF") << "-- x\r\nSELECT 1"
                                                     << "SELECT"
                                                     << "SELECT";
    }
    // Both ways of building a command must report the same keyword, whether or not the text goes
    // through FIRST/SKIP translation.
    void leadingKeyword()
    {
        QFETCH(QString, text);
        QFETCH(QString, sqlite);
        QFETCH(QString, postgresql);
        QCOMPARE(parseCommand(text, Dialect::sqlite()).leadingKeyword, sqlite);
        QCOMPARE(parseCommand(text, Dialect::postgresql()).leadingKeyword, postgresql);
        QCOMPARE(commandAsWritten(text, Dialect::sqlite()).leadingKeyword, sqlite);
        QCOMPARE(commandAsWritten(text, Dialect::postgresql()).leadingKeyword, postgresql);
    }

    // A nested comment left open runs to the end of the text on PostgreSQL.
    void unterminatedNestedCommentIsEmptyOnPostgresql()
    {
        // Two openers and one closer leave PostgreSQL at depth 1, so SELECT 1 is comment text and
        // nothing remains to run. SQLite sees a complete query.
        const QString text = QStringLiteral("/* /* */ SELECT 1");
        QCOMPARE(parseCommand(text, Dialect::sqlite()).leadingKeyword, QStringLiteral("SELECT"));
        QVERIFY(!isOnlyStatementSeparators(text, Dialect::sqlite()));
        QVERIFY(isOnlyStatementSeparators(text, Dialect::postgresql()));
        try {
            parseCommand(text, Dialect::postgresql());
            QFAIL("not refused");
        } catch (const ServerError &e) {
            QCOMPARE(e.kind(), ErrorKind::InvalidCommand);
        }
    }

    // Two reasons for refusal: text with nothing to run is InvalidCommand, and anything but
    // separators and comments after a semicolon is ReadOnly.
    void refused_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<ErrorKind>("kind");
        QTest::newRow("empty") << "" << ErrorKind::InvalidCommand;
        QTest::newRow("blank and comments") << " \r\n/* x */ -- y" << ErrorKind::InvalidCommand;
        QTest::newRow("lone semicolon") << " ; " << ErrorKind::InvalidCommand;
        QTest::newRow("second statement") << "SELECT 1; DELETE FROM PROVIDER" << ErrorKind::ReadOnly;
        // The second statement only reads, yet the kind is still ReadOnly: its presence decides,
        // not what it does.
        QTest::newRow("second statement after a comment")
            << "SELECT 1; /* x */ SELECT 2" << ErrorKind::ReadOnly;
        // The empty statement between the two semicolons must not end the search for a further
        // one.
        QTest::newRow("second statement after ;;") << "SELECT 1;;DROP TABLE t" << ErrorKind::ReadOnly;
    }
    void refused()
    {
        QFETCH(QString, text);
        QFETCH(ErrorKind, kind);
        try {
            translateCommand(text, Dialect::sqlite());
            // QFAIL leaves the function, so a text that was accepted cannot pass by skipping the
            // catch block.
            QFAIL("not refused");
        } catch (const ServerError &e) {
            QCOMPARE(e.kind(), kind);
            QVERIFY(!e.message().isEmpty());
        }
    }

    // The counterpart of refused(): semicolons that must not count as the start of a second
    // statement.
    void separatorsInsideLiteralsAreNotStatements_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("in a string") << "SELECT * FROM t WHERE a = 'x; DELETE FROM t'";
        QTest::newRow("in a comment") << "SELECT * FROM t /* ; DELETE FROM t */";
        QTest::newRow("in a quoted name") << "SELECT \"a;b\" FROM t";
        QTest::newRow("trailing ; and comment") << "SELECT 1; -- done";
        QTest::newRow("several trailing ;") << "SELECT 1;;\r\n;";
    }
    void separatorsInsideLiteralsAreNotStatements()
    {
        QFETCH(QString, text);
        // Equality shows more than acceptance: trailing semicolons and comments come back exactly
        // as given.
        QCOMPARE(translateCommand(text, Dialect::sqlite()), text);
    }
};

QTEST_APPLESS_MAIN(SqlDialectTest)
#include "tst_sql_dialect.moc"
