#include "wire/page_worker.h"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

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

// The thread belongs to the process that started it: a child forked from the
// host has no such thread (and may find the mutex held), so there every job
// runs inline and nothing is joined.
class Worker
{
public:
    // Lets the thread finish the jobs left and joins it. False in a forked
    // child of the process that started it: there the mutex and conditions
    // hold the state of a thread that does not exist (destroying a condition
    // that thread was waiting on would wait forever), so they must be left.
    bool stop()
    {
        if (m_owner == 0)
            return true;
        if (!ownsThread())
            return false;
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        pthread_join(m_thread, nullptr);
        return true;
    }

    // False when the job must run on the caller's thread: a forked child, or
    // no thread could be started.
    bool submit(Job &job)
    {
        if (m_owner != 0 && !ownsThread())
            return false;
        {
            std::lock_guard lock(m_mutex);
            if (m_owner == 0) {
                // The thread takes no signals: the host's handlers run on
                // its own threads. (A new thread inherits the creator's mask.)
                sigset_t all, before;
                sigfillset(&all);
                pthread_sigmask(SIG_SETMASK, &all, &before);
                const int created = pthread_create(&m_thread, nullptr, &Worker::start, this);
                pthread_sigmask(SIG_SETMASK, &before, nullptr);
                if (created != 0)
                    return false;
                m_owner = getpid();
            }
            m_jobs.push_back(std::move(job));
        }
        m_wake.notify_all();
        return true;
    }

    void drain()
    {
        if (!ownsThread())
            return;
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [this] { return m_jobs.empty() && !m_busy; });
    }

private:
    bool ownsThread() const { return m_owner != 0 && m_owner == getpid(); }

    static void *start(void *self)
    {
        pthread_setname_np(pthread_self(), "vorneth-pages"); // as top -H and gdb show it
        static_cast<Worker *>(self)->loop();
        return nullptr;
    }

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
    pthread_t m_thread{};
    std::atomic<pid_t> m_owner{0}; // the process whose thread m_thread is; 0 before it starts
};

// Stops the worker when the process exits or the library is unloaded.
struct WorkerOwner {
    Worker *worker = new Worker;
    ~WorkerOwner()
    {
        g_gone = true;
        if (worker->stop())
            delete worker;
        // else a forked child's copy, left as it is for the process's end
    }
};

Worker &worker()
{
    static WorkerOwner owner;
    return *owner.worker;
}

void submit(Job job)
{
    if (g_gone || !worker().submit(job))
        run(job);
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
