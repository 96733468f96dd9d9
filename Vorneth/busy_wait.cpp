#include "Vorneth/busy_wait.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScopedValueRollback>
#include <QSet>
#include <QSocketNotifier>

#include <algorithm>

#include <sys/timerfd.h>
#include <unistd.h>

namespace vorneth
{

namespace
{

int busyCursorDelayMs = DefaultBusyCursorDelayMs;

// In effect while it lives: an application-wide event filter that discards
// input, and a clock for the wait cursor. The wait runs no timers (see
// TRemoteConnection::SetWaitGuard), so the clock is a timerfd watched like a
// socket.
class BusyWait final : public QObject
{
public:
    BusyWait();
    ~BusyWait() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void startCursorClock(int delayMs);
    void endEarlierPress(QObject *receiver, const QMouseEvent &release);

    Qt::MouseButtons m_discardedButtons; // pressed during the wait, not yet released
    QSet<int> m_discardedKeys;           // the same for keys
    bool m_resending = false;
    int m_clockFd = -1;
    QSocketNotifier *m_clock = nullptr;
    bool m_cursorShown = false;
};

BusyWait::BusyWait()
{
    QCoreApplication::instance()->installEventFilter(this);
    startCursorClock(std::max(0, busyCursorDelayMs));
}

BusyWait::~BusyWait()
{
    QCoreApplication::instance()->removeEventFilter(this);
    delete m_clock;
    if (m_clockFd >= 0)
        ::close(m_clockFd);
    if (m_cursorShown)
        QGuiApplication::restoreOverrideCursor();
}

void BusyWait::startCursorClock(int delayMs)
{
    m_clockFd = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    if (m_clockFd < 0)
        return; // the wait shows no cursor then
    itimerspec at{};
    at.it_value.tv_sec = delayMs / 1000;
    // A time of all zeros would disarm the clock.
    at.it_value.tv_nsec = long(delayMs % 1000) * 1000000 + (delayMs == 0 ? 1 : 0);
    ::timerfd_settime(m_clockFd, 0, &at, nullptr);
    m_clock = new QSocketNotifier(m_clockFd, QSocketNotifier::Read, this);
    connect(m_clock, &QSocketNotifier::activated, this, [this] {
        m_clock->setEnabled(false);
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        m_cursorShown = true;
    });
}

// The press came before the wait: the control that took it (a spin box
// stepping while its arrow is held, a grid) must see it end, but nothing may
// be clicked, so the release goes to it moved off every control.
void BusyWait::endEarlierPress(QObject *receiver, const QMouseEvent &release)
{
    const QPointF away(-1e6, -1e6);
    QMouseEvent moved(release.type(), away, away, away, release.button(), release.buttons(),
                      release.modifiers(), release.pointingDevice());
    moved.setTimestamp(release.timestamp());
    const QScopedValueRollback<bool> resending(m_resending, true);
    QCoreApplication::sendEvent(receiver, &moved);
}

bool BusyWait::eventFilter(QObject *watched, QEvent *event)
{
    if (m_resending)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonDblClick:
        m_discardedButtons |= static_cast<QMouseEvent *>(event)->button();
        return true;
    case QEvent::MouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonRelease: {
        const auto &release = *static_cast<QMouseEvent *>(event);
        if (m_discardedButtons & release.button())
            m_discardedButtons &= ~release.button();
        else
            endEarlierPress(watched, release);
        return true;
    }
    case QEvent::KeyPress: {
        const auto &key = *static_cast<QKeyEvent *>(event);
        if (!key.isAutoRepeat())
            m_discardedKeys.insert(key.key());
        return true;
    }
    case QEvent::KeyRelease: {
        // A key pressed before the wait is let go: its release ends what the
        // press began (a spin box stepping while the key is held) and
        // triggers nothing of its own.
        const auto &key = *static_cast<QKeyEvent *>(event);
        return key.isAutoRepeat() || m_discardedKeys.remove(key.key());
    }
    case QEvent::ShortcutOverride:
        // Accepted, so the key is not looked up as a shortcut; its press is
        // discarded next.
        event->accept();
        return true;
    case QEvent::Close:
        return event->spontaneous(); // the window manager's, not the program's
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::Wheel:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::NativeGesture:
    case QEvent::Gesture:
    case QEvent::GestureOverride:
        return true;
    default:
        return false;
    }
}

} // namespace

void SetBusyCursorDelay(int milliseconds)
{
    busyCursorDelayMs = milliseconds;
}

int BusyCursorDelay()
{
    return busyCursorDelayMs;
}

std::unique_ptr<QObject> MakeBusyWait()
{
    return std::make_unique<BusyWait>();
}

} // namespace vorneth
