// The dialog by keyboard alone: a whole lookup from opening to confirming by
// key events only, the page keys from anywhere in the window, the keys of the
// add-condition menu and the vendor grids' keys. Every key goes where a
// user's keyboard sends it: to the focused widget, or to the open menu.

#include "DBSearch/search_edit.h"
#include "Vorneth/dialog_globals.h"
#include "tests/FrmVorneth/dialog/dialog_fixture.h"
#include "widgets/db_grid.h"
#include "widgets/skin_caption.h"
#include "widgets/skin_combo_box.h"
#include "widgets/spin_edit.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "Vorneth/vorneth.h"

#include <sqlite3.h>

using namespace vorneth;
using namespace vorneth::test;

namespace
{

// The PROVIDER_IDs the sample database returns for sql, read with SQLite
// itself rather than through the dialog.
QStringList sampleIds(const char *sql)
{
    QStringList ids;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(ServerProcess::sampleDatabase()).constData(), &db,
                        SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW)
                ids << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return ids;
}

// The named control that has the focus (the spin edit's inner line edit
// stands for the spin edit).
QString focusName()
{
    QWidget *w = QApplication::focusWidget();
    while (w && (w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_"))))
        w = w->parentWidget();
    return w ? w->objectName() : QString();
}

// A key press and release on the focused widget, as the keyboard sends it.
// A key as the keyboard sends it: to the control with the focus, or to the
// active window when none has it (a rolled-up window).
void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget *target = QApplication::focusWidget();
    if (!target)
        target = QApplication::activeWindow();
    QVERIFY2(target, "no window is active");
    QTest::keyClick(target, k, modifiers);
}

void type(const QString &text)
{
    QWidget *target = QApplication::focusWidget();
    QVERIFY2(target, "no widget has the focus");
    QTest::keyClicks(target, text);
}

// A window system leaves the dialog active while a popup (a menu, a
// drop-down list) is open; the offscreen platform activates the popup and
// leaves it active, hidden, after it closed. Give the activation back, as
// the dialog then has it on a real display.
void afterPopup(TFormVorneth &form)
{
    if (QApplication::activeWindow() == &form)
        return;
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
}

// Presses k on the focused widget. When that opens the add-condition menu
// (whose loop runs inside the press), inMenu is typed into the open menu,
// and a menu still open after them is closed, so nothing blocks. Returns
// whether the menu opened; a chosen item's handler has run on return.
bool pressOpeningMenu(TFormVorneth &form, Qt::Key k, Qt::KeyboardModifiers modifiers,
                      const QList<Qt::Key> &inMenu, QString *activeWhenOpened = nullptr)
{
    QMenu *menu = form.bsSkinPopupMenu1;
    bool opened = false;
    const QMetaObject::Connection watch = QObject::connect(menu, &QMenu::aboutToShow, menu, [&] {
        opened = true;
        // Runs inside the menu's own loop, once it is shown.
        QTimer::singleShot(0, menu, [&] {
            if (activeWhenOpened)
                *activeWhenOpened = menu->activeAction() ? menu->activeAction()->objectName() : QString();
            for (Qt::Key inside : inMenu)
                QTest::keyClick(QApplication::activePopupWidget() ? QApplication::activePopupWidget() : menu,
                                inside);
            if (menu->isVisible())
                menu->close();
        });
    });
    key(k, modifiers);
    QObject::disconnect(watch);
    afterPopup(form);
    // An item's handler is queued behind the menu's closing.
    QCoreApplication::processEvents();
    return opened;
}

const QString kHead = QStringLiteral("SELECT * FROM PROVIDER\n");

} // namespace

class TestDialogKeyboard : public DialogFixture
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(startServer()); }
    void init()
    {
        clearErrors();
        // Every run starts as the first one: field 0, length 1, first prefix.
        QFile::remove(QCoreApplication::applicationDirPath() + QStringLiteral("/FormVorneth.ini"));
    }

    void wholeLookupByKeys();
    void pageKeysFromAnywhere_data();
    void pageKeysFromAnywhere();
    void conditionMenuKeys_data();
    void conditionMenuKeys();
    void vendorGridKeys_data();
    void vendorGridKeys();
    void systemMenuKeys_data();
    void systemMenuKeys();
};

void TestDialogKeyboard::wholeLookupByKeys()
{
    const QStringList queried = sampleIds("SELECT PROVIDER_ID FROM PROVIDER WHERE PROVIDER_ID >= 'B1' AND "
                                          "PROVIDER_ID < 'B2' ORDER BY PROVIDER_ID");
    QVERIFY(queried.size() > 20);
    QString chosen;
    const int32_t result = runDialog([&](TFormVorneth &form) {
        QTRY_COMPARE(focusName(), QStringLiteral("bsSkinComboBox1"));

        // Field: down to the next field and back up, each a reload.
        key(Qt::Key_Down);
        QCOMPARE(KeyField, QStringLiteral("PROVIDER_NAME"));
        key(Qt::Key_Up);
        QCOMPARE(KeyField, QStringLiteral("PROVIDER_ID"));

        // Length: two steps up.
        key(Qt::Key_Tab);
        key(Qt::Key_Tab);
        QCOMPARE(focusName(), QStringLiteral("dxSpinEdit1"));
        key(Qt::Key_Up);
        key(Qt::Key_Up);
        QCOMPARE(form.dxSpinEdit1->Text(), QStringLiteral("3"));

        // Prefix: two rows down the prefix list.
        key(Qt::Key_Tab);
        QCOMPARE(focusName(), QStringLiteral("DBGrid1"));
        key(Qt::Key_Down);
        key(Qt::Key_Down);
        QCOMPARE(form.ClientDataSet2.RecNo(), 2);
        const QString prefix = form.ClientDataSet2.Field(0).AsString();
        QCOMPARE(prefix.size(), 3);
        const QStringList underPrefix =
            sampleIds(QStringLiteral("SELECT PROVIDER_ID FROM PROVIDER WHERE substr(PROVIDER_ID,1,3) = '%1' "
                                     "ORDER BY PROVIDER_ID")
                          .arg(prefix)
                          .toUtf8()
                          .constData());
        QVERIFY(underPrefix.size() > 3);
        QCOMPARE(form.SearchEdit1->text(), underPrefix.first());

        // Type-ahead: back to the search edit, the whole ID of the third
        // vendor, in lower case.
        key(Qt::Key_Backtab, Qt::ShiftModifier);
        key(Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(focusName(), QStringLiteral("SearchEdit1"));
        type(underPrefix[2].toLower());
        QCOMPARE(form.ClientDataSet1.Field(0).AsString(), underPrefix[2]);
        QCOMPARE(form.bsSkinDBGrid1->currentIndex().row(), 2);

        // Second page, focus on its first control.
        key(Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(form.bsSkinPageControl1->currentIndex(), 1);
        QCOMPARE(focusName(), QStringLiteral("bsSkinComboBox2"));

        // WHERE PROVIDER_ID >= 'B1', through Alt+Down on the value.
        QCOMPARE(form.bsSkinComboBox2->ItemIndex(), 0);
        key(Qt::Key_Tab);
        for (int i = 0; i < 3; ++i)
            key(Qt::Key_Down);
        QCOMPARE(form.bsSkinComboBox3->Text(), QStringLiteral(">="));
        key(Qt::Key_Tab);
        key(Qt::Key_Tab);
        QCOMPARE(focusName(), QStringLiteral("bsSkinEdit1"));
        type(QStringLiteral("B1"));
        QVERIFY(pressOpeningMenu(form, Qt::Key_Down, Qt::AltModifier, {Qt::Key_Down, Qt::Key_Return}));
        QCOMPARE(form.Memo1->toPlainText(), kHead + QStringLiteral(" WHERE PROVIDER_ID >= 'B1'\n"));

        // AND PROVIDER_ID < 'B2', through the page's key.
        key(Qt::Key_Backtab, Qt::ShiftModifier);
        key(Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(focusName(), QStringLiteral("bsSkinComboBox3"));
        key(Qt::Key_Up);
        QCOMPARE(form.bsSkinComboBox3->Text(), QStringLiteral("<"));
        key(Qt::Key_Tab);
        key(Qt::Key_Tab);
        type(QStringLiteral("B2")); // Tab selected the old value
        QVERIFY(
            pressOpeningMenu(form, Qt::Key_A, Qt::AltModifier, {Qt::Key_Down, Qt::Key_Down, Qt::Key_Return}));
        QCOMPARE(form.Memo1->toPlainText(),
                 kHead + QStringLiteral(" WHERE PROVIDER_ID >= 'B1'\n AND PROVIDER_ID < 'B2'\n"));

        // An ordering typed into the query text, then 查詢 by Space.
        key(Qt::Key_Tab);
        key(Qt::Key_Tab);
        QCOMPARE(focusName(), QStringLiteral("Memo1"));
        key(Qt::Key_End, Qt::ControlModifier);
        type(QStringLiteral("ORDER BY PROVIDER_ID"));
        for (int i = 0; i < 3; ++i)
            key(Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(focusName(), QStringLiteral("bsSkinButton3"));
        server().clearTrace();
        key(Qt::Key_Space);
        QCOMPARE(server().tracedTexts(),
                 QStringList({"SELECT * FROM PROVIDER\r\n WHERE PROVIDER_ID >= 'B1'\r\n AND PROVIDER_ID < "
                              "'B2'\r\nORDER BY PROVIDER_ID"}));
        QCOMPARE(form.ClientDataSet1.RecordCount(), queried.size());

        // The result's grid: down, a page down, to the end and one up; the
        // search edit (on the other page) follows the row.
        key(Qt::Key_F6);
        QCOMPARE(focusName(), QStringLiteral("bsSkinDBGrid2"));
        key(Qt::Key_Down);
        QCOMPARE(form.SearchEdit1->text(), queried[1]);
        key(Qt::Key_PageDown);
        const int afterPage = int(form.ClientDataSet1.RecNo());
        QVERIFY(afterPage > 1);
        QCOMPARE(form.SearchEdit1->text(), queried[afterPage]);
        key(Qt::Key_End);
        key(Qt::Key_Up);
        QCOMPARE(form.SearchEdit1->text(), queried[queried.size() - 2]);
        chosen = form.SearchEdit1->text();

        // Confirm: Tab from the grid reaches 確定, Space presses it.
        key(Qt::Key_Tab);
        QCOMPARE(focusName(), QStringLiteral("bsSkinButton1"));
        key(Qt::Key_Space);
    });
    QCOMPARE(result, -1);
    QCOMPARE(QString::fromUtf8(GetID()), chosen);
    QCOMPARE(chosen, queried[queried.size() - 2]);
    QCOMPARE(errors(), QStringList());
}

void TestDialogKeyboard::pageKeysFromAnywhere_data()
{
    QTest::addColumn<int>("page");     // shown before the key
    QTest::addColumn<QString>("from"); // the control with the focus
    QTest::addColumn<int>("k");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("expectedPage");

    const int ctrl = Qt::ControlModifier;
    const int ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    const struct {
        int page;
        const char *from;
    } places[] = {
        {0, "bsSkinComboBox1"}, {0, "SearchEdit1"},   {0, "dxSpinEdit1"},     {0, "DBGrid1"},
        {0, "bsSkinDBGrid1"},   {0, "bsSkinButton2"}, {1, "bsSkinComboBox3"}, {1, "bsSkinEdit1"},
        {1, "bsSkinButton4"},   {1, "Memo1"},         {1, "bsSkinDBGrid2"},   {1, "bsSkinButton1"},
    };
    for (const auto &place : places) {
        const int other = 1 - place.page;
        const auto row = [&](const char *keys, int k, int modifiers) {
            QTest::addRow("%s from %s", keys, place.from)
                << place.page << QString::fromLatin1(place.from) << k << modifiers << other;
        };
        // Two pages: forward and back both reach the other page (wrapping).
        row("Ctrl+Tab", Qt::Key_Tab, ctrl);
        row("Ctrl+Shift+Tab", Qt::Key_Backtab, ctrlShift);
        row("Ctrl+Shift+Tab as Tab", Qt::Key_Tab, ctrlShift);
        row("Ctrl+PageDown", Qt::Key_PageDown, ctrl);
        row("Ctrl+PageUp", Qt::Key_PageUp, ctrl);
    }
}

void TestDialogKeyboard::pageKeysFromAnywhere()
{
    QFETCH(int, page);
    QFETCH(QString, from);
    QFETCH(int, k);
    QFETCH(int, modifiers);
    QFETCH(int, expectedPage);
    int shown = -1, pressedFromPage = -1;
    QString pressedFrom, focused, memoText;
    runDialog([&](TFormVorneth &form) {
        QTRY_VERIFY(QApplication::focusWidget());
        form.bsSkinPageControl1->setCurrentIndex(page);
        pressedFromPage = form.bsSkinPageControl1->currentIndex();
        form.findChild<QWidget *>(from)->setFocus(Qt::OtherFocusReason);
        pressedFrom = focusName();
        key(Qt::Key(k), Qt::KeyboardModifiers(modifiers));
        shown = form.bsSkinPageControl1->currentIndex();
        focused = focusName();
        memoText = form.Memo1->toPlainText();
        key(Qt::Key_F4, Qt::AltModifier);
    });
    QCOMPARE(pressedFromPage, page);
    QCOMPARE(pressedFrom, from);
    QCOMPARE(shown, expectedPage);
    QCOMPARE(focused,
             expectedPage == 0 ? QStringLiteral("bsSkinComboBox1") : QStringLiteral("bsSkinComboBox2"));
    QCOMPARE(memoText, QString()); // a Ctrl+Tab in the memo typed nothing
}

void TestDialogKeyboard::conditionMenuKeys_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("from");
    QTest::addColumn<int>("k");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QList<Qt::Key>>("inMenu");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<bool>("opensList"); // the focused drop-down list's own
    QTest::addColumn<QString>("memo");

    const int alt = Qt::AltModifier;
    const QString where = kHead + QStringLiteral(" WHERE PROVIDER_ID Like 'x%'\n");
    const QList<Qt::Key> chooseWhere{Qt::Key_Down, Qt::Key_Return};
    const QList<Qt::Key> escape{Qt::Key_Escape};
    QTest::newRow("Alt+Down on the value, WHERE")
        << 1 << "bsSkinEdit1" << int(Qt::Key_Down) << alt << chooseWhere << true << false << where;
    QTest::newRow("Alt+Down on the value, Enter on the keypad")
        << 1 << "bsSkinEdit1" << int(Qt::Key_Down) << alt << QList<Qt::Key>{Qt::Key_Down, Qt::Key_Enter}
        << true << false << where;
    QTest::newRow("Alt+Down on the value, Escape")
        << 1 << "bsSkinEdit1" << int(Qt::Key_Down) << alt << escape << true << false << QString();
    QTest::newRow("Alt+Down on the value, down and Escape")
        << 1 << "bsSkinEdit1" << int(Qt::Key_Down) << alt << QList<Qt::Key>{Qt::Key_Down, Qt::Key_Escape}
        << true << false << QString();
    for (const char *from : {"bsSkinComboBox2", "bsSkinComboBox3", "bsSkinEdit1", "bsSkinButton3", "Memo1",
                             "bsSkinDBGrid2", "bsSkinButton1"}) {
        QTest::addRow("Alt+A from %s, WHERE", from)
            << 1 << from << int(Qt::Key_A) << alt << chooseWhere << true << false << where;
        QTest::addRow("Alt+A from %s, Escape", from)
            << 1 << from << int(Qt::Key_A) << alt << escape << true << false << QString();
    }
    // Alt+Down elsewhere is the control's own (the operator list opens as
    // any drop-down list does), and the first page has no menu.
    QTest::newRow("Alt+Down on the operator list")
        << 1 << "bsSkinComboBox3" << int(Qt::Key_Down) << alt << escape << false << true << QString();
    QTest::newRow("Alt+A on the first page")
        << 0 << "SearchEdit1" << int(Qt::Key_A) << alt << escape << false << false << QString();
}

void TestDialogKeyboard::conditionMenuKeys()
{
    QFETCH(int, page);
    QFETCH(QString, from);
    QFETCH(int, k);
    QFETCH(int, modifiers);
    QFETCH(QList<Qt::Key>, inMenu);
    QFETCH(bool, opens);
    QFETCH(bool, opensList);
    QFETCH(QString, memo);
    bool opened = false, listOpened = false, menuShownAfter = true;
    QString memoAfter, focusAfter, activeWhenOpened;
    runDialog([&](TFormVorneth &form) {
        QTRY_VERIFY(QApplication::focusWidget());
        form.bsSkinPageControl1->setCurrentIndex(page);
        form.bsSkinComboBox3->SetItemIndex(6); // Like
        form.bsSkinEdit1->setText(QStringLiteral("x%"));
        form.findChild<QWidget *>(from)->setFocus(Qt::OtherFocusReason);
        opened =
            pressOpeningMenu(form, Qt::Key(k), Qt::KeyboardModifiers(modifiers), inMenu, &activeWhenOpened);
        // A drop-down list that the key opened instead is closed again.
        if (QWidget *popup = QApplication::activePopupWidget()) {
            listOpened = true;
            QTest::keyClick(popup, Qt::Key_Escape);
        }
        QTRY_VERIFY(!QApplication::activePopupWidget());
        afterPopup(form);
        menuShownAfter = form.bsSkinPopupMenu1->isVisible();
        memoAfter = form.Memo1->toPlainText();
        focusAfter = focusName();
        key(Qt::Key_F4, Qt::AltModifier);
    });
    QCOMPARE(opened, opens);
    QCOMPARE(listOpened, opensList);
    QVERIFY(!menuShownAfter);
    QCOMPARE(memoAfter, memo);
    QCOMPARE(focusAfter, from);            // the menu gives the focus back
    QCOMPARE(activeWhenOpened, QString()); // no item is chosen by opening
    QCOMPARE(errors(), QStringList());
}

void TestDialogKeyboard::vendorGridKeys_data()
{
    QTest::addColumn<int>("page");
    QTest::newRow("first page, bsSkinDBGrid1") << 0;
    QTest::newRow("second page, bsSkinDBGrid2") << 1;
}

void TestDialogKeyboard::vendorGridKeys()
{
    QFETCH(int, page);
    const QStringList ids = sampleIds("SELECT PROVIDER_ID FROM PROVIDER ORDER BY PROVIDER_ID");
    QVERIFY(ids.size() > 100);
    const int last = int(ids.size()) - 1;
    // The key, and the row it leads to: a row, or (a page being as many rows
    // as the grid shows) a page below or above the row before, or the row
    // just above it.
    constexpr int pageBelow = -1, pageAbove = -2, rowAbove = -3;
    const QList<std::pair<Qt::Key, int>> moves{
        {Qt::Key_Down, 1},
        {Qt::Key_Down, 2},
        {Qt::Key_PageDown, pageBelow},
        {Qt::Key_PageDown, pageBelow},
        {Qt::Key_PageUp, pageAbove},
        {Qt::Key_Up, rowAbove},
        {Qt::Key_End, last},
        {Qt::Key_Up, last - 1},
        {Qt::Key_Down, last},
        {Qt::Key_Down, last},
        {Qt::Key_Home, 0},
        {Qt::Key_Up, 0},
    };
    QStringList failures;
    QString focusedByKey, focusAfterTab;
    runDialog([&](TFormVorneth &form) {
        QTRY_VERIFY(QApplication::focusWidget());
        form.bsSkinPageControl1->setCurrentIndex(page);
        // All the vendors: the page's own loads give short lists.
        form.ClientDataSet1.Close();
        form.ClientDataSet1.SetCommandText(QStringLiteral("SELECT * FROM PROVIDER ORDER BY PROVIDER_ID"));
        form.ClientDataSet1.Open();
        TDBGrid *grid = page == 0 ? form.bsSkinDBGrid1 : form.bsSkinDBGrid2;
        key(Qt::Key_F6);
        focusedByKey = focusName();
        int row = 0;
        for (const auto &[k, expected] : moves) {
            const int before = row;
            key(k);
            row = int(form.ClientDataSet1.RecNo());
            const bool ok = expected >= 0           ? row == expected
                            : expected == pageBelow ? row > before + 1
                            : expected == pageAbove ? row < before - 1
                                                    : row == before - 1;
            if (!ok || grid->currentIndex().row() != row || form.SearchEdit1->text() != ids.value(row))
                failures << QStringLiteral("%1 from row %2: data set row %3, grid row %4, search edit %5")
                                .arg(QKeySequence(k).toString())
                                .arg(before)
                                .arg(row)
                                .arg(grid->currentIndex().row())
                                .arg(form.SearchEdit1->text());
        }
        key(Qt::Key_Tab);
        focusAfterTab = focusName();
        key(Qt::Key_F4, Qt::AltModifier);
    });
    QCOMPARE(focusedByKey, page == 0 ? QStringLiteral("bsSkinDBGrid1") : QStringLiteral("bsSkinDBGrid2"));
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
    QCOMPARE(focusAfterTab, QStringLiteral("bsSkinButton1")); // the grid holds no Tab
    QCOMPARE(errors(), QStringList());
}

// The caption's system menu by keys: Alt+Space opens it from any control,
// its mnemonics run its items (RollUp there and back), Escape closes it and
// the focus is where it was.
void TestDialogKeyboard::systemMenuKeys_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("from");
    for (const char *from :
         {"bsSkinComboBox1", "dxSpinEdit1", "SearchEdit1", "DBGrid1", "bsSkinDBGrid1", "bsSkinButton2"})
        QTest::addRow("from %s", from) << 0 << QString::fromLatin1(from);
    for (const char *from : {"bsSkinComboBox3", "bsSkinEdit1", "Memo1"})
        QTest::addRow("from %s", from) << 1 << QString::fromLatin1(from);
}

void TestDialogKeyboard::systemMenuKeys()
{
    QFETCH(int, page);
    QFETCH(QString, from);
    QStringList focusAfter;
    bool openedByKey = false, rolledUp = false, stillOpen = false, rolledDown = false;
    const int32_t result = runDialog([&](TFormVorneth &form) {
        QTRY_VERIFY(QApplication::focusWidget());
        form.bsSkinPageControl1->setCurrentIndex(page);
        form.findChild<QWidget *>(from)->setFocus(Qt::OtherFocusReason);
        QMenu *menu = form.SkinCaption->systemMenu();
        // Alt+Space, then a key typed into the open menu; whether it opened.
        QList<bool> opened;
        const auto openAndType = [&](Qt::Key inMenu) {
            key(Qt::Key_Space, Qt::AltModifier);
            opened << (menu->isVisible() && QApplication::activePopupWidget() == menu);
            QTest::keyClick(menu, inMenu);
            QTRY_VERIFY(!menu->isVisible());
            afterPopup(form);
            focusAfter << focusName();
        };
        openAndType(Qt::Key_Escape);
        openAndType(Qt::Key_L); // Ro&llUp
        rolledUp = form.SkinCaption->rolledUp() && !form.bsSkinPageControl1->isVisible();
        // Nothing out of sight takes keys: Space and Return press no hidden
        // button, nor does Space reach a hidden edit.
        key(Qt::Key_Space);
        key(Qt::Key_Return);
        stillOpen = form.isVisible();
        openAndType(Qt::Key_L);
        rolledDown = !form.SkinCaption->rolledUp() && form.bsSkinPageControl1->isVisible();
        openedByKey = opened == QList<bool>{true, true, true};
        key(Qt::Key_F4, Qt::AltModifier);
    });
    QCOMPARE(result, 0);
    QVERIFY(openedByKey);
    QVERIFY(rolledUp);
    QVERIFY(stillOpen);
    QVERIFY(rolledDown);
    QCOMPARE(focusAfter, QStringList({from, QString(), from})); // rolled up: nothing has it
    QCOMPARE(errors(), QStringList());
}

QTEST_MAIN(TestDialogKeyboard)
#include "tst_dialog_keyboard.moc"
