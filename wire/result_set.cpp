/*
 * Reads and writes a query result held as one run of bytes: a header, the column parts, then a
 * directory telling where each part lies. For reading, a sealed descriptor is mapped or a byte
 * vector taken over, and parse checks the layout before a ResultSet is handed out. The blocks it
 * fills are bare pointers into memory the ResultSet owns, so they live exactly as long as it does.
 * For writing, cells gather in per-column vectors, row by row, and are encoded in one pass after
 * the last endRow.
 */
#include "wire/result_set.h"

#include "wire/number_text.h"
#include "wire/page_worker.h"
#include "wire/result_layout.h"
#include "wire/vorneth_error.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorneth
{

namespace
{

using layout::kHeaderSize;
using layout::pad8;

// Copying through memcpy lets p have any alignment and keeps clear of aliasing rules; the bytes
// are taken in the host's own order.
template <typename T> T load(const uint8_t *p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

[[noreturn]] void damaged(const char *what)
{
    throw VornethError(
        QStringLiteral("The application server sent a damaged result (%1)").arg(QString::fromLatin1(what)));
}

} // namespace

// A result from this size up has its pages faulted in and freed by the page
// worker; a smaller one (the prefix lists, a vendor's row) costs well under
// a millisecond for both, not worth waking the worker.
constexpr size_t kBackgroundPagesFrom = size_t(1) << 20;

// ---------------------------------------------------------------- ResultSet

std::shared_ptr<const ResultSet> ResultSet::fromFd(int fd, std::vector<ColumnInfo> columns)
{
    struct stat st {
    };
    if (fstat(fd, &st) != 0)
        damaged("the result descriptor cannot be read");
    // Cells are later read straight from the mapping, so the file must not change after the
    // checks: a shrink would turn a read into SIGBUS, and a write could move offsets already
    // checked. A descriptor that does not support seals gives -1 and is refused as well.
    const int seals = fcntl(fd, F_GET_SEALS);
    const int needed = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;
    if (seals < 0 || (seals & needed) != needed)
        damaged("the result descriptor is not sealed");
    std::shared_ptr<ResultSet> rs(new ResultSet);
    rs->m_size = size_t(st.st_size);
    // mmap rejects a length of zero. An empty file therefore keeps m_base null, and parse refuses
    // it on its size before reading through the pointer.
    if (rs->m_size > 0) {
        // Mapped without its pages: the layout is checked against the file's
        // size first, which reads only the header and the directory, so a
        // file larger than its parts costs nothing before it is refused.
        void *map = mmap(nullptr, rs->m_size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (map == MAP_FAILED)
            damaged("the result cannot be mapped");
        // Stored before parse runs, so that when parse throws, the destructor unmaps the file.
        rs->m_map = map;
        rs->m_base = static_cast<const uint8_t *>(map);
    }
    // The descriptor is needed only up to here and is not closed; the mappings stay valid after
    // the caller closes it.
    rs->parse(std::move(columns), fd);
    // Then the pages of every large part in one go, rather than a fault for
    // each as the grid reads them; never the unused ends of extents, which
    // the server left unwritten and which would cost memory once read. A
    // part smaller than that is left to its first read, whose fault maps the
    // pages around it that the file holds (and only those) as well. A large
    // result's pages are faulted in (and later freed) by the page worker, so
    // Open returns while that goes on; a small one's here.
    constexpr size_t kFaultAround = size_t(64) << 10;
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    std::vector<page_worker::Mapping> ranges;
    auto populate = [&](const void *from, size_t bytes) {
        if (bytes < kFaultAround)
            return;
        // madvise wants a page-aligned start, so the range grows downwards to one. With 4096-byte
        // pages, a part of 70000 bytes at 0x12040 becomes 70064 bytes from 0x12000.
        const uintptr_t start = reinterpret_cast<uintptr_t>(from) & ~(page - 1);
        const uintptr_t end = reinterpret_cast<uintptr_t>(from) + bytes;
        ranges.emplace_back(reinterpret_cast<void *>(start), end - start);
    };
    if (rs->m_map) {
        for (const Block &b : rs->m_blocks) {
            populate(b.nulls, layout::nullBitmapBytes(uint64_t(rs->m_rowCount)));
            populate(b.offsets, layout::offsetTableBytes(uint64_t(rs->m_rowCount)));
            populate(b.data, size_t(b.dataSize));
        }
    }
    // The flag also sends the unmapping in the destructor to the worker, so this thread does not
    // unmap ranges the worker may still be faulting in. It stays false while parse can throw, so a
    // refused result is unmapped directly.
    rs->m_pagesInBackground = rs->m_size >= kBackgroundPagesFrom;
    if (rs->m_pagesInBackground)
        page_worker::populate(std::move(ranges));
    else
        for (const auto &[address, bytes] : ranges)
            madvise(address, bytes, MADV_POPULATE_READ); // a hint: an older kernel faults later
    return rs;
}

std::shared_ptr<const ResultSet> ResultSet::fromBytes(std::vector<uint8_t> bytes,
                                                      std::vector<ColumnInfo> columns)
{
    std::shared_ptr<ResultSet> rs(new ResultSet);
    rs->m_owned = std::move(bytes);
    // Taken after the move, because the blocks will point into m_owned; that vector must not be
    // resized from here on.
    rs->m_base = rs->m_owned.data();
    rs->m_size = rs->m_owned.size();
    rs->parse(std::move(columns), -1);
    return rs;
}

ResultSet::~ResultSet()
{
    std::vector<page_worker::Mapping> maps = std::move(m_joinedMaps);
    if (m_map)
        maps.emplace_back(m_map, m_size);
    if (m_pagesInBackground) {
        page_worker::release(std::move(maps));
        return;
    }
    for (const auto &[map, bytes] : maps)
        munmap(map, bytes);
}

// Returns the part as one contiguous run. A single extent is used in place, without a copy or a
// further mapping. The list must not be empty, which parse ensures by refusing an extent count of
// zero.
const uint8_t *ResultSet::join(const std::vector<std::pair<uint64_t, uint64_t>> &extents, int fd)
{
    if (extents.size() == 1)
        return m_base + extents.front().first;
    size_t total = 0;
    for (const auto &extent : extents)
        total += size_t(extent.second);
    if (fd < 0) {
        // Growing m_joinedCopies later moves the inner vectors but not their heap buffers, so
        // pointers returned for earlier parts stay valid.
        std::vector<uint8_t> &joined = m_joinedCopies.emplace_back();
        joined.reserve(total);
        for (const auto &[at, bytes] : extents)
            joined.insert(joined.end(), m_base + at, m_base + at + bytes);
        return joined.data();
    }
    // Each extent mapped after the one before, into address space taken for
    // the whole part.
    const uint64_t page = uint64_t(sysconf(_SC_PAGESIZE));
    // mmap takes only page-aligned file offsets, and each length must be whole pages too so that
    // the next extent starts on a page. This binds only parts in several extents; a single one
    // needs just the 8-byte alignment checked in parse.
    for (const auto &[at, bytes] : extents)
        if (at % page || bytes % page)
            damaged("an extent off a page boundary");
    // MAP_FIXED below replaces whatever is mapped at its address, so the whole range is reserved
    // first. Extents of 8192 and 4096 bytes reserve 12288, and the second lands at run + 8192.
    void *run = mmap(nullptr, total, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (run == MAP_FAILED)
        damaged("the result cannot be mapped");
    // Recorded before it is filled: if a later mmap fails, the destructor still unmaps the whole
    // run.
    m_joinedMaps.emplace_back(run, total);
    auto *next = static_cast<uint8_t *>(run);
    for (const auto &[at, bytes] : extents) {
        if (mmap(next, size_t(bytes), PROT_READ, MAP_PRIVATE | MAP_FIXED, fd, off_t(at)) == MAP_FAILED)
            damaged("the result cannot be mapped");
        next += bytes;
    }
    return static_cast<const uint8_t *>(run);
}

void ResultSet::parse(std::vector<ColumnInfo> columns, int fd)
{
    m_columns = std::move(columns);
    // The size test must come first, as it keeps memcmp from reading a null or too short buffer.
    if (m_size < kHeaderSize ||
        std::memcmp(m_base + layout::kMagicOffset, layout::kMagic, sizeof layout::kMagic) != 0)
        damaged("bad header");
    if (const uint32_t version = load<uint32_t>(m_base + layout::kVersionOffset); version != layout::kVersion)
        throw VornethError(
            QStringLiteral("The application server sent its result in layout version %1, which "
                           "this client does not read (it reads version %2): the server and "
                           "the client come from different releases")
                .arg(version)
                .arg(layout::kVersion));
    if (load<uint32_t>(m_base + layout::kColumnCountOffset) != m_columns.size())
        damaged("column count differs from the reply");
    const uint64_t rows = load<uint64_t>(m_base + layout::kRowCountOffset);
    // The cap keeps sizes derived from the row count far from 64-bit overflow: at 2^40 rows the
    // 4-byte offsets take about 2^42 bytes. It also makes the cast to int64_t lossless.
    if (rows > (uint64_t(1) << 40))
        damaged("row count out of range");
    m_rowCount = int64_t(rows);

    // The directory ends the file: nothing may follow it, so a file longer
    // than its layout is no result of the server's.
    const uint64_t directoryAt = load<uint64_t>(m_base + layout::kDirectoryAtOffset),
                   directoryBytes = load<uint64_t>(m_base + layout::kDirectoryBytesOffset);
    // directoryAt is compared with m_size before the subtraction, which would otherwise wrap. In a
    // 1000-byte file with the directory at 900, directoryBytes must be exactly 100.
    if (directoryAt < kHeaderSize || directoryAt > m_size || m_size - directoryAt != directoryBytes)
        damaged("the result is larger than its layout");
    const uint8_t *entry = m_base + directoryAt, *const entryEnd = m_base + m_size;
    auto next = [&]() {
        if (entryEnd - entry < 8)
            damaged("truncated directory");
        const uint64_t v = load<uint64_t>(entry);
        entry += 8;
        return v;
    };

    // Every extent in the file between the header and the directory, on an
    // 8-byte boundary, none overlapping another; a part's extents hold at
    // least its bytes.
    std::vector<std::pair<uint64_t, uint64_t>> all, extents;
    std::vector<std::vector<std::pair<uint64_t, uint64_t>>> parts(m_columns.size() * layout::kParts);
    std::vector<uint64_t> dataSizes(m_columns.size());
    for (size_t c = 0; c < m_columns.size(); ++c) {
        dataSizes[c] = next();
        // Cell offsets are 32-bit, so a larger column could not be addressed.
        if (dataSizes[c] > uint32_t(-1))
            damaged("column data size out of range");
        for (int k = 0; k < layout::kParts; ++k) {
            const uint64_t count = next();
            // Dividing the bytes left avoids the overflow that multiplying a huge count could
            // cause, and bounds the loop before anything is stored.
            if (count == 0 || count > uint64_t(entryEnd - entry) / layout::kExtentBytes)
                damaged("truncated directory");
            auto &part = parts[c * layout::kParts + size_t(k)];
            uint64_t held = 0;
            for (uint64_t i = 0; i < count; ++i) {
                const uint64_t at = next(), bytes = next();
                if (at % 8 || bytes % 8 || at < kHeaderSize || at > directoryAt || directoryAt - at < bytes)
                    damaged("an extent out of place");
                part.emplace_back(at, bytes);
                all.emplace_back(at, bytes);
                held += bytes;
            }
            // Extents may hold more than the part needs but never less, since the cell getters
            // index the null bits and offsets without a bounds check of their own.
            if (held < layout::partBytes(layout::Part(k), rows, dataSizes[c]))
                damaged("truncated column part");
        }
    }
    if (entry != entryEnd)
        damaged("the directory is longer than its columns");
    std::sort(all.begin(), all.end());
    // After sorting by offset, comparing neighbours is enough. Extents may touch: one of 16 bytes
    // at 640 followed by one at 656 passes.
    for (size_t i = 1; i < all.size(); ++i)
        if (all[i].first < all[i - 1].first + all[i - 1].second)
            damaged("overlapping extents");

    m_blocks.resize(m_columns.size());
    m_bytes = kHeaderSize;
    for (size_t c = 0; c < m_columns.size(); ++c) {
        Block &b = m_blocks[c];
        b.dataSize = dataSizes[c];
        b.nulls = join(parts[c * layout::kParts + layout::Nulls], fd);
        // The cast relies on alignment: extents start on 8-byte boundaries, and joined runs start
        // on a page or at a vector's buffer.
        b.offsets = reinterpret_cast<const uint32_t *>(join(parts[c * layout::kParts + layout::Offsets], fd));
        b.data = join(parts[c * layout::kParts + layout::Data], fd);
        m_bytes += layout::denseColumnBytes(rows, b.dataSize);
    }
}

int ResultSet::columnIndex(const QString &name) const
{
    // When names differ only in case, the first column wins.
    for (size_t c = 0; c < m_columns.size(); ++c)
        if (m_columns[c].name.compare(name, Qt::CaseInsensitive) == 0)
            return int(c);
    return -1;
}

QString ResultSet::text(int64_t row, int c) const
{
    // Tested before the type, because the number getters return 0 for NULL and it would show up as
    // a real value.
    if (isNull(row, c))
        return QString();
    char number[kNumberTextMax];
    switch (m_columns[size_t(c)].type) {
    case FieldType::Real:
        return QString::fromLatin1(number, qsizetype(writeRealText(real(row, c), number)));
    case FieldType::Integer:
        return QString::fromLatin1(number, qsizetype(writeIntegerText(integer(row, c), number)));
    case FieldType::Text:
        break;
    }
    const std::string_view v = raw(row, c);
    return QString::fromUtf8(v.data(), qsizetype(v.size()));
}

// ------------------------------------------------------------ ResultBuilder

ResultBuilder::ResultBuilder(std::vector<ColumnInfo> columns)
    : m_columns(std::move(columns)), m_data(m_columns.size())
{
}

// Adds one cell to the column m_next points at. Offsets begin with a 0 and gain the end of each
// cell, so "ab", NULL, "c" give 0, 2, 2, 3; a NULL has no bytes, and only its bit tells it from
// empty text.
void ResultBuilder::appendCell(const void *bytes, size_t n, bool null)
{
    if (m_next >= int(m_columns.size()))
        throw VornethError(QStringLiteral("Internal error: too many cells in one result row"));
    Column &col = m_data[size_t(m_next)];
    // Each null byte covers eight rows, so a new one starts at rows 0, 8, 16. Row 10 uses bit 2 of
    // the second byte, matching ResultSet::isNull.
    if ((m_rows & 7) == 0)
        col.nulls.push_back(0);
    if (null)
        col.nulls.back() |= uint8_t(1u << (m_rows & 7));
    const auto *p = static_cast<const uint8_t *>(bytes);
    col.data.insert(col.data.end(), p, p + n);
    // Checked before the size is narrowed to a 32-bit offset, which would silently wrap.
    if (col.data.size() > uint32_t(-1))
        throw VornethError(QStringLiteral("The result is too large: one column holds more than 4 GiB"));
    col.offsets.push_back(uint32_t(col.data.size()));
    ++m_next;
}

void ResultBuilder::addNull()
{
    appendCell(nullptr, 0, true);
}
void ResultBuilder::addText(std::string_view utf8)
{
    appendCell(utf8.data(), utf8.size(), false);
}
// The value is stored as its 8 raw bytes and the column's type is not consulted, so the caller
// must pick the add method that fits the column.
void ResultBuilder::addReal(double v)
{
    appendCell(&v, sizeof v, false);
}
void ResultBuilder::addInteger(int64_t v)
{
    appendCell(&v, sizeof v, false);
}

void ResultBuilder::endRow()
{
    if (m_next != int(m_columns.size()))
        throw VornethError(QStringLiteral("Internal error: a result row lacks cells"));
    // Encode only between rows: m_rows counts finished rows, while the cells of an open row are
    // already in the column vectors.
    m_next = 0;
    ++m_rows;
}

// Must equal what encodeTo writes, because both callers allocate exactly this many bytes.
size_t ResultBuilder::encodedSize() const
{
    size_t n = kHeaderSize;
    for (const Column &col : m_data)
        n += layout::denseColumnBytes(uint64_t(m_rows), col.data.size());
    return n;
}

// The layout's densest form: each part in one extent, back to back after the
// header, then the directory.
void ResultBuilder::encodeTo(uint8_t *dst) const
{
    // Zeroes the padding after each part, which nothing below writes.
    std::memset(dst, 0, encodedSize());
    size_t pos = kHeaderSize;
    std::vector<std::pair<uint64_t, uint64_t>> extents;
    // Copies one part and notes its extent at the padded length, so the next part starts on the
    // 8-byte boundary parse demands; 13 bytes take up 16. An empty part still gets an extent, of
    // length 0, since parse refuses a count of zero.
    auto part = [&](const void *bytes, size_t n) {
        if (n)
            std::memcpy(dst + pos, bytes, n);
        extents.emplace_back(pos, pad8(n));
        pos += pad8(n);
    };
    for (const Column &col : m_data) {
        part(col.nulls.data(), col.nulls.size());
        part(col.offsets.data(), layout::offsetTableBytes(uint64_t(m_rows)));
        part(col.data.data(), col.data.size());
    }
    const size_t directoryAt = pos;
    uint8_t *out = dst + pos;
    for (size_t c = 0; c < m_data.size(); ++c) {
        // Per column the directory holds the unpadded data size, then for each part a count of 1,
        // its offset and its padded length: ten 8-byte values. The extents were pushed in the
        // order nulls, offsets, data, and parse reads them back by the same index.
        out = layout::put(out, m_data[c].data.size());
        for (int k = 0; k < layout::kParts; ++k)
            out = layout::put(layout::put(layout::put(out, 1), extents[c * 3 + size_t(k)].first),
                              extents[c * 3 + size_t(k)].second);
    }
    layout::writeHeader(dst, uint32_t(m_columns.size()), uint64_t(m_rows), directoryAt,
                        size_t(out - dst) - directoryAt);
}

std::vector<uint8_t> ResultBuilder::encode() const
{
    std::vector<uint8_t> out(encodedSize());
    encodeTo(out.data());
    return out;
}

int ResultBuilder::toSealedMemfd(const char *name) const
{
    // Without MFD_ALLOW_SEALING the memfd would start out sealed against adding seals, and the
    // last step would fail.
    const int fd = memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0)
        throw VornethError(QStringLiteral("Cannot create the result buffer: %1")
                               .arg(QString::fromLocal8Bit(std::strerror(errno))));
    const size_t size = encodedSize();
    auto fail = [fd](const char *what) {
        // Saved first, because close may overwrite errno.
        const int err = errno;
        ::close(fd);
        throw VornethError(QStringLiteral("Cannot %1 the result buffer: %2")
                               .arg(QString::fromLatin1(what), QString::fromLocal8Bit(std::strerror(err))));
    };
    if (ftruncate(fd, off_t(size)) != 0)
        fail("size");
    void *map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED)
        fail("map");
    encodeTo(static_cast<uint8_t *>(map));
    // Must precede the sealing: F_SEAL_WRITE is refused with EBUSY while a writable shared mapping
    // exists.
    munmap(map, size);
    if (fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0)
        fail("seal");
    return fd;
}

} // namespace vorneth
