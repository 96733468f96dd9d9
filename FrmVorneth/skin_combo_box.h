#pragma once

// The skinned drop-down list: a non-editable combo box whose text is always
// one of its entries (or empty while nothing is selected), with the change
// event of the original control: it runs whenever the selected TEXT changes,
// not merely the index (two entries may carry the same label).

#include <QComboBox>

#include <functional>

namespace vorneth
{

class TSkinComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit TSkinComboBox(QWidget *parent = nullptr);

    int ItemIndex() const { return currentIndex(); }
    // Selects entry index (-1 or an index outside the entries: no selection).
    // When the text changed, runs OnChange inside this call; its exceptions
    // leave this call.
    void SetItemIndex(int index);
    QString Text() const { return currentText(); }

    // Entries change without any event; adding to an empty list does not
    // select anything (unlike a plain QComboBox).
    void ClearItems();
    void AddItem(const QString &text);

    // Runs when the text changes, by SetItemIndex (exceptions propagate) or
    // by the user (exceptions are shown in the error box).
    std::function<void()> OnChange;

private:
    void userIndexChanged();
    // Selects without any event; returns whether the text changed.
    bool select(int index);

    bool m_quiet = false; // our own change of the index is under way
    QString m_lastText;
};

} // namespace vorneth
