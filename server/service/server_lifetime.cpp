/*
 * Watches for reasons to end the event loop, and every one of them ends in stop(), which notes the
 * reason in the trace and asks the loop to exit. Signals arrive through a pipe: the handler writes
 * the signal number and a socket notifier reads it back inside the loop, where ordinary Qt code
 * may run. Two timers cover the lost bus connection and idleness.
 */
#include "server/service/server_lifetime.h"

#include "server/service/request_trace.h"
#include "wire/vorneth_error.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace bressolan
{

namespace
{

// Global because a signal handler receives no object pointer; -1 marks an end that is not open.
int g_signalPipe[2] = {-1, -1};

// Async-signal-safe: only records the signal; the event loop does the rest.
void onSignal(int signal)
{
    // write() may change errno, and the interrupted code may be just about to read its own value.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
    errno = saved;
}

const int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

} // namespace

ServerLifetime::ServerLifetime(QDBusConnection bus, int idleTimeoutS, RequestTrace &trace, QObject *parent)
    : QObject(parent), m_bus(std::move(bus)), m_trace(trace)
{
    // The pipe has to exist before the handlers are installed. Non-blocking mode keeps the handler
    // from hanging on a full pipe, and close-on-exec keeps the ends out of programs the process
    // executes.
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        throw vorneth::VornethError(
            QStringLiteral("Cannot watch for signals: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    m_signals = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, this);
    connect(m_signals, &QSocketNotifier::activated, this, [this] {
        unsigned char byte = 0;
        if (::read(g_signalPipe[0], &byte, 1) == 1)
            stop(QStringLiteral("received signal %1, exiting").arg(int(byte)));
    });
    struct sigaction action {
    };
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // System calls that support restarting resume after the handler instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (int s : kStopSignals)
        sigaction(s, &action, nullptr);
    // A closed stderr or trace pipe must not kill the server mid-reply.
    std::signal(SIGPIPE, SIG_IGN);

    connect(&m_busWatch, &QTimer::timeout, this, [this] {
        if (!m_bus.isConnected())
            stop(QStringLiteral("the session bus connection closed, exiting"));
    });
    m_busWatch.start(500);

    // With 0 the interval stays 0, which noteActivity() takes as "no idle limit"; 300 s becomes
    // 300000 ms.
    if (idleTimeoutS > 0) {
        m_idle.setSingleShot(true);
        m_idle.setInterval(idleTimeoutS * 1000);
        connect(&m_idle, &QTimer::timeout, this,
                [this, idleTimeoutS] { stop(QStringLiteral("idle for %1 s, exiting").arg(idleTimeoutS)); });
        m_idle.start();
    }
}

ServerLifetime::~ServerLifetime()
{
    struct sigaction action {
    };
    // The default actions come back first, so no later signal makes the handler write to a closed
    // or reused descriptor.
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int s : kStopSignals)
        sigaction(s, &action, nullptr);
    // The notifier goes before the descriptor it watches is closed.
    delete m_signals;
    m_signals = nullptr;
    for (int &fd : g_signalPipe) {
        ::close(fd);
        fd = -1;
    }
}

void ServerLifetime::noteActivity()
{
    // Starting a running timer begins its full interval again.
    if (m_idle.interval() > 0)
        m_idle.start();
}

void ServerLifetime::stop(const QString &why)
{
    m_trace.note(why);
    m_busWatch.stop();
    m_idle.stop();
    QCoreApplication::exit(0);
}

} // namespace bressolan
