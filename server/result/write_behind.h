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
// slow file never holds more than that in memory.
//
// The thread also keeps a spare file for the next mid-sized result: a
// sealable memfd whose first kSpareBytes of pages are already taken. A result
// written whole at sealing (the dense form) of kSpareBytes / 2 to
// kSpareBytes goes into it, so its write only copies, while a fresh file's
// pages are found and cleared as the write goes: 0.18 against 0.07 ms for
// 705 kB on the machine of docs/performance.md. A smaller result goes into
// a fresh file, as freeing the spare's unused pages would cost more than
// that saves (about 0.1 ms for the 250 pages left by 8 kB). Each spare taken is
// replaced on the thread as soon as it is taken, beside the rest of that
// result's writing and its reply (another file, so neither waits for the
// other), or once the chunks of a result waiting then are written.
//
// The thread is started by the first hand-over or spare asked for, and
// stopped when the object is destroyed.

#include "server/result/page_buffer.h"
#include "server/result/unique_fd.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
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
    // The pages a spare file has taken ahead, and the largest result it takes.
    static constexpr size_t kSpareBytes = size_t(1) << 20;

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
        std::list<Job>
            held; // submitted, not yet handed over (a list: handed over by splicing, which cannot throw)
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
    // Queues what the batch holds now, rather than once it fills; the errno of
    // a write of the batch that failed already (what it held is then
    // dropped), else 0.
    int handOver(Batch &batch);
    // Hands over what the batch holds and waits until every chunk of it is
    // written; the first errno a write of it met, or 0.
    int finish(Batch &batch);
    // For a result that is dropped: gives back what the batch holds,
    // unwritten, and waits for the chunks already handed over (they write
    // into its file, which must stay open until then). Never throws.
    void abandon(Batch &batch) noexcept;
    // The spare file, sized to `bytes` with its pages there; an invalid
    // descriptor when none is ready or `bytes` is not between kSpareBytes / 2
    // and kSpareBytes. A spare taken, or none ready for such a result, has
    // the thread make the next one. Never waits for the thread.
    UniqueFd takeSpare(uint64_t bytes);

private:
    struct Job {
        Batch *batch;
        int fd;
        std::vector<uint8_t> chunk;
        std::vector<Piece> pieces;
    };
    // Gives the chunks the batch holds back to the pool, unwritten.
    void giveBack(Batch &batch) noexcept;
    // Starts the thread unless it runs; m_mutex held.
    void startThread();
    // A new spare file, or an invalid descriptor when it cannot be made (a
    // result then goes into a fresh file, as without one).
    static UniqueFd makeSpare();
    void run();
    static int write(const Job &job);

    PageBufferPool *m_pool;
    const size_t m_maxQueuedBytes;
    std::mutex m_mutex;
    std::condition_variable m_work; // a job came, or the thread is to stop
    std::condition_variable m_done; // a job was written: room in the queue, a batch may be finished
    std::list<Job> m_jobs;
    size_t m_queuedBytes = 0;
    bool m_stopping = false;
    UniqueFd m_spare;           // ready for the next mid-sized result
    bool m_spareWanted = false; // the thread is to make one
    std::thread m_thread;
};

} // namespace bressolan
