#pragma once

// The one place where errors raised by the dialog's handlers are shown: a
// message box with the error's text (a full stop added when its last
// character sorts after '.'), a stop icon, an OK button, and as title the host
// executable's file name up to its first dot, lower case but for the first
// character, which stays as it is.

#include <QString>

#include <functional>

namespace vorneth
{

QString ErrorBoxText(const QString &message);
// The title for the executable at executablePath ("/opt/MyHost.bin" gives
// "Myhost"); ErrorBoxTitle() takes the running executable's path.
QString ErrorBoxTitleFor(const QString &executablePath);
QString ErrorBoxTitle();

// Shows the box modally (or hands the text to the test hook).
void ShowErrorBox(const QString &message);

// Test hook: while set, ShowErrorBox passes the final text to it instead of
// showing a box, so tests never block. Pass an empty function to clear it.
void SetErrorBoxHook(std::function<void(const QString &text)> hook);

// Runs a handler the way the event loop runs one that a user action
// triggered: an exception it throws is shown in the error box once and goes
// no further. Used at every point where a Qt signal or event enters our code.
void RunHandler(const std::function<void()> &handler) noexcept;

} // namespace vorneth
