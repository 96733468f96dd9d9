#include "vendor_data/locate_match.h"

#include <QChar>
#include <QList>

#include <algorithm>
#include <utility>

namespace vorneth
{

namespace
{

// Every code point whose simple case folding is another one, as pairs
// (folding, code point) sorted by folding: the inverse of QChar::toCaseFolded.
// Built once, from Qt's own folding, so a cell's code point is matched by
// looking it up instead of folding it. Case exists only in the first two
// planes; the others hold ideographs, tags, variation selectors and private
// use, none of which fold (tests/vendor_data/tst_locate_match.cpp checks the
// whole code space against QChar::toCaseFolded).
const std::vector<std::pair<char32_t, char32_t>> &foldingSources()
{
    static const std::vector<std::pair<char32_t, char32_t>> table = [] {
        std::vector<std::pair<char32_t, char32_t>> pairs;
        for (char32_t cp = 0; cp < 0x20000; ++cp) {
            const char32_t folded = QChar::toCaseFolded(cp);
            if (folded != cp)
                pairs.emplace_back(folded, cp);
        }
        std::sort(pairs.begin(), pairs.end());
        return pairs;
    }();
    return table;
}

// Marks the first two bytes of every form in which the decoder reads cp: the
// shortest encoding and the longer (overlong) ones it accepts as well. A
// one-byte character is marked with any second byte; U+FFFD is also what any
// malformed sequence reads as, so it marks everything from 0x80 on.
void markFirstPairs(std::array<uint64_t, 1024> &pairs, char32_t cp)
{
    const auto mark = [&pairs](unsigned first, unsigned second) {
        const unsigned pair = first << 8 | second;
        pairs[pair >> 6] |= uint64_t(1) << (pair & 63);
    };
    const auto markAll = [&pairs](unsigned first) {
        std::fill(pairs.begin() + first * 4, pairs.begin() + first * 4 + 4, ~uint64_t(0));
    };
    if (cp < 0x80)
        markAll(cp);
    if (cp < 0x800)
        mark(0xC0 | (cp >> 6), 0x80 | (cp & 0x3F));
    if (cp < 0x10000)
        mark(0xE0 | (cp >> 12), 0x80 | ((cp >> 6) & 0x3F));
    if (cp < 0x200000)
        mark(0xF0 | (cp >> 18), 0x80 | ((cp >> 12) & 0x3F));
    if (cp == 0xFFFD)
        for (unsigned first = 0x80; first < 0x100; ++first)
            markAll(first);
}

} // namespace

LocateMatcher::LocateMatcher(const QString &value, LocateOptions options)
    : m_utf8(value.toUtf8()), m_partial(options.testFlag(LocateOption::PartialKey)),
      m_caseInsensitive(options.testFlag(LocateOption::CaseInsensitive))
{
    if (!m_caseInsensitive)
        return;
    const auto &table = foldingSources();
    m_sourcesBegin.push_back(0);
    for (char32_t cp : value.toUcs4()) {
        const char32_t folded = QChar::toCaseFolded(cp);
        m_folded.push_back(folded);
        if (QChar::toCaseFolded(folded) == folded)
            m_sources.push_back(folded);
        const auto from = std::lower_bound(table.begin(), table.end(), std::make_pair(folded, char32_t(0)));
        for (auto it = from; it != table.end() && it->first == folded; ++it)
            m_sources.push_back(it->second);
        m_sourcesBegin.push_back(uint32_t(m_sources.size()));
    }
    if (!m_folded.empty())
        for (uint32_t k = m_sourcesBegin[0]; k < m_sourcesBegin[1]; ++k)
            markFirstPairs(m_firstPairs, m_sources[k]);
}

} // namespace vorneth
