#include "server/service/request_channels.h"

#include "server/service/server_error.h"

#include <QElapsedTimer>
#include <QSocketNotifier>

#include <algorithm>

#include <poll.h>
#include <sys/socket.h>

namespace bressolan
{

namespace channel = vorneth::channel;

namespace
{

// How long the exit goes on answering channels, over all of them: clients
// that read nothing any more, or many requests waiting, must not keep the
// server from ending.
constexpr int kExitSendWaitMs = 1000;

RequestChannels::Outgoing unreadable()
{
    return {channel::encodeError(dbusErrorName(ErrorKind::Internal),
                                 QStringLiteral("The application server could not read the request")),
            {}};
}

} // namespace

RequestChannels::RequestChannels(Handler handler, QObject *parent)
    : QObject(parent), m_handler(std::move(handler))
{
}

RequestChannels::~RequestChannels() = default;

vorneth::UniqueFd RequestChannels::open()
{
    // Its requests would never be read: the client stays on the bus, and
    // the next server it starts gives it a channel.
    if (m_drained)
        throw ServerError(ErrorKind::Internal,
                          QStringLiteral("The application server is ending and opens no request channel"));
    if (count() >= kMaxChannels)
        throw ServerError(ErrorKind::Internal,
                          QStringLiteral("The application server has no request channel left to give"));
    std::pair<vorneth::UniqueFd, vorneth::UniqueFd> ends;
    try {
        ends = channel::makePair();
    } catch (const vorneth::VornethError &e) {
        throw ServerError(ErrorKind::Internal, e.message());
    }
    auto ch = std::make_unique<Channel>();
    ch->socket = std::move(ends.first);
    Channel *raw = ch.get();
    ch->read = std::make_unique<QSocketNotifier>(raw->socket.get(), QSocketNotifier::Read);
    ch->write = std::make_unique<QSocketNotifier>(raw->socket.get(), QSocketNotifier::Write);
    ch->write->setEnabled(false);
    connect(ch->read.get(), &QSocketNotifier::activated, this, [this, raw] { readable(raw); });
    connect(ch->write.get(), &QSocketNotifier::activated, this, [this, raw] { writable(raw); });
    m_channels.push_back(std::move(ch));
    return std::move(ends.second);
}

// Both run from a notifier's signal, so nothing may be thrown out of them;
// a channel that meets an exception (no memory left) is closed.
void RequestChannels::readable(Channel *ch)
{
    bool keep = false;
    try {
        keep = takeOne(*ch);
    } catch (...) {
    }
    if (!keep)
        close(ch);
}

void RequestChannels::writable(Channel *ch)
{
    bool keep = false;
    try {
        keep = flush(*ch);
    } catch (...) {
    }
    if (!keep) {
        close(ch);
        return;
    }
    if (ch->out.empty()) {
        ch->write->setEnabled(false);
        ch->read->setEnabled(true);
    }
}

bool RequestChannels::flush(Channel &ch)
{
    while (!ch.out.empty()) {
        const Outgoing &next = ch.out.front();
        switch (channel::sendFrame(ch.socket.get(), next.frame, next.fd.get())) {
        case channel::Io::Done:
            ch.out.pop_front(); // closes this end's descriptor of the result
            break;
        case channel::Io::WouldBlock:
            return true;
        default:
            return false;
        }
    }
    return true;
}

bool RequestChannels::takeOne(Channel &ch)
{
    channel::Received in = channel::receiveFrame(ch.socket.get());
    switch (in.status) {
    case channel::Io::WouldBlock:
        return true;
    case channel::Io::Done:
        break;
    case channel::Io::Damaged:
        ch.out.push_back(unreadable());
        flush(ch);
        return false;
    default:
        return false;
    }
    const std::optional<channel::Request> request = channel::decodeRequest(in.frame);
    if (!request || in.fd.get() >= 0) {
        ch.out.push_back(unreadable());
        flush(ch);
        return false;
    }
    Outgoing reply = m_handler(*request);
    if (reply.frame.isEmpty())
        return false;
    ch.out.push_back(std::move(reply));
    if (!flush(ch))
        return false;
    if (!ch.out.empty()) {
        // No room: the reply waits, and so does the next request.
        ch.read->setEnabled(false);
        ch.write->setEnabled(true);
    }
    return true;
}

void RequestChannels::close(Channel *ch)
{
    const auto it = std::find_if(m_channels.begin(), m_channels.end(),
                                 [ch](const std::unique_ptr<Channel> &c) { return c.get() == ch; });
    if (it == m_channels.end())
        return;
    // Called from a notifier's own signal: the notifiers go once it returned.
    ch->read->setEnabled(false);
    ch->write->setEnabled(false);
    ch->read.release()->deleteLater();
    ch->write.release()->deleteLater();
    discardUnread(ch->socket.get());
    m_channels.erase(it);
}

void RequestChannels::discardUnread(int socket)
{
    // Closed with requests unread, the client's next read would be a reset
    // ahead of the replies it is owed; read off, they go without one.
    ::shutdown(socket, SHUT_RD);
    for (;;) {
        const channel::Io status = channel::receiveFrame(socket).status;
        if (status != channel::Io::Done && status != channel::Io::Damaged)
            break;
    }
}

void RequestChannels::drain()
{
    m_drained = true;
    QElapsedTimer clock;
    clock.start();
    for (const std::unique_ptr<Channel> &ch : m_channels) {
        ch->read->setEnabled(false);
        ch->write->setEnabled(false);
        ::shutdown(ch->socket.get(), SHUT_RD);
        // The requests that arrived before are still there to be read.
        for (;;) {
            if (!flush(*ch))
                break;
            if (!ch->out.empty()) {
                pollfd room{ch->socket.get(), POLLOUT, 0};
                const int left = int(std::max<qint64>(0, kExitSendWaitMs - clock.elapsed()));
                if (::poll(&room, 1, left) <= 0)
                    break;
                continue;
            }
            // Within the same bound the exit also stops taking requests: each
            // could run a query of its own up to the query time.
            if (clock.elapsed() >= kExitSendWaitMs)
                break;
            channel::Received in = channel::receiveFrame(ch->socket.get());
            if (in.status != channel::Io::Done)
                break;
            const std::optional<channel::Request> request = channel::decodeRequest(in.frame);
            if (!request || in.fd.get() >= 0)
                break;
            Outgoing reply = m_handler(*request);
            if (reply.frame.isEmpty())
                break;
            try {
                ch->out.push_back(std::move(reply));
            } catch (...) {
                break; // no memory left at the exit: the rest go unanswered
            }
        }
        discardUnread(ch->socket.get());
    }
    m_channels.clear();
}

} // namespace bressolan
