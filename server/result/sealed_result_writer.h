#pragma once

// Writes a result's cells, as the rows come, into the memfd that is sealed
// and sent, in the layout of docs/wire-format.md (the layout
// ResultSet::fromFd reads).
//
// Each column's null bitmap, offsets and cell bytes start in an extent of
// their own; a part that fills its extents gets one more at the file's end,
// kGrowth times their room (or its last extent grows, when it ends the
// file). Extents are file size only, holes until written. The cells are
// gathered per part in a small staging chunk (taken from the pool and given
// back, so it is warm), which goes into the part's extents with pwrite
// whenever it fills and at seal(): the file is never mapped here, as a
// page fault on a shared memfd mapping costs several times what pwrite
// pays for the same page. The bitmaps and offsets are staged a window of
// rows at a time, the cell bytes a chunk at a time (or one cell, when it
// is larger). The unused end of a part's last extent is never written, and
// a file's unwritten pages take no memory. seal() writes the directory of
// extents at the end and the header, and seals the file.
//
// The layout holds no column types: a cell is its bytes (UTF-8 text, or the
// 8 bytes of a double or a signed 64-bit integer), and the types travel in
// the reply.

#include "server/result/page_buffer.h"
#include "server/result/result_budget.h"
#include "server/result/unique_fd.h"
#include "server/result/write_behind.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <sys/uio.h>
#include <utility>
#include <vector>

namespace bressolan
{

class SealedResultWriter
{
public:
    // A result whose encoding would pass maxBytes (0 = no limit) is refused
    // with resultTooLarge() as soon as a cell or row takes it there, before
    // its memory is taken. The staging chunks come from the pool, and go
    // back to it, when there is one. Full chunks are written by writeBehind's
    // thread when there is one. Throws ServerError when the memfd cannot be
    // made.
    explicit SealedResultWriter(int columns, PageBufferPool *pool = nullptr, uint64_t maxBytes = 0,
                                WriteBehind *writeBehind = nullptr);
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
        col.nulls[m_windowRow >> 3] |= uint8_t(1u << (m_windowRow & 7));
        col.windowHasNull = true;
        col.offsets[m_windowRow] = col.end;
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
        if (n > col.room - col.staged)
            growData(col, n);
        m_budget.take(n);
        uint8_t *at = col.data + col.staged;
        col.staged += n;
        col.end += uint32_t(n);
        col.offsets[m_windowRow] = col.end;
        return at;
    }
    void endRow()
    {
        m_budget.endRow(m_rows);
        ++m_rows;
        if (++m_windowRow == m_windowRows)
            nextWindow();
    }

    int columnCount() const { return int(m_data.size()); }
    int64_t rowCount() const { return m_rows; }

    // Finishes the file, seals it against any change and hands it over;
    // once only. Throws resultTooLarge() when the exact size passes the
    // limit, ServerError when the file cannot be finished.
    UniqueFd seal();

private:
    // What the cell writes need, kept together: where each part is staged.
    struct Column {
        uint8_t *nulls = nullptr;    // the window's bitmap bytes, cleared
        uint32_t *offsets = nullptr; // the offsets after the window's rows
        uint8_t *data = nullptr;     // the staging chunk of cell bytes
        uint32_t end = 0;            // bytes of cells in all
        size_t staged = 0;           // of which in the chunk, not yet written
        size_t room = 0;             // bytes the chunk has room for
        // A null in the window's rows: a bitmap window of zeros is not
        // written, as the file's unwritten bytes read as zeros and take no
        // memory.
        bool windowHasNull = false;
    };
    // Where one part lives in the file.
    struct Part {
        std::vector<std::pair<uint64_t, uint64_t>> extents; // file offset, bytes
        uint64_t room = 0;                                  // bytes in all its extents
        uint64_t limit = 0;                                 // the most it may hold
    };
    // Makes bytes [0, needed) of a part lie in its extents.
    void prepare(size_t part, uint64_t needed);
    // Where n bytes at byte `from` of a part go in the file: one piece per
    // extent they touch, `from` in them counted from the first byte.
    std::vector<WriteBehind::Piece> place(size_t part, uint64_t from, size_t n);
    // Writes each piece's bytes of the staged buffer into the file.
    void writePieces(const uint8_t *staged, const std::vector<WriteBehind::Piece> &pieces);
    // Writes `bytes` at byte `from` of a part, into its extents.
    void writePart(size_t part, uint64_t from, const uint8_t *bytes, size_t n);
    // Writes a full chunk here or hands it to the write-behind thread; true
    // when handed over (the chunk is then gone).
    bool handOver(std::vector<uint8_t> &chunk, std::vector<WriteBehind::Piece> &&pieces);
    // Waits for the chunks handed over; throws when a write of them failed.
    void finishWrites();
    // Points every column at its part of the window buffer, the bitmaps cleared.
    void pointAtWindow();
    // Writes the chunk of column c's cell bytes.
    void flushData(size_t c);
    void writeAt(uint64_t at, const uint8_t *bytes, size_t n);
    uint64_t newExtent(uint64_t bytes);
    void growData(Column &col, size_t n);
    // Writes the window's bitmaps and offsets; `rows` of it are filled. The
    // last window is written here, and its buffer is not renewed.
    void flushWindow(uint64_t rows, bool last = false);
    void nextWindow();
    // Writes the finished file, its parts in one extent each or in the
    // extents they were written to.
    void writeDense(uint64_t total);
    // Writes pieces one after the other from the file's start (the dense
    // form), in as few writes as the system takes.
    void writeGathered(std::vector<iovec> &pieces);
    void writeExtents();
    void release();

    std::vector<Column> m_data;
    std::vector<Part> m_parts; // three per column
    int64_t m_rows = 0;
    int64_t m_windowStart = 0;    // the first row of the window, a multiple of 8
    int64_t m_windowRow = 0;      // the current row within it
    int64_t m_windowRows = 0;     // rows it has room for
    int64_t m_windowCapacity = 0; // rows a window buffer holds, for this many columns
    int64_t m_rowsLimit = 0;
    ResultBudget m_budget;
    UniqueFd m_fd;
    uint64_t m_fileBytes = 0;
    PageBufferPool *m_pool = nullptr;
    WriteBehind *m_writeBehind = nullptr;
    std::unique_ptr<WriteBehind::Batch> m_batch;     // the chunks handed over, when there is a WriteBehind
    std::vector<uint8_t> m_windowBuffer;             // every column's window, bitmap then offsets
    std::vector<std::vector<uint8_t>> m_dataBuffers; // one chunk per column
};

} // namespace bressolan
