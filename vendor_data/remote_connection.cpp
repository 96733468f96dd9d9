#include "vendor_data/remote_connection.h"

#include "provider_proxy.h"
#include "wire/vorneth_error.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusUnixFileDescriptor>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>

#include <algorithm>
#include <limits>
#include <utility>

namespace vorneth
{

namespace
{

QString server()
{
    return QString::fromLatin1(TRemoteConnection::ServiceName);
}

QString seconds(int ms)
{
    return QString::number(ms / 1000.0, 'g', 3);
}

// The timeout of a call that may wait behind `calls` others on the server,
// each given `timeoutMs`: the bus takes no more than an int, which it reads
// as no limit at all at its largest.
int timeoutFor(int timeoutMs, qsizetype calls)
{
    return int(std::min<qint64>(qint64(timeoutMs) * (calls + 1), std::numeric_limits<int>::max()));
}

QDBusConnection bus()
{
    QDBusConnection connection = QDBusConnection::sessionBus();
    if (!connection.isConnected())
        throw VornethError(QStringLiteral("Cannot connect to the application server %1: no D-Bus session bus "
                                          "is available")
                               .arg(server()));
    return connection;
}

// After a call got no reply: is the server still registered on the bus?
// Without an answer from the bus, a wait that lasted (nearly: the bus timer is
// coarse) the whole timeout counts as a hang.
bool serverStillThere(qint64 elapsedMs, int timeoutMs)
{
    QDBusConnectionInterface *daemon = QDBusConnection::sessionBus().interface();
    const QDBusReply<bool> registered = daemon ? daemon->isServiceRegistered(server()) : QDBusReply<bool>();
    if (registered.isValid())
        return registered.value();
    return elapsedMs >= qint64(timeoutMs) * 9 / 10;
}

bool isServerError(const QDBusError &error)
{
    return error.name().startsWith(QStringLiteral("Tarniq.Bressolan.Error."));
}

// Turns a failed call into the text the user sees. The server's own errors
// are passed on as they are; everything the bus reports is put in terms of
// the application server, with the bus's wording kept in parentheses.
[[noreturn]] void throwCallError(const QDBusError &error, qint64 elapsedMs, int timeoutMs)
{
    if (isServerError(error))
        throw VornethError(error.message());
    const QString name = error.name();
    const QString detail = error.message();
    switch (error.type()) {
    case QDBusError::NoReply:
    case QDBusError::Timeout:
    case QDBusError::TimedOut:
        // The bus also answers NoReply when the server dies during the call:
        // a server still on the bus has hung, one that is gone has stopped.
        if (serverStillThere(elapsedMs, timeoutMs))
            throw VornethError(QStringLiteral("The application server %1 did not answer within %2 s")
                                   .arg(server(), seconds(timeoutMs)));
        throw VornethError(
            QStringLiteral("The application server %1 stopped unexpectedly (%2)").arg(server(), detail));
    case QDBusError::Disconnected:
        throw VornethError(QStringLiteral("The connection to the application server %1 was lost: the D-Bus "
                                          "session bus is no longer available (%2)")
                               .arg(server(), detail));
    case QDBusError::ServiceUnknown:
        throw VornethError(
            QStringLiteral("The application server %1 is not running and cannot be started (%2)")
                .arg(server(), detail));
    case QDBusError::UnknownMethod:
    case QDBusError::UnknownObject:
    case QDBusError::UnknownInterface:
        throw VornethError(QStringLiteral("The program registered as %1 is not the application server (%2)")
                               .arg(server(), detail));
    default:
        break;
    }
    if (name.startsWith(QStringLiteral("org.freedesktop.DBus.Error.Spawn")))
        throw VornethError(
            QStringLiteral("The application server %1 could not be started (%2)").arg(server(), detail));
    throw VornethError(QStringLiteral("The application server %1 failed: %2").arg(server(), detail));
}

// D-Bus strings end at a NUL: the server would get the text cut short there,
// and run another query than the one asked for.
void checkSendable(const QString &provider, const QString &commandText)
{
    if (commandText.contains(QChar(u'\0')) || provider.contains(QChar(u'\0')))
        throw VornethError(QStringLiteral("The command text cannot be sent to the application server %1: it "
                                          "holds a NUL character")
                               .arg(server()));
}

[[noreturn]] void damagedReply(const QString &what)
{
    throw VornethError(QStringLiteral("The application server sent a damaged result (%1)").arg(what));
}

std::vector<ColumnInfo> columnsOf(const QStringList &names, const QList<int> &types, const QList<int> &widths)
{
    if (types.size() != names.size() || widths.size() != names.size())
        damagedReply(QStringLiteral("the column descriptions do not agree"));
    std::vector<ColumnInfo> columns;
    columns.reserve(size_t(names.size()));
    for (qsizetype i = 0; i < names.size(); ++i) {
        const int type = types[i];
        if (type != int(FieldType::Text) && type != int(FieldType::Real) && type != int(FieldType::Integer))
            damagedReply(QStringLiteral("unknown type %1 of column %2").arg(type).arg(names[i]));
        columns.push_back(ColumnInfo{names[i], FieldType(type), std::max(0, widths[i])});
    }
    return columns;
}

// The provider proxy of the process, made on the first call and kept with
// the application (deleted with it): building one asks the bus for the
// name's owner and starts watching it, a round trip that every connection,
// so every dialog opening, would repeat otherwise. Made anew when the bus
// connection changed.
ProviderProxy &sharedProxy(const QDBusConnection &connection)
{
    static QPointer<ProviderProxy> proxy;
    if (!proxy || proxy->connection().name() != connection.name()) {
        delete proxy;
        proxy = new ProviderProxy(server(), QString::fromLatin1(TRemoteConnection::ObjectPath), connection,
                                  QCoreApplication::instance());
    }
    return *proxy;
}

} // namespace

TRemoteConnection::TRemoteConnection(const QString &name) : m_name(name) {}

int TRemoteConnection::InitialCallTimeout()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("VORNETH_CALL_TIMEOUT_MS", &ok);
    return ok && ms > 0 ? ms : DefaultCallTimeoutMs;
}

TRemoteConnection::~TRemoteConnection() = default;

void TRemoteConnection::Open()
{
    if (m_connected)
        return;
    QDBusConnectionInterface *daemon = bus().interface();
    if (!daemon) {
        m_ahead.clear();
        throw VornethError(
            QStringLiteral("Cannot connect to the application server %1: the D-Bus session bus "
                           "does not answer")
                .arg(server()));
    }
    QDBusReply<bool> registered;
    if (m_openCheck) {
        QDBusPendingReply<bool> asked = *std::exchange(m_openCheck, std::nullopt);
        asked.waitForFinished();
        registered = asked;
    } else {
        registered = daemon->isServiceRegistered(server());
    }
    if (!registered.isValid() || !registered.value()) {
        // Calls sent ahead went out before the server ran: the time it takes
        // to start counts against their timeouts, and a failed start leaves
        // its error in them. Dropped here, they are made again by Execute,
        // each with a timeout of its own.
        m_ahead.clear();
        const QDBusReply<void> started = daemon->startService(server());
        if (!started.isValid())
            throw VornethError(QStringLiteral("Cannot start the application server %1: %2")
                                   .arg(server(), started.error().message()));
        const QDBusReply<bool> now = daemon->isServiceRegistered(server());
        if (!now.isValid() || !now.value())
            throw VornethError(
                QStringLiteral("Cannot connect to the application server %1: it was started but did not "
                               "register on the session bus")
                    .arg(server()));
    }
    m_connected = true;
}

void TRemoteConnection::Close()
{
    m_connected = false;
    m_openCheck.reset();
    m_ahead.clear();
}

void TRemoteConnection::SendAhead(const QString &provider, const QString &commandText)
{
    checkSendable(provider, commandText);
    const QDBusConnection connection = bus();
    if (!m_connected && !m_openCheck && connection.interface())
        m_openCheck = connection.interface()->asyncCall(QStringLiteral("NameHasOwner"), server());
    ProviderProxy &proxy = sharedProxy(connection);
    const int timeoutMs = timeoutFor(m_timeoutMs, qsizetype(m_ahead.size()));
    proxy.setTimeout(timeoutMs);
    QElapsedTimer clock;
    clock.start();
    m_ahead.push_back(
        CallAhead{provider, commandText, proxy.Execute(provider, commandText), clock, timeoutMs});
}

void TRemoteConnection::waitForReply(QDBusPendingCall &reply, bool sentAhead)
{
    if (reply.isFinished())
        return;
    const WaitGuard guard = m_makeGuard ? m_makeGuard() : nullptr;
    if (m_waitWork && !sentAhead) {
        // Taken out while it runs, so work that reached the server again would
        // not start itself over.
        const std::function<bool()> work = std::exchange(m_waitWork, {});
        while (!reply.isFinished() && work()) {
        }
        m_waitWork = work;
    }
    if (m_makeGuard && !reply.isFinished()) {
        QEventLoop loop;
        QDBusPendingCallWatcher watcher(reply);
        QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
        // Timers stay out: one could start another handler (a spin box's
        // auto-repeat, a view's auto-scroll) while this call is half done.
        loop.exec(QEventLoop::X11ExcludeTimers);
        // What came in while the reply was on its way still meets the guard.
        QCoreApplication::processEvents(QEventLoop::X11ExcludeTimers);
    }
    // Also when the loop ended early: the application is quitting.
    reply.waitForFinished();
}

std::shared_ptr<const ResultSet> TRemoteConnection::Execute(const QString &provider,
                                                            const QString &commandText)
{
    checkSendable(provider, commandText);
    // Like a remote client data set, a call on a closed connection opens it.
    Open();
    // Calls go to the well-known name, never to a remembered unique name, so
    // after a server death the bus activates a fresh server for the next one
    // (the proxy addresses its messages to the name it was made with).
    ProviderProxy &proxy = sharedProxy(bus());
    QElapsedTimer clock;
    int timeoutMs = m_timeoutMs;
    bool sentAhead = false;
    QDBusPendingReply<QStringList, QList<int>, QList<int>, QDBusUnixFileDescriptor> reply;
    if (!m_ahead.empty() && m_ahead.front().provider == provider &&
        m_ahead.front().commandText == commandText) {
        clock = m_ahead.front().clock;
        timeoutMs = m_ahead.front().timeoutMs;
        reply = m_ahead.front().call;
        m_ahead.pop_front();
        sentAhead = true;
    } else {
        // The server still works through the calls dropped here before it
        // gets to this one.
        const qsizetype unanswered =
            std::count_if(m_ahead.begin(), m_ahead.end(),
                          [](const CallAhead &dropped) { return !dropped.call.isFinished(); });
        timeoutMs = timeoutFor(m_timeoutMs, unanswered);
        m_ahead.clear();
        proxy.setTimeout(timeoutMs);
        clock.start();
        reply = proxy.Execute(provider, commandText);
    }
    waitForReply(reply, sentAhead);
    if (reply.isError())
        throwCallError(reply.error(), clock.elapsed(), timeoutMs);
    const QList<int> types = reply.argumentAt<1>(), widths = reply.argumentAt<2>();
    const QDBusUnixFileDescriptor rows = reply.argumentAt<3>();
    std::vector<ColumnInfo> columns = columnsOf(reply.argumentAt<0>(), types, widths);
    if (!rows.isValid())
        damagedReply(QStringLiteral("no rows were attached"));
    return ResultSet::fromFd(rows.fileDescriptor(), std::move(columns));
}

} // namespace vorneth
