#pragma once

// The comparison behind TClientDataSet::Locate: does one UTF-8 cell match the
// searched value under the locate options? Works on the cell bytes of the
// result directly, so a locate over many rows makes no string per row.

#include "vendor_data/client_data_set.h"

#include <QByteArray>

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace vorneth
{

class LocateMatcher
{
public:
    LocateMatcher(const QString &value, LocateOptions options);

    // The first row in [0, rows) whose cell (cellAt(row), UTF-8) matches, or
    // -1. A cell matches by whole-value equality, or "starts with" under
    // PartialKey; under CaseInsensitive both sides are compared after Unicode
    // simple case folding (as QString::compare with Qt::CaseInsensitive
    // does). The loop is chosen once per search and compiled inline with
    // cellAt, since a locate may walk a hundred thousand rows per keystroke.
    template <typename CellAt> int64_t findFirst(int64_t rows, CellAt cellAt) const
    {
        const std::string_view value(m_utf8.constData(), size_t(m_utf8.size()));
        if (m_caseInsensitive && !m_folded.empty()) {
            // Most rows differ in their first character, and nearly all of
            // those are told apart by their first two bytes alone.
            for (int64_t r = 0; r < rows; ++r) {
                const std::string_view cell = cellAt(r);
                if (!cell.empty() && mayStartMatch(cell) && matchesFolded(cell))
                    return r;
            }
        } else if (m_partial) {
            // Also an empty value under CaseInsensitive: every cell starts with it.
            for (int64_t r = 0; r < rows; ++r) {
                const std::string_view cell = cellAt(r);
                if (cell.size() >= value.size() && sameBytes(cell.data(), value))
                    return r;
            }
        } else {
            for (int64_t r = 0; r < rows; ++r) {
                const std::string_view cell = cellAt(r);
                if (cell.size() == value.size() && sameBytes(cell.data(), value))
                    return r;
            }
        }
        return -1;
    }

private:
    // Decodes one code point and advances p (p < end). Malformed sequences
    // read as U+FFFD, which no typed text folds to by accident of the decoder.
    static char32_t decodeUtf8(const unsigned char *&p, const unsigned char *end)
    {
        const unsigned char *const start = p;
        const unsigned lead = *p++;
        int more;
        char32_t cp, least;
        if ((lead & 0xE0) == 0xC0) {
            more = 1;
            cp = lead & 0x1F;
            least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            more = 2;
            cp = lead & 0x0F;
            least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            more = 3;
            cp = lead & 0x07;
            least = 0x10000;
        } else {
            return 0xFFFD;
        }
        for (; more > 0; --more) {
            if (p == end || (*p & 0xC0) != 0x80)
                break;
            cp = (cp << 6) | (*p++ & 0x3F);
        }
        // As QString::fromUtf8: a malformed, overlong, surrogate or too large
        // sequence is one U+FFFD for its lead byte; its other bytes follow.
        if (more > 0 || cp < least || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
            p = start + 1;
            return 0xFFFD;
        }
        return cp;
    }
    // Whether the cell's first code point may fold to the value's first, told
    // by its first two bytes (the second read as 0 in a one-byte cell).
    bool mayStartMatch(std::string_view cell) const
    {
        const unsigned pair = unsigned(uint8_t(cell[0])) << 8 | (cell.size() > 1 ? uint8_t(cell[1]) : 0u);
        return (m_firstPairs[pair >> 6] >> (pair & 63)) & 1;
    }
    // Does the cell, decoded and folded code point by code point, equal (or
    // under PartialKey start with) the folded value? No code point is folded
    // here: each one is looked up among those that fold to the value's.
    bool matchesFolded(std::string_view utf8) const
    {
        auto p = reinterpret_cast<const unsigned char *>(utf8.data());
        const auto end = p + utf8.size();
        for (size_t i = 0; i < m_folded.size(); ++i) {
            if (p == end)
                return false;
            if (*p < 0x80) {
                // ASCII folds within ASCII, as A-Z to a-z.
                const unsigned char b = *p++;
                if (char32_t((b >= 'A' && b <= 'Z') ? b + 32 : b) != m_folded[i])
                    return false;
            } else if (!foldsTo(i, decodeUtf8(p, end))) {
                return false;
            }
        }
        return m_partial || p == end;
    }
    // Whether cp is one of the code points whose folding is m_folded[i].
    bool foldsTo(size_t i, char32_t cp) const
    {
        for (uint32_t k = m_sourcesBegin[i]; k < m_sourcesBegin[i + 1]; ++k)
            if (m_sources[k] == cp)
                return true;
        return false;
    }
    // The first byte is compared inline: most rows differ there, and a call
    // to memcmp per row would cost more than the whole comparison.
    static bool sameBytes(const char *cell, std::string_view value)
    {
        return value.empty() || (cell[0] == value[0] && std::memcmp(cell, value.data(), value.size()) == 0);
    }

    QByteArray m_utf8;
    bool m_partial = false;
    bool m_caseInsensitive = false;
    // Under CaseInsensitive: the value's folded code points; for each one,
    // every code point that folds to it (itself included), in
    // m_sources[m_sourcesBegin[i], m_sourcesBegin[i + 1]); and, as a set of
    // 65,536 bits, the first two bytes a cell can start with when its first
    // code point may fold to the value's first, the decoder's overlong and
    // malformed forms included.
    std::vector<char32_t> m_folded;
    std::vector<char32_t> m_sources;
    std::vector<uint32_t> m_sourcesBegin;
    std::array<uint64_t, 1024> m_firstPairs{};
};

} // namespace vorneth
