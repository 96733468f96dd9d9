#pragma once

// The prefix-length control (dxSpinEdit1): an integer spin box whose text may
// stand outside its range while the user types, and which clamps it only on
// focus loss after typing or stepping, on a change of its range, and on a
// step. Its change event fires on every real change of the text, keystroke by
// keystroke, and only then.

#include <QAbstractSpinBox>

#include <functional>

namespace vorneth {

class TSpinEdit : public QAbstractSpinBox {
    Q_OBJECT
public:
    explicit TSpinEdit(QWidget *parent = nullptr);

    int MinValue() const { return m_min; }
    int MaxValue() const { return m_max; }
    // Changing a bound re-reads the text, clamps it and writes it back; the
    // change event runs (inside this call) only when the text changed. A
    // maximum below the minimum becomes the minimum; while both are equal no
    // range is enforced.
    void SetMinValue(int value);
    void SetMaxValue(int value);

    QString Text() const;
    // Sets the text as it stands (not clamped); runs the change event inside
    // this call when the text changed.
    void SetText(const QString &text);
    // The text read as an integer; empty or invalid text reads as the minimum.
    int Value() const;

    // Runs on every real change of the text. When the change came from a
    // call above, an exception it throws leaves that call; when it came from
    // the user, the exception is shown in the error box.
    std::function<void()> OnChange;

    // QAbstractSpinBox
    void stepBy(int steps) override;
    QValidator::State validate(QString &input, int &pos) const override;
    void fixup(QString &input) const override;

protected:
    StepEnabled stepEnabled() const override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void clampAndWrite(); // may throw from OnChange
    void userTextEdited();

    int m_min = 1;
    int m_max = 10;
    QString m_lastText;
    bool m_touched = false; // typed or stepped since the focus came
};

} // namespace vorneth
