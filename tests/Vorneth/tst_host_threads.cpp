// A host without Qt that calls ShowSearch from more than one thread. Each
// case runs in a child process of its own, since the first call makes the
// application object for the rest of the process. No session bus: a call
// that gets as far as the dialog stops at its first request, and its error
// box goes to the test's hook.
//  - First calls from several threads at once make one application object:
//    one call gets as far as the session bus, the others are refused.
//  - A call refused on another thread reports on stderr only: a box queued
//    for the host's next dialog would come up inside that dialog's run.

#include "widgets/error_box.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>

#include "Vorneth/vorneth.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace
{

constexpr char kRaceChild[] = "--first-calls-at-once";
constexpr char kRefusalChild[] = "--refusal-then-next-dialog";

// The child's report, one line: "<calls that returned 0> <boxes>", then each
// box's text on a line of its own.
int report(int zeros, const QStringList &boxes)
{
    std::printf("%d %lld\n", zeros, static_cast<long long>(boxes.size()));
    for (const QString &box : boxes)
        std::printf("%s\n", box.toUtf8().constData());
    return 0;
}

int firstCallsAtOnce()
{
    QStringList boxes;
    std::mutex boxesLock;
    vorneth::SetErrorBoxHook([&](const QString &text) {
        const std::lock_guard<std::mutex> lock(boxesLock);
        boxes << text;
    });
    constexpr int kThreads = 8;
    std::atomic<int> waiting{kThreads}, zeros{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&] {
            // All start together, as near as threads can.
            --waiting;
            while (waiting.load() > 0) {
            }
            zeros += ShowSearch() == 0;
        });
    for (std::thread &t : threads)
        t.join();
    return report(zeros, boxes);
}

int refusalThenNextDialog()
{
    QStringList boxes;
    vorneth::SetErrorBoxHook([&](const QString &text) { boxes << text; });
    int zeros = ShowSearch() == 0; // makes the application object on this thread
    std::thread([&] { zeros += ShowSearch() == 0; }).join();
    // What the host's next dialog would run first: the application's events.
    QCoreApplication::processEvents();
    return report(zeros, boxes);
}

struct Child {
    QProcess::ExitStatus status = QProcess::CrashExit;
    int exitCode = -1;
    int zeros = -1;
    QStringList boxes;
    QByteArray err;
};

Child runChild(const char *which)
{
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(which)});
    Child c;
    if (!p.waitForFinished(60000))
        p.kill();
    c.status = p.exitStatus();
    c.exitCode = p.exitCode();
    c.err = p.readAllStandardError();
    QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    if (!lines.isEmpty())
        c.zeros = lines.takeFirst().section(u' ', 0, 0).toInt();
    c.boxes = lines;
    return c;
}

const QString kRefused = QStringLiteral("can only be opened on the application's user-interface thread");
const QString kNoBus = QStringLiteral("Cannot connect to the application server");

} // namespace

class TestHostThreads : public QObject
{
    Q_OBJECT
private slots:
    void firstCallsFromSeveralThreadsAtOnce()
    {
        const Child c = runChild(kRaceChild);
        QVERIFY2(c.status == QProcess::NormalExit && c.exitCode == 0, c.err.constData());
        QCOMPARE(c.zeros, 8);
        // One dialog got as far as the session bus; seven calls were refused.
        QCOMPARE(c.boxes.size(), 1);
        QVERIFY2(c.boxes.first().startsWith(kNoBus), qPrintable(c.boxes.first()));
        QCOMPARE(c.err.count(kRefused.toUtf8()), 7);
    }

    void refusalOnAnotherThreadShowsNoBoxLater()
    {
        const Child c = runChild(kRefusalChild);
        QVERIFY2(c.status == QProcess::NormalExit && c.exitCode == 0, c.err.constData());
        QCOMPARE(c.zeros, 2);
        QCOMPARE(c.boxes.size(), 1);
        QVERIFY2(c.boxes.first().startsWith(kNoBus), qPrintable(c.boxes.first()));
        QCOMPARE(c.err.count(kRefused.toUtf8()), 1);
    }
};

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], kRaceChild) == 0)
        return firstCallsAtOnce();
    if (argc > 1 && qstrcmp(argv[1], kRefusalChild) == 0)
        return refusalThenNextDialog();
    QCoreApplication app(argc, argv);
    TestHostThreads test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_host_threads.moc"
