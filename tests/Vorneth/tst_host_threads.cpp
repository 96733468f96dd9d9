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
    // Each child ends normally; every call returns 0; one box, the dialog's
    // own (no session bus); the refusals on stderr only.
    void callsFromOtherThreads_data()
    {
        QTest::addColumn<QByteArray>("child");
        QTest::addColumn<int>("calls");
        QTest::addColumn<int>("refused");
        QTest::newRow("first calls from eight threads at once") << QByteArray(kRaceChild) << 8 << 7;
        QTest::newRow("a refusal, then the next dialog's events") << QByteArray(kRefusalChild) << 2 << 1;
    }
    void callsFromOtherThreads()
    {
        QFETCH(QByteArray, child);
        QFETCH(int, calls);
        QFETCH(int, refused);
        const Child c = runChild(child.constData());
        QVERIFY2(c.status == QProcess::NormalExit && c.exitCode == 0, c.err.constData());
        QCOMPARE(c.zeros, calls);
        QCOMPARE(c.boxes.size(), 1);
        QVERIFY2(c.boxes.first().startsWith(kNoBus), qPrintable(c.boxes.first()));
        QCOMPARE(c.err.count(kRefused.toUtf8()), refused);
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
