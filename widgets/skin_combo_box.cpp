#include "widgets/skin_combo_box.h"

#include "widgets/error_box.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QScopedValueRollback>

namespace vorneth
{

TSkinComboBox::TSkinComboBox(QWidget *parent) : QComboBox(parent)
{
    setEditable(false);
    setMaxVisibleItems(8);
    setInsertPolicy(QComboBox::NoInsert);
    connect(this, &QComboBox::currentIndexChanged, this, [this] { userIndexChanged(); });
}

bool TSkinComboBox::select(int index)
{
    if (index < 0 || index >= count())
        index = -1;
    {
        QScopedValueRollback<bool> quiet(m_quiet, true);
        setCurrentIndex(index);
    }
    return selectionChanged();
}

bool TSkinComboBox::selectionChanged()
{
    const QString text = currentText();
    const int index = currentIndex();
    const bool changed = m_changeEvent == ChangeEvent::OnIndex ? index != m_lastIndex : text != m_lastText;
    m_lastText = text;
    m_lastIndex = index;
    return changed;
}

void TSkinComboBox::SetItemIndex(int index)
{
    if (select(index) && OnChange)
        OnChange();
}

void TSkinComboBox::ClearItems()
{
    QScopedValueRollback<bool> quiet(m_quiet, true);
    clear();
    m_lastText.clear();
    m_lastIndex = -1;
}

void TSkinComboBox::AddItem(const QString &text)
{
    const int before = currentIndex();
    QScopedValueRollback<bool> quiet(m_quiet, true);
    addItem(text);
    // QComboBox selects the first entry added to an empty list by itself;
    // the original list stays without a selection until one is chosen.
    if (currentIndex() != before)
        setCurrentIndex(before);
}

void TSkinComboBox::changeEvent(QEvent *event)
{
    // On a style change QComboBox builds its popup list, only to choose the
    // item delegate the style wants: under the skin's style sheet a few
    // tenths of a millisecond per box, each time the dialog opens. The popup
    // picks its delegate itself when it is built, with the style then in
    // force, so while it does not exist the change is left to QWidget.
    if (event->type() == QEvent::StyleChange && !findChild<QAbstractItemView *>()) {
        QWidget::changeEvent(event); // repaints and asks the layout again
        return;
    }
    QComboBox::changeEvent(event);
}

void TSkinComboBox::hidePopup()
{
    // The list's window, without making one (view() would build it).
    if (const auto *list = findChild<QAbstractItemView *>(); list && list->window()->isVisible())
        m_closedList = list->window()->geometry();
    QComboBox::hidePopup();
}

void TSkinComboBox::clearListFromScreen()
{
    // An entry chosen in the list: QComboBox hides the list before it
    // selects the entry, but the window under it is painted again only when
    // the event loop next runs, after the change event's reload, and until
    // then the window system shows the list where it stood. So the list goes
    // (should the style still be flashing the chosen entry) and the window
    // paints that part now.
    if (const auto *list = findChild<QAbstractItemView *>(); list && list->window()->isVisible()) {
        hidePopup();
        list->window()->hide();
    }
    if (m_closedList.isNull())
        return;
    QWidget *top = window();
    const QRect under = m_closedList & top->geometry();
    m_closedList = QRect();
    if (!under.isEmpty())
        top->repaint(QRect(top->mapFromGlobal(under.topLeft()), under.size()));
}

void TSkinComboBox::userIndexChanged()
{
    if (m_quiet || !selectionChanged())
        return;
    clearListFromScreen();
    if (OnChange)
        RunHandler(OnChange);
}

} // namespace vorneth
