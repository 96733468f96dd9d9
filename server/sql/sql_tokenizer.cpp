/*
 * Splits SQL text into tokens in one forward pass, without ever failing. tokenize runs a Scanner,
 * which picks the token kind from the character at m_pos and one character of lookahead, then
 * moves m_pos past the token. The tokens follow one another without gaps and cover the whole text,
 * trivia included, so callers can cut and rejoin the text by position. The comment rules passed in
 * decide where comments end.
 */
#include "server/sql/sql_tokenizer.h"

namespace bressolan::sql
{

namespace
{

// SQL's own whitespace; other Unicode spaces are part of words, as in SQLite.
bool isSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v';
}
// Taking everything from 0x80 up also keeps both halves of a surrogate pair inside one word.
bool isWordStart(QChar c)
{
    return c.isLetter() || c == u'_' || c.unicode() >= 0x80;
}
bool isWordPart(QChar c)
{
    return isWordStart(c) || c.isDigit() || c == u'$';
}
bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}
bool isHexDigit(QChar c)
{
    return isDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Good for a single run, which moves the token list out.
class Scanner
{
public:
    Scanner(QStringView text, CommentRules comments) : m_text(text), m_comments(comments) {}

    std::vector<Token> run()
    {
        // The loop ends because next() consumes at least one character on each call.
        while (m_pos < m_text.size())
            m_tokens.push_back(next());
        return std::move(m_tokens);
    }

private:
    // Past the end this gives the null character, which equals none of the characters looked for,
    // so lookahead needs no bounds check of its own.
    QChar at(qsizetype i) const { return i < m_text.size() ? m_text[i] : QChar(); }

    Token make(TokenKind kind, qsizetype begin, bool terminated = true)
    {
        return Token{kind, begin, m_pos - begin, terminated};
    }

    // The order of the tests matters: comments and numbers such as .5 must be tried before
    // punctuation, which would otherwise take their first character.
    Token next()
    {
        const qsizetype begin = m_pos;
        const QChar c = m_text[m_pos];
        if (isSpace(c)) {
            while (m_pos < m_text.size() && isSpace(m_text[m_pos]))
                ++m_pos;
            return make(TokenKind::Whitespace, begin);
        }
        if (c == u'-' && at(m_pos + 1) == u'-') {
            // The line end itself is not consumed; it starts the whitespace token that follows.
            while (m_pos < m_text.size() && m_text[m_pos] != u'\n' &&
                   !(m_comments.returnEndsLineComment && m_text[m_pos] == u'\r'))
                ++m_pos;
            return make(TokenKind::Comment, begin);
        }
        if (c == u'/' && at(m_pos + 1) == u'*')
            return blockComment();
        if (c == u'\'')
            return quoted(TokenKind::String, u'\'', true);
        if (c == u'"')
            return quoted(TokenKind::QuotedIdentifier, u'"', true);
        if (c == u'`')
            return quoted(TokenKind::QuotedIdentifier, u'`', true);
        // A bracketed name has no doubling: "[a]]" is the name [a] followed by a lone ']'.
        if (c == u'[')
            return quoted(TokenKind::QuotedIdentifier, u']', false);
        if (isDigit(c) || (c == u'.' && isDigit(at(m_pos + 1))))
            return number();
        if (isWordStart(c)) {
            while (m_pos < m_text.size() && isWordPart(m_text[m_pos]))
                ++m_pos;
            return make(TokenKind::Word, begin);
        }
        // Tried before the single-character case, or "<=" would come out as two tokens.
        static const char16_t *const twoChar[] = {u"<=", u">=", u"<>", u"!=", u"==", u"||", u"<<", u">>"};
        for (const char16_t *op : twoChar) {
            if (c == QChar(op[0]) && at(m_pos + 1) == QChar(op[1])) {
                m_pos += 2;
                return make(TokenKind::Punctuation, begin);
            }
        }
        ++m_pos;
        return make(TokenKind::Punctuation, begin);
    }

    // "/*" at m_pos to its "*/"; with nesting, to the "*/" that closes every
    // "/*" opened inside it as well.
    Token blockComment()
    {
        const qsizetype begin = m_pos;
        m_pos += 2;
        int depth = 1;
        while (m_pos < m_text.size()) {
            if (m_text[m_pos] == u'*' && at(m_pos + 1) == u'/') {
                m_pos += 2;
                if (--depth == 0)
                    return make(TokenKind::Comment, begin);
            } else if (m_comments.nestedBlockComments && m_text[m_pos] == u'/' && at(m_pos + 1) == u'*') {
                m_pos += 2;
                ++depth;
            } else {
                ++m_pos;
            }
        }
        return make(TokenKind::Comment, begin, false);
    }

    // A literal opened at m_pos and closed by close; with doubling, two
    // closing characters in a row stand for one and do not close it.
    Token quoted(TokenKind kind, QChar close, bool doubling)
    {
        const qsizetype begin = m_pos++;
        while (m_pos < m_text.size()) {
            if (m_text[m_pos] == close) {
                // In 'it''s' the quote after t is followed by another, so both are skipped and the
                // literal runs on to the last quote.
                if (doubling && at(m_pos + 1) == close) {
                    m_pos += 2;
                    continue;
                }
                ++m_pos;
                return make(kind, begin);
            }
            ++m_pos;
        }
        return make(kind, begin, false);
    }

    Token number()
    {
        const qsizetype begin = m_pos;
        // Without a hex digit after the x, only the 0 is the number: "0x" gives 0 and then the
        // word x.
        if (m_text[m_pos] == u'0' && (at(m_pos + 1) == u'x' || at(m_pos + 1) == u'X') &&
            isHexDigit(at(m_pos + 2))) {
            m_pos += 2;
            while (m_pos < m_text.size() && isHexDigit(m_text[m_pos]))
                ++m_pos;
            return make(TokenKind::Number, begin);
        }
        while (m_pos < m_text.size() && isDigit(m_text[m_pos]))
            ++m_pos;
        if (at(m_pos) == u'.') {
            ++m_pos;
            while (m_pos < m_text.size() && isDigit(m_text[m_pos]))
                ++m_pos;
        }
        // The e belongs to the number only if a digit follows, directly or after a sign; "1e" is
        // the number 1 and the word e.
        if ((at(m_pos) == u'e' || at(m_pos) == u'E') &&
            (isDigit(at(m_pos + 1)) ||
             ((at(m_pos + 1) == u'+' || at(m_pos + 1) == u'-') && isDigit(at(m_pos + 2))))) {
            // Skips the e and the sign or first digit after it; the loop takes the remaining
            // digits.
            m_pos += 2;
            while (m_pos < m_text.size() && isDigit(m_text[m_pos]))
                ++m_pos;
        }
        return make(TokenKind::Number, begin);
    }

    QStringView m_text;
    CommentRules m_comments;
    qsizetype m_pos = 0;
    std::vector<Token> m_tokens;
};

} // namespace

// Tokens hold positions, not characters, so tokenText must be given the same text that was scanned
// here.
std::vector<Token> tokenize(QStringView text, CommentRules comments)
{
    return Scanner(text, comments).run();
}

// The kind is tested as well, so a quoted "FIRST" is never taken for the keyword.
bool isKeyword(QStringView text, const Token &t, QLatin1StringView keyword)
{
    return t.kind == TokenKind::Word && tokenText(text, t).compare(keyword, Qt::CaseInsensitive) == 0;
}

} // namespace bressolan::sql
