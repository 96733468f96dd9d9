#include "server/result/sealed_result_writer.h"

#include "server/service/server_error.h"
#include "wire/result_layout.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/uio.h>

namespace bressolan
{

namespace
{

using vorneth::layout::kHeaderSize;
using vorneth::layout::pad8;
constexpr uint8_t kZeros[8] = {};

[[noreturn]] void bufferFailed(const char *what, int err)
{
    throw ServerError(ErrorKind::Internal,
                      QStringLiteral("Cannot %1 the result buffer: %2")
                          .arg(QString::fromLatin1(what), QString::fromLocal8Bit(std::strerror(err))));
}

// Writes every piece, in order, at the file's current position.
void writeAll(int fd, std::vector<iovec> pieces)
{
    size_t next = 0;
    while (next < pieces.size()) {
        const int count = int(std::min(pieces.size() - next, size_t(IOV_MAX)));
        const ssize_t written = ::writev(fd, pieces.data() + next, count);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            bufferFailed("fill", errno);
        }
        size_t left = size_t(written);
        while (next < pieces.size() && left >= pieces[next].iov_len)
            left -= pieces[next++].iov_len;
        if (left) {
            pieces[next].iov_base = static_cast<uint8_t *>(pieces[next].iov_base) + left;
            pieces[next].iov_len -= left;
        }
    }
}

} // namespace

SealedResultWriter::SealedResultWriter(int columns, PageBufferPool *pool, uint64_t maxBytes)
    : m_data(size_t(std::max(columns, 0))), m_pool(pool), m_budget(maxBytes, columns)
{
    // Taken in the reverse order of recycle(), so each part gets back a
    // buffer of its own kind when the column count stays the same.
    for (auto col = m_data.rbegin(); col != m_data.rend(); ++col) {
        if (m_pool) {
            col->nulls = m_pool->take();
            col->offsets = m_pool->take();
            col->data = m_pool->take();
        }
        const uint32_t start = 0;
        col->offsets.append(&start, sizeof start);
        *col->nulls.extend(1) = 0;
    }
}

SealedResultWriter::~SealedResultWriter()
{
    recycle();
}

SealedResultWriter::SealedResultWriter(SealedResultWriter &&other) noexcept
    : m_data(std::exchange(other.m_data, {})), m_rows(std::exchange(other.m_rows, 0)), m_pool(other.m_pool),
      m_budget(other.m_budget)
{
}

SealedResultWriter &SealedResultWriter::operator=(SealedResultWriter &&other) noexcept
{
    if (this != &other) {
        recycle();
        m_data = std::exchange(other.m_data, {});
        m_rows = std::exchange(other.m_rows, 0);
        m_pool = other.m_pool;
        m_budget = other.m_budget;
    }
    return *this;
}

void SealedResultWriter::recycle()
{
    if (m_pool)
        for (Column &col : m_data) {
            m_pool->give(std::move(col.data));
            m_pool->give(std::move(col.offsets));
            m_pool->give(std::move(col.nulls));
        }
    m_data.clear();
    m_rows = 0;
}

void SealedResultWriter::tooLarge()
{
    throw ServerError(ErrorKind::Internal,
                      QStringLiteral("The result is too large: one column holds more than 4 GiB"));
}

UniqueFd SealedResultWriter::seal(const char *name) const
{
    UniqueFd fd(memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (fd.get() < 0)
        bufferFailed("create", errno);

    uint8_t header[kHeaderSize];
    vorneth::layout::writeHeader(header, uint32_t(m_data.size()), uint64_t(m_rows));

    const size_t nullBytes = vorneth::layout::nullBitmapBytes(uint64_t(m_rows)),
                 offsetBytes = vorneth::layout::offsetTableBytes(uint64_t(m_rows));
    std::vector<uint64_t> dataSizes(m_data.size());
    std::vector<iovec> pieces;
    pieces.reserve(1 + m_data.size() * 7);
    size_t total = 0;
    auto piece = [&](const void *bytes, size_t n) {
        if (n)
            pieces.push_back(iovec{const_cast<void *>(bytes), n});
        total += n;
    };
    auto padding = [&](size_t n) { piece(kZeros, pad8(n) - n); };
    piece(header, kHeaderSize);
    for (size_t c = 0; c < m_data.size(); ++c) {
        const Column &col = m_data[c];
        dataSizes[c] = col.end;
        piece(&dataSizes[c], sizeof dataSizes[c]);
        // The bitmap buffer holds the current byte as well, so it is never short.
        piece(col.nulls.data(), nullBytes);
        padding(nullBytes);
        piece(col.offsets.data(), offsetBytes);
        padding(offsetBytes);
        piece(col.data.data(), col.end);
        padding(col.end);
    }
    m_budget.checkTotal(total);
    // Sized first, so the pages are allocated in one go rather than as the
    // write reaches them.
    if (total && fallocate(fd.get(), 0, 0, off_t(total)) != 0 && errno != EOPNOTSUPP)
        bufferFailed("size", errno);
    writeAll(fd.get(), std::move(pieces));
    if (fcntl(fd.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0)
        bufferFailed("seal", errno);
    return fd;
}

} // namespace bressolan
