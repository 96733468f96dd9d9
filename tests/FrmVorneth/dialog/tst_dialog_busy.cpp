// The dialog while a call to the server is under way, with the server
// holding its reply (the server's hold seam) so that the test acts during
// the call without depending on timing: input made meanwhile is discarded,
// the window is painted, the wait cursor shows on a long call and goes when
// it ends, and a server that hangs past the client's bound ends the call
// with a clear error and leaves the dialog usable.

#include "Vorneth/busy_wait.h"
#include "tests/FrmVorneth/dialog/dialog_fixture.h"
#include "tests/FrmVorneth/quicksearch/quick_support.h"
#include "tests/vendor_data/reply_hold.h"
#include "widgets/db_grid.h"
#include "widgets/skin_button.h"
#include "widgets/spin_edit.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>

#include "Vorneth/vorneth.h"

#include <functional>
#include <utility>

using namespace vorneth;
using namespace vorneth::test;

namespace
{

enum class Input {
    QueuedClickOnOk,
    QueuedSpaceOnOk,
    QueuedDownInPrefixGrid,
    QueuedWheelOnLength,
    SentClickOnOk
};
enum class Release { AfterAction, OnNextPaint, Never };

QPointF inWindow(QWidget *widget)
{
    return widget->mapTo(widget->window(), QPointF(widget->rect().center()));
}

// Real events queued for the dialog's window, as the window system delivers
// them: the window passes them on to the control under the pointer or with
// the focus.
void postClick(QWidget *widget)
{
    QWindow *window = widget->window()->windowHandle();
    const QPointF at = inWindow(widget), global = widget->window()->mapToGlobal(at);
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
        QCoreApplication::postEvent(
            window, new QMouseEvent(type, at, at, global, Qt::LeftButton,
                                    type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                    Qt::NoModifier));
}

void postKey(QWidget *focus, Qt::Key key)
{
    focus->setFocus(Qt::OtherFocusReason);
    QWindow *window = focus->window()->windowHandle();
    const QString text = key == Qt::Key_Space ? QStringLiteral(" ") : QString();
    QCoreApplication::postEvent(window, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, text));
    QCoreApplication::postEvent(window, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, text));
}

// Over the spin box's arrows: a wheel over its text would go to the text
// field, which passes on no queued (not spontaneous) wheel.
void postWheel(QWidget *spinBox)
{
    const QPointF at =
        spinBox->mapTo(spinBox->window(), QPointF(spinBox->width() - 4, spinBox->height() / 2));
    QWidget *widget = spinBox;
    QCoreApplication::postEvent(widget->window()->windowHandle(),
                                new QWheelEvent(at, widget->window()->mapToGlobal(at), QPoint(),
                                                QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                                                Qt::NoScrollPhase, false));
}

bool waitCursorShown()
{
    const QCursor *cursor = QGuiApplication::overrideCursor();
    return cursor && cursor->shape() == Qt::WaitCursor;
}

// Lets held request n go on the next paint of widget: the call then ends
// only if the window is painted while it waits.
class ReleaseOnPaint : public QObject
{
public:
    ReleaseOnPaint(ReplyHold &hold, int n, QWidget *widget) : QObject(widget), m_hold(hold), m_n(n)
    {
        widget->installEventFilter(this);
        widget->update();
    }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && m_n) {
            m_hold.release(std::exchange(m_n, 0));
            deleteLater();
        }
        return false;
    }

private:
    ReplyHold &m_hold;
    int m_n;
};

} // namespace

class TestDialogBusy : public DialogFixture
{
    Q_OBJECT
    ReplyHold m_hold; // made before the server starts, so that it takes part

    // Holds the next request and runs act inside the call's wait once the
    // server holds it (posted now: the wait handles posted events, and
    // nothing else handles events before the call). Then lets the reply go
    // as `release` says.
    void duringHeldCall(TFormVorneth &form, Release release, std::function<void()> act)
    {
        m_hold.holdRequests(true);
        QMetaObject::invokeMethod(
            &form,
            [this, &form, release, act] {
                const int n = m_hold.waitHeld();
                m_hold.holdRequests(false);
                if (!n) {
                    QTest::qFail("the server held no request", __FILE__, __LINE__);
                    return;
                }
                act();
                if (release == Release::AfterAction)
                    m_hold.release(n);
                else if (release == Release::OnNextPaint)
                    new ReleaseOnPaint(m_hold, n, form.bsSkinButton1);
            },
            Qt::QueuedConnection);
    }

private slots:
    void initTestCase() { QVERIFY(startServer(vendorsDatabase())); }
    void init()
    {
        removeSettings();
        clearErrors();
    }
    void cleanup()
    {
        m_hold.releaseAll();
        SetBusyCursorDelay(DefaultBusyCursorDelayMs);
        removeSettings();
    }

    // While prefix "C" loads, the user acts on what the window still shows
    // (prefix "A"); nothing of it takes effect, neither then nor afterwards.
    // The reply is let go by the window's next paint, so the call ends only
    // if the window is painted while it waits. Input after the call works as
    // usual and confirms what the user saw.
    void inputDuringACallIsDiscarded_data()
    {
        QTest::addColumn<Input>("input");
        QTest::newRow("click on OK") << Input::QueuedClickOnOk;
        QTest::newRow("Space on OK") << Input::QueuedSpaceOnOk;
        QTest::newRow("Down in the prefix grid") << Input::QueuedDownInPrefixGrid;
        QTest::newRow("wheel on the length control") << Input::QueuedWheelOnLength;
        QTest::newRow("click on OK sent at once") << Input::SentClickOnOk;
    }
    void inputDuringACallIsDiscarded()
    {
        QFETCH(Input, input);
        const QByteArray before = GetID();
        bool acted = false;
        const int32_t result = runDialog([&](TFormVorneth &form) {
            QCOMPARE(form.ClientDataSet2.Field(0).AsString(), QStringLiteral("A"));
            QCOMPARE(form.ClientDataSet1.Field(0).AsString(), QStringLiteral("A001"));
            duringHeldCall(form, Release::OnNextPaint, [&] {
                switch (input) {
                case Input::QueuedClickOnOk:
                    postClick(form.bsSkinButton1);
                    break;
                case Input::QueuedSpaceOnOk:
                    postKey(form.bsSkinButton1, Qt::Key_Space);
                    break;
                case Input::QueuedDownInPrefixGrid:
                    postKey(form.DBGrid1, Qt::Key_Down);
                    break;
                case Input::QueuedWheelOnLength:
                    postWheel(form.dxSpinEdit1);
                    break;
                case Input::SentClickOnOk:
                    click(form.bsSkinButton1);
                    break;
                }
                acted = true;
            });
            clickGridRow(form.DBGrid1, 2); // prefix "C": the vendor list reloads
            QVERIFY(acted);
            QVERIFY(form.isVisible());
            QCOMPARE(QByteArray(GetID()), before);
            QCOMPARE(form.ClientDataSet2.Field(0).AsString(), QStringLiteral("C"));
            QCOMPARE(form.ClientDataSet1.RecNo(), 0);
            QCOMPARE(form.ClientDataSet1.Field(0).AsString(), QStringLiteral("C001"));
            QCOMPARE(form.dxSpinEdit1->Text(), QStringLiteral("1"));
            QCoreApplication::processEvents(); // nothing is left to be delivered
            QVERIFY(form.isVisible());
            QCOMPARE(form.ClientDataSet1.RecNo(), 0);
            click(form.bsSkinButton1);
        });
        QCOMPARE(result, -1);
        QCOMPARE(QByteArray(GetID()), QByteArray("C001"));
        QCOMPARE(errors(), QStringList());
    }

    // A press made before a call ends during it: the control that took the
    // press must see it end. Pressing the length control's up arrow steps it
    // and reloads the prefix list; the arrow is let go while that call waits.
    // Afterwards the control does not go on stepping as if still held.
    void pressBeforeACallEndsDuringIt()
    {
        runDialog([&](TFormVorneth &form) {
            TSpinEdit *spin = form.dxSpinEdit1;
            QStyleOptionSpinBox option;
            option.initFrom(spin);
            option.subControls = QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown | QStyle::SC_SpinBoxEditField;
            option.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
            const QPoint up = spin->style()
                                  ->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp, spin)
                                  .center();
            server().clearTrace();
            duringHeldCall(form, Release::AfterAction,
                           [&] { QTest::mouseRelease(spin, Qt::LeftButton, Qt::NoModifier, up); });
            QTest::mousePress(spin, Qt::LeftButton, Qt::NoModifier, up);
            QCOMPARE(spin->Text(), QStringLiteral("2"));
            // Long enough for a held arrow to repeat several times.
            QTest::qWait(2 * QApplication::style()->styleHint(QStyle::SH_SpinBox_ClickAutoRepeatThreshold));
            QCOMPARE(spin->Text(), QStringLiteral("2"));
            QCOMPARE(server().tracedTexts(),
                     QStringList({prefixQuery(PrefixForm::LengthChange, "PROVIDER_ID", "2"),
                                  vendorQuery("PROVIDER_ID", "2", "A0")}));
            click(form.bsSkinButton2);
        });
        QCOMPARE(errors(), QStringList());
    }

    // The wait cursor shows once a call has lasted the delay and goes when
    // it ends; a call that ends before the delay changes no cursor. The
    // second case makes the delay longer than any test, so it is never
    // reached however slowly the test runs.
    void waitCursorOnLongCallsOnly_data()
    {
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<bool>("shown");
        QTest::newRow("call longer than the delay") << DefaultBusyCursorDelayMs << true;
        QTest::newRow("call shorter than the delay") << 3600 * 1000 << false;
    }
    void waitCursorOnLongCallsOnly()
    {
        QFETCH(int, delayMs);
        QFETCH(bool, shown);
        SetBusyCursorDelay(delayMs);
        bool looked = false;
        runDialog([&](TFormVorneth &form) {
            QVERIFY(!QGuiApplication::overrideCursor());
            duringHeldCall(form, Release::AfterAction, [&] {
                if (shown) {
                    QTRY_VERIFY(waitCursorShown());
                } else {
                    QTest::qWait(2 * DefaultBusyCursorDelayMs);
                    QVERIFY(!QGuiApplication::overrideCursor());
                }
                looked = true;
            });
            clickGridRow(form.DBGrid1, 1); // prefix "B"
            QVERIFY(looked);
            QVERIFY(!QGuiApplication::overrideCursor());
            QCOMPARE(form.ClientDataSet1.Field(0).AsString(), QStringLiteral("B001"));
            click(form.bsSkinButton2);
        });
        QVERIFY(!QGuiApplication::overrideCursor());
        QCOMPARE(errors(), QStringList());
    }

    // A server that holds its reply past the client's bound: the call fails
    // with a clear error, the wait cursor goes, and the dialog goes on with
    // the next reload.
    void hungServerEndsTheCallWithAClearError()
    {
        bool cursorShown = false;
        const int32_t result = runDialog([&](TFormVorneth &form) {
            form.DCOMConnection1.SetCallTimeout(1000);
            duringHeldCall(form, Release::Never, [&] {
                QTRY_VERIFY(waitCursorShown());
                cursorShown = true;
            });
            clickGridRow(form.DBGrid1, 2);
            QVERIFY(cursorShown);
            QVERIFY(!QGuiApplication::overrideCursor());
            QCOMPARE(errors(),
                     QStringList{"The application server Tarniq.Bressolan did not answer within 1 s."});
            QVERIFY(form.isVisible());
            QCOMPARE(form.ClientDataSet2.Field(0).AsString(), QStringLiteral("C"));
            QVERIFY(!form.ClientDataSet1.Active());

            m_hold.releaseAll(); // the server answers the call nobody waits for any more
            form.DCOMConnection1.SetCallTimeout(TRemoteConnection::DefaultCallTimeoutMs);
            clickGridRow(form.DBGrid1, 1);
            QCOMPARE(form.ClientDataSet1.Field(0).AsString(), QStringLiteral("B001"));
            click(form.bsSkinButton1);
        });
        QCOMPARE(result, -1);
        QCOMPARE(QByteArray(GetID()), QByteArray("B001"));
        QCOMPARE(errors().size(), 1);
    }
};

QTEST_MAIN(TestDialogBusy)
#include "tst_dialog_busy.moc"
