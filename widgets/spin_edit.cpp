#include "widgets/spin_edit.h"

#include "widgets/error_box.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScopedValueRollback>
#include <QStyle>
#include <QTimerEvent>
#include <QWheelEvent>

#include <algorithm>
#include <limits>

namespace vorneth
{

namespace
{

bool isSign(QChar c)
{
    return c == QLatin1Char('+') || c == QLatin1Char('-');
}
bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

constexpr qint64 IntMin = std::numeric_limits<int>::min();
constexpr qint64 IntMax = std::numeric_limits<int>::max();

// An optional sign followed by at least one digit; a longer number than an
// int holds saturates, so "99999999999" reads as above any maximum.
bool readInteger(const QString &text, qint64 &value)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && isSign(text[i]))
        negative = text[i++] == QLatin1Char('-');
    if (i == text.size())
        return false;
    qint64 v = 0;
    for (; i < text.size(); ++i) {
        if (!isDigit(text[i]))
            return false;
        v = std::min<qint64>(v * 10 + (text[i].unicode() - '0'), IntMax + 1);
    }
    value = negative ? -v : v;
    return true;
}

// Focus that leaves for a popup (the edit's own context menu) or because the
// window lost activation (another application, the error box, the dialog
// closing) is no exit from the control: the user has not moved on.
bool movesOn(Qt::FocusReason reason)
{
    return reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason;
}

} // namespace

TSpinEdit::TSpinEdit(QWidget *parent) : QAbstractSpinBox(parent)
{
    setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    writeText(InitialText());
    connect(lineEdit(), &QLineEdit::textChanged, this, [this] { userTextEdited(); });
}

QString TSpinEdit::Text() const
{
    return lineEdit()->text();
}

int TSpinEdit::Value() const
{
    qint64 v = 0;
    if (!readInteger(Text(), v))
        return m_min;
    return int(std::clamp(v, IntMin, IntMax));
}

int TSpinEdit::clamp(qint64 value) const
{
    if (rangeEnforced())
        value = std::clamp<qint64>(value, m_min, m_max);
    return int(std::clamp(value, IntMin, IntMax));
}

bool TSpinEdit::writeText(const QString &text)
{
    if (text == lineEdit()->text())
        return false;
    const QScopedValueRollback guard(m_writing, true);
    lineEdit()->setText(text);
    m_lastText = text;
    return true;
}

void TSpinEdit::runOnChange()
{
    if (OnChange)
        OnChange();
}

void TSpinEdit::clampAndWrite()
{
    if (!rangeEnforced())
        return;
    if (writeText(QString::number(clamp(Value()))))
        runOnChange();
}

void TSpinEdit::SetText(const QString &text)
{
    if (writeText(text))
        runOnChange();
}

void TSpinEdit::SetMaxValue(int value)
{
    value = std::max(value, m_min);
    if (value == m_max)
        return;
    m_max = value;
    clampAndWrite();
}

void TSpinEdit::SetMinValue(int value)
{
    if (value == m_min)
        return;
    m_min = value;
    m_max = std::max(m_max, m_min);
    clampAndWrite();
}

void TSpinEdit::userTextEdited()
{
    if (m_writing)
        return;
    const QString text = lineEdit()->text();
    if (text == m_lastText)
        return;
    m_lastText = text;
    m_touched = true;
    RunHandler([this] { runOnChange(); });
}

void TSpinEdit::SetValueByUser(int value)
{
    m_touched = true;
    RunHandler([this, value] {
        if (writeText(QString::number(clamp(value))))
            runOnChange();
    });
}

void TSpinEdit::stepBy(int steps)
{
    // The wheel reports partial turns as a step of 0: not a step at all.
    if (steps == 0)
        return;
    if (m_singleSteps)
        steps = steps > 0 ? 1 : -1;
    m_touched = true;
    RunHandler([this, steps] {
        if (writeText(QString::number(clamp(qint64(clamp(Value())) + steps))))
            runOnChange();
    });
    if (style()->styleHint(QStyle::SH_SpinBox_SelectOnStep, nullptr, this))
        selectAll();
}

QValidator::State TSpinEdit::validate(QString &input, int &) const
{
    // The text goes into the prefix queries as it stands, so nothing but a
    // number may be built: an optional sign, then digits. An empty text and a
    // sign alone are states on the way to one (the server refuses them).
    qsizetype i = 0;
    if (i < input.size() && isSign(input[i]))
        ++i;
    for (; i < input.size(); ++i)
        if (!isDigit(input[i]))
            return QValidator::Invalid;
    return QValidator::Acceptable;
}

void TSpinEdit::fixup(QString &) const {}

QAbstractSpinBox::StepEnabled TSpinEdit::stepEnabled() const
{
    // A text above the maximum still steps (down to the maximum), so both
    // directions stay open whatever the text says.
    if (isReadOnly())
        return StepNone;
    return StepUpEnabled | StepDownEnabled;
}

void TSpinEdit::focusInEvent(QFocusEvent *event)
{
    if (movesOn(event->reason()))
        m_touched = false;
    QAbstractSpinBox::focusInEvent(event);
}

void TSpinEdit::focusOutEvent(QFocusEvent *event)
{
    QAbstractSpinBox::focusOutEvent(event);
    if (m_touched && movesOn(event->reason())) {
        m_touched = false;
        RunHandler([this] { clampAndWrite(); });
    }
}

void TSpinEdit::keyPressEvent(QKeyEvent *event)
{
    // QAbstractSpinBox would interpret the text on Enter and pass the key on
    // to the dialog, which presses its default button. Enter here does
    // nothing at all.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    // QAbstractSpinBox steps 10 for PageUp/PageDown and Control+Up/Down:
    // each key press is one step here.
    const QScopedValueRollback single(m_singleSteps, true);
    QAbstractSpinBox::keyPressEvent(event);
}

// An arrow pressed, moved onto while held, and the auto-repeat of a held
// arrow or key: QAbstractSpinBox steps 10 at a time while Control is held.
void TSpinEdit::mousePressEvent(QMouseEvent *event)
{
    const QScopedValueRollback single(m_singleSteps, true);
    QAbstractSpinBox::mousePressEvent(event);
}

void TSpinEdit::mouseMoveEvent(QMouseEvent *event)
{
    const QScopedValueRollback single(m_singleSteps, true);
    QAbstractSpinBox::mouseMoveEvent(event);
}

void TSpinEdit::timerEvent(QTimerEvent *event)
{
    const QScopedValueRollback single(m_singleSteps, true);
    QAbstractSpinBox::timerEvent(event);
}

void TSpinEdit::wheelEvent(QWheelEvent *event)
{
    // One notch is one step; the modifier that would make each notch 10 is
    // taken off the event (a turn of several notches stays several steps).
    const auto stepModifier =
        Qt::KeyboardModifiers(style()->styleHint(QStyle::SH_SpinBox_StepModifier, nullptr, this));
    QWheelEvent plain(event->position(), event->globalPosition(), event->pixelDelta(), event->angleDelta(),
                      event->buttons(), event->modifiers() & ~(stepModifier | Qt::ControlModifier),
                      event->phase(), event->inverted(), event->source(), event->pointingDevice());
    QAbstractSpinBox::wheelEvent(&plain);
    event->setAccepted(plain.isAccepted());
}

} // namespace vorneth
