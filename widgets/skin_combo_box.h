#pragma once

// The skinned drop-down list: a non-editable combo box whose text is always
// one of its entries (or empty while nothing is selected), with the change
// event of the original control: it runs whenever the selected TEXT changes,
// not merely the index (two entries may carry the same label).
//
// A list whose entries stand for different things under one label (the key
// field selector: two fields share a label) asks for the change event on
// every change of the INDEX instead, so its handler always follows the entry
// actually selected.

#include <QComboBox>
#include <QRect>

#include <functional>

namespace vorneth
{

class TSkinComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit TSkinComboBox(QWidget *parent = nullptr);

    enum class ChangeEvent { OnText, OnIndex };
    // Which change runs OnChange; OnText unless set.
    void SetChangeEvent(ChangeEvent event) { m_changeEvent = event; }

    int ItemIndex() const { return currentIndex(); }
    // Selects entry index (-1 or an index outside the entries: no selection).
    // When the selection changed (see SetChangeEvent), runs OnChange inside
    // this call; its exceptions leave this call.
    void SetItemIndex(int index);
    QString Text() const { return currentText(); }

    // Entries change without any event; adding to an empty list does not
    // select anything (unlike a plain QComboBox).
    void ClearItems();
    void AddItem(const QString &text);

    // Runs when the selection changes, by SetItemIndex (exceptions propagate) or
    // by the user (exceptions are shown in the error box). An entry chosen in
    // the open list runs it only once the list is off the screen.
    std::function<void()> OnChange;

    // QComboBox.
    void hidePopup() override;

protected:
    void changeEvent(QEvent *event) override;

private:
    void userIndexChanged();
    // Selects without any event; returns whether the selection changed.
    bool select(int index);

    // Whether the selection moved since the last event, by the rule in force.
    bool selectionChanged();
    // Takes the list, if it was just open, off the screen before a change.
    void clearListFromScreen();

    bool m_quiet = false; // our own change of the index is under way
    ChangeEvent m_changeEvent = ChangeEvent::OnText;
    QString m_lastText;
    int m_lastIndex = -1;
    QRect m_closedList; // where the list stood when it last closed, globally
};

} // namespace vorneth
