#include "server/result/sealed_result_writer.h"

#include "server/service/server_error.h"
#include "wire/result_layout.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>

namespace bressolan
{

namespace
{

namespace layout = vorneth::layout;

size_t pageSize()
{
    static const size_t size = size_t(sysconf(_SC_PAGESIZE));
    return size;
}
size_t pageUp(size_t n)
{
    return (n + pageSize() - 1) & ~(pageSize() - 1);
}
// The most a result's file may take, whatever its limit.
constexpr uint64_t kMaxSpan = uint64_t(1) << 42;
// Without a limit, the most rows a result may have.
constexpr int64_t kMaxRows = int64_t(1) << 30;
// The first extent of a null bitmap (half a million rows), of offsets (64 Ki
// rows) and of cell bytes, and how many times larger a part's room gets each
// time it grows. Extents are file size only: what a part leaves unwritten of
// them takes no memory, so they are large, and a part rarely needs more than
// a couple.
constexpr size_t kFirstExtent[vorneth::layout::kParts] = {size_t(64) << 10, size_t(256) << 10,
                                                          size_t(512) << 10};
constexpr uint64_t kGrowth = 4;
// The staging chunk of a column's cell bytes. Small enough that every
// column's chunks stay in the cache while the rows come; large enough that a
// write moves many pages at once. (Measured at 16 to 256 KiB on a 50-column
// result: 32 and 64 KiB were the fastest.) A column's first chunk is the
// larger one, so a result of up to that much a column still fits the
// staging whole and is written in the dense form; a chunk handed to the
// write-behind thread is followed by one of the smaller size, so the cell
// bytes still staged when a large result ends, written then while the reply
// waits, are half as many. The thread takes the chunks in batches
// (write_behind.h), so the smaller chunks cost no more hand-overs. (A chunk
// written on this thread, without a write-behind thread, is kept and filled
// again.)
constexpr size_t kChunkBytes = size_t(64) << 10;
constexpr size_t kLaterChunkBytes = size_t(32) << 10;
// The rows of a staging window: its bitmaps and offsets (4 bytes and a bit a
// row and column) take at most kWindowBytes, so a wide result hands its
// offsets over as the rows come, rather than leaving megabytes of them to
// write when it ends; at least kMinWindowRows (more than kWindowBytes past
// about 120 columns) and at most kWindowRows, a multiple of 64: a window's
// bitmap starts at a byte of the column's, and as the columns' bitmaps lie
// before their offsets in the window buffer, their bytes must keep the
// offsets 4-byte aligned whatever the number of columns.
constexpr size_t kWindowBytes = size_t(256) << 10;
constexpr int64_t kWindowRows = int64_t(kChunkBytes / 4);
constexpr int64_t kMinWindowRows = 512;
int64_t windowRowsFor(size_t columns)
{
    const int64_t rows = int64_t(kWindowBytes * 8 / (std::max<size_t>(columns, 1) * 33));
    return std::clamp<int64_t>(rows & ~int64_t(63), kMinWindowRows, kWindowRows);
}

[[noreturn]] void bufferFailed(const char *what, int err)
{
    throw ServerError(ErrorKind::Internal,
                      QStringLiteral("Cannot %1 the result buffer: %2")
                          .arg(QString::fromLatin1(what), QString::fromLocal8Bit(std::strerror(err))));
}

[[noreturn]] void tooLarge(const char *what)
{
    throw ServerError(ErrorKind::Internal,
                      QStringLiteral("The result is too large: %1").arg(QLatin1String(what)));
}

std::vector<uint8_t> takeBuffer(PageBufferPool *pool, size_t bytes)
{
    return pool ? pool->take(bytes) : std::vector<uint8_t>(bytes);
}

} // namespace

SealedResultWriter::SealedResultWriter(int columns, PageBufferPool *pool, uint64_t maxBytes,
                                       WriteBehind *writeBehind)
    : m_data(size_t(std::max(columns, 0))), m_parts(m_data.size() * layout::kParts),
      m_budget(maxBytes, columns), m_pool(pool), m_writeBehind(writeBehind),
      m_batch(writeBehind ? std::make_unique<WriteBehind::Batch>() : nullptr)
{
    const uint64_t count = m_data.size(), page = pageSize();
    m_fd = UniqueFd(memfd_create("vorneth-result", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (m_fd.get() < 0)
        bufferFailed("create", errno);

    // The most each part may hold before the limit refuses the result.
    const uint64_t dataLimit =
        std::min<uint64_t>({maxBytes ? maxBytes : UINT64_MAX, kMaxSpan / 4, uint64_t(UINT32_MAX) - page + 1});
    m_rowsLimit =
        count ? std::min<int64_t>(maxBytes ? int64_t(maxBytes / (4 * count)) + 8 : kMaxRows, kMaxRows) : 0;
    for (size_t c = 0; c < count; ++c) {
        m_parts[c * 3 + layout::Nulls].limit = layout::nullBitmapBytes(uint64_t(m_rowsLimit));
        m_parts[c * 3 + layout::Offsets].limit = layout::offsetTableBytes(uint64_t(m_rowsLimit));
        m_parts[c * 3 + layout::Data].limit = dataLimit;
    }
    // The header's page, then the first extent of each part.
    uint64_t firstBytes[layout::kParts];
    for (int k = 0; k < layout::kParts; ++k)
        firstBytes[k] = pageUp(kFirstExtent[k]);
    m_fileBytes = page + count * (firstBytes[0] + firstBytes[1] + firstBytes[2]);
    if (ftruncate(m_fd.get(), off_t(m_fileBytes)) != 0)
        bufferFailed("size", errno);
    uint64_t at = page;
    for (size_t i = 0; i < m_parts.size(); ++i) {
        const uint64_t bytes = firstBytes[i % 3];
        m_parts[i].extents.emplace_back(at, bytes);
        m_parts[i].room = bytes;
        at += bytes;
    }
    if (!count) {
        m_windowRows = INT64_MAX;
        return;
    }
    // The window: every column's bitmap bytes, then every column's offsets.
    m_windowCapacity = windowRowsFor(count);
    m_windowRows = std::min(m_windowCapacity, m_rowsLimit);
    const size_t nullBytes = size_t(m_windowCapacity) / 8, offsetBytes = size_t(m_windowCapacity) * 4;
    m_windowBuffer = takeBuffer(m_pool, count * (nullBytes + offsetBytes));
    pointAtWindow();
    m_dataBuffers.reserve(count);
    for (size_t c = 0; c < count; ++c) {
        Column &col = m_data[c];
        std::vector<uint8_t> &chunk = m_dataBuffers.emplace_back(takeBuffer(m_pool, kChunkBytes));
        col.data = chunk.data();
        col.room = chunk.size();
    }
}

void SealedResultWriter::pointAtWindow()
{
    const size_t count = m_data.size(), nullBytes = size_t(m_windowCapacity) / 8,
                 offsetBytes = size_t(m_windowCapacity) * 4;
    std::memset(m_windowBuffer.data(), 0, count * nullBytes);
    for (size_t c = 0; c < count; ++c) {
        Column &col = m_data[c];
        col.nulls = m_windowBuffer.data() + c * nullBytes;
        col.offsets =
            reinterpret_cast<uint32_t *>(m_windowBuffer.data() + count * nullBytes + c * offsetBytes);
        col.windowHasNull = false;
    }
}

SealedResultWriter::~SealedResultWriter()
{
    release();
}

SealedResultWriter::SealedResultWriter(SealedResultWriter &&other) noexcept
    : m_data(std::exchange(other.m_data, {})), m_parts(std::exchange(other.m_parts, {})),
      m_rows(std::exchange(other.m_rows, 0)), m_windowStart(std::exchange(other.m_windowStart, 0)),
      m_windowRow(std::exchange(other.m_windowRow, 0)), m_windowRows(std::exchange(other.m_windowRows, 0)),
      m_windowCapacity(other.m_windowCapacity), m_rowsLimit(other.m_rowsLimit), m_budget(other.m_budget),
      m_fd(std::move(other.m_fd)), m_fileBytes(std::exchange(other.m_fileBytes, 0)), m_pool(other.m_pool),
      m_writeBehind(other.m_writeBehind), m_batch(std::move(other.m_batch)),
      m_windowBuffer(std::move(other.m_windowBuffer)), m_dataBuffers(std::move(other.m_dataBuffers))
{
}

SealedResultWriter &SealedResultWriter::operator=(SealedResultWriter &&other) noexcept
{
    if (this != &other) {
        release();
        m_data = std::exchange(other.m_data, {});
        m_parts = std::exchange(other.m_parts, {});
        m_rows = std::exchange(other.m_rows, 0);
        m_windowStart = std::exchange(other.m_windowStart, 0);
        m_windowRow = std::exchange(other.m_windowRow, 0);
        m_windowRows = std::exchange(other.m_windowRows, 0);
        m_windowCapacity = other.m_windowCapacity;
        m_rowsLimit = other.m_rowsLimit;
        m_budget = other.m_budget;
        m_fd = std::move(other.m_fd);
        m_fileBytes = std::exchange(other.m_fileBytes, 0);
        m_pool = other.m_pool;
        m_writeBehind = other.m_writeBehind;
        m_batch = std::move(other.m_batch);
        m_windowBuffer = std::move(other.m_windowBuffer);
        m_dataBuffers = std::move(other.m_dataBuffers);
    }
    return *this;
}

void SealedResultWriter::release()
{
    // The write-behind thread may still be writing into the file and
    // reading the chunks handed over: done before the file is closed. A
    // sealed result's were all written at seal(); a dropped one's that were
    // not handed over yet are not written at all.
    if (m_batch)
        m_writeBehind->abandon(*m_batch);
    if (m_pool) {
        m_pool->give(std::move(m_windowBuffer));
        for (std::vector<uint8_t> &chunk : m_dataBuffers)
            m_pool->give(std::move(chunk));
    }
    m_windowBuffer = {};
    m_dataBuffers.clear();
    m_fd = UniqueFd();
}

uint64_t SealedResultWriter::newExtent(uint64_t bytes)
{
    if (bytes > kMaxSpan - m_fileBytes)
        tooLarge("its file would pass the size kept for it");
    const uint64_t at = m_fileBytes;
    if (ftruncate(m_fd.get(), off_t(at + bytes)) != 0)
        bufferFailed("size", errno);
    m_fileBytes = at + bytes;
    return at;
}

void SealedResultWriter::prepare(size_t which, uint64_t needed)
{
    Part &part = m_parts[which];
    if (needed <= part.room)
        return;
    const uint64_t room = std::min<uint64_t>(pageUp(size_t(part.limit)),
                                             std::max<uint64_t>(pageUp(size_t(needed)), kGrowth * part.room));
    if (room < needed)
        tooLarge("one of its columns outgrew the space kept for it");
    const uint64_t extra = room - part.room;
    auto &last = part.extents.back();
    const bool endsFile = last.first + last.second == m_fileBytes;
    const uint64_t at = newExtent(extra);
    if (endsFile)
        last.second += extra; // the part ends the file: its last extent grows in place
    else
        part.extents.emplace_back(at, extra);
    part.room = room;
}

void SealedResultWriter::writeAt(uint64_t at, const uint8_t *bytes, size_t n)
{
    while (n) {
        const ssize_t wrote = pwrite(m_fd.get(), bytes, n, off_t(at));
        if (wrote < 0) {
            if (errno == EINTR)
                continue;
            bufferFailed("write", errno);
        }
        at += uint64_t(wrote);
        bytes += wrote;
        n -= size_t(wrote);
    }
}

std::vector<WriteBehind::Piece> SealedResultWriter::place(size_t which, uint64_t from, size_t n)
{
    prepare(which, from + n);
    std::vector<WriteBehind::Piece> pieces;
    size_t done = 0;
    uint64_t start = 0; // of the extent, in the part
    for (const auto &[at, length] : m_parts[which].extents) {
        if (done == n)
            break;
        if (from < start + length) {
            const size_t here = size_t(std::min<uint64_t>(n - done, start + length - from));
            pieces.push_back({at + (from - start), done, here});
            from += here;
            done += here;
        }
        start += length;
    }
    return pieces;
}

void SealedResultWriter::writePieces(const uint8_t *staged, const std::vector<WriteBehind::Piece> &pieces)
{
    for (const WriteBehind::Piece &piece : pieces)
        writeAt(piece.fileOffset, staged + piece.from, piece.bytes);
}

void SealedResultWriter::writePart(size_t which, uint64_t from, const uint8_t *bytes, size_t n)
{
    writePieces(bytes, place(which, from, n));
}

bool SealedResultWriter::handOver(std::vector<uint8_t> &chunk, std::vector<WriteBehind::Piece> &&pieces)
{
    // From the first full chunk on: the batch hands its chunks over once it
    // holds 512 KiB, or at sealing, where the thread writes them while this
    // one writes the rest, so a result that hands over only a little waits
    // for no more than it would have written itself.
    if (!m_batch) {
        writePieces(chunk.data(), pieces);
        return false;
    }
    if (const int error = m_writeBehind->submit(*m_batch, m_fd.get(), std::move(chunk), std::move(pieces)))
        bufferFailed("write", error);
    return true;
}

void SealedResultWriter::finishWrites()
{
    if (m_batch)
        if (const int error = m_writeBehind->finish(*m_batch))
            bufferFailed("write", error);
}

void SealedResultWriter::flushData(size_t c)
{
    Column &col = m_data[c];
    if (!col.staged)
        return;
    std::vector<uint8_t> &chunk = m_dataBuffers[c];
    // A chunk grown for one large cell is written here and kept for the
    // column, as before: handed over, it would go back to the pool, which
    // keeps buffers of the usual sizes for the next results, not of every size.
    if (chunk.size() != kChunkBytes && chunk.size() != kLaterChunkBytes) {
        writePart(c * 3 + layout::Data, col.end - col.staged, col.data, col.staged);
    } else if (handOver(chunk, place(c * 3 + layout::Data, col.end - col.staged, col.staged))) {
        chunk = takeBuffer(m_pool, kLaterChunkBytes);
        col.data = chunk.data();
        col.room = chunk.size();
    }
    col.staged = 0;
}

void SealedResultWriter::growData(Column &col, size_t n)
{
    const size_t c = size_t(&col - m_data.data());
    if (n > m_parts[c * 3 + layout::Data].limit - col.end) {
        // Within a limit the part holds every cell the limit lets through,
        // so this refuses the result as too large for it; without one the
        // column is past what its offsets can count.
        m_budget.take(n);
        tooLarge("one column holds more than 4 GiB");
    }
    flushData(c);
    if (n > col.room) {
        // A cell larger than the chunk: the chunk grows to hold it.
        std::vector<uint8_t> &chunk = m_dataBuffers[c];
        chunk = std::vector<uint8_t>(pageUp(n));
        col.data = chunk.data();
        col.room = chunk.size();
    }
}

void SealedResultWriter::flushWindow(uint64_t rows, bool last)
{
    if (!rows)
        return;
    const uint64_t start = uint64_t(m_windowStart);
    std::vector<WriteBehind::Piece> pieces;
    const auto add = [&](size_t part, uint64_t from, const void *staged, size_t n) {
        const size_t offset = size_t(static_cast<const uint8_t *>(staged) - m_windowBuffer.data());
        for (WriteBehind::Piece piece : place(part, from, n)) {
            piece.from += offset;
            pieces.push_back(piece);
        }
    };
    for (size_t c = 0; c < m_data.size(); ++c) {
        const Column &col = m_data[c];
        if (col.windowHasNull)
            add(c * 3 + layout::Nulls, start / 8, col.nulls, layout::nullBitmapBytes(rows));
        // Offset 0 is 0, as the file's unwritten bytes are.
        add(c * 3 + layout::Offsets, (start + 1) * 4, col.offsets, size_t(rows) * 4);
    }
    if (last) {
        writePieces(m_windowBuffer.data(), pieces);
        return;
    }
    const size_t size = m_windowBuffer.size();
    if (handOver(m_windowBuffer, std::move(pieces)))
        m_windowBuffer = takeBuffer(m_pool, size);
    pointAtWindow();
}

void SealedResultWriter::nextWindow()
{
    // Room for the row now starting: its offset and its null bit.
    if (m_rows == m_rowsLimit)
        tooLarge("it has more rows than the server returns");
    flushWindow(uint64_t(m_windowRow));
    m_windowStart = m_rows;
    m_windowRow = 0;
    m_windowRows = std::min(m_windowCapacity, m_rowsLimit - m_rows);
}

UniqueFd SealedResultWriter::seal()
{
    if (m_fd.get() < 0)
        throw ServerError(ErrorKind::Internal, QStringLiteral("A result was sealed twice"));
    const uint64_t rows = uint64_t(m_rows);
    uint64_t total = layout::kHeaderSize;
    for (const Column &col : m_data)
        total += layout::denseColumnBytes(rows, col.end);
    m_budget.checkTotal(total);

    if (m_windowStart == 0 &&
        std::all_of(m_data.begin(), m_data.end(), [](const Column &col) { return col.staged == col.end; }))
        writeDense(total);
    else
        writeExtents();

    UniqueFd fd = std::move(m_fd);
    release();
    if (fcntl(fd.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0)
        bufferFailed("seal", errno);
    return fd;
}

// Nothing has left the staging buffers yet: the whole result is at most a
// window of rows and a chunk per column. Each part then gets its own page of
// the file or more, a hundred pages and writes for a 30-column result of ten
// rows; in the layout's densest form (as the wire's builder writes it) it
// takes the pages its bytes need, written straight from the staging buffers
// with one gathering write (a few for a very wide result), not assembled in
// a buffer of the file's size first.
void SealedResultWriter::writeDense(uint64_t total)
{
    static const uint8_t kZeros[8] = {};
    const uint64_t rows = uint64_t(m_rows);
    uint8_t header[layout::kHeaderSize];
    // Each column's entry with one extent for each part.
    std::vector<uint8_t> directory(m_data.size() *
                                   (layout::kColumnEntryBytes + layout::kParts * layout::kExtentBytes));
    std::vector<iovec> pieces;
    pieces.reserve(2 + m_data.size() * 7);
    pieces.push_back({header, sizeof header});
    const auto add = [&](const void *bytes, size_t n) {
        if (n)
            pieces.push_back({const_cast<void *>(bytes), n});
    };
    uint64_t pos = layout::kHeaderSize;
    uint8_t *entry = directory.data();
    // Each part padded to 8 bytes; the offsets start with offset 0, a zero.
    const auto part = [&](const void *bytes, size_t n, size_t lead) {
        add(kZeros, lead);
        add(bytes, n);
        const uint64_t padded = layout::pad8(n + lead);
        add(kZeros, size_t(padded - n - lead));
        entry = layout::put(layout::put(layout::put(entry, 1), pos), padded);
        pos += padded;
    };
    for (const Column &col : m_data) {
        entry = layout::put(entry, col.end);
        part(col.nulls, layout::nullBitmapBytes(rows), 0);
        part(col.offsets, size_t(rows) * 4, 4);
        part(col.data, col.end, 0);
    }
    const uint64_t directoryAt = pos;
    add(directory.data(), directory.size());
    layout::writeHeader(header, uint32_t(m_data.size()), rows, directoryAt, directory.size());
    if (directoryAt + directory.size() != total)
        throw ServerError(ErrorKind::Internal, QStringLiteral("A result's dense size was miscounted"));
    // Nothing was written to the file yet: a spare one whose pages are there
    // takes the result when it fits, and this one, only holes, goes.
    // Otherwise the extents made for the rows to come were never written:
    // holes, which the shorter file drops.
    if (UniqueFd spare = m_writeBehind ? m_writeBehind->takeSpare(total) : UniqueFd(); spare.get() >= 0)
        m_fd = std::move(spare);
    else if (ftruncate(m_fd.get(), off_t(total)) != 0)
        bufferFailed("size", errno);
    writeGathered(pieces);
    m_fileBytes = total;
}

void SealedResultWriter::writeGathered(std::vector<iovec> &pieces)
{
    static const size_t kMaxPieces = size_t(std::max<long>(sysconf(_SC_IOV_MAX), 16));
    uint64_t at = 0;
    size_t next = 0;
    while (next < pieces.size()) {
        const size_t count = std::min(kMaxPieces, pieces.size() - next);
        const ssize_t wrote = pwritev(m_fd.get(), pieces.data() + next, int(count), off_t(at));
        if (wrote < 0) {
            if (errno == EINTR)
                continue;
            bufferFailed("write", errno);
        }
        at += uint64_t(wrote);
        // Past the pieces written whole; a piece written in part goes on
        // from where the write stopped.
        size_t left = size_t(wrote);
        while (next < pieces.size() && left >= pieces[next].iov_len)
            left -= pieces[next++].iov_len;
        if (left) {
            pieces[next].iov_base = static_cast<uint8_t *>(pieces[next].iov_base) + left;
            pieces[next].iov_len -= left;
        }
    }
}

void SealedResultWriter::writeExtents()
{
    const uint64_t rows = uint64_t(m_rows);
    uint64_t directoryBytes = uint64_t(m_data.size()) * layout::kColumnEntryBytes;
    // What the batch holds goes first, so the write-behind thread writes it
    // while this thread writes the rest.
    if (m_batch)
        if (const int error = m_writeBehind->handOver(*m_batch))
            bufferFailed("write", error);
    flushWindow(uint64_t(m_windowRow), true);
    for (size_t c = 0; c < m_data.size(); ++c) {
        Column &col = m_data[c];
        if (col.staged)
            writePart(c * 3 + layout::Data, col.end - col.staged, col.data, col.staged);
        col.staged = 0;
        // Every part's extents hold its whole size, written or not.
        prepare(c * 3 + layout::Nulls, layout::nullBitmapBytes(rows));
        prepare(c * 3 + layout::Offsets, layout::offsetTableBytes(rows));
        for (int k = 0; k < layout::kParts; ++k)
            directoryBytes += m_parts[c * 3 + size_t(k)].extents.size() * layout::kExtentBytes;
    }

    const uint64_t directoryAt = m_fileBytes;
    std::vector<uint8_t> directory(directoryBytes);
    uint8_t *out = directory.data();
    for (size_t c = 0; c < m_data.size(); ++c) {
        out = layout::put(out, m_data[c].end);
        for (int k = 0; k < layout::kParts; ++k) {
            const Part &part = m_parts[c * 3 + size_t(k)];
            out = layout::put(out, part.extents.size());
            for (const auto &[at, bytes] : part.extents)
                out = layout::put(layout::put(out, at), bytes);
        }
    }
    writeAt(directoryAt, directory.data(), directory.size());
    m_fileBytes += directoryBytes;
    uint8_t header[layout::kHeaderSize];
    layout::writeHeader(header, uint32_t(m_data.size()), rows, directoryAt, directoryBytes);
    writeAt(0, header, sizeof header);
    finishWrites();
}

} // namespace bressolan
