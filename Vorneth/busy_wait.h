#pragma once

// What the dialog does while a call to the server waits for its reply (the
// wait guard ShowSearch gives the dialog's connection, see
// TRemoteConnection::SetWaitGuard):
// - user input that arrives meanwhile (mouse, keys, wheel, touch, drops,
//   context menus, a close request of the window manager) is discarded, never
//   delivered after the call, so nothing typed or clicked during a reload
//   acts on the result that replaces what the user saw. A release whose press
//   came before the wait still ends that press (a mouse release moved off
//   every control, so it clicks nothing);
// - a call that lasts longer than the busy-cursor delay shows the wait
//   cursor until it ends, also when it fails; shorter calls change nothing.

#include <QObject>

#include <memory>

namespace vorneth
{

constexpr int DefaultBusyCursorDelayMs = 150;

// How long a call waits before the wait cursor shows, for every wait guard
// made from now on.
void SetBusyCursorDelay(int milliseconds);
int BusyCursorDelay();

// A guard for one wait: in effect from now until it is destroyed.
std::unique_ptr<QObject> MakeBusyWait();

} // namespace vorneth
