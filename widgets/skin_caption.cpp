#include "widgets/skin_caption.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmapCache>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <utility>

namespace vorneth
{

namespace
{

// The layout's margins of 2 above and below leave 20 pixels, enough for the 18-pixel buttons.
// Rolling up also shrinks the window to this height.
constexpr int kCaptionHeight = 24;

enum Glyph { SysMenu, RollUp, RollDown, Minimize, Maximize, Close };

// What each button does, as its tooltip and its accessible name (the roll-up
// and maximise buttons change with the window's state).
const QString kSysMenuName = QStringLiteral("系統功能表");
const QString kRollUpName = QStringLiteral("捲起視窗");
const QString kRollDownName = QStringLiteral("放下視窗");
const QString kMinimizeName = QStringLiteral("最小化");
const QString kMaximizeName = QStringLiteral("最大化");
const QString kRestoreName = QStringLiteral("還原");
const QString kCloseName = QStringLiteral("關閉");

// Caption glyphs are drawn, not taken from a font, so none can be missing.
QPixmap drawGlyph(int glyph)
{
    // The same 10 by 10 as the buttons' icon size, so the glyph is shown unscaled.
    QPixmap pixmap(10, 10);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing, glyph == Close);
    p.setPen(QPen(QColor(0x33, 0x33, 0x33), 1.6));
    switch (glyph) {
    case SysMenu:
        p.fillRect(1, 1, 8, 8, QColor(0x2f, 0x6d, 0xb5));
        p.fillRect(3, 3, 4, 1, Qt::white);
        p.fillRect(3, 5, 4, 1, Qt::white);
        break;
    case RollUp: // the bar, and an arrow up into it
        p.drawLine(1, 2, 9, 2);
        p.drawLine(2, 8, 5, 5);
        p.drawLine(5, 5, 8, 8);
        break;
    case RollDown: // the bar, and an arrow down out of it
        p.drawLine(1, 2, 9, 2);
        p.drawLine(2, 5, 5, 8);
        p.drawLine(5, 8, 8, 5);
        break;
    case Minimize:
        p.drawLine(1, 8, 9, 8);
        break;
    case Maximize:
        p.drawRect(1, 1, 8, 8);
        p.drawLine(1, 2, 9, 2);
        break;
    case Close:
        p.drawLine(QPointF(1.5, 1.5), QPointF(8.5, 8.5));
        p.drawLine(QPointF(8.5, 1.5), QPointF(1.5, 8.5));
        break;
    }
    // The painter must let go of the pixmap before it is handed out and copied.
    p.end();
    return pixmap;
}

// Every caption shows the same few glyphs, and drawing them was a tenth of
// a millisecond of each opening: each is drawn once and kept in the
// application's pixmap cache (which goes with the application, and may
// drop it, to be drawn again).
QIcon glyphIcon(int glyph)
{
    // The enum value is part of the key, so RollUp is stored as "vorneth-caption-glyph-1". A new
    // glyph needs its own value, or it would be served another's picture.
    const QString key = QStringLiteral("vorneth-caption-glyph-%1").arg(glyph);
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap)) {
        pixmap = drawGlyph(glyph);
        QPixmapCache::insert(key, pixmap);
    }
    return QIcon(pixmap);
}

} // namespace

TSkinCaption::TSkinCaption(const QString &caption, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("captionBar"));
    setAttribute(Qt::WA_StyledBackground);
    setFixedHeight(kCaptionHeight);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(2);

    m_sysButton = addButton(QStringLiteral("captionSysMenuButton"), kSysMenuName, SysMenu);
    m_sysButton->installEventFilter(this);
    row->addWidget(m_sysButton);

    m_title = new QLabel(caption, this);
    m_title->setObjectName(QStringLiteral("captionTitle"));
    QFont font;
    font.setFamilies(
        {QStringLiteral("Arial"), QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("sans-serif")});
    font.setPixelSize(14);
    font.setBold(true);
    m_title->setFont(font);
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents); // presses reach the bar: drag
    row->addWidget(m_title, 1);
    setAccessibleName(caption);

    m_rollButton = addButton(QStringLiteral("captionRollUpButton"), kRollUpName, RollUp);
    QToolButton *min = addButton(QStringLiteral("captionMinimizeButton"), kMinimizeName, Minimize);
    m_maxButton = addButton(QStringLiteral("captionMaximizeButton"), kMaximizeName, Maximize);
    QToolButton *close = addButton(QStringLiteral("captionCloseButton"), kCloseName, Close);
    row->addWidget(m_rollButton);
    row->addWidget(min);
    row->addWidget(m_maxButton);
    row->addWidget(close);

    connect(m_rollButton, &QToolButton::clicked, this, [this] { toggleRollUp(); });
    connect(min, &QToolButton::clicked, this, [this] { window()->showMinimized(); });
    connect(m_maxButton, &QToolButton::clicked, this, [this] { toggleMaximized(); });
    connect(close, &QToolButton::clicked, this, &TSkinCaption::closeRequested);

    m_menuTimer = new QTimer(this);
    m_menuTimer->setSingleShot(true);
    connect(m_menuTimer, &QTimer::timeout, this, &TSkinCaption::openSystemMenu);

    buildMenu();
    // The bar is the window's frame, so its menu needs the key a window
    // manager gives its own: Alt+Space, from anywhere in the window.
    auto *menuKey = new QAction(this);
    menuKey->setObjectName(QStringLiteral("captionSystemMenuKey"));
    menuKey->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Space));
    menuKey->setShortcutContext(Qt::WindowShortcut);
    addAction(menuKey);
    connect(menuKey, &QAction::triggered, this, &TSkinCaption::openSystemMenu);
    m_sysButton->setToolTip(
        QStringLiteral("%1 (%2)").arg(kSysMenuName, menuKey->shortcut().toString(QKeySequence::NativeText)));
    // The maximise button restores a maximised window: follow its state.
    if (parent)
        parent->window()->installEventFilter(this);
}

// Sets name and glyph together, so that what a button shows and what it says cannot drift apart.
void TSkinCaption::describeButton(QToolButton *button, const QString &name, int glyph)
{
    button->setToolTip(name);
    button->setAccessibleName(name);
    button->setIcon(glyphIcon(glyph));
}

QToolButton *TSkinCaption::addButton(const QString &name, const QString &tip, int glyph)
{
    auto *button = new QToolButton(this);
    button->setObjectName(name);
    describeButton(button, tip, glyph);
    button->setIconSize(QSize(10, 10));
    button->setFixedSize(18, 18);
    // A click on the caption leaves the keyboard focus where it was.
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoRaise(true);
    return button;
}

void TSkinCaption::buildMenu()
{
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("captionSystemMenu"));
    m_minimize = m_menu->addAction(QStringLiteral("Mi&nimize"), this, [this] { window()->showMinimized(); });
    m_restore = m_menu->addAction(QStringLiteral("&Restore"), this, [this] { restore(); });
    m_maximize = m_menu->addAction(QStringLiteral("Ma&ximize"), this, [this] {
        // Roll down first: otherwise the window would fill the screen with its content still
        // hidden.
        if (m_rolledUp)
            toggleRollUp();
        window()->showMaximized();
    });
    m_rollUp = m_menu->addAction(QStringLiteral("Ro&llUp"), this, [this] { toggleRollUp(); });
    m_rollUp->setCheckable(true); // checked while rolled up
    m_menu->addSeparator();
    m_close = m_menu->addAction(QStringLiteral("&Close"), this, &TSkinCaption::closeRequested);
    m_close->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));
    m_close->setShortcutContext(Qt::WindowShortcut);
    m_minimize->setObjectName(QStringLiteral("captionMinimizeAction"));
    m_restore->setObjectName(QStringLiteral("captionRestoreAction"));
    m_maximize->setObjectName(QStringLiteral("captionMaximizeAction"));
    m_rollUp->setObjectName(QStringLiteral("captionRollUpAction"));
    m_close->setObjectName(QStringLiteral("captionCloseAction"));
    connect(m_menu, &QMenu::aboutToShow, this, [this] { updateMenu(); });
    updateMenu();
}

void TSkinCaption::openSystemMenu()
{
    m_menuTimer->stop();
    updateMenu();
    m_menu->popup(m_sysButton->mapToGlobal(QPoint(0, m_sysButton->height())));
}

void TSkinCaption::updateMenu()
{
    const Qt::WindowStates state = window()->windowState();
    m_restore->setEnabled(m_rolledUp || (state & (Qt::WindowMinimized | Qt::WindowMaximized)));
    // Qt flips a checkable action by itself when it is clicked; this sets the mark from the real
    // state. setChecked does not emit triggered, so it cannot start another roll-up.
    m_rollUp->setChecked(m_rolledUp);
}

void TSkinCaption::updateRollButton()
{
    // While rolled up the button rolls the window down again, and shows it.
    if (m_rolledUp)
        describeButton(m_rollButton, kRollDownName, RollDown);
    else
        describeButton(m_rollButton, kRollUpName, RollUp);
}

void TSkinCaption::toggleRollUp()
{
    QWidget *win = window();
    if (!m_rolledUp) {
        // A maximised window rolls up from its normal size, and is maximised
        // again when it rolls down: resizing it while maximised would leave
        // the window system saying maximised and the window not.
        m_rolledFromMaximized = win->isMaximized();
        QRect normal = win->geometry();
        if (m_rolledFromMaximized) {
            normal = win->normalGeometry();
            win->showNormal();
        }
        m_unrolledHeight = normal.height();
        m_unrolledMinimum = win->minimumSize();
        m_rolledUp = true;
        // The focus leaves with the content: hiding a control that has it
        // hands it on to the next, and so on to the last control hidden,
        // which keeps it out of sight, where Space would still press it.
        // It comes back on rolling down.
        m_focusBeforeRollUp = win->focusWidget();
        if (m_focusBeforeRollUp)
            m_focusBeforeRollUp->clearFocus();
        for (QWidget *part : m_content)
            part->hide();
        win->setMinimumHeight(0);
        win->resize(normal.width(), height());
    } else {
        m_rolledUp = false;
        for (QWidget *part : m_content)
            part->show();
        win->setMinimumSize(m_unrolledMinimum);
        win->resize(win->width(), m_unrolledHeight);
        if (std::exchange(m_rolledFromMaximized, false))
            win->showMaximized();
        if (QWidget *focus = std::exchange(m_focusBeforeRollUp, nullptr); focus && focus->isVisibleTo(win))
            focus->setFocus(Qt::OtherFocusReason);
    }
    updateRollButton();
    updateMenu();
}

void TSkinCaption::restore()
{
    // Both states can hold at once. Rolling down first brings back content and height before the
    // window returns to normal.
    if (m_rolledUp)
        toggleRollUp();
    window()->showNormal();
    updateMenu();
}

void TSkinCaption::toggleMaximized()
{
    if (window()->isMaximized()) {
        window()->showNormal();
    } else {
        if (m_rolledUp)
            toggleRollUp();
        window()->showMaximized();
    }
}

void TSkinCaption::mousePressEvent(QMouseEvent *event)
{
    // A maximised window is not dragged; other buttons get the default handling.
    if (event->button() != Qt::LeftButton || window()->isMaximized()) {
        QWidget::mousePressEvent(event);
        return;
    }
    QWindow *handle = window()->windowHandle();
    // On success the platform carries out the move, so m_dragging stays false and mouseMoveEvent
    // has nothing to do.
    if (handle && handle->startSystemMove()) {
        event->accept();
        return;
    }
    // The platform cannot move the window for us (offscreen, some X setups):
    // follow the mouse ourselves.
    m_dragging = true;
    // Where the pointer sits within the frame. A press at (510, 305) on a window at (500, 300)
    // gives (10, 5); moving the pointer to (560, 355) then puts the window at (550, 350). The
    // frame's corner is used because move() also counts from it.
    m_dragOffset = event->globalPosition().toPoint() - window()->frameGeometry().topLeft();
    event->accept();
}

void TSkinCaption::mouseMoveEvent(QMouseEvent *event)
{
    // Testing the button as well ends the drag even if its release never arrived here.
    if (m_dragging && (event->buttons() & Qt::LeftButton)) {
        window()->move(event->globalPosition().toPoint() - m_dragOffset);
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void TSkinCaption::mouseReleaseEvent(QMouseEvent *event)
{
    m_dragging = false;
    QWidget::mouseReleaseEvent(event);
}

void TSkinCaption::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        // No drag may go on while the window changes size under the pointer.
        m_dragging = false;
        toggleMaximized();
        event->accept();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

bool TSkinCaption::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == window() && event->type() == QEvent::WindowStateChange) {
        const bool maximized = window()->isMaximized();
        // The glyph stays the same in both states; the name alone tells maximise from restore.
        describeButton(m_maxButton, maximized ? kRestoreName : kMaximizeName, Maximize);
        return QWidget::eventFilter(watched, event);
    }
    if (watched == m_sysButton) {
        switch (event->type()) {
        case QEvent::MouseButtonRelease:
            // A double-click arrives as press, release, double-click, release. The first release
            // starts the timer, the double-click stops it, and the last one ends here; without the
            // flag it would start the timer again and open the menu after the close request.
            if (m_swallowRelease) {
                m_swallowRelease = false; // the release that ends a double-click
                return true;
            }
            // As with an ordinary click, letting go outside the button cancels it.
            if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton &&
                m_sysButton->rect().contains(static_cast<QMouseEvent *>(event)->position().toPoint()))
                m_menuTimer->start(QApplication::doubleClickInterval());
            break;
        case QEvent::MouseButtonDblClick:
            if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
                m_menuTimer->stop();
                // Set before the signal, because connected slots run inside the emit and one of
                // them could process the release there.
                m_swallowRelease = true;
                emit closeRequested();
                return true;
            }
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace vorneth
