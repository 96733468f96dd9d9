#pragma once

// Whether Qt can open a platform (a display) in this process, checked before
// a QApplication is created: Qt aborts the whole process when no platform
// plugin can start, and the process is the host's.

#include <QByteArray>
#include <QString>

#include <memory>

namespace vorneth
{

struct DisplayChoice {
    bool usable = false;
    // The platform to ask Qt for ("-platform" argument); empty: Qt reads
    // QT_QPA_PLATFORM itself.
    QByteArray platform;
    // Why no display is usable, for the user.
    QString problem;
    // The connection that checked an X display, open until the caller's
    // application object has made its own. An X server resets when its last
    // client leaves and refuses connections while it does: a check that let
    // go first could make Qt's connection fail, and Qt then aborts the
    // process. Empty for other platforms.
    std::shared_ptr<void> checkedConnection;
};

// QT_QPA_PLATFORM offscreen or minimal: usable. xcb, or the variable unset:
// DISPLAY set and an X connection succeeds. wayland: the compositor's socket
// ($XDG_RUNTIME_DIR/$WAYLAND_DISPLAY) takes a connection. Each of these
// also needs Qt's plugin for the platform installed (Debian ships Wayland's
// apart). A list ("wayland;xcb") is usable when one of its entries is.
// Anything else is refused.
DisplayChoice ChooseDisplay();

} // namespace vorneth
