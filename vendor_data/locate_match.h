#pragma once

// The comparison behind TClientDataSet::Locate: does one UTF-8 cell match the
// searched value under the locate options? Works on the cell bytes of the
// result directly, so a locate over many rows makes no string per row.

#include "client_data_set.h"

#include <QByteArray>

#include <cstdint>
#include <cstring>
#include <string>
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
        if (m_caseInsensitive && m_asciiValue) {
            for (int64_t r = 0; r < rows; ++r) {
                const std::string_view cell = cellAt(r);
                const int m = asciiFoldedMatch(cell);
                if (m > 0 || (m < 0 && matchesFolded(cell)))
                    return r;
            }
        } else if (m_caseInsensitive) {
            for (int64_t r = 0; r < rows; ++r)
                if (matchesFolded(cellAt(r)))
                    return r;
        } else if (m_partial) {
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
    // An ASCII value against a cell, byte by byte: 1 match, 0 no match, -1
    // undecided (a non-ASCII character, which might fold into ASCII, such as
    // KELVIN SIGN into k).
    int asciiFoldedMatch(std::string_view cell) const
    {
        const size_t n = m_asciiFolded.size();
        for (size_t i = 0; i < n; ++i) {
            // A cell that ends early cannot match: a character folding into
            // ASCII takes more bytes, not fewer.
            if (i == cell.size())
                return 0;
            const char b = cell[i];
            if (uint8_t(b) >= 0x80)
                return -1;
            if (asciiFold(b) != char32_t(uint8_t(m_asciiFolded[i])))
                return 0;
        }
        return (m_partial || cell.size() == n) ? 1 : 0;
    }
    // The first byte is compared inline: most rows differ there, and a call
    // to memcmp per row would cost more than the whole comparison.
    static bool sameBytes(const char *cell, std::string_view value)
    {
        return value.empty() || (cell[0] == value[0] && std::memcmp(cell, value.data(), value.size()) == 0);
    }
    static char32_t asciiFold(char c)
    {
        return (c >= 'A' && c <= 'Z') ? char32_t(c + 32) : char32_t(uint8_t(c));
    }
    bool matchesFolded(std::string_view utf8) const;

    QByteArray m_utf8;
    std::vector<char32_t> m_folded; // the value's folded code points
    bool m_partial = false;
    bool m_caseInsensitive = false;
    bool m_asciiValue = false; // the value is all ASCII
    std::string m_asciiFolded; // then: the value in lower case
};

} // namespace vorneth
