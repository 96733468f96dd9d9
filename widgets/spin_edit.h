#pragma once

// The prefix-length control (dxSpinEdit1): an integer spin box whose text may
// stand outside its range while the user types, and which clamps it only on
// focus loss after typing or stepping, on a change of its range, and on a
// step. Its change event fires on every real change of the text, keystroke by
// keystroke, and only then.
//
// The text is ours alone: QAbstractSpinBox's own value machinery (fixup,
// interpretText, correction mode) never rewrites it, and Enter neither
// changes it nor reaches the dialog's default button.

#include <QAbstractSpinBox>

#include <functional>

namespace vorneth
{

class TSpinEdit : public QAbstractSpinBox
{
    Q_OBJECT
    // Read (and value written) by the accessibility layer's spin box
    // interface: an assistive tool sets a length as the user would.
    Q_PROPERTY(int value READ Value WRITE SetValueByUser)
    Q_PROPERTY(int minimum READ MinValue)
    Q_PROPERTY(int maximum READ MaxValue)
    Q_PROPERTY(int stepSize READ StepSize CONSTANT)
public:
    explicit TSpinEdit(QWidget *parent = nullptr);
    // What a new control shows, and its range.
    static QString InitialText() { return QStringLiteral("1"); }
    static constexpr int InitialMinimum = 1;
    static constexpr int InitialMaximum = 10;

    int MinValue() const { return m_min; }
    int MaxValue() const { return m_max; }
    // Changing a bound re-reads the text, clamps it and writes it back; the
    // change event runs (inside this call) only when the text changed. A
    // maximum below the minimum becomes the minimum; while both are equal no
    // range is enforced. A minimum raised above the maximum raises the
    // maximum with it.
    void SetMinValue(int value);
    void SetMaxValue(int value);

    QString Text() const;
    // Sets the text as it stands (not clamped); runs the change event inside
    // this call when the text changed.
    void SetText(const QString &text);
    // The text read as an integer; empty or invalid text reads as the minimum.
    // A number too large for an int reads as the nearest int.
    int Value() const;
    // value clamped to the range, written as a step writes it: the change
    // event runs when the text changed, and an error of it is shown, not
    // thrown (the value comes from the user, through an assistive tool).
    void SetValueByUser(int value);
    static constexpr int StepSize() { return 1; }

    // Runs on every real change of the text. When the change came from a
    // call above, an exception it throws leaves that call; when it came from
    // the user, the exception is shown in the error box.
    std::function<void()> OnChange;

    // QAbstractSpinBox. A step of n reads and clamps the text, adds n, clamps
    // again and writes the result; steps come from the user (arrows, wheel,
    // Up/Down and PageUp/PageDown keys), so an error of the change event is
    // shown, not thrown. Every step is 1: a wheel turn of two notches is two
    // steps, but PageUp/PageDown and Control held with a key, an arrow or
    // the wheel make no steps of 10 (QAbstractSpinBox's own way).
    void stepBy(int steps) override;
    // An optional sign followed by digits is acceptable (also "", "-" and
    // numbers outside the range); anything else ("1-", "--1", "1--") is
    // invalid, so typing or pasting it changes nothing.
    QValidator::State validate(QString &input, int &pos) const override;
    // Leaves the text as it stands: only clamping rewrites it.
    void fixup(QString &input) const override;

protected:
    StepEnabled stepEnabled() const override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    bool rangeEnforced() const { return m_max != m_min; }
    int clamp(qint64 value) const;
    // Writes text without treating it as a user edit; returns whether the
    // text changed. The caller runs OnChange.
    bool writeText(const QString &text);
    void runOnChange();   // may throw from OnChange
    void clampAndWrite(); // may throw from OnChange
    void userTextEdited();

    int m_min = InitialMinimum;
    int m_max = InitialMaximum;
    QString m_lastText;
    bool m_writing = false; // our own write to the line edit is under way
    bool m_touched = false; // typed or stepped since the focus came
    // A key, an arrow press or its auto-repeat is being handled: each step
    // Qt makes of it (1 or 10) is a single one.
    bool m_singleSteps = false;
};

} // namespace vorneth
