#include "server/result/sealed_result_writer.h"

#include "server/service/server_error.h"
#include "wire/result_layout.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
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
// The most address space one result's file may take, whatever its limit.
constexpr uint64_t kMaxSpan = uint64_t(1) << 42;
// Without a limit, the most rows a result may have.
constexpr int64_t kMaxRows = int64_t(1) << 30;
// The first extent of a null bitmap (half a million rows), of offsets (64 Ki
// rows) and of cell bytes, and how many times larger a part's room gets each
// time it grows. Extents are address space and file size only: what a part
// leaves unwritten of them takes no memory, so they are large, and a part
// rarely needs more than a couple; a part in one extent needs no address
// space of its own, on either side.
constexpr size_t kFirstExtent[vorneth::layout::kParts] = {size_t(64) << 10, size_t(256) << 10,
                                                          size_t(512) << 10};
constexpr uint64_t kGrowth = 4;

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

void *mapFile(void *at, size_t bytes, int fd, uint64_t from)
{
    void *map = mmap(at, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_NORESERVE | (at ? MAP_FIXED : 0), fd,
                     off_t(from));
    if (map == MAP_FAILED)
        bufferFailed("map", errno);
    return map;
}

} // namespace

SealedResultWriter::SealedResultWriter(int columns, PageBufferPool *, uint64_t maxBytes)
    : m_data(size_t(std::max(columns, 0))), m_parts(m_data.size() * layout::kParts),
      m_budget(maxBytes, columns)
{
    const uint64_t count = m_data.size(), page = pageSize();
    m_fd = UniqueFd(memfd_create("vorneth-result", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (m_fd.get() < 0)
        bufferFailed("create", errno);

    // The most each part may hold before the limit refuses the result, and
    // so the most the file can take: every part's extents at most kGrowth
    // times what it holds or its first extent, and the directory.
    const uint64_t dataLimit =
        std::min<uint64_t>({maxBytes ? maxBytes : UINT64_MAX, kMaxSpan / 4, uint64_t(UINT32_MAX) - page + 1});
    m_rowsLimit =
        count ? std::min<int64_t>(maxBytes ? int64_t(maxBytes / (4 * count)) + 8 : kMaxRows, kMaxRows) : 0;
    m_mapBytes = maxBytes ? std::min<uint64_t>(
                                kMaxSpan, pageUp(size_t(kGrowth * maxBytes + (count + 1) * (size_t(1) << 20) +
                                                        (count * 3 + 1) * 4 * page)))
                          : kMaxSpan;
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
    m_map = static_cast<uint8_t *>(mapFile(nullptr, m_mapBytes, m_fd.get(), 0));
    uint64_t at = page;
    for (size_t i = 0; i < m_parts.size(); ++i) {
        const uint64_t bytes = firstBytes[i % 3];
        m_parts[i].extents.emplace_back(at, bytes);
        m_parts[i].room = bytes;
        setPartBase(i / 3, int(i % 3), m_map + at);
        at += bytes;
    }
    for (Column &col : m_data)
        col.room = uint32_t(firstBytes[layout::Data]);
    if (count)
        growRows();
    else
        m_rowsRoom = INT64_MAX;
}

SealedResultWriter::~SealedResultWriter()
{
    release();
}

SealedResultWriter::SealedResultWriter(SealedResultWriter &&other) noexcept
    : m_data(std::exchange(other.m_data, {})), m_parts(std::exchange(other.m_parts, {})),
      m_rows(std::exchange(other.m_rows, 0)), m_rowsRoom(std::exchange(other.m_rowsRoom, 0)),
      m_rowsLimit(other.m_rowsLimit), m_budget(other.m_budget), m_fd(std::move(other.m_fd)),
      m_map(std::exchange(other.m_map, nullptr)), m_mapBytes(std::exchange(other.m_mapBytes, 0)),
      m_fileBytes(std::exchange(other.m_fileBytes, 0))
{
}

SealedResultWriter &SealedResultWriter::operator=(SealedResultWriter &&other) noexcept
{
    if (this != &other) {
        release();
        m_data = std::exchange(other.m_data, {});
        m_parts = std::exchange(other.m_parts, {});
        m_rows = std::exchange(other.m_rows, 0);
        m_rowsRoom = std::exchange(other.m_rowsRoom, 0);
        m_rowsLimit = other.m_rowsLimit;
        m_budget = other.m_budget;
        m_fd = std::move(other.m_fd);
        m_map = std::exchange(other.m_map, nullptr);
        m_mapBytes = std::exchange(other.m_mapBytes, 0);
        m_fileBytes = std::exchange(other.m_fileBytes, 0);
    }
    return *this;
}

void SealedResultWriter::release()
{
    for (Part &part : m_parts)
        if (part.kept) {
            munmap(part.kept, part.keptBytes);
            part.kept = nullptr;
        }
    if (m_map)
        munmap(m_map, m_mapBytes);
    m_map = nullptr;
    m_mapBytes = 0;
    m_fd = UniqueFd();
}

uint8_t *SealedResultWriter::partBase(size_t c, int part) const
{
    const Column &col = m_data[c];
    return part == layout::Nulls     ? col.nulls
           : part == layout::Offsets ? reinterpret_cast<uint8_t *>(col.offsets)
                                     : col.data;
}

void SealedResultWriter::setPartBase(size_t c, int part, uint8_t *base)
{
    Column &col = m_data[c];
    if (part == layout::Nulls)
        col.nulls = base;
    else if (part == layout::Offsets)
        col.offsets = reinterpret_cast<uint32_t *>(base);
    else
        col.data = base;
}

uint64_t SealedResultWriter::newExtent(uint64_t bytes)
{
    if (bytes > m_mapBytes - m_fileBytes)
        tooLarge("its file would pass the address space kept for it");
    const uint64_t at = m_fileBytes;
    if (ftruncate(m_fd.get(), off_t(at + bytes)) != 0)
        bufferFailed("size", errno);
    m_fileBytes = at + bytes;
    return at;
}

void SealedResultWriter::keep(size_t c, int which, uint64_t room)
{
    Part &part = m_parts[c * 3 + size_t(which)];
    // Room for the next growth as well, so a part moves seldom. Near one
    // another rather than as large as a part may grow: the writes to all
    // parts of a row then share the page tables' upper levels.
    const size_t bytes = pageUp(size_t(std::max(room, std::min(part.limit, kGrowth * room))));
    void *kept = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (kept == MAP_FAILED)
        bufferFailed("map", errno);
    auto *base = static_cast<uint8_t *>(kept);
    size_t at = 0;
    for (const auto &[from, length] : part.extents) {
        mapFile(base + at, size_t(length), m_fd.get(), from);
        at += size_t(length);
    }
    if (part.kept)
        munmap(part.kept, part.keptBytes);
    part.kept = kept;
    part.keptBytes = bytes;
    setPartBase(c, which, base);
}

void SealedResultWriter::prepare(size_t c, int which, uint64_t needed)
{
    Part &part = m_parts[c * 3 + size_t(which)];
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
    if (part.kept || !endsFile) {
        // The part's extents no longer follow one another in the file:
        // it is written through address space of its own.
        if (!part.kept || room > part.keptBytes)
            keep(c, which, room);
        else
            mapFile(partBase(c, which) + part.room, size_t(extra), m_fd.get(), at);
    }
    part.room = room;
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
    prepare(c, layout::Data, col.end + n);
    col.room = uint32_t(m_parts[c * 3 + layout::Data].room);
}

void SealedResultWriter::growRows()
{
    // Room for the row now starting: its offset and its null bit.
    if (m_rowsRoom == m_rowsLimit)
        tooLarge("it has more rows than the server returns");
    const uint64_t row = uint64_t(m_rows);
    for (size_t c = 0; c < m_data.size(); ++c) {
        prepare(c, layout::Nulls, layout::nullBitmapBytes(row + 1));
        prepare(c, layout::Offsets, layout::offsetTableBytes(row + 1));
    }
    // Every column's parts have the same room.
    const uint64_t nulls = m_parts[layout::Nulls].room * 8, offsets = m_parts[layout::Offsets].room / 4 - 1;
    m_rowsRoom = std::min(m_rowsLimit, int64_t(std::min(nulls, offsets)));
}

UniqueFd SealedResultWriter::seal()
{
    if (!m_map)
        throw ServerError(ErrorKind::Internal, QStringLiteral("A result was sealed twice"));
    const uint64_t rows = uint64_t(m_rows);
    uint64_t total = layout::kHeaderSize, directoryBytes = 0;
    for (size_t c = 0; c < m_data.size(); ++c) {
        total += layout::denseColumnBytes(rows, m_data[c].end);
        directoryBytes += layout::kColumnEntryBytes;
        for (int k = 0; k < layout::kParts; ++k) {
            const Part &part = m_parts[c * 3 + size_t(k)];
            directoryBytes += part.extents.size() * layout::kExtentBytes;
        }
    }
    m_budget.checkTotal(total);

    const uint64_t directoryAt = m_fileBytes;
    newExtent(directoryBytes);
    uint8_t *out = m_map + directoryAt;
    for (size_t c = 0; c < m_data.size(); ++c) {
        out = layout::put(out, m_data[c].end);
        for (int k = 0; k < layout::kParts; ++k) {
            const Part &part = m_parts[c * 3 + size_t(k)];
            out = layout::put(out, part.extents.size());
            for (const auto &[at, bytes] : part.extents)
                out = layout::put(layout::put(out, at), bytes);
        }
    }
    layout::writeHeader(m_map, uint32_t(m_data.size()), rows, directoryAt, directoryBytes);

    UniqueFd fd = std::move(m_fd);
    release();
    if (fcntl(fd.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0)
        bufferFailed("seal", errno);
    return fd;
}

} // namespace bressolan
