#pragma once

// Shared by the quick-search tests: fixture vendor databases, the settings
// file beside the test executable, the command texts the page must send, and
// a user's selections and clicks on the page's controls.

#include <QString>
#include <QStringList>

namespace vorneth
{
class TClientDataSet;
class TDBGrid;
class TSkinComboBox;
class TSpinEdit;
} // namespace vorneth

namespace vorneth::test
{

class ServerProcess;

// Eight vendors, in rowid order (PROVIDER_ID, PROVIDER_NAME, ACC_UPPER,
// PRICE_FLAG, PROVIDER_PHONE (12), FAC_PHONE (18), MAIL_NUM):
//   A001 Acme      1250.5 A 02-1111 07-9999 10001
//   A002 O'Brien   300    B 02-2222 07-8888 10002
//   AB10 O'Neil    NULL   A 03-1111 NULL    20001
//   B001 Oak       1250   B NULL    07-7777 20002
//   b002 NULL      5      A 04-1111 07-6666 30001
//   C001 NULL      NULL   B 05-1111 07-5555 30002
//   C002 abc       40     A 06-1111 07-4444 40001
//   C003 Abd       41     B 06-2222 07-3333 40002
// Written once per test process; returns its path.
QString vendorsDatabase();
// The same vendors in a PROVIDER table without the REMARK column.
QString missingColumnDatabase();
// PROVIDER is a view over ten good vendors B000..B009 and, after them, the
// vendor failingId (A001 unless named) whose REMARK cannot be computed:
// reading that vendor's whole row fails on the server ("integer overflow"),
// while the first ten rows and every prefix query (which read only the key)
// succeed.
QString failingVendorDatabase(const QString &failingId = QStringLiteral("A001"));

// FormVorneth.ini beside the running executable (each test binary has a
// directory of its own).
QString settingsFilePath();
void writeSettings(const QString &length, int fieldIndex1, int fieldIndex2, const QString &locId);
void removeSettings();

// The command texts of the page, for key field key and length text length.
enum class PrefixForm { StartUp, FieldChange, LengthChange };
QString catalogueQuery();
QString prefixQuery(PrefixForm form, const QString &key, const QString &length);
QString vendorQuery(const QString &key, const QString &length, const QString &prefix);
QString nullKeyVendorQuery(const QString &key);

// Field `field` of every row of an open data set (the current row is kept).
QStringList columnValues(TClientDataSet &dataSet, const QString &field);

// Selects entry index as a user does: opens the list, moves to the entry
// and presses Enter.
void pickEntry(TSkinComboBox *combo, int index);
// Clicks row of a data grid.
void clickGridRow(TDBGrid *grid, int row);
// Focuses the spin edit and selects all its text.
void focusAndSelectAll(TSpinEdit *spin);

} // namespace vorneth::test
