#pragma once

// A lexical scanner for the SQL the dialog sends. It knows enough of the
// language to tell code from string literals, quoted identifiers and
// comments, so that the dialect translator and the statement checks never
// look inside a literal. It never fails: an unterminated literal or comment
// simply runs to the end of the text and is marked as such.

#include <QString>
#include <QStringView>

#include <vector>

namespace bressolan::sql
{

enum class TokenKind {
    Whitespace,
    Comment,          // -- to end of line, or /* ... */
    String,           // '...' with '' as an escaped quote
    QuotedIdentifier, // "...", `...` or [...]
    Number,           // 12, 1.5, .5, 1e3, 0x1F
    Word,             // keywords and plain identifiers
    Punctuation,      // operators and separators; <=, >=, <>, !=, ==, ||, <<, >> are one token
};

struct Token {
    TokenKind kind;
    qsizetype begin;
    qsizetype length;
    bool terminated = true; // false for a literal or comment cut off by the end of the text

    qsizetype end() const { return begin + length; }
    // Whitespace and comments: what separates tokens but means nothing.
    bool isTrivia() const { return kind == TokenKind::Whitespace || kind == TokenKind::Comment; }
};

// Where a database's comments end. The scan must follow the database's rules:
// otherwise the database reads code where the checks saw a comment, or the
// other way round.
struct CommentRules {
    // A "/*" inside a block comment opens a comment within it, which its
    // "*/" closes before the outer one can be (PostgreSQL); otherwise it is
    // text of the comment and the first "*/" ends it (SQLite).
    bool nestedBlockComments = false;
    // A "--" comment ends at a carriage return as well as at a line feed
    // (PostgreSQL); otherwise at a line feed only (SQLite).
    bool returnEndsLineComment = false;

    static CommentRules sqlite() { return {false, false}; }
    static CommentRules postgresql() { return {true, true}; }
};

std::vector<Token> tokenize(QStringView text, CommentRules comments = CommentRules::sqlite());

// The token's characters within the text it was scanned from.
inline QStringView tokenText(QStringView text, const Token &t)
{
    return text.mid(t.begin, t.length);
}

// True for a Word token equal to keyword, ignoring ASCII case.
bool isKeyword(QStringView text, const Token &t, QLatin1StringView keyword);

} // namespace bressolan::sql
