#pragma once

// The skinned caption bar drawn above the dialog's client area (the window
// itself is frameless): the caption text, no icon, and the system-menu,
// roll-up, minimise, maximise and close buttons. Dragging the bar moves the
// window. The bar asks the window to close through closeRequested; it never
// closes anything itself.
//
// System menu: "Mi&nimize", "&Restore", "Ma&ximize", "Ro&llUp", "&Close"
// (Alt+F4). "&Restore" is enabled only while the window is minimised,
// maximised or rolled up; "Ro&llUp" is checked while it is rolled up, and
// the roll-up button then shows the roll-down glyph. Each button's tooltip
// and accessible name say what a click on it does now. A single click on
// the system-menu button opens the menu (once the double-click interval has
// passed); a double-click asks to close, as on a native caption.

#include <QPointer>
#include <QWidget>

class QAction;
class QLabel;
class QMenu;
class QTimer;
class QToolButton;

namespace vorneth
{

class TSkinCaption : public QWidget
{
    Q_OBJECT
public:
    TSkinCaption(const QString &caption, QWidget *parent);

    // The parts of the window below the bar, which roll-up hides.
    void setRollUpContent(const QList<QWidget *> &content) { m_content = content; }

    QMenu *systemMenu() const { return m_menu; }
    QAction *closeAction() const { return m_close; }
    bool rolledUp() const { return m_rolledUp; }

    void toggleRollUp();
    void restore();
    // Opens the system menu below its button (a click on the button, after
    // the double-click interval, or Alt+Space).
    void openSystemMenu();

signals:
    void closeRequested();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QToolButton *addButton(const QString &name, const QString &tip, int glyph);
    // Sets what the button does as its tooltip and accessible name, and its
    // glyph.
    static void describeButton(QToolButton *button, const QString &name, int glyph);
    void buildMenu();
    void updateMenu();
    void updateRollButton();
    void toggleMaximized();

    QList<QWidget *> m_content;
    QLabel *m_title = nullptr;
    QToolButton *m_sysButton = nullptr;
    QToolButton *m_rollButton = nullptr;
    QToolButton *m_maxButton = nullptr;
    QMenu *m_menu = nullptr;
    QAction *m_minimize = nullptr;
    QAction *m_restore = nullptr;
    QAction *m_maximize = nullptr;
    QAction *m_rollUp = nullptr;
    QAction *m_close = nullptr;
    QTimer *m_menuTimer = nullptr; // a single click opens the menu after the double-click interval

    bool m_swallowRelease = false;
    bool m_rolledUp = false;
    bool m_rolledFromMaximized = false; // maximised again when it rolls down
    int m_unrolledHeight = 0;
    QSize m_unrolledMinimum;
    QPointer<QWidget> m_focusBeforeRollUp; // has the focus again when it rolls down
    bool m_dragging = false;               // manual move, where the platform cannot move the window
    QPoint m_dragOffset;
};

} // namespace vorneth
