#pragma once

// A Unix-socket relay in front of the test cluster that a test can cut, the
// way a database restart or a network failure cuts a client off. It listens
// as "<dir>/.s.PGSQL.<port>", so libpq reaches the cluster through it with
// host=<dir>, and relays bytes unchanged on a thread of its own (the backend
// under test blocks the test's thread while it waits for the database).

#include <QString>

#include <thread>

namespace vorneth::test
{

class SocketRelay
{
public:
    // upstream: the cluster's socket file. Throws std::runtime_error when the
    // relay socket cannot be made.
    SocketRelay(QString upstream, QString dir, int port);
    ~SocketRelay();
    SocketRelay(const SocketRelay &) = delete;
    SocketRelay &operator=(const SocketRelay &) = delete;

    // Drops every relayed connection and stops listening; returns when done.
    void cut();
    // Listens again.
    void restore();

private:
    void command(char c);
    void run();

    QString m_upstream;
    QString m_path;
    int m_commands[2] = {-1, -1}; // test thread -> relay thread
    int m_acks[2] = {-1, -1};     // relay thread -> test thread
    int m_listener = -1;          // owned by the relay thread once it runs
    std::thread m_thread;
};

} // namespace vorneth::test
