#include "wire/result_set.h"

#include "wire/number_text.h"
#include "wire/result_layout.h"
#include "wire/vorneth_error.h"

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

// Padded sizes of a column's bitmap and offsets.
size_t nullBytes(int64_t rows)
{
    return pad8(layout::nullBitmapBytes(uint64_t(rows)));
}
size_t offsetBytes(int64_t rows)
{
    return pad8(layout::offsetTableBytes(uint64_t(rows)));
}

template <typename T> T load(const uint8_t *p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <typename T> void store(uint8_t *p, T v)
{
    std::memcpy(p, &v, sizeof v);
}

[[noreturn]] void damaged(const char *what)
{
    throw VornethError(
        QStringLiteral("The application server sent a damaged result (%1)").arg(QString::fromLatin1(what)));
}

} // namespace

// ---------------------------------------------------------------- ResultSet

std::shared_ptr<const ResultSet> ResultSet::fromFd(int fd, std::vector<ColumnInfo> columns)
{
    struct stat st {
    };
    if (fstat(fd, &st) != 0)
        damaged("the result descriptor cannot be read");
    const int seals = fcntl(fd, F_GET_SEALS);
    const int needed = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;
    if (seals < 0 || (seals & needed) != needed)
        damaged("the result descriptor is not sealed");
    std::shared_ptr<ResultSet> rs(new ResultSet);
    rs->m_size = size_t(st.st_size);
    if (rs->m_size > 0) {
        // Mapped without its pages: the layout is checked against the file's
        // size first, which reads only the header and each column's size
        // word, so a file larger than its rows costs nothing before it is
        // refused.
        void *map = mmap(nullptr, rs->m_size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (map == MAP_FAILED)
            damaged("the result cannot be mapped");
        rs->m_map = map;
        rs->m_base = static_cast<const uint8_t *>(map);
    }
    rs->parse(std::move(columns));
    // Then every page in one go, rather than a fault for each as the grid
    // reads them. Only a hint: a kernel before 5.14 faults them in later.
    if (rs->m_map)
        madvise(rs->m_map, rs->m_size, MADV_POPULATE_READ);
    return rs;
}

std::shared_ptr<const ResultSet> ResultSet::fromBytes(std::vector<uint8_t> bytes,
                                                      std::vector<ColumnInfo> columns)
{
    std::shared_ptr<ResultSet> rs(new ResultSet);
    rs->m_owned = std::move(bytes);
    rs->m_base = rs->m_owned.data();
    rs->m_size = rs->m_owned.size();
    rs->parse(std::move(columns));
    return rs;
}

ResultSet::~ResultSet()
{
    if (m_map)
        munmap(m_map, m_size);
}

void ResultSet::parse(std::vector<ColumnInfo> columns)
{
    m_columns = std::move(columns);
    if (m_size < kHeaderSize ||
        std::memcmp(m_base + layout::kMagicOffset, layout::kMagic, sizeof layout::kMagic) != 0)
        damaged("bad header");
    if (load<uint32_t>(m_base + layout::kVersionOffset) != layout::kVersion)
        damaged("unknown layout version");
    if (load<uint32_t>(m_base + layout::kColumnCountOffset) != m_columns.size())
        damaged("column count differs from the reply");
    const uint64_t rows = load<uint64_t>(m_base + layout::kRowCountOffset);
    if (rows > (uint64_t(1) << 40))
        damaged("row count out of range");
    m_rowCount = int64_t(rows);

    size_t pos = kHeaderSize;
    m_blocks.resize(m_columns.size());
    for (size_t c = 0; c < m_columns.size(); ++c) {
        Block &b = m_blocks[c];
        if (m_size - pos < layout::kDataSizeBytes)
            damaged("truncated column block");
        b.dataSize = load<uint64_t>(m_base + pos);
        pos += layout::kDataSizeBytes;
        const size_t fixed = nullBytes(m_rowCount) + offsetBytes(m_rowCount);
        if (m_size - pos < fixed || b.dataSize > uint32_t(-1) ||
            m_size - pos - fixed < pad8(size_t(b.dataSize)))
            damaged("truncated column block");
        b.nulls = m_base + pos;
        pos += nullBytes(m_rowCount);
        b.offsets = reinterpret_cast<const uint32_t *>(m_base + pos);
        pos += offsetBytes(m_rowCount);
        b.data = m_base + pos;
        pos += pad8(size_t(b.dataSize));
    }
    // Nothing may follow the last block: the server writes the layout's
    // exact size, and a longer file is no result of its.
    if (pos != m_size)
        damaged("the result is larger than its layout");
}

int ResultSet::columnIndex(const QString &name) const
{
    for (size_t c = 0; c < m_columns.size(); ++c)
        if (m_columns[c].name.compare(name, Qt::CaseInsensitive) == 0)
            return int(c);
    return -1;
}

QString ResultSet::text(int64_t row, int c) const
{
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

void ResultBuilder::appendCell(const void *bytes, size_t n, bool null)
{
    if (m_next >= int(m_columns.size()))
        throw VornethError(QStringLiteral("Internal error: too many cells in one result row"));
    Column &col = m_data[size_t(m_next)];
    if ((m_rows & 7) == 0)
        col.nulls.push_back(0);
    if (null)
        col.nulls.back() |= uint8_t(1u << (m_rows & 7));
    const auto *p = static_cast<const uint8_t *>(bytes);
    col.data.insert(col.data.end(), p, p + n);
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
    m_next = 0;
    ++m_rows;
}

size_t ResultBuilder::encodedSize() const
{
    size_t n = kHeaderSize;
    for (const Column &col : m_data)
        n += layout::kDataSizeBytes + nullBytes(m_rows) + offsetBytes(m_rows) + pad8(col.data.size());
    return n;
}

void ResultBuilder::encodeTo(uint8_t *dst) const
{
    std::memset(dst, 0, encodedSize());
    layout::writeHeader(dst, uint32_t(m_columns.size()), uint64_t(m_rows));
    size_t pos = kHeaderSize;
    for (const Column &col : m_data) {
        store<uint64_t>(dst + pos, col.data.size());
        pos += layout::kDataSizeBytes;
        if (!col.nulls.empty())
            std::memcpy(dst + pos, col.nulls.data(), col.nulls.size());
        pos += nullBytes(m_rows);
        std::memcpy(dst + pos, col.offsets.data(), layout::offsetTableBytes(uint64_t(m_rows)));
        pos += offsetBytes(m_rows);
        if (!col.data.empty())
            std::memcpy(dst + pos, col.data.data(), col.data.size());
        pos += pad8(col.data.size());
    }
}

std::vector<uint8_t> ResultBuilder::encode() const
{
    std::vector<uint8_t> out(encodedSize());
    encodeTo(out.data());
    return out;
}

int ResultBuilder::toSealedMemfd(const char *name) const
{
    const int fd = memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0)
        throw VornethError(QStringLiteral("Cannot create the result buffer: %1")
                               .arg(QString::fromLocal8Bit(std::strerror(errno))));
    const size_t size = encodedSize();
    auto fail = [fd](const char *what) {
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
    munmap(map, size);
    if (fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0)
        fail("seal");
    return fd;
}

} // namespace vorneth
