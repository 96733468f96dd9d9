// The request channel's frames, both ways through a real socket pair: what
// one end encodes the other decodes unchanged, and anything else is refused
// rather than read as some other request or reply.

#include "wire/request_channel.h"

#include <QTest>
#include <QtEndian>

#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vorneth;
namespace channel = vorneth::channel;

namespace
{

// Numbers in a frame are four bytes, low byte first on any host: u32(1000) is E8 03 00 00. The
// damaged frames are put together from this and the next two helpers rather than by the channel's
// encoders, so they can hold what an encoder would not produce.
QByteArray u32(quint32 v)
{
    const quint32 le = qToLittleEndian(v);
    return QByteArray(reinterpret_cast<const char *>(&le), sizeof le);
}

// The length in front counts UTF-8 bytes, not characters, and no NUL follows the text: string("P")
// is the five bytes 01 00 00 00 50.
QByteArray string(const QByteArray &utf8)
{
    return u32(quint32(utf8.size())) + utf8;
}

QByteArray header(channel::Kind kind, quint8 version = channel::kVersion)
{
    return QByteArray(1, char(version)) + QByteArray(1, char(kind));
}

// A descriptor of the same file, by device and inode.
bool sameFile(int a, int b)
{
    // A descriptor received over a socket gets a new number in the receiving process, so comparing
    // the numbers would prove nothing. If either fstat() fails, the answer is false.
    struct stat sa {
    }, sb{};
    return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

} // namespace

// The tests that use a socket play both ends on one thread: a sent frame waits in the socket until
// receiveFrame() takes it. Each _data slot fills the table for the slot it is named after, which
// then runs once per row.
class TestRequestChannel : public QObject
{
    Q_OBJECT
private slots:
    void requestsTravelUnchanged_data();
    void requestsTravelUnchanged();
    void repliesTravelUnchanged();
    void damagedFramesAreRefused_data();
    void damagedFramesAreRefused();
    void oversizedFramesAreNotMade();
    void receivingTellsWhatHappened();
};

void TestRequestChannel::requestsTravelUnchanged_data()
{
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QString>("text");
    QTest::newRow("vendor list") << "DataSetProvider1"
                                 << "SELECT * FROM PROVIDER ORDER BY PROVIDER_ID";
    QTest::newRow("empty strings") << ""
                                   << "";
    QTest::newRow("not ASCII") << "DataSetProvider2"
                               << QString::fromUtf8("SELECT * FROM PROVIDER WHERE PROVIDER_BOSS = '劉'");
    QTest::newRow("quotes and new lines") << "DataSetProvider1"
                                          << "SELECT 'a''b'\n,\t\"c\"";
    // As QtDBus reads a string, so the server gets the same text either way.
    QTest::newRow("a leading byte order mark")
        << "DataSetProvider1" << QString(QChar(0xFEFF)) + QStringLiteral("SELECT 1");
    // The two header bytes, two four-byte lengths and the 16 bytes of "DataSetProvider1" are
    // subtracted, so the frame comes to exactly kMaxFrameBytes. A field added to the request would
    // push this row over the limit.
    QTest::newRow("nearly a whole frame")
        << "DataSetProvider1" << QString(qsizetype(channel::kMaxFrameBytes) - 2 - 8 - 16, u'x');
}

void TestRequestChannel::requestsTravelUnchanged()
{
    QFETCH(QString, provider);
    QFETCH(QString, text);
    auto [a, b] = channel::makePair();
    const std::optional<QByteArray> frame = channel::encodeRequest(provider, text);
    QVERIFY(frame);
    QCOMPARE(channel::sendFrame(a.get(), *frame), channel::Io::Done);
    channel::Received in = channel::receiveFrame(b.get());
    QCOMPARE(in.status, channel::Io::Done);
    // No descriptor was sent with the frame, which shows as -1.
    QCOMPARE(in.fd.get(), -1);
    const std::optional<channel::Request> request = channel::decodeRequest(in.frame);
    QVERIFY(request);
    // The expected value takes the same trip through UTF-8. QString::fromUtf8() drops a leading
    // byte order mark, so for that row "SELECT 1" without the mark is expected; the other rows
    // come out of the trip as they went in.
    QCOMPARE(request->provider, QString::fromUtf8(provider.toUtf8()));
    QCOMPARE(request->commandText, QString::fromUtf8(text.toUtf8()));
}

void TestRequestChannel::repliesTravelUnchanged()
{
    auto [a, b] = channel::makePair();
    // A result with its rows' descriptor.
    FILE *rows = std::tmpfile();
    QVERIFY(rows);
    // The null name may come back as an empty string, since QString compares the two as equal. The
    // width -1 checks that the sign survives.
    const QStringList names{QStringLiteral("PROVIDER_ID"), QString::fromUtf8("名"), QString()};
    const QList<int> types{0, 1, 2}, widths{10, 0, -1};
    const std::optional<QByteArray> result = channel::encodeResult(names, types, widths);
    QVERIFY(result);
    QCOMPARE(channel::sendFrame(a.get(), *result, fileno(rows)), channel::Io::Done);
    channel::Received in = channel::receiveFrame(b.get());
    QCOMPARE(in.status, channel::Io::Done);
    QVERIFY(in.fd.get() >= 0);
    QVERIFY(sameFile(in.fd.get(), fileno(rows)));
    // Without this flag, a program started by the receiving process would inherit the rows'
    // descriptor.
    QVERIFY(fcntl(in.fd.get(), F_GETFD) & FD_CLOEXEC);
    // Closed only now, because sameFile() needs both descriptors open; the received one refers to
    // the file independently.
    std::fclose(rows);
    std::optional<channel::Reply> reply = channel::decodeReply(in.frame);
    QVERIFY(reply);
    QCOMPARE(reply->kind, channel::Kind::Result);
    QCOMPARE(reply->names, names);
    QCOMPARE(reply->types, types);
    QCOMPARE(reply->widths, widths);

    // An error, and one whose message is longer than a frame: cut, not lost.
    const QString name = QStringLiteral("Tarniq.Bressolan.Error.Database");
    for (const QString &message : {QStringLiteral("no such table: X"), QString(100000, QChar(u'é'))}) {
        QCOMPARE(channel::sendFrame(a.get(), channel::encodeError(name, message)), channel::Io::Done);
        in = channel::receiveFrame(b.get());
        QCOMPARE(in.status, channel::Io::Done);
        reply = channel::decodeReply(in.frame);
        QVERIFY(reply);
        QCOMPARE(reply->kind, channel::Kind::Error);
        QCOMPARE(reply->errorName, name);
        // A prefix covers both the whole message and the cut one. Each é takes two bytes, so a cut
        // through the middle of one would not decode to a prefix of message.
        QVERIFY(!reply->message.isEmpty() && message.startsWith(reply->message));
    }

    QCOMPARE(channel::sendFrame(a.get(), channel::encodeUseBus()), channel::Io::Done);
    in = channel::receiveFrame(b.get());
    reply = channel::decodeReply(in.frame);
    QVERIFY(reply);
    QCOMPARE(reply->kind, channel::Kind::UseBus);
}

void TestRequestChannel::damagedFramesAreRefused_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<bool>("asRequest");
    // The intact request that the next rows damage: 2 header bytes, 5 for "P" and 12 for "SELECT
    // 1", 19 in all.
    const QByteArray request = header(channel::Kind::Request) + string("P") + string("SELECT 1");
    QTest::newRow("request: empty") << QByteArray() << true;
    // The 2 has to differ from channel::kVersion, otherwise this would be a well-formed request.
    QTest::newRow("request: another version")
        << header(channel::Kind::Request, 2) + string("P") + string("SELECT 1") << true;
    QTest::newRow("request: a reply's kind")
        << header(channel::Kind::Error) + string("P") + string("SELECT 1") << true;
    QTest::newRow("request: cut short") << request.left(request.size() - 1) << true;
    QTest::newRow("request: bytes after it") << request + "x" << true;
    // The length promises 1000 bytes where 8 are left.
    QTest::newRow("request: a length past its end")
        << header(channel::Kind::Request) + string("P") + u32(1000) + "SELECT 1" << true;
    // The size 12 is passed explicitly because QByteArray would otherwise stop at the NUL and keep
    // only the 8 bytes before it.
    QTest::newRow("request: a NUL in the text")
        << header(channel::Kind::Request) + string("P") + string(QByteArray("SELECT 1\0; x", 12)) << true;
    // The byte 0xFF occurs nowhere in valid UTF-8.
    QTest::newRow("request: not UTF-8")
        << header(channel::Kind::Request) + string("P") + string("SELECT '\xff'") << true;
    QTest::newRow("reply: unknown kind") << header(channel::Kind(9)) << false;
    QTest::newRow("reply: a request") << request << false;
    // The count claims 2147483647 columns while 13 bytes follow, so it must be checked against the
    // frame's size before memory is set aside for it.
    QTest::newRow("reply: more columns than bytes")
        << header(channel::Kind::Result) + u32(0x7fffffff) + string("A") + u32(0) + u32(0) << false;
    // A column is a name and two numbers; the second number is missing here.
    QTest::newRow("reply: column cut short")
        << header(channel::Kind::Result) + u32(1) + string("A") + u32(0) << false;
    QTest::newRow("reply: error without message")
        << header(channel::Kind::Error) + string("Tarniq.Bressolan.Error.Database") << false;
    QTest::newRow("reply: use bus with bytes after it") << header(channel::Kind::UseBus) + "x" << false;
}

void TestRequestChannel::damagedFramesAreRefused()
{
    QFETCH(QByteArray, frame);
    QFETCH(bool, asRequest);
    if (asRequest)
        QVERIFY(!channel::decodeRequest(frame));
    else
        QVERIFY(!channel::decodeReply(frame));
}

void TestRequestChannel::oversizedFramesAreNotMade()
{
    // The text alone fills the limit, so the header, lengths and provider put the frame over it.
    const QString text(qsizetype(channel::kMaxFrameBytes), u'x');
    QVERIFY(!channel::encodeRequest(QStringLiteral("DataSetProvider1"), text));
    // Characters of three bytes each: the count of bytes decides, not of characters.
    QVERIFY(!channel::encodeRequest(QStringLiteral("DataSetProvider1"),
                                    QString(qsizetype(channel::kMaxFrameBytes) / 3 + 1, QChar(u'劉'))));
    // No single name is long; it is the sum that is too large: 3000 columns of 4 + 40 + 4 + 4
    // bytes are 156000 bytes.
    const QStringList names(3000, QString(40, u'N'));
    QVERIFY(!channel::encodeResult(names, QList<int>(3000, 0), QList<int>(3000, 0)));
    // One name, two types and one width cannot be paired into columns.
    QVERIFY(!channel::encodeResult({QStringLiteral("A")}, {0, 1}, {0}));
}

void TestRequestChannel::receivingTellsWhatHappened()
{
    auto [a, b] = channel::makePair();
    // With nothing sent yet, receiving returns at once; if it waited, this single thread would
    // hang.
    QCOMPARE(channel::receiveFrame(b.get()).status, channel::Io::WouldBlock);

    // Larger than a frame: refused whole, nothing of it is read as a frame.
    const QByteArray big(qsizetype(channel::kMaxFrameBytes) + 1, 'x');
    // Plain send() goes around sendFrame(), so the limit is tested at the receiving end.
    QCOMPARE(::send(a.get(), big.constData(), size_t(big.size()), 0), ssize_t(big.size()));
    QCOMPARE(channel::receiveFrame(b.get()).status, channel::Io::Damaged);

    // Two descriptors with one frame: both closed, the frame refused.
    int pipeEnds[2];
    QVERIFY(::pipe(pipeEnds) == 0);
    {
        const char byte = 'x';
        iovec part{const_cast<char *>(&byte), 1};
        alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))] = {};
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr *c = CMSG_FIRSTHDR(&message);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        // CMSG_LEN gives the header and data without trailing padding, while the buffer above is
        // sized with CMSG_SPACE, which includes it.
        c->cmsg_len = CMSG_LEN(2 * sizeof(int));
        std::memcpy(CMSG_DATA(c), pipeEnds, sizeof pipeEnds);
        QCOMPARE(::sendmsg(a.get(), &message, 0), ssize_t(1));
    }
    ::close(pipeEnds[0]);
    // The test's own reading end is already closed, so only a copy kept by the receiver could
    // still hold the pipe open.
    QCOMPARE(channel::receiveFrame(b.get()).status, channel::Io::Damaged);
    // Every copy of the reading end is gone, so the writing end sees no reader.
    std::signal(SIGPIPE, SIG_IGN);
    const char byte = 'x';
    // Had a received copy leaked, this write would succeed and return 1. SIGPIPE is ignored first
    // because its default action would end the test program here.
    QCOMPARE(::write(pipeEnds[1], &byte, 1), ssize_t(-1));
    QCOMPARE(errno, EPIPE);
    ::close(pipeEnds[1]);

    // The other end stops taking frames: a frame sent now never arrives.
    QVERIFY(::shutdown(b.get(), SHUT_RD) == 0);
    QCOMPARE(channel::sendFrame(a.get(), channel::encodeUseBus()), channel::Io::Closed);
    // And once it is gone, the reader sees the end.
    b = UniqueFd();
    // The roles are swapped: a, the sender so far, now reads. This has to come last, as b's
    // descriptor is given up.
    QCOMPARE(channel::receiveFrame(a.get()).status, channel::Io::Closed);
}

QTEST_GUILESS_MAIN(TestRequestChannel)
#include "tst_request_channel.moc"
