#pragma once

// Writes a result's full staging chunks into its file on a thread of its
// own, so the request's thread goes on reading rows while the kernel finds
// the file's new pages and copies the bytes into them (sealed_result_writer.h).
//
// A writer opens a Batch, submits each full chunk with the places in the
// file its bytes go to, and finishes the batch before it seals the file:
// finish() waits for the batch's writes and says whether one failed. A
// chunk goes back to the pool once written. At most maxQueuedBytes of
// chunks wait or are being written at a time (a larger chunk goes alone);
// submit() waits for room, so a slow file never holds more than that in
// memory. The thread is
// started by the first submit and stopped when the object is destroyed.

#include "server/result/page_buffer.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace bressolan
{

class WriteBehind
{
public:
    // Bytes [from, from + bytes) of a chunk go to the file at fileOffset.
    struct Piece {
        uint64_t fileOffset;
        size_t from;
        size_t bytes;
    };

    // One result's writes. It must outlive them: finish() it before it goes.
    class Batch
    {
    private:
        friend class WriteBehind;
        size_t pending = 0; // chunks submitted and not yet written
        int error = 0;      // the first write's errno, 0 while none failed
    };

    WriteBehind(PageBufferPool *pool, size_t maxQueuedBytes);
    ~WriteBehind();
    WriteBehind(const WriteBehind &) = delete;
    WriteBehind &operator=(const WriteBehind &) = delete;

    // Queues chunk's pieces for file descriptor fd, which must stay open until
    // the batch is finished. Returns the errno of a write of the batch that
    // failed already (the chunk is then dropped), else 0.
    int submit(Batch &batch, int fd, std::vector<uint8_t> &&chunk, std::vector<Piece> &&pieces);
    // Waits until every chunk of the batch is written; the first errno a
    // write of it met, or 0.
    int finish(Batch &batch);

private:
    struct Job {
        Batch *batch;
        int fd;
        std::vector<uint8_t> chunk;
        std::vector<Piece> pieces;
    };
    void run();
    static int write(const Job &job);

    PageBufferPool *m_pool;
    const size_t m_maxQueuedBytes;
    std::mutex m_mutex;
    std::condition_variable m_work; // a job came, or the thread is to stop
    std::condition_variable m_done; // a job was written: room in the queue, a batch may be finished
    std::deque<Job> m_jobs;
    size_t m_queuedBytes = 0;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace bressolan
