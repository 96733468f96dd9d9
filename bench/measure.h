#pragma once

// Timing and memory helpers of the benchmarks: repeated runs reduced to a
// median, the process's resident memory, and the machine's description.

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace vorneth::bench
{

// Milliseconds on the monotonic clock.
double nowMs();
// Processor time of the whole process (every thread), in milliseconds.
double processCpuMs();

// The times of repeated runs of one candidate.
struct Samples {
    std::vector<double> ms;
    double median() const;
    double min() const;
    double max() const;
};

// Runs the candidates one after the other, round after round, so every
// candidate meets the same cache and machine state; one round is a warm-up
// and is not counted. The heap is trimmed after every run, outside the
// timing, so one candidate's freed memory is not tidied on another's clock,
// and untimed (when given) runs there too. Stops after maxRounds, or once
// minRounds are done and the rounds took budgetMs together.
struct Rounds {
    int minRounds = 7;
    int maxRounds = 9;
    double budgetMs = 4000;
};
std::vector<Samples> interleaved(const std::vector<std::function<void()>> &candidates, Rounds rounds = {},
                                 const std::function<void()> &untimed = {});

// Resident memory of this process in bytes (anonymous, file and shared
// pages together, from /proc/self/statm).
int64_t residentBytes();
// A field of /proc/PID/status given in kB ("VmRSS", "VmHWM"), in bytes; 0
// when it cannot be read.
int64_t processMemory(qint64 pid, const char *field);
// Sets the process's peak resident size (VmHWM) back to its current one;
// false when the kernel or the permissions do not allow it.
bool resetPeakMemory(qint64 pid);

// CPU model, cores, memory, OS, Qt and SQLite versions, one line.
QString machineDescription();

} // namespace vorneth::bench
