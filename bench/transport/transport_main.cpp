// vorneth-transport-bench: what a request with no work costs on three ways
// from one process to another, right after the same request and after 50 ms
// idle. It stands apart from the product: its figures size a change of the
// dialog's transport before anyone builds it (docs/performance.md).
//   - the session bus: QtDBus in both processes and the bus daemon between
//     them, as the dialog's requests go now;
//   - a peer connection (QDBusServer, QDBusConnection::connectToPeer): QtDBus
//     in both processes, no daemon;
//   - a socket pair: the caller writes and reads in its own thread, the
//     other process answers from its event loop (a QSocketNotifier).
// Run inside dbus-run-session; it starts its own answering process.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusServer>
#include <QProcess>
#include <QSocketNotifier>
#include <QThread>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace
{

const char *const kService = "Tarniq.Bressolan.TransportBench";
const char *const kInterface = "Tarniq.Bressolan.TransportBench";

class Answer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "Tarniq.Bressolan.TransportBench")
public slots:
    int Nothing() { return 0; }
};

double nowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The answering process: the object on the session bus and on every peer
// connection, and an echo on the socket it was given as its standard input.
int answer(QCoreApplication &app)
{
    Answer object;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/"), &object, QDBusConnection::ExportAllSlots) ||
        !bus.registerService(QString::fromLatin1(kService))) {
        std::fprintf(stderr, "vorneth-transport-bench: cannot register on the session bus\n");
        return 1;
    }
    // A socket in a fresh folder of /tmp; libdbus lets only this user in.
    QDBusServer server(QStringLiteral("unix:tmpdir=/tmp"));
    if (!server.isConnected()) {
        std::fprintf(stderr, "vorneth-transport-bench: no peer server: %s\n",
                     qPrintable(server.lastError().message()));
        return 1;
    }
    QObject::connect(&server, &QDBusServer::newConnection, &object, [&object](const QDBusConnection &peer) {
        QDBusConnection(peer).registerObject(QStringLiteral("/"), &object, QDBusConnection::ExportAllSlots);
    });
    QSocketNotifier echo(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&echo, &QSocketNotifier::activated, &app, [&app] {
        char byte = 0;
        if (::read(STDIN_FILENO, &byte, 1) != 1 || ::write(STDIN_FILENO, &byte, 1) != 1)
            app.quit();
    });
    std::printf("%s\n", qPrintable(server.address()));
    std::fflush(stdout);
    return app.exec();
}

int measure(const char *self)
{
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return 1;
    QProcess other;
    other.setProgram(QString::fromLocal8Bit(self));
    other.setArguments({QStringLiteral("--answer")});
    other.setChildProcessModifier([&pair] {
        ::dup2(pair[1], STDIN_FILENO); // dup2 clears close-on-exec
    });
    other.start();
    if (!other.waitForReadyRead(10000)) {
        std::fprintf(stderr, "vorneth-transport-bench: the answering process did not start\n");
        return 1;
    }
    ::close(pair[1]);
    const QString address = QString::fromUtf8(other.readLine()).trimmed();
    QDBusConnection peer = QDBusConnection::connectToPeer(address, QStringLiteral("transport-bench"));
    if (!peer.isConnected()) {
        std::fprintf(stderr, "vorneth-transport-bench: no peer connection: %s\n",
                     qPrintable(peer.lastError().message()));
        return 1;
    }
    const QDBusMessage viaBus =
        QDBusMessage::createMethodCall(QString::fromLatin1(kService), QStringLiteral("/"),
                                       QString::fromLatin1(kInterface), QStringLiteral("Nothing"));
    const QDBusMessage viaPeer = QDBusMessage::createMethodCall(
        QString(), QStringLiteral("/"), QString::fromLatin1(kInterface), QStringLiteral("Nothing"));
    bool failed = false;
    const auto call = [&failed](const QDBusConnection &connection, const QDBusMessage &message) {
        failed |= connection.call(message).type() != QDBusMessage::ReplyMessage;
    };
    struct Way {
        const char *name;
        std::function<void()> run;
    };
    const std::vector<Way> ways{
        {"session bus (QtDBus, bus daemon)", [&] { call(QDBusConnection::sessionBus(), viaBus); }},
        {"peer connection (QtDBus, no daemon)", [&] { call(peer, viaPeer); }},
        {"socket pair (caller's thread, other's event loop)", [&] {
             char byte = 'x';
             failed |= ::write(pair[0], &byte, 1) != 1 || ::read(pair[0], &byte, 1) != 1;
         }}};
    for (const Way &way : ways)
        way.run(); // connections made, code paged in
    // Rounds alternate the ways and the two pauses, so a slow phase of the
    // machine meets them all.
    const int rounds = 31;
    std::vector<std::vector<double>> hot(ways.size()), idle(ways.size());
    for (int r = 0; r < rounds; ++r) {
        for (size_t w = 0; w < ways.size(); ++w) {
            ways[w].run();
            double t0 = nowMs();
            ways[w].run();
            hot[w].push_back(nowMs() - t0);
            QThread::msleep(50);
            t0 = nowMs();
            ways[w].run();
            idle[w].push_back(nowMs() - t0);
        }
    }
    ::close(pair[0]);
    other.waitForFinished(5000);
    if (failed) {
        std::fprintf(stderr, "vorneth-transport-bench: a request failed\n");
        return 1;
    }
    std::printf("#### A request with no work, from one process to another (median of %d)\n\n", rounds);
    std::printf("| way | right after the same request | after 50 ms idle |\n|---|---|---|\n");
    for (size_t w = 0; w < ways.size(); ++w)
        std::printf("| %s | %.3f ms | %.3f ms |\n", ways[w].name, median(hot[w]), median(idle[w]));
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "--answer") == 0)
        return answer(app);
    return measure(argv[0]);
}

#include "transport_main.moc"
