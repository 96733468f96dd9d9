#include "server/result/write_behind.h"

#include <cerrno>
#include <utility>

#include <pthread.h>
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
    if (!m_thread.joinable()) {
        m_thread = std::thread([this] { run(); });
        pthread_setname_np(m_thread.native_handle(), "result-writer");
    }
    // Room for the chunks, unless nothing waits or is being written: a
    // hand-over larger than the bound still goes, alone.
    m_done.wait(lock,
                [&] { return m_queuedBytes == 0 || m_queuedBytes + batch.heldBytes <= m_maxQueuedBytes; });
    const int error = batch.error;
    if (!error) {
        // Counted once queued: a push_back that throws leaves nothing to wait for.
        for (Job &job : batch.held) {
            const size_t bytes = job.chunk.size();
            m_jobs.push_back(std::move(job));
            m_queuedBytes += bytes;
            ++batch.pending;
        }
    }
    lock.unlock();
    if (error && m_pool)
        for (Job &job : batch.held)
            m_pool->give(std::move(job.chunk));
    batch.held.clear();
    batch.heldBytes = 0;
    if (!error)
        m_work.notify_one();
    return error;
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
        m_work.wait(lock, [&] { return m_stopping || !m_jobs.empty(); });
        if (m_jobs.empty())
            return; // stopping, and every batch was finished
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
