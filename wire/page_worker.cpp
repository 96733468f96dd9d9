#include "wire/page_worker.h"

#include <sys/mman.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace vorneth::page_worker
{

namespace
{

struct Job {
    bool populate;
    std::vector<Mapping> ranges;
};

void run(const Job &job)
{
    for (const auto &[address, bytes] : job.ranges) {
        if (job.populate)
            madvise(address, bytes, MADV_POPULATE_READ); // a hint: an older kernel faults later
        else
            munmap(address, bytes);
    }
}

// Set once the worker is gone (process exit), so later jobs run inline.
// Trivially destructible: still readable during the statics' destruction.
std::atomic<bool> g_gone{false};

class Worker
{
public:
    ~Worker()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        g_gone = true;
    }

    void submit(Job job)
    {
        {
            std::lock_guard lock(m_mutex);
            if (!m_thread.joinable())
                m_thread = std::thread([this] { loop(); });
            m_jobs.push_back(std::move(job));
        }
        m_wake.notify_all();
    }

    void drain()
    {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [this] { return m_jobs.empty() && !m_busy; });
    }

private:
    void loop()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_jobs.empty())
                return; // stopping, nothing left
            Job job = std::move(m_jobs.front());
            m_jobs.pop_front();
            m_busy = true;
            lock.unlock();
            run(job);
            lock.lock();
            m_busy = false;
            if (m_jobs.empty())
                m_idle.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake, m_idle;
    std::deque<Job> m_jobs;
    bool m_busy = false;
    bool m_stopping = false;
    std::thread m_thread;
};

Worker &worker()
{
    static Worker w;
    return w;
}

void submit(Job job)
{
    if (g_gone)
        run(job);
    else
        worker().submit(std::move(job));
}

} // namespace

void populate(std::vector<Mapping> ranges)
{
    submit(Job{true, std::move(ranges)});
}

void release(std::vector<Mapping> mappings)
{
    submit(Job{false, std::move(mappings)});
}

void drain()
{
    if (!g_gone)
        worker().drain();
}

} // namespace vorneth::page_worker
