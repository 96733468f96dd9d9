// The window as built: every control's kind, parent, place, text and entries,
// the settings the handlers rely on, the caption, the tab order and the
// focus on open.

#include "DBSearch/search_edit.h"
#include "tests/FrmVorneth/dialog/dialog_fixture.h"
#include "widgets/db_grid.h"
#include "widgets/skin_button.h"
#include "widgets/skin_caption.h"
#include "widgets/skin_combo_box.h"
#include "widgets/spin_edit.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace vorneth;
using namespace vorneth::test;

namespace
{

// The nearest ancestor that is one of the form's named components (Qt's own
// containers, "qt_...", stand between some of them).
QString namedParent(QObject *object)
{
    // Example: a tab sheet sits in the tab widget's internal "qt_..." stack, so the walk passes
    // that and stops at bsSkinPageControl1. The scroll bars of a grid are resolved to the grid in
    // the same way. An object with no named ancestor gives an empty string.
    for (QObject *p = object->parent(); p; p = p->parent()) {
        if (!p->objectName().isEmpty() && !p->objectName().startsWith(QLatin1String("qt_")))
            return p->objectName();
    }
    return QString();
}

QString shownText(QObject *object, TFormVorneth &form)
{
    if (auto *label = qobject_cast<QLabel *>(object))
        return label->text();
    if (auto *button = qobject_cast<QAbstractButton *>(object))
        return button->text();
    if (auto *edit = qobject_cast<QLineEdit *>(object))
        return edit->text();
    if (auto *combo = qobject_cast<QComboBox *>(object))
        return combo->currentText();
    if (auto *spin = qobject_cast<QAbstractSpinBox *>(object))
        return spin->text();
    if (auto *memo = qobject_cast<QPlainTextEdit *>(object))
        return memo->toPlainText();
    // A tab sheet has no text of its own, so the label of its tab stands for it. indexOf gives -1
    // for a widget that is not a page, and panels, grids and menus then end with the empty string
    // that is the default in controls_data.
    const int page = form.bsSkinPageControl1->indexOf(qobject_cast<QWidget *>(object));
    if (page >= 0)
        return form.bsSkinPageControl1->tabText(page);
    return QString();
}

// Joins combo box or menu entries in order, so one string such as "WHERE|AND|OR" checks count,
// wording and sequence together. Other kinds of object give an empty string.
QString entries(QObject *object)
{
    QStringList items;
    if (auto *combo = qobject_cast<QComboBox *>(object)) {
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
    } else if (auto *menu = qobject_cast<QMenu *>(object)) {
        for (QAction *a : menu->actions())
            items << a->text();
    }
    return items.join(QLatin1Char('|'));
}

} // namespace

// One form serves all the tests up to focusAndTabOrder, which destroys it and must stay last.
// Until then a test that changes the page, the size or the position has to put it back, since
// later tests measure the same window.
class TestDialogStructure : public DialogFixture
{
    Q_OBJECT
    std::unique_ptr<TFormVorneth> form;

private slots:
    void initTestCase()
    {
        QVERIFY(startServer());
        // The server must already be running, because dataComponents expects the connection of
        // this form to be up. Without FormCreate the form stays as designed: no rows loaded and
        // the two field lists without a selection.
        form = std::make_unique<TFormVorneth>(); // built and connected, FormCreate not run
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }
    // Destroys the form while the QApplication still exists, which widgets require. After
    // focusAndTabOrder the pointer is already empty and the reset does nothing.
    void cleanupTestCase() { form.reset(); }

    void window()
    {
        QCOMPARE(form->objectName(), QStringLiteral("FormVorneth"));
        QCOMPARE(form->windowTitle(), QStringLiteral("廠商查詢"));
        QVERIFY(form->windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(form->windowModality(), Qt::ApplicationModal);
        QCOMPARE(form->pos(), QPoint(217, 167));
        // The client area below our caption is the designed 592 x 409.
        QCOMPARE(form->SkinCaption->geometry(), QRect(0, 0, 592, 24));
        QCOMPARE(form->size(), QSize(592, 24 + 409));
    }

    void controls_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QRect>("place"); // -1: not fixed (set by alignment)
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("items");
        // The name serves twice: as the data tag shown in the test output and as the object name
        // that controls() searches for.
        const auto row = [](const char *name, const char *kind, const char *parent, QRect place,
                            const QString &text = QString(), const QString &items = QString()) {
            QTest::newRow(name) << QString::fromLatin1(kind) << QString::fromLatin1(parent) << place << text
                                << items;
        };
        const int n = -1;
        // The three panels fill the window below the caption without a gap: 24 + 33 = 57, 57 + 335
        // = 392 and 392 + 41 = 433, the full height of the form.
        row("bsSkinPanel1", "QFrame", "FormVorneth", QRect(0, 24, 592, 33));
        row("bsSkinPanel2", "QFrame", "FormVorneth", QRect(0, 57, 592, 335));
        row("bsSkinPanel3", "QFrame", "FormVorneth", QRect(0, 392, 592, 41));
        row("bsSkinPageControl1", "QTabWidget", "bsSkinPanel2", QRect(0, 0, 592, 335));
        row("bsSkinTabSheet1", "QWidget", "bsSkinPageControl1", QRect(n, n, n, n),
            QStringLiteral("快速查詢"));
        // Places are relative to the direct parent widget, so this panel starts at 0, 0 of its
        // sheet. Its width follows the sheet and is left open.
        row("bsSkinPanel4", "QFrame", "bsSkinTabSheet1", QRect(0, 0, n, 37));
        row("dxSpinEdit1", "vorneth::TSpinEdit", "bsSkinPanel4", QRect(8, 8, 41, n), QStringLiteral("1"));
        row("bsSkinStdLabel1", "QLabel", "bsSkinPanel4", QRect(56, 11, n, n), QStringLiteral("查詢欄位"));
        row("bsSkinComboBox1", "vorneth::TSkinComboBox", "bsSkinPanel4", QRect(116, 8, 120, 20));
        row("SearchEdit1", "vorneth::TSearchEdit", "bsSkinPanel4", QRect(241, 7, 121, 22),
            QStringLiteral("SearchEdit1"));
        // The prefix strip is 185 wide and the vendor panel beside it starts at x 185, so these
        // two numbers move together.
        row("bsSkinPanel9", "QFrame", "bsSkinTabSheet1", QRect(0, 37, 185, n));
        row("DBGrid1", "vorneth::TDBGrid", "bsSkinPanel9", QRect(0, 0, 185, n));
        row("bsSkinPanel5", "QFrame", "bsSkinTabSheet1", QRect(185, 37, n, n));
        row("bsSkinDBGrid1", "vorneth::TDBGrid", "bsSkinPanel5", QRect(0, 0, n, n));
        // The bars are named components of the form, yet they live inside the grid, which decides
        // where they go; only their kind and parent are checked.
        row("bsSkinScrollBar5", "QScrollBar", "bsSkinDBGrid1", QRect(n, n, n, n));
        row("bsSkinScrollBar2", "QScrollBar", "bsSkinDBGrid1", QRect(n, n, n, n));
        row("bsSkinTabSheet2", "QWidget", "bsSkinPageControl1", QRect(n, n, n, n),
            QStringLiteral("多功查詢"));
        row("bsSkinPanel6", "QFrame", "bsSkinTabSheet2", QRect(0, 0, n, 41));
        row("bsSkinStdLabel2", "QLabel", "bsSkinPanel6", QRect(8, 11, n, n), QStringLiteral("查詢欄位"));
        row("bsSkinComboBox2", "vorneth::TSkinComboBox", "bsSkinPanel6", QRect(59, 9, 120, 20));
        row("bsSkinComboBox3", "vorneth::TSkinComboBox", "bsSkinPanel6", QRect(185, 9, 72, 20),
            QStringLiteral("="), QStringLiteral("=|>|<|>=|<=|<>|Like|Not Like"));
        row("bsSkinEdit1", "QLineEdit", "bsSkinPanel6", QRect(264, 9, 105, 20));
        row("bsSkinMenuSpeedButton1", "QToolButton", "bsSkinPanel6", QRect(373, 8, 67, 25),
            QStringLiteral("加上條件"));
        row("bsSkinPopupMenu1", "QMenu", "bsSkinMenuSpeedButton1", QRect(n, n, n, n), QString(),
            QStringLiteral("WHERE|AND|OR"));
        row("bsSkinButton3", "vorneth::TSkinButton", "bsSkinPanel6", QRect(443, 8, 59, 25),
            QStringLiteral("查詢"));
        row("bsSkinButton4", "vorneth::TSkinButton", "bsSkinPanel6", QRect(505, 8, 59, 25),
            QStringLiteral("重設"));
        row("bsSkinPanel7", "QFrame", "bsSkinTabSheet2", QRect(0, 41, n, n));
        row("Memo1", "QPlainTextEdit", "bsSkinPanel7", QRect(0, 0, n, n));
        // Only the height of this strip is fixed; its y depends on the height of the sheet and is
        // checked in alignment().
        row("bsSkinPanel8", "QFrame", "bsSkinTabSheet2", QRect(0, n, n, 135));
        row("bsSkinDBGrid2", "vorneth::TDBGrid", "bsSkinPanel8", QRect(0, 0, n, 135));
        row("bsSkinScrollBar3", "QScrollBar", "bsSkinDBGrid2", QRect(n, n, n, n));
        row("bsSkinScrollBar4", "QScrollBar", "bsSkinDBGrid2", QRect(n, n, n, n));
        row("bsSkinButton1", "vorneth::TSkinButton", "bsSkinPanel3", QRect(208, 8, 75, 25),
            QStringLiteral("確定"));
        row("bsSkinButton2", "vorneth::TSkinButton", "bsSkinPanel3", QRect(304, 8, 75, 25),
            QStringLiteral("取消"));
    }

    void controls()
    {
        QFETCH(QString, kind);
        QFETCH(QString, parent);
        QFETCH(QRect, place);
        QFETCH(QString, text);
        QFETCH(QString, items);
        const QString name = QString::fromLatin1(QTest::currentDataTag());
        QObject *object = form->findChild<QObject *>(name);
        QVERIFY2(object, qPrintable(name));
        // className gives the exact class with its namespace, so a derived class does not pass for
        // its base: a QLabel is also a QFrame but would fail a "QFrame" row.
        QCOMPARE(QString::fromLatin1(object->metaObject()->className()), kind);
        QCOMPARE(namedParent(object), parent);
        if (auto *widget = qobject_cast<QWidget *>(object)) {
            // Lay out the page the control stands on.
            const bool onSecondPage = form->bsSkinTabSheet2->isAncestorOf(widget);
            // A page that has not been in front may not have been laid out yet, so its geometry is
            // read only after it is shown and the events have run. The sheets are not their own
            // ancestors, so both are looked up with the first page in front.
            form->bsSkinPageControl1->setCurrentIndex(onSecondPage ? 1 : 0);
            QApplication::processEvents();
            const QRect actual = widget->geometry();
            // Each number is checked by itself and a negative one is skipped: QRect(8, 8, 41, n)
            // pins the position and the width but leaves the height free.
            if (place.x() >= 0)
                QCOMPARE(actual.x(), place.x());
            if (place.y() >= 0)
                QCOMPARE(actual.y(), place.y());
            if (place.width() >= 0)
                QCOMPARE(actual.width(), place.width());
            if (place.height() >= 0)
                QCOMPARE(actual.height(), place.height());
            form->bsSkinPageControl1->setCurrentIndex(0);
        }
        QCOMPARE(shownText(object, *form), text);
        QCOMPARE(entries(object), items);
    }

    void alignment()
    {
        // The bottom panel of the second page sits at the bottom; the memo
        // panel fills what the two strips leave.
        form->bsSkinPageControl1->setCurrentIndex(1);
        QApplication::processEvents();
        const QWidget *sheet = form->bsSkinTabSheet2;
        // QRect::bottom() is y + height - 1, the last pixel row inside. In a sheet 300 high, a
        // panel 135 high at y 165 ends at 299, which is the sheet height minus 1.
        QCOMPARE(form->bsSkinPanel8->geometry().bottom(), sheet->height() - 1);
        // The 1 added turns the last row of the memo panel into the first row after it, so
        // equality means neither a gap nor an overlap.
        QCOMPARE(form->bsSkinPanel7->geometry().bottom() + 1, form->bsSkinPanel8->y());
        form->bsSkinPageControl1->setCurrentIndex(0);
        QApplication::processEvents();
        QCOMPARE(form->bsSkinPanel5->geometry().right(), form->bsSkinTabSheet1->width() - 1);
        QCOMPARE(form->bsSkinPanel9->geometry().bottom(), form->bsSkinTabSheet1->height() - 1);
    }

    void settings()
    {
        QCOMPARE(form->bsSkinPageControl1->currentIndex(), 0);
        // Without a focus policy the tab bar is no stop in the Tab order, which focusAndTabOrder
        // relies on.
        QCOMPARE(form->bsSkinPageControl1->focusPolicy(), Qt::NoFocus);
        QCOMPARE(form->dxSpinEdit1->MinValue(), 1);
        QCOMPARE(form->dxSpinEdit1->MaxValue(), 10);
        for (TSkinComboBox *combo : {form->bsSkinComboBox1, form->bsSkinComboBox2, form->bsSkinComboBox3}) {
            QVERIFY(!combo->isEditable());
            QCOMPARE(combo->maxVisibleItems(), 8);
        }
        // -1 means that nothing is selected, as the field lists are still empty; the operator list
        // starts on its first entry, "=".
        QCOMPARE(form->bsSkinComboBox1->ItemIndex(), -1);
        QCOMPARE(form->bsSkinComboBox2->ItemIndex(), -1);
        QCOMPARE(form->bsSkinComboBox3->ItemIndex(), 0);
        for (TSkinButton *b :
             {form->bsSkinButton1, form->bsSkinButton2, form->bsSkinButton3, form->bsSkinButton4}) {
            // TabFocus lets the keyboard reach the buttons while a mouse click leaves the focus in
            // the edit or grid the user was working in.
            QCOMPARE(b->focusPolicy(), Qt::TabFocus);
            // An auto-default or default button in a dialog is pressed by Enter from other
            // controls, which would confirm or cancel while the user is typing.
            QVERIFY(!b->autoDefault());
            QVERIFY(!b->isDefault());
        }
        QCOMPARE(form->bsSkinMenuSpeedButton1->popupMode(), QToolButton::InstantPopup);
        QCOMPARE(form->bsSkinMenuSpeedButton1->menu(), form->bsSkinPopupMenu1);
        QCOMPARE(form->WHERE1->objectName(), QStringLiteral("WHERE1"));
        QCOMPARE(form->AND1->objectName(), QStringLiteral("AND1"));
        QCOMPARE(form->OR1->objectName(), QStringLiteral("OR1"));
        // The edit works on the vendor list: DataSource1 leads to ClientDataSet1, as
        // dataComponents checks.
        QCOMPARE(form->SearchEdit1->DataSource(), &form->DataSource1);
    }

    // The drop-down lists open as lists of 8 rows, scrolling when there are
    // more entries.
    void dropDownListsShowEightRows()
    {
        // Opens the list and counts the rows lying entirely inside its viewport, then closes it
        // again. -1 means the popup never appeared, which cannot be mistaken for a count.
        const auto rowsShown = [](TSkinComboBox *combo) {
            combo->showPopup();
            QAbstractItemView *view = combo->view();
            if (!QTest::qWaitForWindowExposed(view->window()))
                return -1;
            const QRect viewport = view->viewport()->rect();
            int shown = 0;
            for (int r = 0; r < combo->count(); ++r) {
                const QRect row = view->visualRect(view->model()->index(r, 0));
                // The comparison adds 1 or 0; a row cut off at the top or bottom edge does not
                // count as shown.
                shown += row.top() >= viewport.top() && row.bottom() <= viewport.bottom();
            }
            combo->hidePopup();
            return shown;
        };
        QCOMPARE(rowsShown(form->bsSkinComboBox3), 8); // its 8 operators

        // The form's operator list has exactly 8 entries and cannot show a limit, so a temporary
        // box with 20 is used. The panel owns it, so it is still freed if a check ends the test
        // early.
        auto *many = new TSkinComboBox(form->bsSkinPanel4);
        many->setGeometry(form->bsSkinComboBox1->geometry());
        for (int i = 0; i < 20; ++i)
            many->AddItem(QStringLiteral("欄位 %1").arg(i));
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        many->show();
        QCOMPARE(rowsShown(many), 8);
        QVERIFY(many->view()->verticalScrollBar()->maximum() > 0); // the other rows scroll into view
        // Removed now instead of with the panel, so that later tests find only the form's own
        // controls.
        delete many;
    }

    void grids_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("titles");
        QTest::addColumn<int>("rowHeight");
        QTest::addColumn<Qt::FocusPolicy>("focus");
        QTest::newRow("prefix list") << "DBGrid1" << false << 20 << Qt::StrongFocus;
        // ClickFocus keeps this grid out of the Tab order while a click still focuses it. The
        // other two grids take both, and the Tab lists in focusAndTabOrder depend on this
        // difference.
        QTest::newRow("vendor list, first page") << "bsSkinDBGrid1" << true << 21 << Qt::ClickFocus;
        QTest::newRow("vendor list, second page") << "bsSkinDBGrid2" << true << 21 << Qt::StrongFocus;
    }

    void grids()
    {
        QFETCH(QString, name);
        QFETCH(bool, titles);
        QFETCH(int, rowHeight);
        QFETCH(Qt::FocusPolicy, focus);
        auto *grid = form->findChild<TDBGrid *>(name);
        QVERIFY(grid);
        QCOMPARE(grid->horizontalHeader()->isHidden(), !titles);
        QVERIFY(!grid->verticalHeader()->isHidden()); // the row indicator
        QCOMPARE(grid->verticalHeader()->defaultSectionSize(), rowHeight);
        QCOMPARE(grid->verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
        // Clicking or typing in a grid must only choose a row; together with whole-row single
        // selection, this makes a grid a picker and not an editor.
        QCOMPARE(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
        QCOMPARE(grid->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(grid->selectionMode(), QAbstractItemView::SingleSelection);
        QVERIFY(grid->showGrid());
        QCOMPARE(grid->focusPolicy(), focus);
        // Nothing loaded yet: the scroll bars are hidden.
        QVERIFY(!grid->verticalScrollBar()->isVisible());
        QVERIFY(!grid->horizontalScrollBar()->isVisible());
    }

    void dataComponents()
    {
        QCOMPARE(form->ClientDataSet1.ProviderName(), QStringLiteral("DataSetProvider1"));
        QCOMPARE(form->ClientDataSet2.ProviderName(), QStringLiteral("DataSetProvider2"));
        QVERIFY(form->CDS_Field.ProviderName().isEmpty());
        // The fields exist although nothing has been opened, so they are part of the form and not
        // derived from a query.
        QCOMPARE(form->ClientDataSet1.FieldCount(), 50); // the vendor record, bound by name
        // Position matters here: the vendor ID has to be field 0, which is where the tests that
        // click a row read it.
        QCOMPARE(form->ClientDataSet1.Field(0).FieldName(), QStringLiteral("PROVIDER_ID"));
        // No fields are laid down for the prefix list while it is closed.
        QCOMPARE(form->ClientDataSet2.FieldCount(), 0);
        QCOMPARE(form->DataSource1.DataSet(), &form->ClientDataSet1);
        QCOMPARE(form->DataSource2.DataSet(), &form->ClientDataSet2);
        QVERIFY(form->DCOMConnection1.Connected());
    }

    void caption()
    {
        for (const char *name : {"captionSysMenuButton", "captionRollUpButton", "captionMinimizeButton",
                                 "captionMaximizeButton", "captionCloseButton"}) {
            auto *button = form->SkinCaption->findChild<QToolButton *>(QLatin1String(name));
            QVERIFY2(button && button->isVisible(), name);
            // Caption buttons take no focus, so using them does not pull it out of the control
            // being worked in.
            QCOMPARE(button->focusPolicy(), Qt::NoFocus);
        }
        auto *title = form->SkinCaption->findChild<QLabel *>(QStringLiteral("captionTitle"));
        QVERIFY(title);
        QCOMPARE(title->text(), QStringLiteral("廠商查詢"));
        QVERIFY(title->font().bold());
        QCOMPARE(title->font().pixelSize(), 14);

        QStringList texts;
        // Separators have no text worth comparing and are left out. The & signs stay in, because
        // they set the keyboard letter of each entry.
        for (QAction *a : form->SkinCaption->systemMenu()->actions()) {
            if (!a->isSeparator())
                texts << a->text();
        }
        QCOMPARE(texts, QStringList({"Mi&nimize", "&Restore", "Ma&ximize", "Ro&llUp", "&Close"}));
        QCOMPARE(form->SkinCaption->closeAction()->shortcut().toString(), QStringLiteral("Alt+F4"));
    }

    void rollUpAndRestore()
    {
        QMenu *menu = form->SkinCaption->systemMenu();
        QAction *restore = menu->findChild<QAction *>(QStringLiteral("captionRestoreAction"));
        QVERIFY(restore);
        // The signal is emitted by hand so that whatever updates the entries before the menu opens
        // runs without a popup on screen. It has to be repeated after each change of state, or the
        // check would read a stale value.
        emit menu->aboutToShow();
        QVERIFY(!restore->isEnabled()); // normal window: nothing to restore

        click(form->SkinCaption->findChild<QToolButton *>(QStringLiteral("captionRollUpButton")));
        // Rolled up, only the 24 pixels of the caption remain; the panels must be hidden too, not
        // just cut off.
        QTRY_COMPARE(form->height(), form->SkinCaption->height());
        QVERIFY(!form->bsSkinPanel2->isVisible());
        emit menu->aboutToShow();
        QVERIFY(restore->isEnabled());

        // Triggering a disabled action does nothing, so the check just above is also what makes
        // this step work.
        restore->trigger();
        QTRY_COMPARE(form->size(), QSize(592, 24 + 409));
        QVERIFY(form->bsSkinPanel2->isVisible());
        emit menu->aboutToShow();
        QVERIFY(!restore->isEnabled());
    }

    void captionDragMovesWindow()
    {
        const QPoint before = form->pos();
        QWidget *bar = form->SkinCaption;
        const QPoint grip(200, 10);
        QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, grip);
        // While dragging, no button changes during a move but the left one is held, so button is
        // NoButton and buttons is LeftButton. The global position is passed as well, since it
        // stays meaningful while the window itself moves.
        QMouseEvent move(QEvent::MouseMove, QPointF(grip + QPoint(30, 20)),
                         QPointF(bar->mapToGlobal(grip + QPoint(30, 20))), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(bar, &move);
        QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, grip + QPoint(30, 20));
        // The window must follow the pointer exactly: from 217, 167 a drag by 30, 20 ends at 247,
        // 187.
        QTRY_COMPARE(form->pos(), before + QPoint(30, 20));
        form->move(before);
    }

    // Runs the real ShowSearch: the focus on open and the Tab order.
    void focusAndTabOrder()
    {
        // The shared form is application-modal and still on screen, so it has to go before
        // ShowSearch opens a dialog of its own.
        form.reset();
        QStringList firstPage, secondPage;
        QString focusedOnOpen;
        const auto focusName = [] {
            QWidget *w = QApplication::focusWidget();
            // The spin edit's inner line edit stands for it.
            while (w && (w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_"))))
                w = w->parentWidget();
            return w ? w->objectName() : QString();
        };
        const int32_t result = runDialog([&](TFormVorneth &dialog) {
            QTRY_VERIFY(QApplication::focusWidget());
            focusedOnOpen = focusName();
            // The name is noted before Tab is pressed, so the list starts with the control focused
            // on open. Six stops and eight rounds repeat the first two names, which proves that
            // the chain closes on itself.
            for (int i = 0; i < 8; ++i) {
                firstPage << focusName();
                pressKey(QApplication::focusWidget(), Qt::Key_Tab);
            }
            dialog.bsSkinPageControl1->setCurrentIndex(1);
            // Changing the page in code does not say where the focus goes, so the walk starts from
            // a chosen control.
            dialog.bsSkinComboBox2->setFocus();
            // Nine stops and ten rounds: the last name is the first again.
            for (int i = 0; i < 10; ++i) {
                secondPage << focusName();
                pressKey(QApplication::focusWidget(), Qt::Key_Tab);
            }
            click(dialog.bsSkinButton2);
        });
        QCOMPARE(result, 0);
        QCOMPARE(focusedOnOpen, QStringLiteral("bsSkinComboBox1"));
        // The page control and the first vendor grid are passed over; the
        // push buttons are in the chain (a click still leaves the focus).
        QCOMPARE(firstPage,
                 QStringList({"bsSkinComboBox1", "SearchEdit1", "dxSpinEdit1", "DBGrid1", "bsSkinButton1",
                              "bsSkinButton2", "bsSkinComboBox1", "SearchEdit1"}));
        // The order does not follow the positions: bsSkinButton3 at x 443 comes before bsSkinEdit1
        // at x 264. The menu button bsSkinMenuSpeedButton1 is not a stop at all.
        QCOMPARE(secondPage, QStringList({"bsSkinComboBox2", "bsSkinComboBox3", "bsSkinButton3",
                                          "bsSkinEdit1", "bsSkinButton4", "Memo1", "bsSkinDBGrid2",
                                          "bsSkinButton1", "bsSkinButton2", "bsSkinComboBox2"}));
    }
};

QTEST_MAIN(TestDialogStructure)
#include "tst_dialog_structure.moc"
