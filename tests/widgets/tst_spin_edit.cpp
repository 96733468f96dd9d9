// The length spin edit driven by real key, mouse, wheel and focus events in
// an active window: what the text becomes, and exactly when OnChange runs.

#include "widgets/error_box.h"
#include "widgets/spin_edit.h"
#include "wire/vorneth_error.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleOptionSpinBox>
#include <QTest>
#include <QWheelEvent>

#include <limits>
#include <memory>

using vorneth::TSpinEdit;

namespace
{

// Every way the user steps the control; "Ctrl" ones hold Control, which
// QAbstractSpinBox would turn into steps of 10 (PageUp/PageDown are 10 there
// too).
enum class Step {
    UpKey,
    DownKey,
    PageUpKey,
    PageDownKey,
    CtrlUpKey,
    CtrlDownKey,
    // Page Down with Control has no entry of its own; the Control rows cover it through Page Up
    // and the two arrow keys.
    CtrlPageUpKey,
    WheelUp,
    WheelDown,
    // One wheel event that carries two notches, not two events one after the other.
    WheelTwoNotchesUp,
    CtrlWheelUp,
    CtrlWheelDown,
    UpArrow,
    DownArrow,
    CtrlUpArrow,
    CtrlDownArrow,
};

// Asks the style where it draws an arrow, so that a click lands on it whatever style or size is in
// use. The option is filled in by hand because the spin box's own initStyleOption() is protected.
// The rectangle comes back in the control's own coordinates, which QTest::mouseClick() expects.
QRect arrowRect(TSpinEdit *spin, QStyle::SubControl which)
{
    QStyleOptionSpinBox opt;
    opt.initFrom(spin);
    opt.rect = spin->rect();
    opt.subControls = QStyle::SC_All;
    opt.frame = spin->hasFrame();
    opt.buttonSymbols = spin->buttonSymbols();
    // Both arrows count as enabled here whatever the value is; the option serves only to find a
    // rectangle, not to paint.
    opt.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
    return spin->style()->subControlRect(QStyle::CC_SpinBox, &opt, which, spin);
}

// Sends one wheel event over the middle of the widget. The angle is in eighths of a degree, where
// 120 is one notch of a common wheel, and positive turns away from the user. sendEvent() delivers
// it before it returns, so the caller can check the text at once and the event can live on the
// stack.
void wheel(QWidget *w, int angle, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const QPointF pos = QPointF(w->rect().center());
    QWheelEvent event(pos, w->mapToGlobal(pos), QPoint(), QPoint(0, angle), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &event);
}

} // namespace

// Makes Step known to Qt's meta-type system, so that it can be a column in steps_data() and be
// fetched again in steps(). The macro specialises a template of Qt's, so it has to stand outside
// the anonymous namespace.
Q_DECLARE_METATYPE(Step)

class TestSpinEdit : public QObject
{
    Q_OBJECT

private slots:
    // QTest runs init() before and cleanup() after each test function, and for a function with
    // data around each row, so no row sees the text, range or records that another one left.
    void init();
    void cleanup();

    void initialState();
    void valueReading_data();
    void valueReading();
    void typing_data();
    void typing();
    void retypingTheSameTextFiresNothing();
    void setTextFiresOnlyOnRealChange();
    void focusLossAfterTyping_data();
    void focusLossAfterTyping();
    void focusLossWithoutTypingKeepsText();
    void windowDeactivationIsNoExit();
    void steps_data();
    void steps();
    void rangeChanges_data();
    void rangeChanges();
    void enterChangesNothingAndPressesNoButton();
    void programmaticChangePropagatesException_data();
    void programmaticChangePropagatesException();
    void userChangeShowsExceptionOnce_data();
    void userChangeShowsExceptionOnce();
    void assistiveToolSetsTheValue_data();
    void assistiveToolSetsTheValue();

private:
    // Replaces the text through the user's keys: select all, then type.
    void typeOver(const QString &text);
    // Leaves by the Tab key, as a user does. The line edit was made right after the spin edit in
    // the same window, so it is next in the tab order and takes the focus.
    void focusAway() { QTest::keyClick(m_spin, Qt::Key_Tab); }

    // Owns both controls as their parent; the two raw pointers below are valid only from init()
    // until cleanup() resets the window.
    std::unique_ptr<QWidget> m_window;
    TSpinEdit *m_spin = nullptr;
    QLineEdit *m_other = nullptr;
    QStringList m_changes; // the text seen by each OnChange
    QStringList m_boxes;   // texts handed to the error box
};

// Builds a window with the spin edit and a second control for the focus to go to. The window must
// be active before the focus is set, since hasFocus and the focus events depend on it. The
// recorders are emptied and attached last, so a test starts with the text "1", the range 1 to 10
// and two empty lists.
void TestSpinEdit::init()
{
    m_window = std::make_unique<QWidget>();
    auto *layout = new QHBoxLayout(m_window.get());
    m_spin = new TSpinEdit(m_window.get());
    m_spin->setMinimumSize(80, 26);
    m_other = new QLineEdit(m_window.get());
    layout->addWidget(m_spin);
    layout->addWidget(m_other);
    m_window->show();
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    m_spin->setFocus(Qt::OtherFocusReason);
    QCOMPARE(QApplication::focusWidget(), m_spin);

    m_changes.clear();
    m_boxes.clear();
    // Reads the text while the event runs, so each entry shows what a handler would find at that
    // moment, not what the text became later.
    m_spin->OnChange = [this] { m_changes << m_spin->Text(); };
    // With the hook in place the text of an error lands in the list; a real modal box would stop
    // the test until somebody closed it.
    vorneth::SetErrorBoxHook([this](const QString &text) { m_boxes << text; });
}

void TestSpinEdit::cleanup()
{
    // The window goes first, while the hook still stands: nothing it does on
    // the way out may open a real box.
    m_window.reset();
    // An empty function takes the hook away again, as it holds a pointer to this test object.
    vorneth::SetErrorBoxHook({});
}

// The separate Backspace makes an empty argument work: it leaves the text empty. Every step on the
// way runs OnChange, so "25" typed over "1" records "", "2" and "25"; callers that count later
// events clear m_changes first.
void TestSpinEdit::typeOver(const QString &text)
{
    QTest::keyClick(m_spin, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(m_spin, Qt::Key_Backspace);
    QTest::keyClicks(m_spin, text);
}

void TestSpinEdit::initialState()
{
    TSpinEdit fresh;
    QCOMPARE(fresh.MinValue(), 1);
    QCOMPARE(fresh.MaxValue(), 10);
    QCOMPARE(fresh.Text(), QStringLiteral("1"));
    QCOMPARE(fresh.Value(), 1);
    // The accessibility layer reads these as a spin box's value and range.
    QCOMPARE(fresh.property("value").toInt(), 1);
    QCOMPARE(fresh.property("maximum").toInt(), 10);
}

// Three rules in one table. A text that is no number reads as 1, the minimum the control starts
// with. A number outside the range reads as it is, so 25 stays 25 with a maximum of 10. Only a
// number that does not fit an int is moved, to the nearest end of int.
void TestSpinEdit::valueReading_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::newRow("empty") << "" << 1;
    QTest::newRow("sign alone") << "-" << 1;
    QTest::newRow("letters") << "abc" << 1;
    QTest::newRow("sign in the middle") << "1-2" << 1;
    QTest::newRow("two signs") << "--1" << 1;
    QTest::newRow("above maximum") << "25" << 25;
    QTest::newRow("plus sign") << "+7" << 7;
    QTest::newRow("negative") << "-3" << -3;
    QTest::newRow("leading zeros") << "007" << 7;
    QTest::newRow("too large for an int") << "99999999999" << std::numeric_limits<int>::max();
    QTest::newRow("too small for an int") << "-99999999999" << std::numeric_limits<int>::min();
}

void TestSpinEdit::valueReading()
{
    QFETCH(QString, text);
    QFETCH(int, value);
    // The rows hold texts such as "abc" that the keyboard could not produce: typing passes a check
    // of the characters, SetText() does not.
    m_spin->SetText(text); // set as it stands, not clamped
    QCOMPARE(m_spin->Text(), text);
    QCOMPARE(m_spin->Value(), value);
}

void TestSpinEdit::typing_data()
{
    // Characters to type, from the end of the text "1"; "BS" backspace,
    // "HOME" to the start, "RIGHT" one character on, "PASTE:x" pastes x.
    QTest::addColumn<QStringList>("keys");
    // The text after each accepted key, in order. A refused key adds no entry, so the length of
    // the list also tells how many keys got through.
    QTest::addColumn<QStringList>("changes");
    QTest::addColumn<QString>("text");

    QTest::newRow("clear") << QStringList{"BS"} << QStringList{""} << "";
    QTest::newRow("sign alone") << QStringList{"BS", "-"} << QStringList{"", "-"} << "-";
    QTest::newRow("1 then 2") << QStringList{"BS", "1", "2"} << QStringList{"", "1", "12"} << "12";
    // Typing does not clamp: "2" may be the start of any number, and a text out of range is dealt
    // with on leaving the control or on a step.
    QTest::newRow("above maximum stays") << QStringList{"BS", "2", "5"} << QStringList{"", "2", "25"} << "25";
    QTest::newRow("plus sign") << QStringList{"BS", "+", "3"} << QStringList{"", "+", "+3"} << "+3";
    // The "x" leaves no trace, so the Backspace after it removes the "1" and makes the only
    // change.
    QTest::newRow("letter refused") << QStringList{"x", "BS"} << QStringList{""} << "";
    // A paste is one change however many characters it brings: "1" goes straight to "137".
    QTest::newRow("paste once") << QStringList{"PASTE:37"} << QStringList{"137"} << "137";
    // One bad character refuses the whole paste; the "3" before it is not kept either.
    QTest::newRow("paste with letters refused") << QStringList{"PASTE:3a"} << QStringList{} << "1";
    QTest::newRow("sign before the digits") << QStringList{"HOME", "-"} << QStringList{"-1"} << "-1";
    QTest::newRow("second sign refused") << QStringList{"BS", "-", "+"} << QStringList{"", "-"} << "-";
    QTest::newRow("sign after a digit refused") << QStringList{"BS", "1", "-"} << QStringList{"", "1"} << "1";
    // After "2" the text is "12"; Home and Right put the cursor between the digits, where "1-2"
    // would result.
    QTest::newRow("sign between digits refused")
        << QStringList{"2", "HOME", "RIGHT", "-"} << QStringList{"12"} << "12";
    QTest::newRow("pasted comment refused") << QStringList{"PASTE:--"} << QStringList{} << "1";
    // The result would be "10-"; the check looks at the text as it would become, not just at the
    // characters pasted.
    QTest::newRow("pasted sign after digits refused") << QStringList{"PASTE:0-"} << QStringList{} << "1";
}

// Plays the row's keys one by one into the focused control, then compares the complete record of
// OnChange. A missing, doubled or reordered event fails the row even when the final text is right.
void TestSpinEdit::typing()
{
    QFETCH(QStringList, keys);
    QFETCH(QStringList, changes);
    QFETCH(QString, text);

    // The rows assume the cursor behind the "1" with nothing selected; End makes sure of both.
    QTest::keyClick(m_spin, Qt::Key_End);
    for (const QString &key : keys) {
        if (key == QLatin1String("BS")) {
            QTest::keyClick(m_spin, Qt::Key_Backspace);
        } else if (key == QLatin1String("HOME")) {
            QTest::keyClick(m_spin, Qt::Key_Home);
        } else if (key == QLatin1String("RIGHT")) {
            QTest::keyClick(m_spin, Qt::Key_Right);
        } else if (key.startsWith(QLatin1String("PASTE:"))) {
            // The six characters cut off are "PASTE:", so "PASTE:37" puts "37" on the clipboard.
            QGuiApplication::clipboard()->setText(key.mid(6));
            QTest::keyClick(m_spin, Qt::Key_V, Qt::ControlModifier);
        } else {
            QTest::keyClicks(m_spin, key);
        }
    }
    QCOMPARE(m_changes, changes);
    QCOMPARE(m_spin->Text(), text);
    QVERIFY(m_boxes.isEmpty());
}

void TestSpinEdit::retypingTheSameTextFiresNothing()
{
    // Typing "1" over the selected "1" replaces the text by itself.
    QTest::keyClick(m_spin, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(m_spin, "1");
    QCOMPARE(m_spin->Text(), QStringLiteral("1"));
    QVERIFY(m_changes.isEmpty());
    // Shows that the silence before was not a dead handler: the next real change is recorded. The
    // cursor stands behind the "1", so the text becomes "12".
    QTest::keyClicks(m_spin, "2");
    QCOMPARE(m_changes, QStringList{"12"});
}

void TestSpinEdit::setTextFiresOnlyOnRealChange()
{
    // The control already holds "1" from its construction, so this writes nothing new.
    m_spin->SetText("1");
    QVERIFY(m_changes.isEmpty());
    m_spin->SetText("25"); // not clamped
    QCOMPARE(m_changes, QStringList{"25"});
    m_spin->SetText("25");
    QCOMPARE(m_changes, QStringList{"25"});
}

void TestSpinEdit::focusLossAfterTyping_data()
{
    // A maximum of 0 lies below the minimum of 1, which the control takes as no range at all; the
    // last two rows use it to show that leaving then rewrites nothing, not even an empty text.
    QTest::addColumn<int>("maximum");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("after"); // text after the focus left

    QTest::newRow("above maximum") << 10 << "25"
                                   << "10";
    QTest::newRow("empty") << 10 << ""
                           << "1";
    QTest::newRow("sign alone") << 10 << "-"
                                << "1";
    QTest::newRow("negative") << 10 << "-5"
                              << "1";
    // In range as a number, yet rewritten: leaving writes the value in its plain form, not only a
    // clamped one.
    QTest::newRow("leading zeros") << 10 << "007"
                                   << "7";
    QTest::newRow("plus sign") << 10 << "+4"
                               << "4";
    QTest::newRow("in range") << 10 << "5"
                              << "5";
    // Goes through two limits: the text reads as the largest int, and that is then clamped to 10.
    QTest::newRow("huge") << 10 << "99999999999"
                          << "10";
    QTest::newRow("no range: above") << 0 << "25"
                                     << "25";
    QTest::newRow("no range: empty") << 0 << ""
                                     << "";
}

void TestSpinEdit::focusLossAfterTyping()
{
    QFETCH(int, maximum);
    QFETCH(QString, typed);
    QFETCH(QString, after);

    m_spin->SetMaxValue(maximum);
    typeOver(typed);
    // Drops the events of the typing, so that what follows counts only those of the exit.
    m_changes.clear();
    focusAway();
    QCOMPARE(QApplication::focusWidget(), m_other);
    QCOMPARE(m_spin->Text(), after);
    // At most one event per exit, and none when the rewritten text equals the typed one: "007"
    // gives one event with "7", "5" gives none.
    QCOMPARE(m_changes, after == typed ? QStringList{} : QStringList{after});

    // Coming back and leaving again without typing changes nothing more.
    m_spin->setFocus(Qt::TabFocusReason);
    // The list is not cleared in between, so the same expectation as before proves that the second
    // exit added nothing.
    focusAway();
    QCOMPARE(m_changes, after == typed ? QStringList{} : QStringList{after});
}

// The clamp on leaving depends on the user having typed. A text set by the program, even one above
// the maximum, survives a visit of the focus untouched.
void TestSpinEdit::focusLossWithoutTypingKeepsText()
{
    m_spin->SetText("25"); // programmatic, as the stored length is restored
    m_changes.clear();
    focusAway();
    QCOMPARE(m_spin->Text(), QStringLiteral("25"));
    QVERIFY(m_changes.isEmpty());
}

void TestSpinEdit::windowDeactivationIsNoExit()
{
    // Another window (the error box, another application) taking the
    // activation does not end the edit: no clamp then, but still on the
    // real exit afterwards.
    typeOver("25");
    m_changes.clear();
    // A second top-level window of the same application is enough to take the activation; it
    // closes itself at the end of the function.
    QWidget elsewhere;
    elsewhere.show();
    elsewhere.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&elsewhere));
    QCOMPARE(m_spin->Text(), QStringLiteral("25"));
    QVERIFY(m_changes.isEmpty());

    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    // Nobody sets the focus here: the window gives it back to the control that had it when it
    // becomes active again.
    QCOMPARE(QApplication::focusWidget(), m_spin);
    // The mark that the user typed has to outlive the deactivation, or this exit would leave "25"
    // as it is.
    focusAway();
    QCOMPARE(m_spin->Text(), QStringLiteral("10"));
    QCOMPARE(m_changes, QStringList{"10"});
}

// A step reads the text, clamps it to the range, moves by 1 and clamps again. Up from "25" with a
// maximum of 10 thus goes 25, 10, 11, 10, and down goes 25, 10, 9. An empty text or a lone sign
// reads as 1, so up gives 2, and down gives 0, which the minimum turns back into 1.
void TestSpinEdit::steps_data()
{
    QTest::addColumn<Step>("step");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");

    QTest::newRow("up key") << Step::UpKey << 10 << "5"
                            << "6";
    QTest::newRow("down key") << Step::DownKey << 10 << "5"
                              << "4";
    QTest::newRow("wheel up") << Step::WheelUp << 10 << "3"
                              << "4";
    QTest::newRow("wheel down") << Step::WheelDown << 10 << "3"
                                << "2";
    QTest::newRow("up arrow") << Step::UpArrow << 10 << "7"
                              << "8";
    QTest::newRow("down arrow") << Step::DownArrow << 10 << "7"
                                << "6";
    // Every step is 1, whatever key or modifier makes it.
    QTest::newRow("page up key") << Step::PageUpKey << 10 << "5"
                                 << "6";
    QTest::newRow("page down key") << Step::PageDownKey << 10 << "5"
                                   << "4";
    QTest::newRow("ctrl+up key") << Step::CtrlUpKey << 10 << "5"
                                 << "6";
    QTest::newRow("ctrl+down key") << Step::CtrlDownKey << 10 << "5"
                                   << "4";
    QTest::newRow("ctrl+page up key") << Step::CtrlPageUpKey << 10 << "5"
                                      << "6";
    QTest::newRow("ctrl+wheel up") << Step::CtrlWheelUp << 10 << "5"
                                   << "6";
    QTest::newRow("ctrl+wheel down") << Step::CtrlWheelDown << 10 << "5"
                                     << "4";
    QTest::newRow("ctrl+click up arrow") << Step::CtrlUpArrow << 10 << "5"
                                         << "6";
    QTest::newRow("ctrl+click down arrow") << Step::CtrlDownArrow << 10 << "5"
                                           << "4";
    QTest::newRow("page up without range") << Step::PageUpKey << 0 << "25"
                                           << "26";
    QTest::newRow("two wheel notches are two steps") << Step::WheelTwoNotchesUp << 10 << "5"
                                                     << "7";
    QTest::newRow("up above maximum clamps first") << Step::UpKey << 10 << "25"
                                                   << "10";
    QTest::newRow("down above maximum") << Step::DownKey << 10 << "25"
                                        << "9";
    QTest::newRow("up at maximum") << Step::UpKey << 10 << "10"
                                   << "10";
    QTest::newRow("down at minimum") << Step::DownArrow << 10 << "1"
                                     << "1";
    QTest::newRow("up from empty") << Step::UpKey << 10 << ""
                                   << "2";
    QTest::newRow("down from sign") << Step::WheelDown << 10 << "-"
                                    << "1";
    QTest::newRow("leading zeros rewritten") << Step::UpKey << 10 << "03"
                                             << "4";
    QTest::newRow("no range: up") << Step::UpKey << 0 << "25"
                                  << "26";
    // Without a range the minimum does not hold either, so the step goes below 1.
    QTest::newRow("no range: down") << Step::DownArrow << 0 << "1"
                                    << "0";
}

// Sets up the row, makes one user action and checks the text and the events. Keys, clicks and
// wheel events are delivered before the call returns, so there is nothing to wait for.
void TestSpinEdit::steps()
{
    QFETCH(Step, step);
    QFETCH(int, maximum);
    QFETCH(QString, before);
    QFETCH(QString, after);

    m_spin->SetMaxValue(maximum);
    m_spin->SetText(before);
    // Setting up the text has run OnChange by now in the rows whose text is not "1"; only the
    // step's own event should remain.
    m_changes.clear();
    const QPoint upArrow = arrowRect(m_spin, QStyle::SC_SpinBoxUp).center();
    const QPoint downArrow = arrowRect(m_spin, QStyle::SC_SpinBoxDown).center();
    switch (step) {
    case Step::UpKey:
        QTest::keyClick(m_spin, Qt::Key_Up);
        break;
    case Step::DownKey:
        QTest::keyClick(m_spin, Qt::Key_Down);
        break;
    case Step::PageUpKey:
        QTest::keyClick(m_spin, Qt::Key_PageUp);
        break;
    case Step::PageDownKey:
        QTest::keyClick(m_spin, Qt::Key_PageDown);
        break;
    case Step::CtrlUpKey:
        QTest::keyClick(m_spin, Qt::Key_Up, Qt::ControlModifier);
        break;
    case Step::CtrlDownKey:
        QTest::keyClick(m_spin, Qt::Key_Down, Qt::ControlModifier);
        break;
    case Step::CtrlPageUpKey:
        QTest::keyClick(m_spin, Qt::Key_PageUp, Qt::ControlModifier);
        break;
    case Step::WheelUp:
        wheel(m_spin, 120);
        break;
    case Step::WheelDown:
        wheel(m_spin, -120);
        break;
    case Step::WheelTwoNotchesUp:
        // The expected record has the single entry "7": two steps from one event write the text
        // once, without a stop at "6".
        wheel(m_spin, 240);
        break;
    case Step::CtrlWheelUp:
        wheel(m_spin, 120, Qt::ControlModifier);
        break;
    case Step::CtrlWheelDown:
        wheel(m_spin, -120, Qt::ControlModifier);
        break;
    case Step::UpArrow:
        QTest::mouseClick(m_spin, Qt::LeftButton, {}, upArrow);
        break;
    case Step::DownArrow:
        QTest::mouseClick(m_spin, Qt::LeftButton, {}, downArrow);
        break;
    case Step::CtrlUpArrow:
        QTest::mouseClick(m_spin, Qt::LeftButton, Qt::ControlModifier, upArrow);
        break;
    case Step::CtrlDownArrow:
        QTest::mouseClick(m_spin, Qt::LeftButton, Qt::ControlModifier, downArrow);
        break;
    }
    QCOMPARE(m_spin->Text(), after);
    // A step that ends at the text it started from, such as up at "10", runs no event.
    QCOMPARE(m_changes, after == before ? QStringList{} : QStringList{after});

    // A partial wheel turn is no step: the text is not even clamped.
    m_spin->SetText("25");
    m_changes.clear();
    // A third of a notch. The text "25" is above the maximum, so any step, in either direction,
    // would have shown itself by changing it.
    wheel(m_spin, 40);
    QCOMPARE(m_spin->Text(), QStringLiteral("25"));
    QVERIFY(m_changes.isEmpty());
}

// A call that really changes a bound brings the text into the new range, while one that sets the
// bound it already has touches nothing, not even a text out of range. The two bounds never cross:
// the one that was not set, or the one that was set too low, moves so that both are equal, and
// equal bounds mean no range and no clamp.
void TestSpinEdit::rangeChanges_data()
{
    QTest::addColumn<int>("startMax");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("bound"); // "max" or "min"
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("newMin");
    QTest::addColumn<int>("newMax");
    QTest::addColumn<QString>("after");

    QTest::newRow("lower max clamps") << 10 << "7"
                                      << "max" << 3 << 1 << 3 << "3";
    QTest::newRow("same max: nothing") << 10 << "25"
                                       << "max" << 10 << 1 << 10 << "25";
    QTest::newRow("max kept within") << 10 << "5"
                                     << "max" << 8 << 1 << 8 << "5";
    QTest::newRow("max change reads empty as min") << 10 << ""
                                                   << "max" << 5 << 1 << 5 << "1";
    // The maximum asked for is 0 but becomes 1, the minimum. With both at 1 the range is off and
    // "25" stays.
    QTest::newRow("max below min: no range") << 10 << "25"
                                             << "max" << 0 << 1 << 1 << "25";
    // Starts with both bounds at 1, so no range holds; the new maximum of 10 brings the range back
    // and with it the clamp.
    QTest::newRow("range back clamps") << 1 << "25"
                                       << "max" << 10 << 1 << 10 << "10";
    QTest::newRow("raise min clamps") << 10 << "1"
                                      << "min" << 3 << 3 << 10 << "3";
    // The minimum of 12 pushes the maximum from 10 to 12. Equal bounds switch the range off, so
    // "5" is not raised to 12.
    QTest::newRow("min above max raises max") << 10 << "5"
                                              << "min" << 12 << 12 << 12 << "5";
    QTest::newRow("same min: nothing") << 10 << "-"
                                       << "min" << 1 << 1 << 10 << "-";
}

void TestSpinEdit::rangeChanges()
{
    QFETCH(int, startMax);
    QFETCH(QString, text);
    QFETCH(QString, bound);
    QFETCH(int, value);
    QFETCH(int, newMin);
    QFETCH(int, newMax);
    QFETCH(QString, after);

    m_spin->SetMaxValue(startMax);
    // Put in as it stands, which lets a row start with a text outside the range or with no number
    // in it.
    m_spin->SetText(text);
    m_changes.clear();
    if (bound == QLatin1String("max"))
        m_spin->SetMaxValue(value);
    else
        m_spin->SetMinValue(value);
    // Checked before any event is processed: the change ran inside the call.
    QCOMPARE(m_spin->MinValue(), newMin);
    QCOMPARE(m_spin->MaxValue(), newMax);
    QCOMPARE(m_spin->Text(), after);
    QCOMPARE(m_changes, after == text ? QStringList{} : QStringList{after});
}

// Uses a dialog with a default button, because QDialog presses that button when a Return or Enter
// key reaches it from a child. The spin edit has to keep both keys to itself, and must not treat
// them as the end of the edit.
void TestSpinEdit::enterChangesNothingAndPressesNoButton()
{
    QDialog dialog;
    auto *layout = new QHBoxLayout(&dialog);
    auto *spin = new TSpinEdit(&dialog);
    auto *ok = new QPushButton(QStringLiteral("OK"), &dialog);
    ok->setDefault(true);
    layout->addWidget(spin);
    layout->addWidget(ok);
    QSignalSpy clicked(ok, &QPushButton::clicked);
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    dialog.show();
    dialog.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    spin->setFocus(Qt::OtherFocusReason);
    QStringList changes;
    spin->OnChange = [&] { changes << spin->Text(); };

    // Three texts that leaving the control would rewrite, to "10", "1" and "1". Finding them
    // unchanged shows that Enter does not run the same clamp.
    for (const QString &typed : {QStringLiteral("25"), QString(), QStringLiteral("-")}) {
        QTest::keyClick(spin, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(spin, Qt::Key_Backspace);
        QTest::keyClicks(spin, typed);
        changes.clear();
        QTest::keyClick(spin, Qt::Key_Return);
        // The Enter key of the number pad is a key of its own in Qt and comes with the keypad
        // modifier, so it is tried apart from Return.
        QTest::keyClick(spin, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(spin->Text(), typed);
        QVERIFY(changes.isEmpty());
    }
    QCOMPARE(clicked.count(), 0);
    QCOMPARE(accepted.count(), 0);
    QVERIFY(dialog.isVisible());
    QCOMPARE(QApplication::focusWidget(), spin);
}

void TestSpinEdit::programmaticChangePropagatesException_data()
{
    QTest::addColumn<QString>("call");
    QTest::newRow("SetText") << "text";
    QTest::newRow("SetMaxValue") << "max";
    QTest::newRow("SetMinValue") << "min";
}

// When the program makes the change, the handler's exception belongs to the caller: it leaves the
// setter and no error box shows. From "7", each of the calls has to change the text, or the
// handler would not run: to "5" directly, to "5" by the maximum, to "8" by the minimum.
void TestSpinEdit::programmaticChangePropagatesException()
{
    QFETCH(QString, call);
    // Comes before the throwing handler is attached, otherwise this call would throw outside the
    // try block.
    m_spin->SetText("7");
    m_spin->OnChange = [] { throw vorneth::VornethError("Length rejected"); };
    try {
        if (call == QLatin1String("text"))
            m_spin->SetText("5");
        else if (call == QLatin1String("max"))
            m_spin->SetMaxValue(5);
        else
            m_spin->SetMinValue(8);
        // Reached only when the setter returned normally.
        QFAIL("the change event's exception did not leave the call");
    } catch (const vorneth::VornethError &e) {
        QCOMPARE(e.message(), QStringLiteral("Length rejected"));
    }
    // The text was written before the change event ran.
    QCOMPARE(m_spin->Text(), call == QLatin1String("min") ? QStringLiteral("8") : QStringLiteral("5"));
    QVERIFY(m_boxes.isEmpty());
}

void TestSpinEdit::userChangeShowsExceptionOnce_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("after");
    QTest::newRow("keystroke") << "type"
                               << "259";
    QTest::newRow("up key") << "up"
                            << "10";
    QTest::newRow("focus loss") << "leave"
                                << "10";
}

// When the user makes the change there is no caller to catch the exception, and Qt does not
// support one passing through its event handling. It has to end inside the control, as one error
// box. The new text stays, as it was written before the handler ran.
void TestSpinEdit::userChangeShowsExceptionOnce()
{
    QFETCH(QString, action);
    QFETCH(QString, after);
    // Typed while the recording handler is still attached, so that the throwing one meets only the
    // action under test.
    typeOver("25");
    int runs = 0;
    m_spin->OnChange = [&runs] {
        ++runs;
        throw vorneth::VornethError("Length rejected");
    };
    if (action == QLatin1String("type"))
        QTest::keyClicks(m_spin, "9");
    else if (action == QLatin1String("up"))
        QTest::keyClick(m_spin, Qt::Key_Up);
    else
        focusAway();
    QCOMPARE(runs, 1);
    // The box shows the message with a full stop added; the exception itself carries it without
    // one.
    QCOMPARE(m_boxes, QStringList{"Length rejected."});
    QCOMPARE(m_spin->Text(), after);
}

// A value set through the accessibility layer's value interface (what an
// assistive tool does) is written as a step writes it: clamped, with one
// change event when the text changed.
void TestSpinEdit::assistiveToolSetsTheValue_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QStringList>("changes");
    QTest::newRow("in range") << 3 << "3" << QStringList{"3"};
    QTest::newRow("above the maximum") << 25 << "10" << QStringList{"10"};
    QTest::newRow("below the minimum") << 0 << "1" << QStringList{"1"};
    // Equals the text that the test sets first, so nothing is written and no event runs.
    QTest::newRow("the value it has") << 2 << "2" << QStringList();
}

void TestSpinEdit::assistiveToolSetsTheValue()
{
    QFETCH(int, value);
    QFETCH(QString, after);
    QFETCH(QStringList, changes);
    m_spin->SetText(QStringLiteral("2"));
    m_changes.clear();
    // The interface belongs to Qt's accessibility cache, so the test must not delete it.
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(m_spin);
    QVERIFY(iface && iface->valueInterface());
    QAccessibleValueInterface *valueOf = iface->valueInterface();
    QCOMPARE(valueOf->minimumStepSize().toInt(), 1);
    valueOf->setCurrentValue(value);
    QCOMPARE(m_spin->Text(), after);
    // Reads the value back through the same interface, so the tool is told the clamped value: 10
    // after asking for 25.
    QCOMPARE(valueOf->currentValue().toInt(), after.toInt());
    QCOMPARE(m_changes, changes);
    QCOMPARE(m_boxes, QStringList());
}

// Makes the main() that creates the application object and runs the test class.
QTEST_MAIN(TestSpinEdit)
#include "tst_spin_edit.moc"
