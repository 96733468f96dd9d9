#pragma once

// Ends the server's event loop (exit code 0) when it has no more reason to
// run: its bus connection is gone, no request came for the idle timeout, or
// it received SIGTERM, SIGINT or SIGHUP. A server started by bus activation
// inherits the bus daemon's stdout and stderr, so it must never outlive the
// bus: the connection is checked twice a second.

#include <QDBusConnection>
#include <QObject>
#include <QTimer>

class QSocketNotifier;

namespace bressolan
{

class RequestTrace;

class ServerLifetime : public QObject
{
    Q_OBJECT
public:
    // idleTimeoutS 0 = never stop for idleness. Only one instance may exist
    // (it owns the process's signal handlers).
    ServerLifetime(QDBusConnection bus, int idleTimeoutS, RequestTrace &trace, QObject *parent = nullptr);
    ~ServerLifetime() override;

public Q_SLOTS:
    void noteActivity(); // restarts the idle timer

private:
    void stop(const QString &why);

    QDBusConnection m_bus;
    RequestTrace &m_trace;
    QTimer m_busWatch;
    QTimer m_idle;
    QSocketNotifier *m_signals = nullptr;
};

} // namespace bressolan
