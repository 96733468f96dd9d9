/*
 * Rewrites a command text token by token into the spelling that serves as a cache key. The
 * tokenizer has already told literals, quoted names and comments apart, so only plain words are
 * looked up in the keyword table and nothing inside a literal changes. Trivia is never copied; it
 * only sets a flag that puts one space before the next token.
 */
#include "server/sql/canonical_text.h"

#include "server/sql/sql_tokenizer.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace bressolan::sql
{

namespace
{

// SQLite's keywords, in upper case and sorted.
// clang-format off
constexpr std::array<std::string_view, 147> kKeywords{
    "ABORT", "ACTION", "ADD", "AFTER", "ALL", "ALTER", "ALWAYS", "ANALYZE", "AND", "AS", "ASC", "ATTACH",
    "AUTOINCREMENT", "BEFORE", "BEGIN", "BETWEEN", "BY", "CASCADE", "CASE", "CAST", "CHECK", "COLLATE",
    "COLUMN", "COMMIT", "CONFLICT", "CONSTRAINT", "CREATE", "CROSS", "CURRENT", "CURRENT_DATE",
    "CURRENT_TIME", "CURRENT_TIMESTAMP", "DATABASE", "DEFAULT", "DEFERRABLE", "DEFERRED", "DELETE", "DESC",
    "DETACH", "DISTINCT", "DO", "DROP", "EACH", "ELSE", "END", "ESCAPE", "EXCEPT", "EXCLUDE", "EXCLUSIVE",
    "EXISTS", "EXPLAIN", "FAIL", "FILTER", "FIRST", "FOLLOWING", "FOR", "FOREIGN", "FROM", "FULL",
    "GENERATED", "GLOB", "GROUP", "GROUPS", "HAVING", "IF", "IGNORE", "IMMEDIATE", "IN", "INDEX", "INDEXED",
    "INITIALLY", "INNER", "INSERT", "INSTEAD", "INTERSECT", "INTO", "IS", "ISNULL", "JOIN", "KEY", "LAST",
    "LEFT", "LIKE", "LIMIT", "MATCH", "MATERIALIZED", "NATURAL", "NO", "NOT", "NOTHING", "NOTNULL", "NULL",
    "NULLS", "OF", "OFFSET", "ON", "OR", "ORDER", "OTHERS", "OUTER", "OVER", "PARTITION", "PLAN", "PRAGMA",
    "PRECEDING", "PRIMARY", "QUERY", "RAISE", "RANGE", "RECURSIVE", "REFERENCES", "REGEXP", "REINDEX",
    "RELEASE", "RENAME", "REPLACE", "RESTRICT", "RETURNING", "RIGHT", "ROLLBACK", "ROW", "ROWS", "SAVEPOINT",
    "SELECT", "SET", "TABLE", "TEMP", "TEMPORARY", "THEN", "TIES", "TO", "TRANSACTION", "TRIGGER",
    "UNBOUNDED", "UNION", "UNIQUE", "UPDATE", "USING", "VACUUM", "VALUES", "VIEW", "VIRTUAL", "WHEN", "WHERE",
    "WINDOW", "WITH", "WITHOUT",
};
// clang-format on

constexpr qsizetype kLongestKeyword = 17; // CURRENT_TIMESTAMP

// A word right after one of these is a parameter's name (:name, @name,
// $name, ?NNN), which is kept as written.
bool startsParameter(QChar c)
{
    return c == u':' || c == u'@' || c == u'$' || c == u'?' || c == u'#';
}

} // namespace

bool isSqlKeyword(QStringView word)
{
    // The length limit also protects the fixed buffer below, which holds exactly the longest
    // keyword.
    if (word.isEmpty() || word.size() > kLongestKeyword)
        return false;
    char upper[kLongestKeyword];
    for (qsizetype i = 0; i < word.size(); ++i) {
        // Only ASCII letters and '_' occur in the keywords, so a digit or any other character
        // settles the answer without a search.
        const char16_t c = word[i].unicode();
        if (c >= u'a' && c <= u'z')
            upper[i] = char(c - u'a' + 'A');
        else if ((c >= u'A' && c <= u'Z') || c == u'_')
            upper[i] = char(c);
        else
            return false;
    }
    // The buffer has no terminating zero, so the view takes its length from the word. Binary
    // search relies on the table's sorted order: a keyword added out of place could be missed or
    // hide others.
    const std::string_view key(upper, size_t(word.size()));
    return std::binary_search(kKeywords.begin(), kKeywords.end(), key);
}

std::span<const std::string_view> sqlKeywords()
{
    return kKeywords;
}

QString canonicalText(QStringView text)
{
    QString out;
    // The result is never longer than the text: a run of trivia shrinks to one space and
    // upper-casing an ASCII keyword keeps its length.
    out.reserve(text.size());
    bool separated = false; // whitespace or a comment since the last token
    // Points into tokens, which must therefore stay unchanged while the loop runs.
    const Token *previous = nullptr;
    const std::vector<Token> tokens = tokenize(text);
    for (const Token &t : tokens) {
        if (t.isTrivia()) {
            separated = true;
            continue;
        }
        // Trivia before the first token finds no previous token and trivia after the last finds no
        // next one, so neither leaves a space.
        if (separated && previous)
            out += u' ';
        const QStringView written = tokenText(text, t);
        // The word must touch the sign: in ":order" the name stays as written, while in ": order"
        // the word counts as a keyword and becomes ORDER.
        const bool parameter = previous && !separated && previous->kind == TokenKind::Punctuation &&
                               previous->length == 1 && startsParameter(text[previous->begin]);
        if (t.kind == TokenKind::Word && !parameter && isSqlKeyword(written))
            out += written.toString().toUpper();
        else
            out += written;
        separated = false;
        previous = &t;
    }
    return out;
}

} // namespace bressolan::sql
