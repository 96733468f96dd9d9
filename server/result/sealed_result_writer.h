#pragma once

// Collects a result's cells column by column and writes them into a sealed
// memfd in the layout of docs/wire-format.md (the layout ResultSet::fromFd
// reads). Each column keeps its null bitmap, offsets and cell bytes in page
// buffers that grow without copying; seal() hands all of them to one
// gathered write into the memfd, so every byte is copied once, by the kernel,
// straight into the pages the client maps.
//
// The layout holds no column types: a cell is its bytes (UTF-8 text, or the
// 8 bytes of a double or a signed 64-bit integer), and the types travel in
// the reply.

#include "server/result/page_buffer.h"
#include "server/result/result_budget.h"
#include "server/result/unique_fd.h"

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace bressolan
{

class SealedResultWriter
{
public:
    // Takes its buffers from pool when one is given and returns them there
    // when dropped. A result whose encoding would pass maxBytes (0 = no
    // limit) is refused with resultTooLarge() as soon as a cell or row takes
    // it there, before its memory is taken.
    explicit SealedResultWriter(int columns, PageBufferPool *pool = nullptr, uint64_t maxBytes = 0);
    ~SealedResultWriter();
    SealedResultWriter(SealedResultWriter &&other) noexcept;
    SealedResultWriter &operator=(SealedResultWriter &&other) noexcept;
    SealedResultWriter(const SealedResultWriter &) = delete;
    SealedResultWriter &operator=(const SealedResultWriter &) = delete;

    // One cell of column c in the current row. Every row gives each column
    // exactly one cell, in any order, before endRow().
    void addNull(int c)
    {
        Column &col = m_data[size_t(c)];
        col.nulls.data()[m_rows >> 3] |= uint8_t(1u << (m_rows & 7));
        col.offsets.append(&col.end, sizeof col.end);
    }
    void addBytes(int c, const void *bytes, size_t n)
    {
        uint8_t *at = addCell(c, n);
        if (n) // an empty buffer has no address to copy to
            std::memcpy(at, bytes, n);
    }
    void addText(int c, std::string_view utf8) { addBytes(c, utf8.data(), utf8.size()); }
    void addReal(int c, double v) { addBytes(c, &v, sizeof v); }
    void addInteger(int c, int64_t v) { addBytes(c, &v, sizeof v); }
    // Room for an n-byte cell of column c, to be filled by the caller.
    uint8_t *addCell(int c, size_t n)
    {
        Column &col = m_data[size_t(c)];
        if (n > kMaxColumnBytes - col.end)
            tooLarge();
        m_budget.take(n);
        uint8_t *at = col.data.extend(n);
        col.end += uint32_t(n);
        col.offsets.append(&col.end, sizeof col.end);
        return at;
    }
    void endRow()
    {
        m_budget.endRow(m_rows);
        ++m_rows;
        if ((m_rows & 7) == 0)
            for (Column &col : m_data)
                *col.nulls.extend(1) = 0;
    }

    int columnCount() const { return int(m_data.size()); }
    int64_t rowCount() const { return m_rows; }

    // Writes the layout into a new memfd, seals it against any change and
    // returns it. Throws vorneth::VornethError when the memfd cannot be made.
    UniqueFd seal(const char *name = "vorneth-result") const;

private:
    static constexpr uint32_t kMaxColumnBytes = uint32_t(-1);
    [[noreturn]] static void tooLarge();
    void recycle();

    struct Column {
        PageBuffer data;
        PageBuffer offsets; // u32 per row after the leading 0
        PageBuffer nulls;   // one byte per 8 rows, the current one included
        uint32_t end = 0;   // bytes in data
    };
    std::vector<Column> m_data;
    int64_t m_rows = 0;
    PageBufferPool *m_pool = nullptr;
    ResultBudget m_budget;
};

} // namespace bressolan
