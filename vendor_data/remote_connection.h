#pragma once

// The dialog's connection to the application server "Tarniq.Bressolan" on the
// D-Bus session bus (component DCOMConnection1). Open activates the server
// when it is not running; Execute runs one command text on one provider and
// returns the whole result.
//
// The first call through the bus also asks the server for a request channel
// (wire/request_channel.h): a private socket to the server, which the calls
// after it take instead of the bus, without the bus daemon in between. A
// call the channel cannot carry (a text too long for its frames, a channel
// the server closed before the call reached it) goes through the bus, and a
// server that has no channel to give leaves the connection on the bus. The
// calls behave the same either way: the same replies, errors, timeouts and
// waits. A connection that closes with its channel in step (every reply
// read) leaves it to the next connection of the process, so a dialog opened
// again sends its first calls on it too; such a connection counts as open
// while the channel's server is there. VORNETH_REQUEST_CHANNEL=off keeps
// every call on the bus.

#include "wire/result_set.h"
#include "wire/unique_fd.h"

#include <QDBusPendingCall>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QEventLoop;
class QSocketNotifier;

namespace vorneth
{

class TRemoteConnection
{
public:
    static constexpr const char *ServiceName = "Tarniq.Bressolan";
    static constexpr const char *ObjectPath = "/Tarniq/Bressolan";
    static constexpr const char *InterfaceName = "Tarniq.Bressolan.Provider";
    // Longest wait for one server call before it is reported as failed: the
    // server's own query limit (its query_timeout_ms, after which it stops a
    // query and answers with its timeout error) plus a margin for a reply
    // on its way. A call unanswered by then met a server that hangs.
    static constexpr int DefaultServerQueryLimitMs = 10000;
    static constexpr int DefaultCallMarginMs = 5000;
    static constexpr int DefaultCallTimeoutMs = DefaultServerQueryLimitMs + DefaultCallMarginMs;

    explicit TRemoteConnection(const QString &name = QStringLiteral("DCOMConnection1"));
    ~TRemoteConnection();
    TRemoteConnection(const TRemoteConnection &) = delete;
    TRemoteConnection &operator=(const TRemoteConnection &) = delete;

    QString Name() const { return m_name; }

    // Reaches the server (activating it when needed). Throws VornethError
    // with a clear text when there is no session bus or the server cannot be
    // started or reached.
    void Open();
    void Close();
    bool Connected() const { return m_connected; }

    // Throws VornethError: the server's own error text, or a clear text when
    // the server died, hung past the call timeout or sent a damaged result.
    // A later call reaches a freshly activated server.
    std::shared_ptr<const ResultSet> Execute(const QString &provider, const QString &commandText);

    // The bound a new connection starts with: VORNETH_CALL_TIMEOUT_MS when
    // that holds a positive number of milliseconds (for a server whose
    // query_timeout_ms is raised: its limit plus the margin), else
    // DefaultCallTimeoutMs.
    static int InitialCallTimeout();
    void SetCallTimeout(int milliseconds) { m_timeoutMs = milliseconds; }
    int CallTimeout() const { return m_timeoutMs; }

    // Sends a call now for a request known to come next, so the server works
    // on it while the caller does other things. Calls sent ahead are taken in
    // the order they were sent: the next Execute of the same provider and
    // text as the first of them takes its reply (errors included) instead of
    // calling again. An Execute of anything else, or Close, drops all of them
    // unread (that Execute calls as usual). The server answers one request
    // after the other, so the n-th call waiting ahead may wait behind the ones
    // before it: it is given n times the call timeout. On a connection not
    // yet open, it asks the bus whether the server runs without waiting for
    // the answer (the bus activates the server for the call if needed); the
    // next Open or Execute takes that answer and throws as Open does. An
    // Open that has to start the server drops the calls sent ahead, since
    // the start counted against their timeouts. Throws at once only when
    // there is no session bus or the text holds a NUL character.
    void SendAhead(const QString &provider, const QString &commandText);

    // Work to do while a call waits for the server: step() is called again
    // and again until the reply is there or step() returns false (nothing
    // left), then the call waits as usual. step() must not throw; a call
    // made from inside it runs no work of its own. An empty function (the
    // default) does nothing. The wait for a call sent ahead runs no work:
    // the server has been on it since it was sent, so what is left of that
    // wait is short, and a step longer than the rest would hold back
    // whatever the caller does with the reply.
    void SetWaitWork(std::function<bool()> step) { m_waitWork = std::move(step); }

    // Keeping the windows alive while a call waits. With a wait guard set, a
    // call that has to wait for its reply does so in a local event loop that
    // handles everything but timers: windows are painted and resized, and
    // nothing a timer would start runs in the middle of the call. makeGuard()
    // is called as the wait begins and what it returns is destroyed as the
    // wait ends (reply, error or timeout), after the events that came in
    // meanwhile were handled: the guard is where the caller discards the
    // user's input and shows that the program is busy. Without a guard (the
    // default) a call blocks the thread until the reply is there.
    using WaitGuard = std::unique_ptr<QObject>;
    void SetWaitGuard(std::function<WaitGuard()> makeGuard) { m_makeGuard = std::move(makeGuard); }

private:
    void waitForReply(QDBusPendingCall &reply, bool sentAhead);
    std::shared_ptr<const ResultSet> busReply(QDBusPendingCall &call, const QElapsedTimer &clock,
                                              int timeoutMs, bool sentAhead);
    std::shared_ptr<const ResultSet> busCall(const QString &provider, const QString &commandText,
                                             int timeoutMs, bool sentAhead);

    // The request channel. askForChannel sends OpenChannel after a call on
    // the bus; takeChannelOffer takes its answer once it is there, without
    // waiting. sendOnChannel gives the call's number on the channel, or none
    // when the call must go by the bus. channelReply waits for that call's
    // reply; nullptr means the server asked for the bus.
    void askForChannel();
    void takeChannelOffer();
    void adoptChannel(UniqueFd end);
    // A connection not yet open that holds a channel whose server is still
    // there is open: its calls reach that server.
    void connectByChannel();
    // Closing: a channel in step is left for the next connection of the
    // process; otherwise it is closed.
    void leaveChannel();
    std::optional<quint64> sendOnChannel(const QString &provider, const QString &commandText);
    std::shared_ptr<const ResultSet> channelReply(quint64 call, const QElapsedTimer &clock, int timeoutMs,
                                                  bool sentAhead);
    // Reads every reply there is now, keeping those someone waits for; at
    // the channel's end, or a frame out of step, drops the channel.
    void readAvailable();
    // Until the channel has something to read, or waitMs pass.
    void waitForFrame(int waitMs);
    // The same in an event loop without timers, until the timerfd deadline
    // expires; false when the loop could not run (the application quits).
    bool waitInLoop(int deadline);
    // Drops a channel that takes no more calls once no call waits on it.
    void closeIfDone();
    // The calls sent ahead, on the bus or the channel, dropped unread.
    void dropCallsAhead();
    // Ends the event loops of the calls waiting on the channel: 0, it has
    // something to read; 1, a reply was kept; 2, the channel is dropped.
    void wakeWaiting(int why);
    // Closes the channel; the calls still waiting on it keep the replies
    // read for them, the others get the loss (Closed or Damaged).
    enum class Lost { No, Closed, Damaged };
    void dropChannel(Lost why);

    QString m_name;
    bool m_connected = false;
    // The bus's answer to "is the server there?", asked by SendAhead on a
    // connection not yet open and taken by the next Open.
    std::optional<QDBusPendingCall> m_openCheck;
    int m_timeoutMs = InitialCallTimeout();
    std::function<bool()> m_waitWork;
    std::function<WaitGuard()> m_makeGuard;
    struct CallAhead {
        QString provider, commandText;
        std::optional<QDBusPendingCall> call; // none: sent on the channel, as call number onChannel
        quint64 onChannel = 0;
        QElapsedTimer clock; // since it was sent
        int timeoutMs;
    };
    std::deque<CallAhead> m_ahead;

    // The server answers a channel's calls in the order they were sent, so
    // the n-th reply read is call n's. A call made while another waits (from
    // the wait's work or its event loop) may read the other's reply first:
    // it keeps it for that call, and a loop that waits for it is woken.
    UniqueFd m_channel;
    std::optional<QDBusPendingCall> m_channelOffer;
    bool m_channelRefused = false;     // the server has no channel for this connection
    bool m_channelSendable = true;     // false once a call found it closed to calls
    quint64 m_channelSent = 0;         // calls sent on channels (numbered across them)
    quint64 m_channelRead = 0;         // the number of the next reply to read
    std::set<quint64> m_channelWanted; // calls whose replies someone still waits for
    struct KeptReply {
        QByteArray frame;
        UniqueFd rows;
        Lost lost; // No: the reply; else why the channel ended before it
    };
    std::map<quint64, KeptReply> m_channelKept;         // read (or lost), not yet taken
    std::vector<QEventLoop *> m_channelLoops;           // the event loops waiting for a reply, innermost last
    std::unique_ptr<QSocketNotifier> m_channelNotifier; // the channel's, while a loop waits on it
};

} // namespace vorneth
