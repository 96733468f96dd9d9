#include "tests/common/private_x_server.h"

#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace vorneth::test
{

PrivateXServer::~PrivateXServer()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
}

QByteArray PrivateXServer::start(Resets resets)
{
    int fds[2];
    if (::pipe(fds) != 0) {
        problem = QStringLiteral("no pipe for Xvfb");
        return {};
    }
    // The parent-death signal comes when the thread that forked ends, so
    // only the main thread may start the server.
    Q_ASSERT(::gettid() == ::getpid());
    const pid_t parent = ::getpid();
    m_pid = ::fork();
    if (m_pid == 0) {
        // Gone with the test, however it ends: a test that aborts never
        // runs the destructor that stops it. SIGTERM lets Xvfb remove its
        // lock file and socket.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(127);
        ::close(fds[0]);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        const std::string fd = std::to_string(fds[1]);
        const char *noReset = resets == Resets::Never ? "-noreset" : nullptr;
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten", "tcp",
                 noReset, static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    QByteArray number;
    char c = 0;
    for (;;) {
        const ssize_t got = m_pid > 0 ? ::read(fds[0], &c, 1) : 0;
        if (got < 0 && errno == EINTR)
            continue;
        if (got != 1 || c == '\n')
            break;
        number += c;
    }
    ::close(fds[0]);
    if (number.isEmpty()) {
        problem = QStringLiteral("Xvfb did not start (is it installed? scripts/setup.sh installs it)");
        return {};
    }
    return ':' + number;
}

} // namespace vorneth::test
