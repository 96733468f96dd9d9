// Request channels through the real server: a request on a channel is
// answered as Execute on the bus answers it, a channel that is sent garbage
// or is not read holds up nobody else, the server gives out a bounded
// number of them, and one that ends answers what reached it.

#include "tests/common/server_process.h"
#include "tests/server/backend_fixture.h"
#include "tests/server/server_call.h"
#include "wire/request_channel.h"

#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QElapsedTimer>
#include <QTest>

#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

using namespace vorneth;
using namespace vorneth::test;
namespace channel = vorneth::channel;

namespace
{

const QString kProvider = QStringLiteral("DataSetProvider1");
// Long enough for any server on a loaded machine; a hang, not a timing.
constexpr int kReplyWaitMs = 60000;

struct OpenReply {
    UniqueFd end;
    QString errorName, errorMessage;
};

OpenReply openChannel()
{
    const QDBusMessage reply = QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
        QStringLiteral("Tarniq.Bressolan"), QStringLiteral("/Tarniq/Bressolan"),
        QStringLiteral("Tarniq.Bressolan.Provider"), QStringLiteral("OpenChannel")));
    OpenReply out;
    if (reply.type() != QDBusMessage::ReplyMessage) {
        out.errorName = reply.errorName();
        out.errorMessage = reply.errorMessage();
        return out;
    }
    const auto fd = qvariant_cast<QDBusUnixFileDescriptor>(reply.arguments().value(0));
    out.end = UniqueFd(fcntl(fd.fileDescriptor(), F_DUPFD_CLOEXEC, 0));
    return out;
}

bool waitReadable(int fd)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, kReplyWaitMs) > 0;
}

// The next frame off a channel, waiting for it.
channel::Received next(int fd)
{
    if (!waitReadable(fd))
        return {};
    return channel::receiveFrame(fd);
}

// One request and its answer, in the terms of callExecute.
ExecuteReply ask(int fd, const QString &provider, const QString &text)
{
    ExecuteReply out;
    if (channel::sendFrame(fd, *channel::encodeRequest(provider, text)) != channel::Io::Done) {
        out.errorName = QStringLiteral("test.NotSent");
        return out;
    }
    channel::Received in = next(fd);
    const std::optional<channel::Reply> reply = channel::decodeReply(in.frame);
    if (in.status != channel::Io::Done || !reply) {
        out.errorName = QStringLiteral("test.NoReply");
        return out;
    }
    if (reply->kind == channel::Kind::Error) {
        out.errorName = reply->errorName;
        out.errorMessage = reply->message;
        return out;
    }
    std::vector<ColumnInfo> columns;
    for (qsizetype i = 0; i < reply->names.size(); ++i)
        columns.push_back({reply->names[i], FieldType(reply->types[i]), reply->widths[i]});
    out.result = ResultSet::fromFd(in.fd.get(), std::move(columns));
    return out;
}

} // namespace

class TestRequestChannels : public QObject
{
    Q_OBJECT
    QString m_db;
    ServerProcess m_server;

private slots:
    void initTestCase()
    {
        std::signal(SIGPIPE, SIG_IGN);
        m_db = ServerProcess::scratchDir() + QStringLiteral("/channels.db");
        SqliteFixture fixture(m_db);
        createProviderTables(fixture);
    }
    void init() { QVERIFY(m_server.start(m_db)); }
    void cleanup() { m_server.stop(); }

    void answersAsTheBusDoes_data();
    void answersAsTheBusDoes();
    void damagedRequestClosesOnlyItsChannel_data();
    void damagedRequestClosesOnlyItsChannel();
    void unreadRepliesHoldOnlyTheirChannel();
    void channelsAreBounded();
    void endingServerAnswersWhatReachedIt();
};

void TestRequestChannels::answersAsTheBusDoes_data()
{
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QString>("text");
    QTest::newRow("vendor list") << kProvider << "SELECT * FROM PROVIDER ORDER BY PROVIDER_ID";
    QTest::newRow("prefix counts") << "DataSetProvider2"
                                   << "SELECT SUBSTR(PROVIDER_ID,1,2) AS PREFIX, COUNT(*) AS N FROM PROVIDER "
                                      "GROUP BY SUBSTR(PROVIDER_ID,1,2) ORDER BY 1";
    QTest::newRow("no rows") << kProvider << "SELECT * FROM PROVIDER WHERE 1 = 0";
    QTest::newRow("database error") << kProvider << "SELECT * FROM NO_SUCH_TABLE";
    QTest::newRow("read-only refusal") << kProvider << "DELETE FROM PROVIDER";
    QTest::newRow("unknown provider") << "DataSetProvider9"
                                      << "SELECT 1";
    QTest::newRow("empty text") << kProvider << "";
}

void TestRequestChannels::answersAsTheBusDoes()
{
    QFETCH(QString, provider);
    QFETCH(QString, text);
    OpenReply open = openChannel();
    QVERIFY2(open.end.get() >= 0, qPrintable(open.errorMessage));
    m_server.clearTrace();
    const ExecuteReply onBus = callExecute(provider, text);
    const ExecuteReply onChannel = ask(open.end.get(), provider, text);
    QCOMPARE(onChannel.errorName, onBus.errorName);
    QCOMPARE(onChannel.errorMessage, onBus.errorMessage);
    if (onBus.ok()) {
        QCOMPARE(columnNames(*onChannel.result), columnNames(*onBus.result));
        QCOMPARE(renderRows(*onChannel.result), renderRows(*onBus.result));
    }
    // Both traced, the channel's marked so.
    const std::vector<QJsonObject> trace = m_server.trace();
    QCOMPARE(trace.size(), size_t(2));
    QVERIFY(!trace[0].contains(QLatin1String("via")));
    QCOMPARE(trace[1].value(QLatin1String("via")).toString(), QStringLiteral("channel"));
}

void TestRequestChannels::damagedRequestClosesOnlyItsChannel_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<bool>("withFd");
    const QByteArray request = *channel::encodeRequest(kProvider, QStringLiteral("SELECT 1"));
    QTest::newRow("cut short") << request.left(request.size() - 1) << false;
    QTest::newRow("a reply, not a request") << channel::encodeUseBus() << false;
    QTest::newRow("a descriptor with it") << request << true;
    QTest::newRow("larger than a frame")
        << QByteArray(qsizetype(channel::kMaxFrameBytes) + 100, 'x') << false;
}

void TestRequestChannels::damagedRequestClosesOnlyItsChannel()
{
    QFETCH(QByteArray, frame);
    QFETCH(bool, withFd);
    OpenReply bad = openChannel(), good = openChannel();
    QVERIFY(bad.end.get() >= 0 && good.end.get() >= 0);
    const QByteArray request = *channel::encodeRequest(kProvider, QStringLiteral("SELECT 1"));
    // The server stopped meanwhile, so all three are there before it reads
    // the first.
    ::kill(pid_t(m_server.pid()), SIGSTOP);
    const channel::Io before = channel::sendFrame(bad.end.get(), request);
    const bool damagedSent =
        frame.size() > qsizetype(channel::kMaxFrameBytes)
            ? ::send(bad.end.get(), frame.constData(), size_t(frame.size()), 0) == ssize_t(frame.size())
            : channel::sendFrame(bad.end.get(), frame, withFd ? good.end.get() : -1) == channel::Io::Done;
    const channel::Io after = channel::sendFrame(bad.end.get(), request);
    ::kill(pid_t(m_server.pid()), SIGCONT);
    QCOMPARE(before, channel::Io::Done);
    QVERIFY(damagedSent);
    QCOMPARE(after, channel::Io::Done);
    // Sent behind a good request and ahead of another: the first is answered,
    // the damaged one gets an error saying why, then the channel ends
    // without a reset that would hide the two replies.
    channel::Received in = next(bad.end.get());
    QCOMPARE(in.status, channel::Io::Done);
    const std::optional<channel::Reply> first = channel::decodeReply(in.frame);
    QVERIFY(first && first->kind == channel::Kind::Result);
    in = next(bad.end.get());
    QCOMPARE(in.status, channel::Io::Done);
    const std::optional<channel::Reply> reply = channel::decodeReply(in.frame);
    QVERIFY(reply);
    QCOMPARE(reply->kind, channel::Kind::Error);
    QCOMPARE(reply->message, QStringLiteral("The application server could not read the request"));
    QCOMPARE(next(bad.end.get()).status, channel::Io::Closed);
    // Everybody else is served.
    QCOMPARE(
        ask(good.end.get(), kProvider, QStringLiteral("SELECT COUNT(*) FROM PROVIDER")).result->text(0, 0),
        QStringLiteral("6"));
    QVERIFY(callExecute(kProvider, QStringLiteral("SELECT 1")).ok());
    QVERIFY(m_server.running());
}

void TestRequestChannels::unreadRepliesHoldOnlyTheirChannel()
{
    OpenReply stuck = openChannel(), other = openChannel();
    QVERIFY(stuck.end.get() >= 0 && other.end.get() >= 0);
    // Requests until the channel takes no more; none of the replies is read.
    const QByteArray request = *channel::encodeRequest(kProvider, QStringLiteral("SELECT * FROM PROVIDER"));
    int sent = 0;
    while (sent < 100000 && channel::sendFrame(stuck.end.get(), request) == channel::Io::Done)
        ++sent;
    QVERIFY(sent > 0 && sent < 100000);
    // The server goes on serving the bus and the other channel meanwhile.
    QVERIFY(callExecute(kProvider, QStringLiteral("SELECT 1")).ok());
    QCOMPARE(
        ask(other.end.get(), kProvider, QStringLiteral("SELECT COUNT(*) FROM PROVIDER")).result->text(0, 0),
        QStringLiteral("6"));
    // Read at last, every request has its reply, in order, none lost.
    for (int i = 0; i < sent; ++i) {
        channel::Received in = next(stuck.end.get());
        QCOMPARE(in.status, channel::Io::Done);
        const std::optional<channel::Reply> reply = channel::decodeReply(in.frame);
        QVERIFY(reply && reply->kind == channel::Kind::Result);
        QVERIFY(in.fd.get() >= 0);
    }
    QCOMPARE(channel::receiveFrame(stuck.end.get()).status, channel::Io::WouldBlock);
}

void TestRequestChannels::channelsAreBounded()
{
    std::vector<UniqueFd> open;
    OpenReply refused;
    for (int i = 0; i < 1000; ++i) {
        OpenReply r = openChannel();
        if (r.end.get() < 0) {
            refused = std::move(r);
            break;
        }
        open.push_back(std::move(r.end));
    }
    QCOMPARE(int(open.size()), 128);
    QCOMPARE(refused.errorName, QStringLiteral("Tarniq.Bressolan.Error.Internal"));
    QCOMPARE(refused.errorMessage,
             QStringLiteral("The application server has no request channel left to give"));
    // Each still works, and one its client closed makes room for another.
    QCOMPARE(ask(open.back().get(), kProvider, QStringLiteral("SELECT 1")).result->text(0, 0),
             QStringLiteral("1"));
    open.pop_back();
    // The server frees the place once it has read the channel's end.
    bool reopened = false;
    QElapsedTimer clock;
    clock.start();
    while (!reopened && clock.elapsed() < kReplyWaitMs) {
        reopened = openChannel().end.get() >= 0;
        if (!reopened)
            QTest::qWait(10);
    }
    QVERIFY(reopened);
}

void TestRequestChannels::endingServerAnswersWhatReachedIt()
{
    OpenReply open = openChannel();
    QVERIFY(open.end.get() >= 0);
    const QByteArray request =
        *channel::encodeRequest(kProvider, QStringLiteral("SELECT COUNT(*) FROM PROVIDER"));
    constexpr int kSent = 5;
    for (int i = 0; i < kSent; ++i)
        QCOMPARE(channel::sendFrame(open.end.get(), request), channel::Io::Done);
    // Asked to stop before or after it got to them: either way each is answered.
    ::kill(pid_t(m_server.pid()), SIGTERM);
    for (int i = 0; i < kSent; ++i) {
        channel::Received in = next(open.end.get());
        QCOMPARE(in.status, channel::Io::Done);
        const std::optional<channel::Reply> reply = channel::decodeReply(in.frame);
        QVERIFY(reply && reply->kind == channel::Kind::Result);
    }
    QCOMPARE(next(open.end.get()).status, channel::Io::Closed);
    // A request now learns at once that it did not arrive.
    QCOMPARE(channel::sendFrame(open.end.get(), request), channel::Io::Closed);
}

QTEST_GUILESS_MAIN(TestRequestChannels)
#include "tst_request_channels.moc"
