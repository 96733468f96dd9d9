#pragma once

// Writes a result's full staging chunks into its file on a thread of its
// own, so the request's thread goes on reading rows while the kernel finds
// the file's new pages and copies the bytes into them (sealed_result_writer.h).
//
// A writer opens a Batch, submits each full chunk with the places in the
// file its bytes go to, and finishes the batch before it seals the file:
// finish() waits for the batch's writes and says whether one failed. A
// chunk goes back to the pool once written. The batch holds its chunks
// until kHandOverBytes of them are there and then queues them together: a
// hand-over costs a lock and a wake-up, several times what a small chunk's
// copy does. At most maxQueuedBytes of chunks wait or are being written at
// a time (a larger hand-over goes alone); submit() waits for room, so a
// slow file never holds more than that in memory. The thread is started by
// the first hand-over and stopped when the object is destroyed.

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

    // The chunks a batch holds before it hands them over together.
    static constexpr size_t kHandOverBytes = size_t(512) << 10;

private:
    struct Job;

public:
    // One result's writes. It must outlive them: finish() it before it goes.
    class Batch
    {
    public:
        Batch();
        ~Batch();
        Batch(const Batch &) = delete;
        Batch &operator=(const Batch &) = delete;

    private:
        friend class WriteBehind;
        std::vector<Job> held; // submitted, not yet handed over
        size_t heldBytes = 0;
        size_t pending = 0; // chunks handed over and not yet written
        int error = 0;      // the first write's errno, 0 while none failed
    };

    WriteBehind(PageBufferPool *pool, size_t maxQueuedBytes);
    ~WriteBehind();
    WriteBehind(const WriteBehind &) = delete;
    WriteBehind &operator=(const WriteBehind &) = delete;

    // Queues chunk's pieces for file descriptor fd, which must stay open until
    // the batch is finished. Returns the errno of a write of the batch that
    // failed already, when the batch hands its chunks over (they are then
    // dropped), else 0.
    int submit(Batch &batch, int fd, std::vector<uint8_t> &&chunk, std::vector<Piece> &&pieces);
    // Hands over what the batch holds and waits until every chunk of it is
    // written; the first errno a write of it met, or 0.
    int finish(Batch &batch);

private:
    struct Job {
        Batch *batch;
        int fd;
        std::vector<uint8_t> chunk;
        std::vector<Piece> pieces;
    };
    // Queues the chunks the batch holds, once there is room for them.
    int handOver(Batch &batch);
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
