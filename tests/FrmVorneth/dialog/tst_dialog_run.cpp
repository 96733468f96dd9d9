// ShowSearch and GetID through real runs of the dialog: confirming and
// cancelling, every way of closing it, keys and clicks that must do nothing,
// and calls that must be refused.

#include "DBSearch/search_edit.h"
#include "Vorneth/dialog_globals.h"
#include "tests/FrmVorneth/dialog/dialog_fixture.h"
#include "widgets/db_grid.h"
#include "widgets/skin_button.h"
#include "widgets/skin_caption.h"
#include "widgets/skin_combo_box.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

#include "Vorneth/vorneth.h"

#include <thread>

using namespace vorneth;
using namespace vorneth::test;

namespace
{

// The order by key fixes which vendor each zero-based row holds, so rows 2, 5 and 7 in the
// separate runs below are three different vendors, provided the database stays the same.
const QString kVendors = QStringLiteral("SELECT * FROM PROVIDER ORDER BY PROVIDER_ID");

// Replaces the rows the data set holds. It is closed first, then given the text, then opened, so
// that what the grids show comes from this text and not from an earlier load.
void loadVendors(TFormVorneth &form, const QString &text = kVendors)
{
    form.ClientDataSet1.Close();
    form.ClientDataSet1.SetCommandText(text);
    form.ClientDataSet1.Open();
}

// Clicks row of a grid the way a user does, and returns that row's
// PROVIDER_ID as the data set now reads it.
QString clickRow(TFormVorneth &form, TDBGrid *grid, int row)
{
    // The row is scrolled into view before its rectangle is taken: visualRect gives viewport
    // coordinates for the current scroll position, and the centre of a row outside the viewport
    // could not be clicked.
    const QModelIndex index = grid->model()->index(row, 0);
    grid->scrollTo(index);
    DialogFixture::click(grid->viewport(), Qt::LeftButton, grid->visualRect(index).center());
    // Reads the current record and not the clicked cell, so the result is the clicked vendor only
    // if the click moved the data set. Field 0 is PROVIDER_ID because the callers select every
    // column of PROVIDER.
    return form.ClientDataSet1.Field(0).AsString();
}

// Finds the button by object name among the caption's descendants. findChild gives null when no
// QToolButton has that name, so the names used here must match those the caption sets.
QToolButton *captionButton(TFormVorneth &form, const char *name)
{
    return form.SkinCaption->findChild<QToolButton *>(QLatin1String(name));
}

} // namespace

// The tests share one server and the ID that GetID keeps for the whole process. Qt Test runs the
// slots in the order they are declared, and some rely on it: getIdBeforeAnyRun needs a process
// with no confirmation, and confirmWithEmptyVendorList needs an earlier one. Moving a slot can
// therefore break another.
class TestDialogRun : public DialogFixture
{
    Q_OBJECT
    int formCloses = 0;

private slots:
    void initTestCase()
    {
        QVERIFY(startServer());
        // The hook is set through the class and not on a form, so one call covers the form of
        // every later run. It captures this test object and counts into formCloses.
        TFormVorneth::SetFormCloseHook([this] { ++formCloses; });
    }
    // Qt Test calls this before each test function and again before each data row, so the close
    // counts and error lists checked below belong to a single row.
    void init()
    {
        formCloses = 0;
        clearErrors();
    }

    // Must run first: nothing has been confirmed in this process yet.
    void getIdBeforeAnyRun()
    {
        const char *id = GetID();
        QVERIFY(id);
        QCOMPARE(id, "");
    }

    // Three runs in one test, because each result depends on the one before: a confirmation
    // returns -1 and stores the ID, a cancel returns 0 and leaves it alone, and a second
    // confirmation replaces it.
    void confirmThenCancelThenConfirm()
    {
        QString first, second, cancelled;
        int rowAfterClick = -1;
        QCOMPARE(runDialog([&](TFormVorneth &form) {
                     loadVendors(form);
                     first = clickRow(form, form.bsSkinDBGrid1, 2);
                     // Read before the button is clicked, while the dialog is still open. RecNo
                     // counts from 0 here, so a click on row 2 must give 2.
                     rowAfterClick = int(form.ClientDataSet1.RecNo());
                     click(form.bsSkinButton1);
                 }),
                 -1);
        QCOMPARE(rowAfterClick, 2); // the click moved the data set
        QVERIFY(!first.isEmpty());
        QCOMPARE(QString::fromUtf8(GetID()), first);
        QCOMPARE(formCloses, 1);

        QCOMPARE(runDialog([&](TFormVorneth &form) {
                     loadVendors(form);
                     cancelled = clickRow(form, form.bsSkinDBGrid1, 5);
                     click(form.bsSkinButton2);
                 }),
                 0);
        QVERIFY(cancelled != first);
        QCOMPARE(QString::fromUtf8(GetID()), first); // a cancelled run keeps the ID

        // The second page's grid shows the same vendor list.
        QCOMPARE(runDialog([&](TFormVorneth &form) {
                     loadVendors(form);
                     form.bsSkinPageControl1->setCurrentIndex(1);
                     second = clickRow(form, form.bsSkinDBGrid2, 7);
                     click(form.bsSkinButton1);
                 }),
                 -1);
        QVERIFY(second != first);
        QCOMPARE(QString::fromUtf8(GetID()), second);
        // One close per run, the cancelled one included: FormClose runs whichever button ends the
        // dialog.
        QCOMPARE(formCloses, 3);
        QVERIFY(errors().isEmpty());
    }

    void getIdKeepsItsBufferUntilTheNextConfirmation()
    {
        const char *a = GetID();
        const char *b = GetID();
        QCOMPARE(a, b);
    }

    // Confirming with no vendor to take is still a confirmation: it returns -1 and clears the ID,
    // where a cancel would have kept it. The check for a non-empty ID at the start is what gives
    // the empty one at the end its meaning.
    void confirmWithEmptyVendorList()
    {
        QVERIFY(!QByteArray(GetID()).isEmpty()); // an earlier test confirmed a vendor
        QVERIFY(server().start(emptyDatabase()));
        int rows = -1;
        QCOMPARE(runDialog([&](TFormVorneth &form) {
                     loadVendors(form, QStringLiteral("SELECT * FROM PROVIDER"));
                     rows = int(form.ClientDataSet1.RecordCount());
                     click(form.bsSkinButton1);
                 }),
                 -1);
        QCOMPARE(rows, 0);
        QCOMPARE(GetID(), "");
        // Puts the sample vendors back, since the tests that follow click rows of the vendor list.
        QVERIFY(server().start(ServerProcess::sampleDatabase()));
    }

    // Each number selects the case of the same value in the switch of closeControlsCancel; the two
    // must be changed together.
    void closeControlsCancel_data()
    {
        QTest::addColumn<int>("way");
        QTest::newRow("caption close button") << 0;
        QTest::newRow("system menu Close") << 1;
        QTest::newRow("double-click on the system-menu button") << 2;
        QTest::newRow("Alt+F4") << 3;
        QTest::newRow("window manager close request") << 4;
        QTest::newRow("Alt+Space, then C") << 5;
    }

    void closeControlsCancel()
    {
        QFETCH(int, way);
        // Copies the bytes, so the comparison after the run is with the ID as it was and not with
        // the same buffer read twice.
        const QByteArray before = GetID();
        bool menuOpened = false;
        QCOMPARE(runDialog([&](TFormVorneth &form) {
                     loadVendors(form);
                     // Moves to a vendor first, so that a control which confirmed by mistake would
                     // have an ID to store and the comparison after the run would show it.
                     clickRow(form, form.bsSkinDBGrid1, 3);
                     QToolButton *sys = captionButton(form, "captionSysMenuButton");
                     switch (way) {
                     case 0:
                         click(captionButton(form, "captionCloseButton"));
                         break;
                     case 1: {
                         click(sys);
                         QMenu *menu = form.SkinCaption->systemMenu();
                         QTRY_VERIFY_WITH_TIMEOUT(menu->isVisible(),
                                                  kPatienceMs); // after the double-click interval
                         menuOpened = true;
                         QAction *close = form.SkinCaption->closeAction();
                         QVERIFY(close->isEnabled());
                         // actionGeometry is in the menu's own coordinates, so the click goes to
                         // the menu at the centre of its Close entry.
                         click(menu, Qt::LeftButton, menu->actionGeometry(close).center());
                         break;
                     }
                     case 2:
                         doubleClick(sys);
                         break;
                     case 3:
                         // Sends the key to the focused widget, as a real key press would go, and
                         // to the form only when nothing has the focus.
                         pressKey(QApplication::focusWidget() ? QApplication::focusWidget() : &form,
                                  Qt::Key_F4, Qt::AltModifier);
                         break;
                     case 4:
                         // Goes through the QWindow instead of QWidget::close, so the request
                         // reaches the form from the window system's side.
                         form.windowHandle()->close();
                         break;
                     case 5:
                         pressKey(QApplication::focusWidget() ? QApplication::focusWidget() : &form,
                                  Qt::Key_Space, Qt::AltModifier);
                         // Checked without waiting: the keyboard opens the menu at once, unlike
                         // the single click of case 1, which has to wait out the double-click
                         // interval.
                         QVERIFY(form.SkinCaption->systemMenu()->isVisible());
                         menuOpened = true;
                         QTest::keyClick(form.SkinCaption->systemMenu(), Qt::Key_C); // &Close
                         break;
                     }
                 }),
                 0);
        // A failed check inside the callback returns from the callback only, so the flag shows
        // here that the menu really was part of the run.
        if (way == 1 || way == 5)
            QVERIFY(menuOpened);
        // Exactly one: a count of 0 would mean FormClose was skipped, and 2 that one request
        // closed the form twice.
        QCOMPARE(formCloses, 1);
        QCOMPARE(QByteArray(GetID()), before);
        // No menu of the closed dialog pops up later: none is open, and the
        // caption, whose timer opens the system menu a double-click interval
        // after a single click, went with the dialog.
        QVERIFY(!QApplication::activePopupWidget());
        for (QWidget *w : QApplication::allWidgets())
            QVERIFY(!qobject_cast<TSkinCaption *>(w));
    }

    void applicationQuitEndsWithoutFormClose_data()
    {
        QTest::addColumn<bool>("viaQuit");
        QTest::newRow("QCoreApplication::quit") << true;
        QTest::newRow("QCoreApplication::exit") << false;
    }

    void applicationQuitEndsWithoutFormClose()
    {
        QFETCH(bool, viaQuit);
        // quit() is honoured only inside the application's own event loop,
        // where a host's quit comes from: run the dialog from there.
        int32_t result = 1;
        // The timer fires only once exec below is running, which puts the dialog's loop inside the
        // application's. The result starts at 1, a value no run in these tests returns, so a 0
        // afterwards comes from the dialog.
        QTimer::singleShot(0, qApp, [&] {
            result = runDialog([&](TFormVorneth &form) {
                loadVendors(form);
                clickRow(form, form.bsSkinDBGrid1, 1);
                if (viaQuit)
                    QCoreApplication::quit();
                else
                    QCoreApplication::exit(0);
            });
            // Ends the outer loop even if runDialog came back without the application being told
            // to exit; otherwise exec would not return and the test would hang.
            QCoreApplication::exit(0);
        });
        QCoreApplication::exec();
        QCOMPARE(result, 0);
        // A quit gives the same result as a cancel but does not pass through FormClose, whereas
        // the close controls above each count one.
        QCOMPARE(formCloses, 0);
    }

    // In a plain QDialog, Escape rejects and Return presses the default button; here neither may
    // happen. Six focus targets get three keys each, Key_Return being the main key and Key_Enter
    // the keypad's.
    void enterAndEscapePressNothing()
    {
        bool stillOpen = false;
        QCOMPARE(runDialog([&](TFormVorneth &form) {
                     loadVendors(form);
                     for (QWidget *w : std::initializer_list<QWidget *>{
                              form.bsSkinComboBox1, form.SearchEdit1, form.bsSkinDBGrid1, form.bsSkinButton1,
                              form.bsSkinButton2, &form}) {
                         w->setFocus();
                         for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape})
                             pressKey(w, key);
                     }
                     // Whatever the keys posted has run.
                     QCoreApplication::processEvents();
                     // Taken before the click on Cancel, which closes the form whatever the keys
                     // did.
                     stillOpen = form.isVisible();
                     click(form.bsSkinButton2);
                 }),
                 0);
        QVERIFY(stillOpen);
        QCOMPARE(formCloses, 1); // only the final Cancel
    }

    // Puts the focus in an edit first, so that there is a focus to lose, then records who holds it
    // after clicks on two buttons and during a press on Cancel.
    void pushButtonsDoNotTakeTheFocus()
    {
        QStringList focusAfter;
        runDialog([&](TFormVorneth &form) {
            click(form.SearchEdit1);
            QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(form.SearchEdit1));
            form.bsSkinPageControl1->setCurrentIndex(1);
            click(form.bsSkinEdit1);
            QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(form.bsSkinEdit1));
            click(form.bsSkinButton3);
            click(form.bsSkinButton4);
            focusAfter << QApplication::focusWidget()->objectName();
            // Cancel ends the run on release: look while it is pressed.
            QTest::mousePress(form.bsSkinButton2, Qt::LeftButton);
            focusAfter << QApplication::focusWidget()->objectName();
            QTest::mouseRelease(form.bsSkinButton2, Qt::LeftButton);
        });
        // Compares the whole list, so a callback that stopped early, leaving fewer than two names,
        // fails as well.
        QCOMPARE(focusAfter, QStringList({"bsSkinEdit1", "bsSkinEdit1"}));
    }

    // Points in the button's own coordinates, at one height: 2 and 64 lie near its sides and 33 is
    // halfway between them. The whole width must open the menu, not one part of it.
    void menuButtonOpensOnLeftPress_data()
    {
        QTest::addColumn<QPoint>("where");
        QTest::newRow("left edge") << QPoint(2, 12);
        QTest::newRow("centre") << QPoint(33, 12);
        QTest::newRow("right edge") << QPoint(64, 12);
    }

    void menuButtonOpensOnLeftPress()
    {
        QFETCH(QPoint, where);
        bool opened = false;
        runDialog([&](TFormVorneth &form) {
            form.bsSkinPageControl1->setCurrentIndex(1);
            // The menu runs its own loop inside the press: look from there.
            QTimer::singleShot(0, &form, [&] {
                QTRY_VERIFY(form.bsSkinPopupMenu1->isVisible());
                opened = true;
                // Closing the menu ends its loop and lets the mousePress below return; without
                // this the test would stay inside the press.
                form.bsSkinPopupMenu1->close();
            });
            QTest::mousePress(form.bsSkinMenuSpeedButton1, Qt::LeftButton, Qt::NoModifier, where);
            QTRY_VERIFY(!form.bsSkinPopupMenu1->isVisible());
            QTest::mouseRelease(form.bsSkinMenuSpeedButton1, Qt::LeftButton, Qt::NoModifier, where);
            click(form.bsSkinButton2);
        });
        QVERIFY(opened);
    }

    void comboBoxesTakeNoTyping()
    {
        QStringList texts;
        runDialog([&](TFormVorneth &form) {
            form.bsSkinPageControl1->setCurrentIndex(1);
            form.bsSkinComboBox3->setFocus();
            typeText(form.bsSkinComboBox3, QStringLiteral("xyz%"));
            texts << form.bsSkinComboBox3->currentText();
            // QComboBox has a line edit only when it is editable, so null shows that typed text
            // has nowhere to go.
            QVERIFY(!form.bsSkinComboBox3->lineEdit());
            click(form.bsSkinButton2);
        });
        QCOMPARE(texts.size(), 1);
        // Accepts whichever of the eight operators is current, because what matters is that the
        // text is still an entry of the list and not the typed "xyz%".
        QVERIFY(QStringList({"=", ">", "<", ">=", "<=", "<>", "Like", "Not Like"}).contains(texts.first()));
    }

    void vendorGridsIgnoreTheWheel()
    {
        int vendorBefore = -1, vendorAfter = -1, prefixBefore = -1, prefixAfter = -1;
        runDialog([&](TFormVorneth &form) {
            loadVendors(form);
            form.ClientDataSet2.Close();
            // Without grouping there is one row per vendor, which gives the prefix grid a list
            // long enough to scroll. The constant 1 fills the second column, where the grouped
            // queries have their count.
            form.ClientDataSet2.SetCommandText(
                QStringLiteral("SELECT PROVIDER_ID AS ID,1 FROM PROVIDER ORDER BY 1"));
            form.ClientDataSet2.Open();
            // Lets the grids take in the new rows, so the scroll bars have their range before the
            // first values are read.
            QApplication::processEvents();
            // Sends one notch downwards (-120) to the viewport and another to the scroll bar,
            // since either could scroll the grid. sendEvent delivers at once, so the bar's value
            // can be read straight after.
            const auto wheel = [](TDBGrid *grid) {
                const QPoint at = grid->viewport()->rect().center();
                QWheelEvent event(at, grid->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120),
                                  Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
                QApplication::sendEvent(grid->viewport(), &event);
                QScrollBar *bar = grid->verticalScrollBar();
                QWheelEvent onBar(bar->rect().center(), bar->mapToGlobal(bar->rect().center()), QPoint(),
                                  QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
                QApplication::sendEvent(bar, &onBar);
            };
            vendorBefore = form.bsSkinDBGrid1->verticalScrollBar()->value();
            wheel(form.bsSkinDBGrid1);
            vendorAfter = form.bsSkinDBGrid1->verticalScrollBar()->value();
            prefixBefore = form.DBGrid1->verticalScrollBar()->value();
            wheel(form.DBGrid1); // the prefix grid does scroll: the events are real
            prefixAfter = form.DBGrid1->verticalScrollBar()->value();
            click(form.bsSkinButton2);
        });
        QCOMPARE(vendorAfter, vendorBefore);
        // Also guards the check above: all four values start at -1, so had the callback not run,
        // the vendor values would agree, but -1 > -1 fails here.
        QVERIFY(prefixAfter > prefixBefore);
    }

    // Both refused calls return 0, the value of a cancel, and each reports one error. Both results
    // start at 1, so the 0 must come from ShowSearch.
    void refusedCalls()
    {
        int32_t nested = 1, otherThread = 1;
        runDialog([&](TFormVorneth &form) {
            nested = ShowSearch();
            std::thread worker([&] { otherThread = ShowSearch(); });
            // Blocks the dialog's thread until the worker ends, so the refused call must return
            // without waiting for its error box to be shown. The box appears only when the wait
            // below runs events again.
            worker.join();
            QTRY_COMPARE(errors().size(), 2); // the thread's box is shown on this thread
            click(form.bsSkinButton2);
        });
        QCOMPARE(nested, 0);
        QCOMPARE(otherThread, 0);
        // The nested call is made first, so its error is entry 0 and the thread's is entry 1.
        // value() gives an empty string for a missing entry, which makes the check fail with the
        // collected errors as its message.
        QVERIFY2(errors().value(0).contains(QLatin1String("already open")), qPrintable(errors().join('\n')));
        QVERIFY2(errors().value(1).contains(QLatin1String("thread")), qPrintable(errors().join('\n')));
    }

    void screenshotsOfBothPages()
    {
        QStringList shots;
        runDialog([&](TFormVorneth &form) {
            loadVendors(form);
            form.ClientDataSet2.Close();
            // Groups by the first three characters of the key and counts the vendors of each
            // group, so the prefix grid is pictured with real prefixes and counts.
            form.ClientDataSet2.SetCommandText(
                QStringLiteral("SELECT SUBSTR(PROVIDER_ID,1,3) AS ID,COUNT(*) FROM PROVIDER GROUP BY "
                               "SUBSTR(PROVIDER_ID,1,3) "
                               "ORDER BY 1"));
            form.ClientDataSet2.Open();
            form.bsSkinComboBox1->AddItem(QStringLiteral("廠商編號"));
            form.bsSkinComboBox1->SetItemIndex(0);
            // Lets pending layout and painting finish, so the picture shows the rows and the entry
            // just set.
            QApplication::processEvents();
            shots << screenshot(&form, QStringLiteral("dialog-page1"));
            form.bsSkinPageControl1->setCurrentIndex(1);
            form.bsSkinComboBox2->AddItem(QStringLiteral("廠商名稱"));
            form.bsSkinComboBox2->SetItemIndex(0);
            QApplication::processEvents();
            shots << screenshot(&form, QStringLiteral("dialog-page2"));
            click(captionButton(form, "captionSysMenuButton"));
            QTRY_VERIFY_WITH_TIMEOUT(form.SkinCaption->systemMenu()->isVisible(), kPatienceMs);
            shots << screenshot(form.SkinCaption->systemMenu(), QStringLiteral("dialog-sysmenu"));
            form.SkinCaption->systemMenu()->close();
            click(form.bsSkinButton2);
        });
        // Each entry is a file path. QImage is null, with width 0, when the file is missing or
        // cannot be read, so the check covers the saving of the picture as well; the path is
        // logged for whoever wants to look at it.
        for (const QString &shot : shots) {
            QVERIFY2(QImage(shot).width() > 0, qPrintable(shot));
            qInfo("screenshot: %s", qPrintable(shot));
        }
    }
};

QTEST_MAIN(TestDialogRun)
#include "tst_dialog_run.moc"
