/*
 * Prepares the files a builder test depends on and plays the user on the dialog's widgets with
 * synthesized keys and clicks. The settings file, recorded errors and server trace are reset
 * before every test, whereas the vendor database is built on first request and then reused through
 * its path. The input helpers act on whatever the widgets currently hold, so each first brings its
 * widget to a known state. Choosing a menu item is the delicate one, because the menu blocks in an
 * event loop of its own.
 */
#include "tests/FrmVorneth/builder/builder_support.h"

#include "FrmVorneth/form_vorneth.h"
#include "tests/FrmVorneth/dialog/dialog_fixture.h"
#include "tests/common/server_process.h"
#include "tools/sample/sample_data.h"
#include "widgets/db_grid.h"
#include "widgets/skin_combo_box.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QMenu>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace vorneth::test
{

void BuilderFixture::init()
{
    // Removing a file that is not there just returns false, so the first test needs no special
    // case.
    QFile::remove(iniBesideExecutable());
    clearErrors();
    server().clearTrace();
}

QString fixtureDatabase()
{
    const QString path = ServerProcess::scratchDir() + QStringLiteral("/builder_vendors.db");
    // A file already present is returned as it is, so tests sharing it must leave its contents
    // alone.
    if (QFile::exists(path))
        return path;
    const std::pair<const char *, const char *> vendors[] = {
        {"A001", "Alpha Trading"}, {"A002", "Beta Supplies"}, {"B001", "Bravo Works"},
        {"B002", "O'Neil Parts"},  {"B003", "Cabc Foods"},    {"C001", "Delta abc Ltd"},
        {"C002", "Echo"},
    };
    std::vector<sample::ProviderRow> rows;
    for (const auto &[id, name] : vendors)
        rows.push_back(sample::vendorRow(
            {{"PROVIDER_ID", QString::fromUtf8(id)}, {"PROVIDER_NAME", QString::fromUtf8(name)}},
            sample::UnsetColumns::Plausible));
    sample::createProviderDatabase(path, rows);
    return path;
}

QString iniBesideExecutable()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/FormVorneth.ini");
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    // A short write counts as a failure too. QFAIL returns from this helper only, so the calling
    // test goes on to its next statement. Empty data passes and leaves an empty file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size())
        QFAIL(qPrintable(QStringLiteral("cannot write %1").arg(path)));
}

void selectEntry(TSkinComboBox *combo, int index)
{
    // Home makes entry 0 the start whatever was selected before: index 2 is Home and two Downs.
    combo->setFocus(Qt::TabFocusReason);
    QTest::keyClick(combo, Qt::Key_Home);
    for (int i = 0; i < index; ++i)
        QTest::keyClick(combo, Qt::Key_Down);
}

void replaceText(QWidget *edit, const QString &text)
{
    QTest::mouseClick(edit, Qt::LeftButton);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    // Typing replaces the selection, but an empty text sends no key at all, so the selection has
    // to be deleted.
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Delete);
    else
        QTest::keyClicks(edit, text);
}

void chooseMenuItem(TFormVorneth &form, QAction *item)
{
    QMenu *menu = form.bsSkinPopupMenu1;
    bool clicked = false;
    // The menu runs its own event loop inside the button's press: the click
    // on the item comes from a timer inside that loop.
    QTimer::singleShot(0, menu, [&] {
        if (QTest::qWaitFor([&] { return menu->isVisible(); }, kPatienceMs))
            QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(item).center());
        clicked = true;
    });
    QTest::mouseClick(form.bsSkinMenuSpeedButton1, Qt::LeftButton);
    // Testing clicked as well keeps a menu that has not opened yet from counting as closed, and
    // keeps the locals the timer's lambda refers to alive until it has run.
    QVERIFY(QTest::qWaitFor([&] { return clicked && !menu->isVisible(); }, kPatienceMs));
    // The handler runs queued once the menu is gone.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

void clickRow(TDBGrid *grid, int row)
{
    // visualRect is in viewport coordinates, so the click must go to the viewport and not to the
    // grid. Nothing scrolls here: the row has to be in view.
    const QRect cell = grid->visualRect(grid->model()->index(row, 0));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
}

void showBuilderPage(TFormVorneth &form)
{
    QTabBar *tabs = form.bsSkinPageControl1->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(1).center());
}

} // namespace vorneth::test
