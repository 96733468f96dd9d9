// Forks after the page worker started, as a host may: the child maps and
// frees a large result without the worker thread (which it does not have),
// drain() returns, and its exit, with the statics' destructors, does not
// wait for that thread. Exit code 0 when both processes did all that.
// Run by tst_page_worker; a plain program, so that no other library's
// threads (QTest's watchdog) are in the way of the child's exit.

#include "wire/page_worker.h"
#include "wire/result_set.h"

#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

using namespace vorneth;

namespace
{

int mappingsOf(const char *name)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return -1;
    return int(maps.readAll().count(QByteArray("/memfd:") + name + " "));
}

std::shared_ptr<const ResultSet> largeResult(const char *name)
{
    std::vector<ColumnInfo> columns{{QStringLiteral("T"), FieldType::Text, 0}};
    ResultBuilder builder(columns);
    const std::string cell(1024, 'x');
    for (int r = 0; r < 2048; ++r) { // 2 MB of cells: the worker's size
        builder.addText(cell);
        builder.endRow();
    }
    const int fd = builder.toSealedMemfd(name);
    auto result = ResultSet::fromFd(fd, columns);
    ::close(fd);
    return result;
}

bool mapAndFree(const char *name)
{
    auto result = largeResult(name);
    page_worker::drain();
    const bool mapped = mappingsOf(name) == 1;
    result.reset();
    page_worker::drain();
    return mapped && mappingsOf(name) == 0;
}

} // namespace

int main()
{
    if (!mapAndFree("vorneth-parent")) { // starts the worker thread
        std::fprintf(stderr, "the parent's result was not mapped and freed\n");
        return 1;
    }
    const pid_t child = fork();
    if (child < 0)
        return 1;
    if (child == 0)
        std::exit(mapAndFree("vorneth-child") ? 0 : 2);
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "the child failed (status %d)\n", status);
        return 1;
    }
    return mapAndFree("vorneth-parent-after") ? 0 : 1; // the parent's worker still works
}
