/*
 * Supplies the quick-search tests with data, expected SQL and user input. Each database function
 * passes a name, rows and optional SQL to one helper, which builds the file in the process's
 * scratch directory on first use and afterwards just returns its path. The query builders only
 * compose text; the tests compare it character by character with what the server traced, so
 * spacing and letter case matter. The control helpers send Qt input events and wait for the window
 * state that later steps rely on.
 */
#include "tests/FrmVorneth/quicksearch/quick_support.h"

#include "tests/FrmVorneth/dialog/dialog_fixture.h"
#include "tests/common/server_process.h"
#include "tools/sample/sample_data.h"
#include "vendor_data/client_data_set.h"
#include "widgets/db_grid.h"
#include "widgets/skin_combo_box.h"
#include "widgets/spin_edit.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTest>
#include <QWindow>

#include <sqlite3.h>

#include <stdexcept>

namespace vorneth::test
{

namespace
{

using sample::vendorRow;
using Opt = std::optional<QString>;

// The ids start with A, B, C and b, so one-character prefixes form four groups and b002 stays
// apart from B001. Two names are null, two contain a quote, and abc and Abd differ in the case of
// their first letter. The tests' expected lists follow from these values, so changing a row
// changes them too.
std::vector<sample::ProviderRow> fixtureVendors()
{
    // Columns that may be missing take an optional: std::nullopt stands for SQL NULL, which is not
    // the same as an empty string.
    const auto row = [](const char *id, Opt name, Opt upper, const char *flag, Opt phone, Opt facPhone,
                        const char *mail) {
        return vendorRow({{"PROVIDER_ID", QString::fromUtf8(id)},
                          {"PROVIDER_NAME", name},
                          {"ACC_UPPER", upper},
                          {"PRICE_FLAG", QString::fromUtf8(flag)},
                          {"PROVIDER_PHONE", phone},
                          {"FAC_PHONE", facPhone},
                          {"MAIL_NUM", QString::fromUtf8(mail)}});
    };
    return {
        row("A001", "Acme", "1250.5", "A", "02-1111", "07-9999", "10001"),
        row("A002", "O'Brien", "300", "B", "02-2222", "07-8888", "10002"),
        row("AB10", "O'Neil", std::nullopt, "A", "03-1111", std::nullopt, "20001"),
        row("B001", "Oak", "1250", "B", std::nullopt, "07-7777", "20002"),
        row("b002", std::nullopt, "5", "A", "04-1111", "07-6666", "30001"),
        row("C001", std::nullopt, std::nullopt, "B", "05-1111", "07-5555", "30002"),
        row("C002", "abc", "40", "A", "06-1111", "07-4444", "40001"),
        row("C003", "Abd", "41", "B", "06-2222", "07-3333", "40002"),
    };
}

// Runs sql on the database at path; throws with SQLite's message.
void execute(const QString &path, const QString &sql)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK) {
        // SQLite normally hands back a handle even when opening fails, so this path closes it as
        // well.
        sqlite3_close(db);
        throw std::runtime_error("cannot open " + path.toStdString());
    }
    char *error = nullptr;
    const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error);
    // The message is copied while SQLite's buffer still exists. The pointer stays null on success,
    // and a std::string must not be built from null. Buffer and connection are both released
    // before the throw below.
    const std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    if (rc != SQLITE_OK)
        throw std::runtime_error(message);
}

// Writes a fixture database once per process under name, then lets adjust
// change it (by SQL) before it is used.
QString fixture(const QString &name, const std::vector<sample::ProviderRow> &rows, const QString &adjust = {})
{
    const QString path = ServerProcess::scratchDir() + QLatin1Char('/') + name;
    // The file's existence marks it as built, so name must identify both rows and adjust: a later
    // call with the same name but other content gets the first file.
    if (!QFile::exists(path)) {
        sample::createProviderDatabase(path, rows);
        if (!adjust.isEmpty())
            execute(path, adjust);
    }
    return path;
}

} // namespace

QString vendorsDatabase()
{
    return fixture(QStringLiteral("vendors.db"), fixtureVendors());
}

QString missingColumnDatabase()
{
    return fixture(QStringLiteral("missing-column.db"), fixtureVendors(),
                   QStringLiteral("ALTER TABLE PROVIDER DROP COLUMN REMARK"));
}

QString failingVendorDatabase(const QString &failingId)
{
    std::vector<sample::ProviderRow> rows;
    // The good rows go in first, so reading ten rows in insertion order stops short of the failing
    // one. Sorted by key, A001 comes ahead of them instead.
    for (int i = 0; i < 10; ++i)
        rows.push_back(vendorRow({{"PROVIDER_ID", QStringLiteral("B00%1").arg(i)}}));
    rows.push_back(vendorRow({{"PROVIDER_ID", failingId}}));
    // The view lists the columns one by one so that only the REMARK expression differs. The
    // smallest 64-bit integer has no positive counterpart, so SQLite's abs raises an integer
    // overflow on it; the subtraction forms that value without a literal too large for an integer.
    QStringList columns;
    for (const sample::ProviderColumn &c : sample::providerColumns())
        columns << QString::fromLatin1(c.name);
    // Only that vendor's REMARK fails, and only when a query reads it.
    columns.replace(sample::providerColumnIndex("REMARK"),
                    QStringLiteral("CASE WHEN PROVIDER_ID = '%1' THEN abs(-9223372036854775807 - 1) ELSE "
                                   "REMARK END AS REMARK")
                        .arg(failingId));
    // The id is part of the file name because each failing vendor needs its own database. Renaming
    // the table frees the name PROVIDER for the view, so queries keep their text.
    return fixture(QStringLiteral("failing-vendor-%1.db").arg(failingId), rows,
                   QStringLiteral("ALTER TABLE PROVIDER RENAME TO PROVIDER_ROWS;"
                                  "CREATE VIEW PROVIDER AS SELECT %1 FROM PROVIDER_ROWS")
                       .arg(columns.join(QLatin1Char(','))));
}

QString settingsFilePath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/FormVorneth.ini");
}

// length is text so that values such as "-" or "02" can be stored as they stand. locId is filled
// in last, so a percent marker inside it is not replaced by a later arg call.
void writeSettings(const QString &length, int fieldIndex1, int fieldIndex2, const QString &locId)
{
    QFile file(settingsFilePath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write " + file.fileName().toStdString());
    file.write(QStringLiteral("[FormVorneth]\nFLENGTH=%1\nFieldindex1=%2\nFieldindex2=%3\nLOCID=%4\n")
                   .arg(length)
                   .arg(fieldIndex1)
                   .arg(fieldIndex2)
                   .arg(locId)
                   .toUtf8());
}

void removeSettings()
{
    QFile::remove(settingsFilePath());
}

QString catalogueQuery()
{
    return QStringLiteral("SELECT First 10 Skip 0 * FROM PROVIDER");
}

// The forms differ only in their ending (ORDER BY 1, Order by 1, or nothing), which lets a trace
// show which step sent a query. An empty length gives SUBSTR(PROVIDER_ID,1,), which SQL rejects.
QString prefixQuery(PrefixForm form, const QString &key, const QString &length)
{
    const QString substr = QStringLiteral("SUBSTR(%1,1,%2)").arg(key, length);
    const QString text = QStringLiteral("SELECT %1 AS ID,COUNT(*) FROM PROVIDER GROUP BY %1").arg(substr);
    switch (form) {
    case PrefixForm::StartUp:
        return text + QStringLiteral(" ORDER BY 1");
    case PrefixForm::FieldChange:
        return text + QStringLiteral(" Order by 1");
    case PrefixForm::LengthChange:
        break;
    }
    return text;
}

QString vendorQuery(const QString &key, const QString &length, const QString &prefix)
{
    // Quotes are doubled for the SQL literal, so the prefix O' becomes 'O'''. The three-argument
    // arg below substitutes in one pass and leaves percent markers inside the prefix alone.
    QString literal = prefix;
    literal.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QStringLiteral("SELECT * FROM PROVIDER WHERE substr(%1,1,%2) = '%3' ORDER BY %1")
        .arg(key, length, literal);
}

QString nullKeyVendorQuery(const QString &key)
{
    // NULL equals nothing in SQL, so comparing with '' would miss these rows. No length is needed,
    // since a prefix of NULL is NULL.
    return QStringLiteral("SELECT * FROM PROVIDER WHERE %1 IS NULL ORDER BY %1").arg(key);
}

QStringList columnValues(TClientDataSet &dataSet, const QString &field)
{
    QStringList values;
    const TField &f = dataSet.FieldByName(field);
    // Rows are read by zero-based number instead of by moving the cursor. A null field comes out
    // as an empty string, so callers that must tell the two apart need IsNull.
    for (int64_t r = 0; r < dataSet.RecordCount(); ++r)
        values << f.AsStringAt(r);
    return values;
}

void pickEntry(TSkinComboBox *combo, int index)
{
    combo->showPopup();
    QAbstractItemView *view = combo->view();
    // Open means shown and activated too: the platform activates the list
    // after showing it, and an activation handled only once the list is
    // gone again (the choice's reload handles events while it waits) would
    // leave a hidden window active.
    QWindow *list = view->window()->windowHandle();
    if (!QTest::qWaitFor([&] { return view->isVisible() && QGuiApplication::focusWindow() == list; },
                         kPatienceMs))
        QTest::qFail("the drop-down list did not open", __FILE__, __LINE__);
    // Moves to the entry inside the open list and confirms it with Enter:
    // one selection, as a user makes it.
    view->setCurrentIndex(view->model()->index(index, 0));
    // Setting the current index only highlights the entry; Enter is what commits it and closes the
    // list.
    QTest::keyClick(view, Qt::Key_Return);
    if (!QTest::qWaitFor([view] { return !view->isVisible(); }, kPatienceMs))
        QTest::qFail("the drop-down list did not close", __FILE__, __LINE__);
}

void clickGridRow(TDBGrid *grid, int row)
{
    const QModelIndex index = grid->model()->index(row, 0);
    // visualRect is relative to the viewport, so a row scrolled out of view would put the click
    // outside it.
    grid->scrollTo(index);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, grid->visualRect(index).center());
}

void focusAndSelectAll(TSpinEdit *spin)
{
    spin->setFocus(Qt::MouseFocusReason);
    if (!QTest::qWaitFor([spin] { return spin->hasFocus(); }, kPatienceMs))
        QTest::qFail("the length control did not take the focus", __FILE__, __LINE__);
    // With everything selected, the first key typed replaces the old text instead of adding to it.
    spin->selectAll();
}

} // namespace vorneth::test
