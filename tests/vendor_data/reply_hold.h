#pragma once

// The application server's test seam for holding replies
// (VORNETH_TEST_HOLD_DIR, docs/server.md), so a test can act while a client
// waits for a call without depending on timing. Servers started after the
// ReplyHold was made take part; requests pass until holdRequests(true).

#include <QString>

namespace vorneth::test
{

class ReplyHold
{
public:
    // Makes a fresh folder in the scratch directory and names it in
    // VORNETH_TEST_HOLD_DIR for servers started from now on.
    ReplyHold();
    // Lets everything go and takes the variable out again.
    ~ReplyHold();
    ReplyHold(const ReplyHold &) = delete;
    ReplyHold &operator=(const ReplyHold &) = delete;

    // While on, every request that reaches the server is held.
    void holdRequests(bool on);
    // Blocks, handling no events, until a request is held that was not
    // released yet, and returns its number; 0 when none is held within
    // timeoutMs (a failure of the test, not a matter of timing).
    int waitHeld(int timeoutMs = 20000) const;
    // Lets held request n be answered.
    void release(int n);
    // Stops holding and lets every held request go.
    void releaseAll();

private:
    bool held(int n) const;
    QString m_dir;
};

} // namespace vorneth::test
