/*
 * Relays a Unix socket, named the way PostgreSQL clients look for it, to an upstream socket, so
 * that a test can break and restore the connection at will. One thread polls a command pipe, the
 * listener and both ends of each link, and copies bytes between the ends. Cutting, restoring and
 * quitting are single bytes on the command pipe, and the caller blocks until the thread
 * acknowledges them. From the thread's start until it is joined, the listener descriptor belongs
 * to that thread.
 */
#include "tests/postgresql/socket_relay.h"

#include <QFile>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

namespace vorneth::test
{

namespace
{

sockaddr_un address(const QByteArray &path)
{
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // The >= keeps one byte for the terminating NUL, which the zeroed struct supplies: with a
    // 108-byte sun_path the longest path is 107 bytes.
    if (size_t(path.size()) >= sizeof a.sun_path)
        throw std::runtime_error("socket path too long: " + path.toStdString());
    std::memcpy(a.sun_path, path.constData(), size_t(path.size()));
    return a;
}

int listenOn(const QByteArray &path)
{
    ::unlink(path.constData());
    const sockaddr_un a = address(path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Once listen succeeds the kernel queues connections, so a client can connect before the
    // thread reaches accept.
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0 ||
        ::listen(fd, 16) != 0) {
        if (fd >= 0)
            ::close(fd);
        throw std::runtime_error("cannot listen on " + path.toStdString());
    }
    return fd;
}

int connectTo(const QByteArray &path)
{
    const sockaddr_un a = address(path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

// Copies what is waiting on from to to; false when either side is done.
bool relay(int from, int to)
{
    char buffer[65536];
    const ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n <= 0)
        return false;
    // A write may take fewer bytes than offered, so the rest is sent before the next read to keep
    // the stream whole and in order.
    for (ssize_t done = 0; done < n;) {
        const ssize_t w = ::write(to, buffer + done, size_t(n - done));
        if (w <= 0)
            return false;
        done += w;
    }
    return true;
}

} // namespace

SocketRelay::SocketRelay(QString upstream, QString dir, int port)
    : m_upstream(std::move(upstream)), m_path(QStringLiteral("%1/.s.PGSQL.%2").arg(dir).arg(port))
{
    if (::pipe2(m_commands, O_CLOEXEC) != 0 || ::pipe2(m_acks, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    // Listening before the constructor returns: a client may connect at once.
    m_listener = listenOn(QFile::encodeName(m_path));
    // Started last, because run() uses the pipes and the listener from its first round.
    m_thread = std::thread([this] { run(); });
}

SocketRelay::~SocketRelay()
{
    command('q');
    m_thread.join();
    for (int fd : {m_commands[0], m_commands[1], m_acks[0], m_acks[1], m_listener})
        ::close(fd);
    QFile::remove(m_path);
}

void SocketRelay::cut()
{
    command('c');
}
void SocketRelay::restore()
{
    command('r');
}

void SocketRelay::command(char c)
{
    char ack = 0;
    // Waiting for the acknowledgement makes cut() synchronous: when it returns, the links are
    // closed and the socket path is gone. There is one reply per command, so calls must not
    // overlap.
    if (::write(m_commands[1], &c, 1) != 1 || ::read(m_acks[0], &ack, 1) != 1)
        throw std::runtime_error("relay thread gone");
}

void SocketRelay::run()
{
    const QByteArray path = QFile::encodeName(m_path), upstream = QFile::encodeName(m_upstream);
    int &listener = m_listener;
    std::vector<std::pair<int, int>> links; // client, upstream
    auto dropLinks = [&] {
        for (const auto &[a, b] : links) {
            ::close(a);
            ::close(b);
        }
        links.clear();
    };
    for (;;) {
        // Slots 0 and 1 are fixed and link i sits at 2+2i and 3+2i, so two links fill slots 2 to
        // 5. While cut, the listener is -1, which poll ignores, so the slot stays in place.
        std::vector<pollfd> fds{{m_commands[0], POLLIN, 0}, {listener, POLLIN, 0}};
        for (const auto &[a, b] : links) {
            fds.push_back({a, POLLIN, 0});
            fds.push_back({b, POLLIN, 0});
        }
        if (::poll(fds.data(), nfds_t(fds.size()), -1) < 0)
            continue;
        if (fds[0].revents) {
            char c = 0;
            // A command pipe that cannot be read counts as quit, so the thread does not spin on
            // it.
            if (::read(m_commands[0], &c, 1) != 1)
                c = 'q';
            if (c == 'c' || c == 'q') {
                dropLinks();
                if (listener >= 0)
                    ::close(listener);
                listener = -1;
                ::unlink(path.constData());
            } else if (c == 'r' && listener < 0) {
                try {
                    listener = listenOn(path);
                } catch (const std::runtime_error &) {
                    // Stays cut; the test sees its connection fail.
                }
            }
            const char ack = 'k';
            [[maybe_unused]] const ssize_t sent = ::write(m_acks[1], &ack, 1);
            if (c == 'q')
                return;
            // The polled set is out of date after a command: its links may be closed and the
            // listener replaced. A new round rebuilds it.
            continue;
        }
        if (listener >= 0 && fds[1].revents) {
            const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            // Each client gets its own upstream connection. If upstream refuses, the client sees
            // its accepted connection close.
            const int server = client >= 0 ? connectTo(upstream) : -1;
            if (server >= 0)
                links.emplace_back(client, server);
            else if (client >= 0)
                ::close(client);
        }
        // Only the links polled above; one accepted just now waits a round.
        for (size_t i = 0; 2 + 2 * i < fds.size(); ++i) {
            const pollfd &a = fds[2 + 2 * i], &b = fds[3 + 2 * i];
            // A hang-up or error also sets revents, and the read in relay() then reports the end.
            // The end of either direction closes both sockets.
            const bool alive = (!a.revents || relay(a.fd, b.fd)) && (!b.revents || relay(b.fd, a.fd));
            if (!alive) {
                ::close(links[i].first);
                ::close(links[i].second);
                // Marked rather than erased, so that later links still match their poll slots; the
                // marked ones are removed after the loop.
                links[i] = {-1, -1};
            }
        }
        std::erase_if(links, [](const auto &l) { return l.first < 0; });
    }
}

} // namespace vorneth::test
