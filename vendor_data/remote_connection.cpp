#include "vendor_data/remote_connection.h"

#include "provider_proxy.h"
#include "wire/request_channel.h"
#include "wire/vorneth_error.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusUnixFileDescriptor>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QSocketNotifier>

#include <algorithm>
#include <limits>
#include <mutex>
#include <utility>

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/timerfd.h>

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

// A call that got no reply in time. The bus also answers NoReply when the
// server dies during the call: a server still on the bus has hung, one that
// is gone has stopped.
[[noreturn]] void throwNoAnswer(qint64 elapsedMs, int timeoutMs, const QString &detail)
{
    if (serverStillThere(elapsedMs, timeoutMs))
        throw VornethError(QStringLiteral("The application server %1 did not answer within %2 s")
                               .arg(server(), seconds(timeoutMs)));
    throw VornethError(
        QStringLiteral("The application server %1 stopped unexpectedly (%2)").arg(server(), detail));
}

// The channel a connection left in step when it closed, for the next one of
// the process to take (a dialog opened again sends its first calls on it).
// Connections may live on different threads, hence the lock.
class SpareChannel
{
public:
    void put(UniqueFd end)
    {
        const std::lock_guard lock(m_lock);
        m_end = std::move(end); // an older one closes
    }
    UniqueFd take()
    {
        const std::lock_guard lock(m_lock);
        return std::move(m_end);
    }

private:
    std::mutex m_lock;
    UniqueFd m_end;
};

// Never destroyed, so a connection closed during the program's exit still
// finds it; the process's end closes what it holds.
SpareChannel &spareChannel()
{
    static SpareChannel *const spare = new SpareChannel;
    return *spare;
}

// The request channel is used unless VORNETH_REQUEST_CHANNEL is "off".
bool channelsWanted()
{
    return qEnvironmentVariable("VORNETH_REQUEST_CHANNEL") != QLatin1String("off");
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
        throwNoAnswer(elapsedMs, timeoutMs, detail);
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

TRemoteConnection::~TRemoteConnection()
{
    dropCallsAhead();
    leaveChannel();
}

void TRemoteConnection::Open()
{
    connectByChannel();
    if (m_connected)
        return;
    QDBusConnectionInterface *daemon = bus().interface();
    if (!daemon) {
        dropCallsAhead();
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
        // each with a timeout of its own. A channel went with the server.
        dropCallsAhead();
        dropChannel(Lost::Closed);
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
    dropCallsAhead();
    // Closed from inside a call's wait, the channel serves that call to its
    // end, and then closes.
    if (m_channelWanted.empty())
        leaveChannel();
    else
        m_channelSendable = false;
    m_channelOffer.reset();
    m_channelRefused = false;
}

void TRemoteConnection::SendAhead(const QString &provider, const QString &commandText)
{
    checkSendable(provider, commandText);
    connectByChannel();
    const int timeoutMs = timeoutFor(m_timeoutMs, qsizetype(m_ahead.size()));
    QElapsedTimer clock;
    if (const std::optional<quint64> sent =
            m_connected ? sendOnChannel(provider, commandText) : std::nullopt) {
        clock.start();
        m_ahead.push_back(CallAhead{provider, commandText, std::nullopt, *sent, clock, timeoutMs});
        return;
    }
    const QDBusConnection connection = bus();
    if (!m_connected && !m_openCheck && connection.interface())
        m_openCheck = connection.interface()->asyncCall(QStringLiteral("NameHasOwner"), server());
    ProviderProxy &proxy = sharedProxy(connection);
    proxy.setTimeout(timeoutMs);
    clock.start();
    m_ahead.push_back(
        CallAhead{provider, commandText, proxy.Execute(provider, commandText), 0, clock, timeoutMs});
    askForChannel();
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
    takeChannelOffer();
    if (!m_ahead.empty() && m_ahead.front().provider == provider &&
        m_ahead.front().commandText == commandText) {
        CallAhead ahead = std::move(m_ahead.front());
        m_ahead.pop_front();
        if (ahead.call)
            return busReply(*ahead.call, ahead.clock, ahead.timeoutMs, true);
        if (std::shared_ptr<const ResultSet> rows =
                channelReply(ahead.onChannel, ahead.clock, ahead.timeoutMs, true))
            return rows;
        return busCall(provider, commandText, m_timeoutMs, true);
    }
    // The server still works through the calls dropped here (and those on
    // the channel that others wait for) before it gets to this one; the
    // replies of the dropped ones are read off the channel and let go.
    qsizetype unanswered = qsizetype(m_channelWanted.size() - m_channelKept.size());
    for (const CallAhead &dropped : m_ahead)
        if (dropped.call && !dropped.call->isFinished())
            ++unanswered;
    dropCallsAhead();
    const int timeoutMs = timeoutFor(m_timeoutMs, unanswered);
    if (const std::optional<quint64> sent = sendOnChannel(provider, commandText)) {
        QElapsedTimer clock;
        clock.start();
        if (std::shared_ptr<const ResultSet> rows = channelReply(*sent, clock, timeoutMs, false))
            return rows;
    }
    return busCall(provider, commandText, timeoutMs, false);
}

std::shared_ptr<const ResultSet>
TRemoteConnection::busCall(const QString &provider, const QString &commandText, int timeoutMs, bool sentAhead)
{
    // Calls go to the well-known name, never to a remembered unique name, so
    // after a server death the bus activates a fresh server for the next one
    // (the proxy addresses its messages to the name it was made with).
    ProviderProxy &proxy = sharedProxy(bus());
    proxy.setTimeout(timeoutMs);
    QElapsedTimer clock;
    clock.start();
    QDBusPendingCall call = proxy.Execute(provider, commandText);
    askForChannel();
    return busReply(call, clock, timeoutMs, sentAhead);
}

std::shared_ptr<const ResultSet>
TRemoteConnection::busReply(QDBusPendingCall &call, const QElapsedTimer &clock, int timeoutMs, bool sentAhead)
{
    waitForReply(call, sentAhead);
    QDBusPendingReply<QStringList, QList<int>, QList<int>, QDBusUnixFileDescriptor> reply = call;
    if (reply.isError())
        throwCallError(reply.error(), clock.elapsed(), timeoutMs);
    const QList<int> types = reply.argumentAt<1>(), widths = reply.argumentAt<2>();
    const QDBusUnixFileDescriptor rows = reply.argumentAt<3>();
    std::vector<ColumnInfo> columns = columnsOf(reply.argumentAt<0>(), types, widths);
    if (!rows.isValid())
        damagedReply(QStringLiteral("no rows were attached"));
    return ResultSet::fromFd(rows.fileDescriptor(), std::move(columns));
}

void TRemoteConnection::askForChannel()
{
    if (m_channel.get() >= 0 || m_channelOffer || m_channelRefused || !channelsWanted())
        return;
    m_channelOffer = sharedProxy(bus()).OpenChannel();
}

void TRemoteConnection::takeChannelOffer()
{
    if (m_channel.get() < 0 && !m_channelRefused && channelsWanted())
        if (UniqueFd left = spareChannel().take(); left.get() >= 0)
            adoptChannel(std::move(left));
    if (!m_channelOffer || !m_channelOffer->isFinished())
        return;
    const QDBusPendingReply<QDBusUnixFileDescriptor> offer = *std::exchange(m_channelOffer, std::nullopt);
    if (offer.isError()) {
        // A server without channels stays without; one with none left now,
        // or ending, or gone, is asked again after a later call on the bus.
        m_channelRefused = offer.error().type() == QDBusError::UnknownMethod;
        return;
    }
    UniqueFd end(offer.value().isValid() ? ::fcntl(offer.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0) : -1);
    int type = 0;
    socklen_t size = sizeof type;
    if (end.get() < 0 || ::getsockopt(end.get(), SOL_SOCKET, SO_TYPE, &type, &size) != 0 ||
        type != SOCK_SEQPACKET) {
        m_channelRefused = true; // not a channel: whatever sent it, the bus serves
        return;
    }
    if (m_channel.get() < 0) // else one left by another connection came first
        adoptChannel(std::move(end));
}

void TRemoteConnection::adoptChannel(UniqueFd end)
{
    m_channel = std::move(end);
    m_channelSendable = true;
    // Numbers go on from the last channel's, so a call still waiting for a
    // reply there can never take one of this channel's.
    m_channelRead = m_channelSent;
}

void TRemoteConnection::connectByChannel()
{
    takeChannelOffer();
    if (m_connected || m_channel.get() < 0 || !m_channelSendable || m_openCheck)
        return;
    // Nothing to read and no end on it: its server is there. One that ended
    // closed it; one that is ending takes no more calls on it, which the
    // first call learns at once, and goes by the bus.
    pollfd p{m_channel.get(), POLLIN | POLLRDHUP, 0};
    if (::poll(&p, 1, 0) == 0)
        m_connected = true;
    else
        dropChannel(Lost::Closed);
}

void TRemoteConnection::leaveChannel()
{
    // Only in step (every reply read) may another connection take it: its
    // next reply must be the answer to that connection's first call.
    if (m_channel.get() >= 0 && m_channelSendable && m_channelRead == m_channelSent)
        spareChannel().put(std::move(m_channel));
    dropChannel(Lost::Closed);
    m_channelWanted.clear();
    m_channelKept.clear();
}

void TRemoteConnection::dropCallsAhead()
{
    // Their replies, when they come on the channel, are read and let go.
    for (const CallAhead &dropped : m_ahead)
        if (!dropped.call) {
            m_channelWanted.erase(dropped.onChannel);
            m_channelKept.erase(dropped.onChannel);
        }
    m_ahead.clear();
    closeIfDone();
}

std::optional<quint64> TRemoteConnection::sendOnChannel(const QString &provider, const QString &commandText)
{
    if (m_channel.get() < 0 || !m_channelSendable)
        return std::nullopt;
    const std::optional<QByteArray> frame = channel::encodeRequest(provider, commandText);
    if (!frame)
        return std::nullopt; // the bus takes it
    switch (channel::sendFrame(m_channel.get(), *frame)) {
    case channel::Io::Done:
        m_channelWanted.insert(m_channelSent);
        return m_channelSent++;
    case channel::Io::WouldBlock:
        return std::nullopt; // full of calls: this one goes by the bus
    default:
        // Closed before the call reached it (the server ends or ended): the
        // call goes by the bus, which starts a new server if needed. Calls
        // that reached it before may still get their replies there.
        m_channelSendable = false;
        closeIfDone();
        return std::nullopt;
    }
}

std::shared_ptr<const ResultSet> TRemoteConnection::channelReply(quint64 call, const QElapsedTimer &clock,
                                                                 int timeoutMs, bool sentAhead)
{
    auto answered = [&] { return m_channelKept.contains(call) || !m_channelWanted.contains(call); };
    auto leftMs = [&] { return int(std::max<qint64>(0, qint64(timeoutMs) - clock.elapsed())); };
    // However the call ends, even by an exception of the guard or the work,
    // nobody waits for its reply any more: read later, it is let go.
    struct Done {
        TRemoteConnection &c;
        quint64 call;
        ~Done()
        {
            c.m_channelWanted.erase(call);
            c.m_channelKept.erase(call);
            try {
                c.closeIfDone();
            } catch (...) {
                // Out of memory reading what was left: the channel closes unread.
                c.m_channelNotifier.reset();
                c.m_channel = UniqueFd();
            }
        }
    } done{*this, call};
    readAvailable();
    if (!answered()) {
        // One wait for the call, however many replies of other calls come
        // first: one guard, and the work asked as on the bus.
        const WaitGuard guard = m_makeGuard ? m_makeGuard() : nullptr;
        if (m_waitWork && !sentAhead) {
            // Taken out while it runs, so work that reached the server again
            // would not start itself over; put back however the wait ends.
            struct Restore {
                std::function<bool()> &slot, work;
                ~Restore() { slot = std::move(work); }
            } restore{m_waitWork, std::exchange(m_waitWork, {})};
            while (!answered() && leftMs() > 0 && restore.work())
                readAvailable();
        }
        bool inLoop = bool(m_makeGuard);
        // Timers stay out of the loop as they do while a bus call waits, so
        // its deadline is a timerfd watched like the channel.
        UniqueFd deadline;
        if (inLoop) {
            deadline = UniqueFd(::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK));
            itimerspec at{};
            const int left = std::max(1, leftMs());
            at.it_value.tv_sec = left / 1000;
            at.it_value.tv_nsec = long(left % 1000) * 1000000L;
            inLoop = deadline.get() >= 0 && ::timerfd_settime(deadline.get(), 0, &at, nullptr) == 0;
        }
        while (!answered() && leftMs() > 0) {
            if (inLoop)
                inLoop = waitInLoop(deadline.get());
            else
                waitForFrame(leftMs());
            readAvailable();
        }
        if (m_makeGuard) {
            // What came in while the reply was on its way still meets the guard.
            QCoreApplication::processEvents(QEventLoop::X11ExcludeTimers);
            readAvailable();
        }
    }
    if (!answered())
        throwNoAnswer(clock.elapsed(), timeoutMs, QStringLiteral("no reply on the request channel"));
    auto node = m_channelKept.extract(call);
    const Lost lost = node ? node.mapped().lost : Lost::Closed;
    if (lost == Lost::Damaged)
        damagedReply(QStringLiteral("a frame of the request channel cannot be read"));
    if (lost == Lost::Closed)
        throw VornethError(QStringLiteral("The application server %1 stopped unexpectedly (the request "
                                          "channel closed before the reply)")
                               .arg(server()));
    const QByteArray frame = std::move(node.mapped().frame);
    const UniqueFd rows = std::move(node.mapped().rows);
    const std::optional<channel::Reply> reply = channel::decodeReply(frame);
    if (!reply || (reply->kind != channel::Kind::Result && rows.get() >= 0)) {
        dropChannel(Lost::Damaged);
        damagedReply(QStringLiteral("a frame of the request channel cannot be read"));
    }
    switch (reply->kind) {
    case channel::Kind::Result: {
        std::vector<ColumnInfo> columns = columnsOf(reply->names, reply->types, reply->widths);
        if (rows.get() < 0)
            damagedReply(QStringLiteral("no rows were attached"));
        return ResultSet::fromFd(rows.get(), std::move(columns));
    }
    case channel::Kind::Error:
        if (!reply->errorName.startsWith(QStringLiteral("Tarniq.Bressolan.Error.")))
            damagedReply(QStringLiteral("an error on the request channel that is not the server's"));
        throw VornethError(reply->message);
    default:
        return nullptr;
    }
}

void TRemoteConnection::readAvailable()
{
    while (m_channel.get() >= 0) {
        channel::Received in = channel::receiveFrame(m_channel.get(), true);
        if (in.status == channel::Io::WouldBlock)
            return;
        if (in.status != channel::Io::Done) {
            // Its end, or a frame out of step: the replies not read by now
            // are lost; those read stay for their calls.
            dropChannel(in.status == channel::Io::Damaged ? Lost::Damaged : Lost::Closed);
            return;
        }
        const quint64 n = m_channelRead++;
        // A reply nobody waits for any more (its call was dropped or gave
        // up) goes, rows and all; one another call waits for is kept for it.
        if (m_channelWanted.contains(n)) {
            m_channelKept.emplace(n, KeptReply{std::move(in.frame), std::move(in.fd), Lost::No});
            wakeWaiting(1);
        }
    }
}

void TRemoteConnection::waitForFrame(int waitMs)
{
    pollfd p{m_channel.get(), POLLIN, 0};
    int n = -1;
    do
        n = ::poll(&p, 1, waitMs);
    while (n < 0 && errno == EINTR);
}

bool TRemoteConnection::waitInLoop(int deadline)
{
    // One notifier for the channel, shared by every loop that waits on it
    // (a call made from a loop's events waits in a loop of its own): a
    // dispatcher may keep only one per descriptor. It fires once, and wakes
    // them all; each looks whether its reply is there and waits again.
    if (!m_channelNotifier) {
        m_channelNotifier = std::make_unique<QSocketNotifier>(m_channel.get(), QSocketNotifier::Read);
        QObject::connect(m_channelNotifier.get(), &QSocketNotifier::activated, m_channelNotifier.get(),
                         [this] {
                             m_channelNotifier->setEnabled(false);
                             wakeWaiting(0);
                         });
    }
    m_channelNotifier->setEnabled(true);
    QEventLoop loop;
    QSocketNotifier expired(deadline, QSocketNotifier::Read);
    // Fires once too: left readable, it would fire again and again while a
    // call made from this loop's events waits.
    QObject::connect(&expired, &QSocketNotifier::activated, &loop, [&] {
        expired.setEnabled(false);
        loop.quit();
    });
    struct Waiting {
        std::vector<QEventLoop *> &loops;
        ~Waiting() { loops.pop_back(); }
    } waiting{m_channelLoops};
    m_channelLoops.push_back(&loop);
    // Ended by anything else (the application is quitting): the rest of
    // the wait blocks, as a bus call's does then.
    return loop.exec(QEventLoop::X11ExcludeTimers) >= 0;
}

void TRemoteConnection::wakeWaiting(int why)
{
    for (QEventLoop *loop : m_channelLoops)
        loop->exit(why);
}

void TRemoteConnection::closeIfDone()
{
    if (m_channel.get() >= 0 && !m_channelSendable && m_channelWanted.empty())
        dropChannel(Lost::Closed);
}

void TRemoteConnection::dropChannel(Lost why)
{
    if (m_channel.get() < 0)
        return;
    // Replies that came before the end are there to be read: they stay for
    // their calls. After a damaged frame, nothing more can be trusted.
    while (why == Lost::Closed) {
        channel::Received in = channel::receiveFrame(m_channel.get(), true);
        if (in.status != channel::Io::Done)
            break;
        const quint64 n = m_channelRead++;
        if (m_channelWanted.contains(n))
            m_channelKept.try_emplace(n, KeptReply{std::move(in.frame), std::move(in.fd), Lost::No});
    }
    wakeWaiting(2);
    m_channelNotifier.reset(); // before its descriptor closes
    m_channel = UniqueFd();
    m_channelSendable = true;
    // Each call still waiting takes its reply if it was read, else the loss.
    for (const quint64 n : m_channelWanted)
        m_channelKept.try_emplace(n, KeptReply{{}, {}, why});
}

} // namespace vorneth
