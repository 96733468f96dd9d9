#include "locate_match.h"

#include <QChar>
#include <QList>

namespace vorneth
{

namespace
{

// Decodes one code point and advances p (p < end). Malformed sequences read
// as U+FFFD, which no typed text folds to by accident of the decoder.
char32_t decodeUtf8(const unsigned char *&p, const unsigned char *end)
{
    const unsigned lead = *p++;
    int more;
    char32_t cp;
    if ((lead & 0xE0) == 0xC0) {
        more = 1;
        cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        more = 2;
        cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        more = 3;
        cp = lead & 0x07;
    } else {
        return 0xFFFD;
    }
    for (; more > 0; --more) {
        if (p == end || (*p & 0xC0) != 0x80)
            return 0xFFFD;
        cp = (cp << 6) | (*p++ & 0x3F);
    }
    return cp;
}

} // namespace

LocateMatcher::LocateMatcher(const QString &value, LocateOptions options)
    : m_utf8(value.toUtf8()), m_partial(options.testFlag(LocateOption::PartialKey)),
      m_caseInsensitive(options.testFlag(LocateOption::CaseInsensitive))
{
    if (m_caseInsensitive) {
        for (char32_t cp : value.toUcs4())
            m_folded.push_back(QChar::toCaseFolded(cp));
        m_asciiValue = true;
        for (char32_t cp : m_folded)
            m_asciiValue = m_asciiValue && cp < 0x80;
        if (m_asciiValue)
            for (char32_t cp : m_folded)
                m_asciiFolded.push_back(char(cp));
    }
}

bool LocateMatcher::matchesFolded(std::string_view utf8) const
{
    auto p = reinterpret_cast<const unsigned char *>(utf8.data());
    const auto end = p + utf8.size();
    for (const char32_t want : m_folded) {
        if (p == end)
            return false;
        char32_t got;
        if (*p < 0x80) {
            // ASCII folds to ASCII; only a few non-ASCII letters (KELVIN SIGN,
            // LONG S) fold into it, and those take the decoding path below.
            got = asciiFold(char(*p++));
        } else {
            got = QChar::toCaseFolded(decodeUtf8(p, end));
        }
        if (got != want)
            return false;
    }
    return m_partial || p == end;
}

} // namespace vorneth
