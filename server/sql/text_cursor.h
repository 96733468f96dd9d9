#pragma once

// Reads the pieces of a command text the dialog builds, for the fast paths
// that recognise such a text character for character. Each step fails (false
// or an empty piece) on the first byte that does not fit.

#include <string>
#include <string_view>

namespace bressolan::sql
{

class TextCursor
{
public:
    explicit TextCursor(std::string_view s) : m_s(s) {}

    bool literal(std::string_view word)
    {
        if (m_s.substr(m_pos, word.size()) != word)
            return false;
        m_pos += word.size();
        return true;
    }

    // A plain SQL name: a letter or '_', then letters, digits and '_'.
    std::string_view name()
    {
        const size_t from = m_pos;
        while (m_pos < m_s.size() && (isAlpha(m_s[m_pos]) || (m_pos > from && isDigit(m_s[m_pos]))))
            ++m_pos;
        return m_s.substr(from, m_pos - from);
    }

    // A positive decimal of at most 1,000,000,000 without sign or leading
    // zero, as spelled; empty when none.
    std::string_view positiveInteger()
    {
        const size_t from = m_pos;
        if (m_pos >= m_s.size() || m_s[m_pos] < '1' || m_s[m_pos] > '9')
            return {};
        long long n = 0;
        while (m_pos < m_s.size() && isDigit(m_s[m_pos])) {
            n = n * 10 + (m_s[m_pos++] - '0');
            if (n > 1'000'000'000)
                return {};
        }
        return m_s.substr(from, m_pos - from);
    }

    // positiveInteger() as a number; 0 when none.
    long long length()
    {
        long long n = 0;
        for (char c : positiveInteger())
            n = n * 10 + (c - '0');
        return n;
    }

    // The body of a '...' literal with its doubled quotes undone; the
    // opening quote must come next. Returns false when it is unterminated.
    bool quoted(std::string &value, std::string_view &spelled)
    {
        const size_t from = m_pos;
        if (!literal("'"))
            return false;
        for (;;) {
            const size_t quote = m_s.find('\'', m_pos);
            if (quote == std::string_view::npos)
                return false;
            value.append(m_s.substr(m_pos, quote - m_pos));
            m_pos = quote + 1;
            if (m_pos < m_s.size() && m_s[m_pos] == '\'') {
                value.push_back('\'');
                ++m_pos;
                continue;
            }
            spelled = m_s.substr(from, m_pos - from);
            return true;
        }
    }

    bool atEnd() const { return m_pos == m_s.size(); }

private:
    static bool isAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    std::string_view m_s;
    size_t m_pos = 0;
};

} // namespace bressolan::sql
