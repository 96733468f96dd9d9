#pragma once

// The server's ends of the request channels it handed out
// (wire/request_channel.h). Each is watched from the main thread's event
// loop like the bus connection: a request that arrives is answered by the
// handler, and one request is taken per turn of the loop, so the bus and the
// other channels are served in between.
//
// A client that stops reading its replies cannot stop the server: a reply
// that finds no room waits with its channel, which takes no more requests
// until the client has read it. A channel whose client sends something that
// is not a request is answered with an error and closed; one whose client
// went away is closed.

#include "wire/request_channel.h"

#include <QObject>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

class QSocketNotifier;

namespace bressolan
{

class RequestChannels : public QObject
{
    Q_OBJECT
public:
    struct Outgoing {
        QByteArray frame;
        vorneth::UniqueFd fd;
    };
    // Answers one request; must not throw. An empty frame closes the channel.
    using Handler = std::function<Outgoing(const vorneth::channel::Request &)>;
    // Enough for every dialog of a session; one more is refused, and its
    // client stays on the bus.
    static constexpr int kMaxChannels = 128;

    explicit RequestChannels(Handler handler, QObject *parent = nullptr);
    ~RequestChannels() override;

    // A new channel; the caller hands the returned end to the client.
    // Throws ServerError when kMaxChannels are open or the system has no
    // descriptor left.
    vorneth::UniqueFd open();

    // For the server's exit: takes no more requests on any channel (a client
    // that sends one now learns at once that it did not arrive), answers
    // those that had arrived, and closes every channel. Opens none after.
    void drain();

    int count() const { return int(m_channels.size()); }

private:
    struct Channel {
        vorneth::UniqueFd socket;
        std::unique_ptr<QSocketNotifier> read;
        std::unique_ptr<QSocketNotifier> write;
        std::deque<Outgoing> out; // replies waiting for room, oldest first
    };

    void readable(Channel *ch);
    void writable(Channel *ch);
    // Sends what waits; false when the channel is gone or failed.
    bool flush(Channel &ch);
    // Takes one frame off the channel and answers it; false when the
    // channel is to be closed.
    bool takeOne(Channel &ch);
    void close(Channel *ch);
    static void discardUnread(int socket);

    Handler m_handler;
    std::vector<std::unique_ptr<Channel>> m_channels;
    bool m_drained = false;
};

} // namespace bressolan
