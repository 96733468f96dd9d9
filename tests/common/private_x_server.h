#pragma once

// A private X server for a test that needs a real one: Xvfb chooses a free
// display itself and writes its number to a pipe once it takes connections,
// so nothing waits for a guessed time. Stopped when the object goes, or
// when the test process ends without that.

#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace vorneth::test
{

class PrivateXServer
{
public:
    PrivateXServer() = default;
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer &) = delete;
    PrivateXServer &operator=(const PrivateXServer &) = delete;

    // Whether the server resets when its last client leaves, as a bare Xvfb
    // does (refusing connections while it does). Off unless a test is about
    // that: most need a display, not its resets.
    enum class Resets { Never, WhenLastClientLeaves };

    // The display name (":12"), or empty with the reason in problem.
    QByteArray start(Resets resets = Resets::Never);

    QString problem;

private:
    pid_t m_pid = -1;
};

} // namespace vorneth::test
