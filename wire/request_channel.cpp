#include "wire/request_channel.h"

#include "wire/vorneth_error.h"

#include <QStringDecoder>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <unistd.h>

namespace vorneth::channel
{

namespace
{

// Writes a frame; it remembers when it passed kMaxFrameBytes.
class Writer
{
public:
    explicit Writer(Kind kind)
    {
        m_bytes.append(char(kVersion));
        m_bytes.append(char(kind));
    }
    void u32(quint32 v)
    {
        const quint32 le = qToLittleEndian(v);
        m_bytes.append(reinterpret_cast<const char *>(&le), sizeof le);
    }
    void i32(qint32 v) { u32(quint32(v)); }
    void string(const QByteArray &utf8)
    {
        u32(quint32(utf8.size()));
        m_bytes.append(utf8);
    }
    bool fits() const { return size_t(m_bytes.size()) <= kMaxFrameBytes; }
    const QByteArray &bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

// Reads a frame; every read past its end fails and spoils the rest.
class Reader
{
public:
    explicit Reader(const QByteArray &frame) : m_frame(frame) {}
    std::optional<Kind> header()
    {
        if (m_frame.size() < 2 || quint8(m_frame[0]) != kVersion)
            return std::nullopt;
        m_at = 2;
        return Kind(quint8(m_frame[1]));
    }
    bool u32(quint32 &v)
    {
        if (!m_ok || m_frame.size() - m_at < qsizetype(sizeof v))
            return m_ok = false;
        v = qFromLittleEndian<quint32>(m_frame.constData() + m_at);
        m_at += qsizetype(sizeof v);
        return true;
    }
    bool i32(int &v)
    {
        quint32 u = 0;
        if (!u32(u))
            return false;
        v = qint32(u);
        return true;
    }
    bool string(QString &out)
    {
        quint32 n = 0;
        if (!u32(n) || quint64(m_frame.size() - m_at) < n)
            return m_ok = false;
        // Decoded as the bus decodes its strings (a leading byte order mark
        // is dropped there too); bytes that are not UTF-8 refuse the frame,
        // where the bus would refuse the message.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        out = utf8(QByteArrayView(m_frame).sliced(m_at, qsizetype(n)));
        if (utf8.hasError())
            return m_ok = false;
        m_at += qsizetype(n);
        return true;
    }
    bool atEnd() const { return m_ok && m_at == m_frame.size(); }

private:
    const QByteArray &m_frame;
    qsizetype m_at = 0;
    bool m_ok = true;
};

std::optional<QByteArray> fitting(const Writer &w)
{
    return w.fits() ? std::optional<QByteArray>(w.bytes()) : std::nullopt;
}

} // namespace

std::optional<QByteArray> encodeRequest(const QString &provider, const QString &commandText)
{
    Writer w(Kind::Request);
    w.string(provider.toUtf8());
    w.string(commandText.toUtf8());
    return fitting(w);
}

std::optional<QByteArray> encodeResult(const QStringList &names, const QList<int> &types,
                                       const QList<int> &widths)
{
    if (types.size() != names.size() || widths.size() != names.size())
        return std::nullopt;
    Writer w(Kind::Result);
    w.u32(quint32(names.size()));
    for (qsizetype i = 0; i < names.size() && w.fits(); ++i) {
        w.string(names[i].toUtf8());
        w.i32(types[i]);
        w.i32(widths[i]);
    }
    return fitting(w);
}

QByteArray encodeError(const QString &errorName, const QString &message)
{
    const QByteArray name = errorName.toUtf8().left(1024);
    QString text = message;
    // The room left after the header, the name and the two lengths; a cut
    // never splits a character, so the text stays valid UTF-8.
    const qsizetype room = qsizetype(kMaxFrameBytes) - 2 - 8 - name.size();
    while (text.toUtf8().size() > room)
        text.chop(std::max<qsizetype>(1, (text.toUtf8().size() - room) / 4));
    Writer w(Kind::Error);
    w.string(name);
    w.string(text.toUtf8());
    return w.bytes();
}

QByteArray encodeUseBus()
{
    return Writer(Kind::UseBus).bytes();
}

std::optional<Request> decodeRequest(const QByteArray &frame)
{
    Reader r(frame);
    Request request;
    if (r.header() != Kind::Request || !r.string(request.provider) || !r.string(request.commandText) ||
        !r.atEnd())
        return std::nullopt;
    // A D-Bus string cannot hold a NUL, so no request through the bus does;
    // one here would end the text early for SQLite but not for the checks.
    if (request.provider.contains(QChar(u'\0')) || request.commandText.contains(QChar(u'\0')))
        return std::nullopt;
    return request;
}

std::optional<Reply> decodeReply(const QByteArray &frame)
{
    Reader r(frame);
    Reply reply;
    const std::optional<Kind> kind = r.header();
    if (!kind)
        return std::nullopt;
    reply.kind = *kind;
    switch (*kind) {
    case Kind::Result: {
        quint32 columns = 0;
        if (!r.u32(columns))
            return std::nullopt;
        for (quint32 c = 0; c < columns; ++c) {
            QString name;
            int type = 0, width = 0;
            // Each column takes at least 12 bytes, so a count larger than
            // the frame fails here before it can make the lists grow.
            if (!r.string(name) || !r.i32(type) || !r.i32(width))
                return std::nullopt;
            reply.names << name;
            reply.types << type;
            reply.widths << width;
        }
        break;
    }
    case Kind::Error:
        if (!r.string(reply.errorName) || !r.string(reply.message))
            return std::nullopt;
        break;
    case Kind::UseBus:
        break;
    default:
        return std::nullopt;
    }
    if (!r.atEnd())
        return std::nullopt;
    return reply;
}

Io sendFrame(int socket, const QByteArray &frame, int fd)
{
    iovec part{const_cast<char *>(frame.constData()), size_t(frame.size())};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    if (fd >= 0) {
        std::memset(control, 0, sizeof control);
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr *c = CMSG_FIRSTHDR(&message);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
    }
    for (;;) {
        const ssize_t sent = ::sendmsg(socket, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent == ssize_t(frame.size()))
            return Io::Done;
        if (sent >= 0) // a packet socket sends all or nothing
            return Io::Failed;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return Io::WouldBlock;
        if (errno == EPIPE || errno == ECONNRESET || errno == ENOTCONN)
            return Io::Closed;
        return Io::Failed;
    }
}

Received receiveFrame(int socket, bool readPastReset)
{
    Received got;
    got.frame.resize(qsizetype(kMaxFrameBytes));
    iovec part{got.frame.data(), size_t(got.frame.size())};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    // Room for more descriptors than a frame may carry, so that a sender of
    // too many is caught here and all of them are closed.
    alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))];
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t n = -1;
    int resets = 0;
    do
        n = ::recvmsg(socket, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC | MSG_TRUNC);
    while (n < 0 && (errno == EINTR || (readPastReset && errno == ECONNRESET && ++resets == 1)));
    if (n < 0) {
        got.frame.clear();
        got.status = errno == EAGAIN || errno == EWOULDBLOCK ? Io::WouldBlock
                     : errno == ECONNRESET                   ? Io::Closed
                                                             : Io::Failed;
        return got;
    }
    int fds = 0;
    for (cmsghdr *c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
            continue;
        const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int fd = -1;
            std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
            UniqueFd owned(fd);
            if (++fds == 1)
                got.fd = std::move(owned);
        }
    }
    if (n == 0 && fds == 0) {
        // A packet socket reads 0 only at its end: no frame is empty.
        got.frame.clear();
        got.status = Io::Closed;
        return got;
    }
    if (size_t(n) > kMaxFrameBytes || (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) || fds > 1) {
        got.frame.clear();
        got.fd = UniqueFd();
        got.status = Io::Damaged;
        return got;
    }
    got.frame.truncate(qsizetype(n));
    got.status = Io::Done;
    return got;
}

std::pair<UniqueFd, UniqueFd> makePair()
{
    int ends[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends) != 0)
        throw VornethError(QStringLiteral("Cannot make a request channel: %1")
                               .arg(QString::fromLocal8Bit(std::strerror(errno))));
    return {UniqueFd(ends[0]), UniqueFd(ends[1])};
}

} // namespace vorneth::channel
