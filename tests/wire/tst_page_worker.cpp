// A result mapped from its memory file: a large one has its pages faulted in
// and, once dropped, unmapped by the page worker; a small one is unmapped at
// once. What is mapped, and how much of it is resident, is read from this
// process's /proc/self/smaps, so the test sees what the kernel sees.

#include "wire/page_worker.h"
#include "wire/result_set.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <unistd.h>

using namespace vorneth;

namespace
{

// Bytes of this process's mappings of memory files named name (their Rss),
// and how many such mappings there are.
struct Mapped {
    int mappings = 0;
    qint64 residentBytes = 0;
};

Mapped mappedFiles(const QByteArray &name)
{
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        qFatal("cannot read /proc/self/smaps");
    Mapped m;
    bool inside = false;
    for (const QByteArray &line : smaps.readAll().split('\n')) {
        // A mapping's first line starts with its address range ("7f..-7f.."),
        // its fields ("Rss:   123 kB") with a capital letter.
        if (!line.isEmpty() && !(line[0] >= 'A' && line[0] <= 'Z')) {
            inside = line.contains("/memfd:" + name + " ");
            m.mappings += inside;
        } else if (inside && line.startsWith("Rss:")) {
            m.residentBytes += line.mid(4).trimmed().split(' ').first().toLongLong() * 1024;
        }
    }
    return m;
}

// A result of rows rows of one text column, each cell textBytes long, mapped
// from a sealed memory file named name.
std::shared_ptr<const ResultSet> mappedResult(const char *name, int rows, int textBytes)
{
    std::vector<ColumnInfo> columns{{QStringLiteral("T"), FieldType::Text, 0}};
    ResultBuilder builder(columns);
    const std::string cell(size_t(textBytes), 'x');
    for (int r = 0; r < rows; ++r) {
        builder.addText(cell);
        builder.endRow();
    }
    const int fd = builder.toSealedMemfd(name);
    auto result = ResultSet::fromFd(fd, columns);
    ::close(fd); // the mapping keeps the file
    return result;
}

} // namespace

class TestPageWorker : public QObject
{
    Q_OBJECT
private slots:
    void largeResultFaultedInThenFreedByTheWorker()
    {
        auto result = mappedResult("vorneth-large", 4096, 1024); // 4 MB of cells
        page_worker::drain();
        const Mapped loaded = mappedFiles("vorneth-large");
        QCOMPARE(loaded.mappings, 1);
        // Every page of the cells is mapped without the test reading one.
        QVERIFY2(loaded.residentBytes >= 4096 * 1024, QByteArray::number(loaded.residentBytes));
        QCOMPARE(result->raw(4095, 0).size(), size_t(1024));

        result.reset();
        page_worker::drain();
        QCOMPARE(mappedFiles("vorneth-large").mappings, 0);
    }

    void smallResultUnmappedAtOnce()
    {
        auto result = mappedResult("vorneth-small", 16, 8);
        QCOMPARE(mappedFiles("vorneth-small").mappings, 1);
        result.reset();
        QCOMPARE(mappedFiles("vorneth-small").mappings, 0);
    }

    // The host's signal handlers must not run on the worker: it blocks them
    // all (read from the kernel's view of the thread).
    void workerTakesNoSignals()
    {
        mappedResult("vorneth-signals", 2048, 1024); // starts the worker
        page_worker::drain();
        QByteArray blocked;
        const QDir tasks(QStringLiteral("/proc/self/task"));
        for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
            if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "vorneth-pages")
                continue;
            QFile status(tasks.filePath(task + QStringLiteral("/status")));
            QVERIFY(status.open(QIODevice::ReadOnly));
            for (const QByteArray &line : status.readAll().split('\n'))
                if (line.startsWith("SigBlk:"))
                    blocked = line.mid(7).trimmed();
        }
        QVERIFY2(!blocked.isEmpty(), "no worker thread found");
        const qulonglong mask = blocked.toULongLong(nullptr, 16);
        for (const int signal : {SIGHUP, SIGINT, SIGUSR1, SIGPIPE, SIGALRM, SIGTERM, SIGCHLD})
            QVERIFY2(mask & (1ULL << (signal - 1)), qPrintable(QStringLiteral("signal %1").arg(signal)));
    }

    // A host may fork after the worker started (page_worker_fork.cpp).
    void forkedChildWorksWithoutTheThread()
    {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QStringLiteral(VORNETH_PAGE_WORKER_FORK), {});
        // Only a hang runs into this bound; the run takes milliseconds.
        QVERIFY2(child.waitForFinished(120000), "the fork check did not finish");
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
    }

    // Many results dropped in a row, as a user moving quickly through the
    // prefixes does: each is freed, none twice, and drain() waits for all.
    void manyLargeResultsAllFreed()
    {
        for (int i = 0; i < 20; ++i)
            mappedResult("vorneth-many", 2048, 1024);
        page_worker::drain();
        QCOMPARE(mappedFiles("vorneth-many").mappings, 0);
    }
};

QTEST_APPLESS_MAIN(TestPageWorker)
#include "tst_page_worker.moc"
