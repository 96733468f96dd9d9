// The result cache's one spelling of a command text: keywords in upper case,
// whitespace and comments between tokens made one space, everything else as
// written; and its keywords are exactly those of the SQLite it runs on.

#include "server/sql/canonical_text.h"

#include <QTest>

#include <sqlite3.h>

using bressolan::sql::canonicalText;
using bressolan::sql::isSqlKeyword;

class CanonicalText : public QObject
{
    Q_OBJECT

private slots:
    void spelling_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("keywords upper-cased") << "select a from t Order by 1"
                                              << "SELECT a FROM t ORDER BY 1";
        QTest::newRow("identifiers as written") << "SELECT Provider_Id FROM provider"
                                                << "SELECT Provider_Id FROM provider";
        QTest::newRow("runs of whitespace, CR LF, tabs") << "  SELECT\r\n\ta   FROM\tt  ;  "
                                                         << "SELECT a FROM t ;";
        QTest::newRow("no space added where there was none") << "SELECT a+b,c FROM t"
                                                             << "SELECT a+b,c FROM t";
        QTest::newRow("comments are spaces") << "SELECT a/*x*/FROM t -- end"
                                             << "SELECT a FROM t";
        QTest::newRow("string literal untouched") << "select 'select  From' from t"
                                                  << "SELECT 'select  From' FROM t";
        QTest::newRow("doubled quote in a literal") << "select 'it''s  and' from t"
                                                    << "SELECT 'it''s  and' FROM t";
        QTest::newRow("quoted names untouched") << "select \"order\", [from  x], `and` from t"
                                                << "SELECT \"order\", [from  x], `and` FROM t";
        QTest::newRow("a keyword as a parameter's name") << "select :and, @Or, $not"
                                                         << "SELECT :and, @Or, $not";
        QTest::newRow("keyword inside a longer word") << "select selected from fromage"
                                                      << "SELECT selected FROM fromage";
        QTest::newRow("unterminated literal runs to the end") << "select 'a  from"
                                                              << "SELECT 'a  from";
        QTest::newRow("numbers as written") << "select 1E3, 0x1f, .5"
                                            << "SELECT 1E3, 0x1f, .5";
        QTest::newRow("non-ASCII word") << "select Größe from t"
                                        << "SELECT Größe FROM t";
        QTest::newRow("empty") << ""
                               << "";
    }
    void spelling()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(canonicalText(text), expected);
    }

    // A word folded that SQLite does not take as a keyword would make texts
    // that name different things share a spelling. A keyword of a newer
    // SQLite missing from the list only costs a shared entry.
    void keywordsAreSqlites()
    {
        for (const std::string_view word : bressolan::sql::sqlKeywords())
            QVERIFY2(sqlite3_keyword_check(word.data(), int(word.size())), word.data());
        for (int i = 0; i < sqlite3_keyword_count(); ++i) {
            const char *name = nullptr;
            int length = 0;
            QCOMPARE(sqlite3_keyword_name(i, &name, &length), SQLITE_OK);
            const QString word = QString::fromLatin1(name, length);
            if (!isSqlKeyword(word))
                qInfo("SQLite's keyword %s is not folded", qPrintable(word));
            QCOMPARE(isSqlKeyword(word.toLower()), isSqlKeyword(word));
        }
        for (const char *word : {"PROVIDER", "SUBSTR", "COUNT", "ID", "x", "SELECTED", "_", "CURRENT_"})
            QVERIFY2(!isSqlKeyword(QString::fromLatin1(word)), word);
    }
};

QTEST_GUILESS_MAIN(CanonicalText)
#include "tst_canonical_text.moc"
