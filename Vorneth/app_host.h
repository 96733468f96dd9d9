#pragma once

// The application object the dialog runs in: the host's QApplication when it
// has one, else one created here on the first ShowSearch and kept for the
// process's lifetime.

#include <QString>

#include <functional>

class QApplication;

namespace vorneth
{

// Null, with the reason, when there is no QApplication and none can be
// created (no usable display), or when the host made a QCoreApplication that
// is not a QApplication (no widgets possible). Safe to call from several
// threads at once: one of them makes the application object, on its own
// thread, and the others get that one.
QApplication *HostApplication(QString *problem);

// For tests: runs just before the application object is made here, after
// the display check. Empty: none.
void SetBeforeApplicationHook(std::function<void()> hook);

// Whether the application object is the one made here (a host without Qt,
// which runs no event loop of its own between the dialogs).
bool ApplicationIsOurs();

} // namespace vorneth
