#pragma once

// Keeps a result within the configured max_result_mb while its rows are
// still coming, before the memory for them is taken.
//
// The count is the size of the layout's densest form without its padding
// (docs/wire-format.md): the header, and per column its directory entry
// with one extent per part, null bitmap, offsets and cell bytes. It never exceeds the exact size, so a result
// that fits is never refused on the way; the writer checks the exact size once more when it knows it.

#include "server/service/server_error.h"
#include "wire/result_layout.h"

#include <cstdint>

namespace bressolan
{

class ResultBudget
{
public:
    // maxBytes 0 = no limit.
    ResultBudget(uint64_t maxBytes, int columns)
        : m_max(maxBytes ? maxBytes : UINT64_MAX), m_columns(uint64_t(columns > 0 ? columns : 0)),
          m_left(m_max)
    {
        take(vorneth::layout::kHeaderSize +
             m_columns * (vorneth::layout::kColumnEntryBytes +
                          vorneth::layout::kParts * vorneth::layout::kExtentBytes +
                          vorneth::layout::offsetTableBytes(0)));
    }

    // n bytes of one cell's data.
    void take(uint64_t n)
    {
        if (n > m_left)
            exceeded();
        m_left -= n;
    }
    // The row with index row (counted from 0) ends: its offsets, and a byte
    // of each null bitmap every 8 rows.
    void endRow(int64_t row) { take(m_columns * 4 + ((row & 7) == 0 ? m_columns : 0)); }
    // The exact encoded size, known at the end.
    void checkTotal(uint64_t bytes) const
    {
        if (bytes > m_max)
            exceeded();
    }

    [[noreturn]] void exceeded() const { throw resultTooLarge(m_max); }

private:
    uint64_t m_max;
    uint64_t m_columns;
    uint64_t m_left;
};

} // namespace bressolan
