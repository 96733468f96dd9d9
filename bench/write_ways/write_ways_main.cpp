// vorneth-write-ways-bench: four ways of writing a result's columns into a
// memfd, for choosing how the server's result writer works. It uses none of
// the writer's code: 50 columns take one cell each per row (0 to 28 bytes,
// 14 on average, as a vendor row's cells), copied from a source buffer as a
// reader copies them out of SQLite, into
//   - a 64 KiB staging chunk per column, written into the file with pwrite
//     when full (the writer without a write-behind thread);
//   - the same chunks handed to a second thread that writes them (the writer
//     with its write-behind thread);
//   - a shared writable mapping of the file, each cell copied once, straight
//     to its place (every first touch of a page a fault), unmapped at the
//     end as sealing needs;
//   - the same mapping with a second thread taking each column's next
//     256 KiB of pages ahead of the writes (MADV_POPULATE_WRITE).
// Reports the writing thread's time until the file could be sealed (median
// of 9 interleaved rounds). The thread taking pages ahead polls without
// sleeping, a core of its own: a bound for that way, not a design.
//
//   vorneth-write-ways-bench [ROWS ...]     (default 10000 120000)

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace
{

constexpr int kColumns = 50;
constexpr size_t kRegion = size_t(8) << 20; // each column's room in the file
constexpr size_t kChunk = size_t(64) << 10;
constexpr size_t kAhead = size_t(256) << 10;
constexpr size_t kPage = 4096;

double nowMs()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

struct Cells {
    std::vector<uint8_t> source = std::vector<uint8_t>(size_t(1) << 20);
    std::vector<uint8_t> sizes;
    Cells()
    {
        std::mt19937 random(1);
        for (uint8_t &b : source)
            b = uint8_t(random());
        for (int i = 0; i < 9973; ++i)
            sizes.push_back(uint8_t(random() % 29));
    }
    size_t size(int row, int column) const { return sizes[size_t(row * kColumns + column) % sizes.size()]; }
};

int memfd()
{
    const int fd = memfd_create("write-ways", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, off_t(kColumns * kRegion)) != 0) {
        std::perror("memfd");
        std::exit(1);
    }
    return fd;
}

void writeAll(int fd, const uint8_t *bytes, size_t n, size_t at)
{
    if (pwrite(fd, bytes, n, off_t(at)) != ssize_t(n)) {
        std::perror("pwrite");
        std::exit(1);
    }
}

// A second thread writing the chunks it is given, as the write-behind does.
class Writer
{
public:
    explicit Writer(int fd) : m_fd(fd), m_thread([this] { run(); }) {}
    ~Writer()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_work.notify_one();
        m_thread.join();
    }
    void submit(std::vector<uint8_t> &&chunk, size_t bytes, size_t at)
    {
        {
            std::lock_guard lock(m_mutex);
            m_jobs.push_back({std::move(chunk), bytes, at});
        }
        m_work.notify_one();
    }
    // A written chunk to reuse, or a new one.
    std::vector<uint8_t> take()
    {
        std::lock_guard lock(m_mutex);
        if (m_free.empty())
            return std::vector<uint8_t>(kChunk);
        std::vector<uint8_t> chunk = std::move(m_free.back());
        m_free.pop_back();
        return chunk;
    }
    void finish()
    {
        std::unique_lock lock(m_mutex);
        m_done.wait(lock, [&] { return m_jobs.empty() && !m_busy; });
    }

private:
    struct Job {
        std::vector<uint8_t> chunk;
        size_t bytes, at;
    };
    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_work.wait(lock, [&] { return m_stop || !m_jobs.empty(); });
            if (m_jobs.empty())
                return;
            Job job = std::move(m_jobs.front());
            m_jobs.pop_front();
            m_busy = true;
            lock.unlock();
            writeAll(m_fd, job.chunk.data(), job.bytes, job.at);
            lock.lock();
            m_free.push_back(std::move(job.chunk));
            m_busy = false;
            m_done.notify_all();
        }
    }
    int m_fd;
    std::mutex m_mutex;
    std::condition_variable m_work, m_done;
    std::deque<Job> m_jobs;
    std::vector<std::vector<uint8_t>> m_free;
    bool m_stop = false, m_busy = false;
    std::thread m_thread;
};

double staged(const Cells &cells, int rows, bool behind)
{
    const int fd = memfd();
    std::vector<std::vector<uint8_t>> chunks(kColumns, std::vector<uint8_t>(kChunk));
    std::vector<size_t> staged(kColumns, 0), written(kColumns, 0);
    std::unique_ptr<Writer> writer(behind ? new Writer(fd) : nullptr);
    if (writer) // chunks to reuse, as the pool has them
        for (int i = 0; i < 2 * kColumns; ++i)
            writer->submit(std::vector<uint8_t>(kChunk), 0, 0);
    if (writer)
        writer->finish();
    const double t0 = nowMs();
    size_t from = 0;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < kColumns; ++c) {
            const size_t n = cells.size(r, c);
            if (staged[c] + n > kChunk) {
                const size_t at = size_t(c) * kRegion + written[c];
                if (writer) {
                    writer->submit(std::move(chunks[c]), staged[c], at);
                    chunks[c] = writer->take();
                } else {
                    writeAll(fd, chunks[c].data(), staged[c], at);
                }
                written[c] += staged[c];
                staged[c] = 0;
            }
            std::memcpy(chunks[c].data() + staged[c], cells.source.data() + from, n);
            staged[c] += n;
            from = (from + n) & ((size_t(1) << 19) - 1);
        }
    }
    for (int c = 0; c < kColumns; ++c)
        writeAll(fd, chunks[c].data(), staged[c], size_t(c) * kRegion + written[c]);
    if (writer)
        writer->finish();
    const double elapsed = nowMs() - t0;
    writer.reset();
    close(fd);
    return elapsed;
}

double mapped(const Cells &cells, int rows, bool ahead)
{
    const int fd = memfd();
    auto *map =
        static_cast<uint8_t *>(mmap(nullptr, kColumns * kRegion, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    if (map == MAP_FAILED) {
        std::perror("mmap");
        std::exit(1);
    }
    std::vector<std::atomic<size_t>> frontier(kColumns);
    for (auto &f : frontier)
        f = 0;
    std::atomic<bool> done{false};
    std::thread populate;
    if (ahead)
        populate = std::thread([&] {
            std::vector<size_t> taken(kColumns, 0);
            while (!done.load(std::memory_order_relaxed)) {
                bool any = false;
                for (int c = 0; c < kColumns; ++c) {
                    const size_t at = frontier[c].load(std::memory_order_relaxed);
                    if (taken[c] >= at + kAhead / 2)
                        continue;
                    const size_t start = std::max(taken[c], at & ~(kPage - 1));
                    const size_t end = std::min(kRegion, (at + kAhead + kPage - 1) & ~(kPage - 1));
                    if (end > start)
                        madvise(map + size_t(c) * kRegion + start, end - start, MADV_POPULATE_WRITE);
                    taken[c] = end;
                    any = true;
                }
                if (!any)
                    std::this_thread::yield();
            }
        });
    std::vector<size_t> at(kColumns, 0);
    const double t0 = nowMs();
    size_t from = 0;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < kColumns; ++c) {
            const size_t n = cells.size(r, c);
            std::memcpy(map + size_t(c) * kRegion + at[c], cells.source.data() + from, n);
            at[c] += n;
            if (ahead)
                frontier[c].store(at[c], std::memory_order_relaxed);
            from = (from + n) & ((size_t(1) << 19) - 1);
        }
    }
    done = true;
    if (populate.joinable())
        populate.join();
    // Sealing a file against writes needs its writable mappings gone, so
    // the unmapping is part of the writing.
    munmap(map, kColumns * kRegion);
    const double elapsed = nowMs() - t0;
    close(fd);
    return elapsed;
}

} // namespace

int main(int argc, char *argv[])
{
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty())
        sizes = {10000, 120000};
    const Cells cells;
    const char *names[] = {"staging chunks, pwrite", "staging chunks, write-behind thread",
                           "shared mapping, one copy", "shared mapping, pages taken ahead by a thread"};
    for (const int rows : sizes) {
        if (rows <= 0 || size_t(rows) * 28 > kRegion) {
            std::fprintf(stderr, "vorneth-write-ways-bench: ROWS must be 1 to %zu\n", kRegion / 28);
            return 2;
        }
        const std::function<double()> ways[] = {
            [&] { return staged(cells, rows, false); }, [&] { return staged(cells, rows, true); },
            [&] { return mapped(cells, rows, false); }, [&] { return mapped(cells, rows, true); }};
        std::vector<double> times[4];
        for (int round = 0; round < 10; ++round)
            for (int w = 0; w < 4; ++w) {
                const double ms = ways[w]();
                if (round > 0) // the first round warms up
                    times[w].push_back(ms);
            }
        std::printf("%d rows (about %.1f MB of cells), the writing thread's time:\n", rows,
                    double(rows) * kColumns * 14 / 1e6);
        for (int w = 0; w < 4; ++w) {
            std::sort(times[w].begin(), times[w].end());
            std::printf("  %-46s %8.2f ms\n", names[w], times[w][times[w].size() / 2]);
        }
    }
    return 0;
}
