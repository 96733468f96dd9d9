#include "bench/measure.h"

#include "wire/page_worker.h"

#include <sqlite3.h>

#include <QFile>
#include <QSysInfo>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>

#include <malloc.h>
#include <unistd.h>

namespace vorneth::bench
{

double nowMs()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

double processCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

double Samples::median() const
{
    if (ms.empty())
        return 0;
    std::vector<double> v = ms;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double Samples::min() const
{
    return ms.empty() ? 0 : *std::min_element(ms.begin(), ms.end());
}

double Samples::max() const
{
    return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end());
}

std::vector<Samples> interleaved(const std::vector<std::function<void()>> &candidates, Rounds rounds,
                                 const std::function<void()> &untimed)
{
    std::vector<Samples> out(candidates.size());
    for (const auto &run : candidates) {
        run(); // warm-up: page cache, prepared schema, first mappings
        if (untimed)
            untimed();
        malloc_trim(0);
        page_worker::drain();
    }
    const double start = nowMs();
    for (int r = 0; r < rounds.maxRounds; ++r) {
        for (size_t i = 0; i < candidates.size(); ++i) {
            const double t0 = nowMs();
            candidates[i]();
            out[i].ms.push_back(nowMs() - t0);
            if (untimed)
                untimed();
            // glibc tidies the small blocks a candidate freed only at the
            // next large allocation, which would be the next candidate's:
            // tidy them here, untimed, so no candidate pays for another.
            malloc_trim(0);
            // Likewise the page worker's faulting and freeing that a load
            // started (they overlap what the user does next): finished here,
            // untimed, so they do not run beside the next candidate. The
            // transfer table gives the time with them waited for.
            page_worker::drain();
        }
        if (r + 1 >= rounds.minRounds && nowMs() - start >= rounds.budgetMs)
            break;
    }
    return out;
}

int64_t residentBytes()
{
    long size = 0, resident = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &size, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return int64_t(resident) * sysconf(_SC_PAGESIZE);
}

int64_t processMemory(qint64 pid, const char *field)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return 0;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong() * 1024;
    return 0;
}

bool resetPeakMemory(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/clear_refs").arg(pid));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

namespace
{
QString cpuModel()
{
    QFile f(QStringLiteral("/proc/cpuinfo"));
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray &line : f.readAll().split('\n'))
            if (line.startsWith("model name"))
                return QString::fromUtf8(line.mid(line.indexOf(':') + 1).trimmed());
    return QStringLiteral("unknown CPU");
}
} // namespace

QString machineDescription()
{
    const double ramGiB = double(sysconf(_SC_PHYS_PAGES)) * double(sysconf(_SC_PAGESIZE)) / (1 << 30);
    return QStringLiteral("%1, %2 cores, %3 GiB RAM, %4, Qt %5, SQLite %6")
        .arg(cpuModel())
        .arg(QThread::idealThreadCount())
        .arg(ramGiB, 0, 'f', 1)
        .arg(QSysInfo::prettyProductName(), QString::fromLatin1(qVersion()),
             QString::fromLatin1(sqlite3_libversion()));
}

} // namespace vorneth::bench
