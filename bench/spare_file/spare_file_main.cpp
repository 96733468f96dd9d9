// vorneth-spare-file-bench: what a result written whole costs in a fresh
// memfd against a spare one whose pages were taken ahead (fallocate), for
// choosing which results the server's spare file takes. It uses none of the
// writer's code: for each size, a fresh file is made, sized and written
// with one pwrite; a spare of 1 MiB, made and filled outside the timing, is
// cut to the size (freeing the pages past it) and written the same way.
// Each round times both, one after the other, in turns; the medians of 31
// rounds are reported.
//
//   vorneth-spare-file-bench

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{

constexpr size_t kSpareBytes = size_t(1) << 20;
constexpr int kRounds = 31;

double nowUs()
{
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

bool writeAll(int fd, const char *bytes, size_t n)
{
    size_t done = 0;
    while (done < n) {
        const ssize_t wrote = pwrite(fd, bytes + done, n - done, off_t(done));
        if (wrote <= 0)
            return false;
        done += size_t(wrote);
    }
    return true;
}

// A fresh file: made, sized and written.
double fresh(const std::vector<char> &source, size_t bytes)
{
    const double t0 = nowUs();
    const int fd = memfd_create("spare-bench-fresh", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0 || ftruncate(fd, off_t(bytes)) != 0 || !writeAll(fd, source.data(), bytes))
        std::perror("fresh file");
    const double t1 = nowUs();
    close(fd);
    return t1 - t0;
}

// A spare file with its pages taken (untimed), then cut to size and written.
double spare(const std::vector<char> &source, size_t bytes)
{
    const int fd = memfd_create("spare-bench-spare", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0 || fallocate(fd, 0, 0, off_t(kSpareBytes)) != 0)
        std::perror("spare file");
    const double t0 = nowUs();
    if (ftruncate(fd, off_t(bytes)) != 0 || !writeAll(fd, source.data(), bytes))
        std::perror("spare file");
    const double t1 = nowUs();
    close(fd);
    return t1 - t0;
}

} // namespace

int main()
{
    const std::vector<char> source(kSpareBytes, 'v');
    std::printf("| result | fresh memfd: create, size, write | spare: cut to size, write |\n|---|---|---|\n");
    for (const size_t kib : {8, 64, 128, 256, 384, 512, 705, 1024}) {
        const size_t bytes = kib << 10;
        std::vector<double> a, b;
        for (int r = 0; r < kRounds; ++r) {
            if (r % 2) {
                a.push_back(fresh(source, bytes));
                b.push_back(spare(source, bytes));
            } else {
                b.push_back(spare(source, bytes));
                a.push_back(fresh(source, bytes));
            }
        }
        std::printf("| %zu KiB | %.0f µs | %.0f µs |\n", kib, median(a), median(b));
    }
    return 0;
}
