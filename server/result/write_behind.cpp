#include "server/result/write_behind.h"

#include <cerrno>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

namespace bressolan
{

WriteBehind::WriteBehind(PageBufferPool *pool, size_t maxQueuedBytes)
    : m_pool(pool), m_maxQueuedBytes(maxQueuedBytes)
{
}

WriteBehind::~WriteBehind()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_work.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

WriteBehind::Batch::Batch() = default;
WriteBehind::Batch::~Batch() = default;

int WriteBehind::submit(Batch &batch, int fd, std::vector<uint8_t> &&chunk, std::vector<Piece> &&pieces)
{
    const size_t bytes = chunk.size();
    batch.held.push_back({&batch, fd, std::move(chunk), std::move(pieces)});
    batch.heldBytes += bytes;
    return batch.heldBytes < kHandOverBytes ? 0 : handOver(batch);
}

int WriteBehind::handOver(Batch &batch)
{
    if (batch.held.empty())
        return 0;
    std::unique_lock lock(m_mutex);
    startThread();
    // Room for the chunks, unless nothing waits or is being written: a
    // hand-over larger than the bound still goes, alone.
    m_done.wait(lock,
                [&] { return m_queuedBytes == 0 || m_queuedBytes + batch.heldBytes <= m_maxQueuedBytes; });
    const int error = batch.error;
    if (!error) {
        batch.pending += batch.held.size();
        m_queuedBytes += batch.heldBytes;
        m_jobs.splice(m_jobs.end(), batch.held);
        batch.heldBytes = 0;
        lock.unlock();
        m_work.notify_one();
        return 0;
    }
    lock.unlock();
    giveBack(batch);
    return error;
}

void WriteBehind::giveBack(Batch &batch) noexcept
{
    if (m_pool)
        for (Job &job : batch.held)
            m_pool->give(std::move(job.chunk));
    batch.held.clear();
    batch.heldBytes = 0;
}

void WriteBehind::abandon(Batch &batch) noexcept
{
    giveBack(batch);
    std::unique_lock lock(m_mutex);
    m_done.wait(lock, [&] { return batch.pending == 0; });
}

void WriteBehind::startThread()
{
    if (!m_thread.joinable()) {
        m_thread = std::thread([this] { run(); });
        pthread_setname_np(m_thread.native_handle(), "result-writer");
    }
}

UniqueFd WriteBehind::takeSpare(uint64_t bytes)
{
    if (bytes < kSpareBytes / 2 || bytes > kSpareBytes)
        return UniqueFd();
    UniqueFd spare;
    {
        std::lock_guard lock(m_mutex);
        try {
            startThread();
        } catch (const std::system_error &) {
            return UniqueFd(); // no thread to make spares: fresh files, as without them
        }
        spare = std::move(m_spare);
        m_spareWanted = true;
    }
    m_work.notify_one();
    if (spare.get() >= 0 && ftruncate(spare.get(), off_t(bytes)) != 0)
        return UniqueFd(); // the result goes into a fresh file
    return spare;
}

UniqueFd WriteBehind::makeSpare()
{
    UniqueFd fd(memfd_create("vorneth-result-spare", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (fd.get() < 0 || fallocate(fd.get(), 0, 0, off_t(kSpareBytes)) != 0)
        return UniqueFd();
    return fd;
}

int WriteBehind::finish(Batch &batch)
{
    handOver(batch);
    std::unique_lock lock(m_mutex);
    m_done.wait(lock, [&] { return batch.pending == 0; });
    return batch.error;
}

int WriteBehind::write(const Job &job)
{
    for (const Piece &piece : job.pieces) {
        const uint8_t *bytes = job.chunk.data() + piece.from;
        uint64_t at = piece.fileOffset;
        size_t n = piece.bytes;
        while (n) {
            const ssize_t wrote = pwrite(job.fd, bytes, n, off_t(at));
            if (wrote < 0) {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            at += uint64_t(wrote);
            bytes += wrote;
            n -= size_t(wrote);
        }
    }
    return 0;
}

void WriteBehind::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_work.wait(lock, [&] { return m_stopping || !m_jobs.empty() || m_spareWanted; });
        if (m_jobs.empty() && m_stopping)
            return; // every batch was finished
        if (m_jobs.empty()) {
            // Only while no result's chunks wait: the spare is for the next
            // result, the chunks are this one's. A spare asked for while one
            // was being made is there already.
            m_spareWanted = false;
            if (m_spare.get() >= 0)
                continue;
            lock.unlock();
            UniqueFd spare = makeSpare();
            lock.lock();
            m_spare = std::move(spare);
            continue;
        }
        Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        // Once a write of the batch failed, its later chunks are not written:
        // the writer refuses the whole result at finish().
        const bool skip = job.batch->error != 0;
        lock.unlock();
        const int error = skip ? 0 : write(job);
        const size_t bytes = job.chunk.size();
        if (m_pool)
            m_pool->give(std::move(job.chunk));
        lock.lock();
        if (error && !job.batch->error)
            job.batch->error = error;
        --job.batch->pending;
        m_queuedBytes -= bytes;
        m_done.notify_all();
    }
}

} // namespace bressolan
