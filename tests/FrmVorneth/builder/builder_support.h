#pragma once

// Shared by the builder and settings dialog tests: a small vendor database
// with known names, the settings file beside the test executable, and real
// user input on the dialog's selectors, edits, menu and grids.

#include "tests/FrmVorneth/dialog/dialog_fixture.h"

#include <QString>

class QAction;
class QWidget;

namespace vorneth
{
class TDBGrid;
class TFormVorneth;
class TSkinComboBox;
} // namespace vorneth

namespace vorneth::test
{

// Every test starts with no settings file beside the executable and no
// errors recorded.
class BuilderFixture : public DialogFixture
{
    Q_OBJECT
protected slots:
    void init();
};

// Seven vendors (PROVIDER_ID, PROVIDER_NAME), in ID order:
//   A001 Alpha Trading, A002 Beta Supplies, B001 Bravo Works,
//   B002 O'Neil Parts, B003 Cabc Foods, C001 Delta abc Ltd, C002 Echo
// Two-character name prefixes, sorted: Al Be Br Ca De Ec O'.
// Written once per test process; returns its path.
QString fixtureDatabase();
constexpr int kFixtureVendors = 7;

// FormVorneth.ini beside the running executable (each test binary has a
// directory of its own).
QString iniBesideExecutable();
QByteArray readFile(const QString &path); // empty when missing
void writeFile(const QString &path, const QByteArray &data);

// Selects entry index of a drop-down list by keyboard (Home, then Down).
void selectEntry(TSkinComboBox *combo, int index);
// Replaces the whole text of an edit (or the spin edit) as a user would:
// click, select all, type.
void replaceText(QWidget *edit, const QString &text);
// Opens the "add condition" menu with a click and clicks item in it; returns
// once the item's handler (queued behind the menu) has run.
void chooseMenuItem(TFormVorneth &form, QAction *item);
// Clicks row of a data grid.
void clickRow(TDBGrid *grid, int row);
// Shows the second page by clicking its tab.
void showBuilderPage(TFormVorneth &form);

} // namespace vorneth::test
