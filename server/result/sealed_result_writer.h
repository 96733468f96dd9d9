#pragma once

// Writes a result's cells, as the rows come, straight into the memfd that is
// sealed and sent, in the layout of docs/wire-format.md (the layout
// ResultSet::fromFd reads). Every cell is copied once, into the pages the
// client maps.
//
// The file is mapped shared and writable while rows come and grows at its
// end. Each column's null bitmap, offsets and cell bytes start in an extent
// of their own; a part that fills its extents gets one more at the file's
// end, three times their size (or its last extent grows, when it ends the
// file), and its extents are mapped one after the other into address space
// kept for the part (moved, by mapping them again, when it outgrows that
// space), so the part stays one run of memory to write cells into. The
// unused end of a part's last extent is never written, and a file's
// unwritten pages take no memory. seal() appends the directory of extents, writes the
// header, unmaps the file and seals it.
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
#include <utility>
#include <vector>

namespace bressolan
{

class SealedResultWriter
{
public:
    // A result whose encoding would pass maxBytes (0 = no limit) is refused
    // with resultTooLarge() as soon as a cell or row takes it there, before
    // its memory is taken. The pool is not used (page_buffer.h). Throws
    // ServerError when the memfd cannot be made or mapped.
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
        col.nulls[m_rows >> 3] |= uint8_t(1u << (m_rows & 7));
        col.offsets[m_rows + 1] = col.end;
    }
    void addBytes(int c, const void *bytes, size_t n)
    {
        uint8_t *at = addCell(c, n);
        if (n) // an empty cell may sit at the end of the pages taken
            std::memcpy(at, bytes, n);
    }
    void addText(int c, std::string_view utf8) { addBytes(c, utf8.data(), utf8.size()); }
    void addReal(int c, double v) { addBytes(c, &v, sizeof v); }
    void addInteger(int c, int64_t v) { addBytes(c, &v, sizeof v); }
    // Room for an n-byte cell of column c, to be filled by the caller.
    uint8_t *addCell(int c, size_t n)
    {
        Column &col = m_data[size_t(c)];
        if (n > col.room - col.end)
            growData(col, n);
        m_budget.take(n);
        uint8_t *at = col.data + col.end;
        col.end += uint32_t(n);
        col.offsets[m_rows + 1] = col.end;
        return at;
    }
    void endRow()
    {
        m_budget.endRow(m_rows);
        if (++m_rows == m_rowsRoom)
            growRows();
    }

    int columnCount() const { return int(m_data.size()); }
    int64_t rowCount() const { return m_rows; }

    // Finishes the file, seals it against any change and hands it over;
    // once only. Throws resultTooLarge() when the exact size passes the
    // limit, ServerError when the file cannot be finished.
    UniqueFd seal();

private:
    // What the cell writes need, kept together: where each part is written.
    struct Column {
        uint8_t *nulls = nullptr;    // one byte per 8 rows
        uint32_t *offsets = nullptr; // rows + 1 of them; the first is 0
        uint8_t *data = nullptr;
        uint32_t end = 0;  // bytes written to data
        uint32_t room = 0; // bytes data has room for
    };
    // Where one part lives.
    struct Part {
        std::vector<std::pair<uint64_t, uint64_t>> extents; // file offset, bytes
        uint64_t room = 0;                                  // bytes in all its extents
        uint64_t limit = 0;                                 // the most it may hold
        void *kept = nullptr; // address space its extents are mapped into, once it has two
        size_t keptBytes = 0;
    };
    // Maps a part's extents, one after the other, into new address space
    // with room for `room` bytes and its next growth.
    void keep(size_t c, int which, uint64_t room);
    uint8_t *partBase(size_t c, int part) const;
    void setPartBase(size_t c, int part, uint8_t *base);
    // Makes bytes [0, needed) of a part writable.
    void prepare(size_t c, int part, uint64_t needed);
    uint64_t newExtent(uint64_t bytes);
    void growData(Column &col, size_t n);
    void growRows();
    void release();

    std::vector<Column> m_data;
    std::vector<Part> m_parts; // three per column
    int64_t m_rows = 0;
    int64_t m_rowsRoom = 0; // rows the bitmaps and offsets have room for
    int64_t m_rowsLimit = 0;
    ResultBudget m_budget;
    UniqueFd m_fd;
    uint8_t *m_map = nullptr; // the whole file, with room to grow
    size_t m_mapBytes = 0;
    uint64_t m_fileBytes = 0;
};

} // namespace bressolan
