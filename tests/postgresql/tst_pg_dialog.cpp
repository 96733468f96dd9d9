// The whole dialog on PostgreSQL: the same texts the dialog sends to SQLite
// run unchanged on the shared PostgreSQL vendor table (loaded with the same
// generated vendors as the bundled sample), and every list shows what the
// SQLite sample shows: catalogue, prefix list, vendor list, a prefix move,
// and the confirmed ID.

#include "tests/FrmVorneth/dialog/dialog_fixture.h"
#include "tests/postgresql/pg_test_cluster.h"
#include "widgets/db_grid.h"
#include "widgets/skin_button.h"
#include "widgets/skin_combo_box.h"

#include <QCoreApplication>
#include <QFile>
#include <QTableView>
#include <QTest>

#include "Vorneth/vorneth.h"

using namespace vorneth;
using namespace vorneth::test;

namespace
{

// What one run of the dialog showed.
struct Seen {
    QStringList labels;       // the key-field selector's entries
    QStringList prefixes;     // prefix list: "ID=count" per row
    QStringList firstVendors; // vendor list IDs after start-up (first 20)
    QStringList movedVendors; // vendor list IDs after clicking the third prefix row
    QString confirmed;        // GetID after OK
    int32_t result = 0;
};

QStringList rows(TClientDataSet &ds, int limit)
{
    QStringList out;
    if (!ds.Active())
        return out;
    for (int64_t r = 0; r < ds.RecordCount() && r < limit; ++r) {
        QStringList cells;
        for (int c = 0; c < ds.FieldCount(); ++c)
            cells << ds.Field(c).AsStringAt(r);
        out << cells.join(QLatin1Char('='));
    }
    return out;
}

QStringList ids(TClientDataSet &ds, int limit)
{
    QStringList out;
    for (int64_t r = 0; ds.Active() && r < ds.RecordCount() && r < limit; ++r)
        out << ds.Field(0).AsStringAt(r);
    return out;
}

} // namespace

class TestPgDialog : public DialogFixture
{
    Q_OBJECT

    // Each run starts from no stored state, so both open the same way.
    Seen runOnce()
    {
        QFile::remove(QCoreApplication::applicationDirPath() + QStringLiteral("/FormVorneth.ini"));
        Seen seen;
        seen.result = runDialog([&](TFormVorneth &form) {
            for (int i = 0; i < form.bsSkinComboBox1->count(); ++i)
                seen.labels << form.bsSkinComboBox1->itemText(i);
            seen.prefixes = rows(form.ClientDataSet2, 1000);
            seen.firstVendors = ids(form.ClientDataSet1, 20);
            QTableView *grid = form.DBGrid1;
            const QModelIndex third = grid->model()->index(2, 0);
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                              grid->visualRect(third).center());
            seen.movedVendors = ids(form.ClientDataSet1, 20);
            click(form.bsSkinButton1);
        });
        seen.confirmed = QString::fromUtf8(GetID());
        return seen;
    }

private slots:
    void init() { clearErrors(); }
    void cleanupTestCase()
    {
        QFile::remove(QCoreApplication::applicationDirPath() + QStringLiteral("/FormVorneth.ini"));
    }

    void dialogShowsTheSameOnPostgresqlAsOnSqlite()
    {
        VORNETH_REQUIRE_PG_CLUSTER();

        QVERIFY(startServer(ServerProcess::sampleDatabase()));
        const Seen sqlite = runOnce();
        QVERIFY2(errors().isEmpty(), qPrintable(errors().join(u'\n')));

        server().stop();
        QVERIFY(
            server().start(pgReaderConninfo(), {QStringLiteral("--backend"), QStringLiteral("postgresql")}));
        const Seen pg = runOnce();
        QVERIFY2(errors().isEmpty(), qPrintable(errors().join(u'\n')));

        // The dialog sent its usual texts, unchanged.
        const QStringList texts = server().tracedTexts();
        QVERIFY(texts.contains(QStringLiteral("SELECT First 10 Skip 0 * FROM PROVIDER")));
        QVERIFY(texts.contains(QStringLiteral("SELECT SUBSTR(PROVIDER_ID,1,1) AS ID,COUNT(*) FROM PROVIDER "
                                              "GROUP BY SUBSTR(PROVIDER_ID,1,1) ORDER BY 1")));

        QCOMPARE(pg.labels.size(), 50);
        QCOMPARE(pg.labels, sqlite.labels);
        QVERIFY(pg.prefixes.size() > 3);
        QCOMPARE(pg.prefixes, sqlite.prefixes);
        QVERIFY(!pg.firstVendors.isEmpty());
        QCOMPARE(pg.firstVendors, sqlite.firstVendors);
        QVERIFY(pg.movedVendors != pg.firstVendors);
        QCOMPARE(pg.movedVendors, sqlite.movedVendors);

        QCOMPARE(pg.result, -1);
        QCOMPARE(pg.confirmed, pg.movedVendors.first());

        // A second run sends the prefix lists ahead, worked out from this
        // server's catalogue (its names are folded to lower case), and
        // takes every answer: the catalogue, the two prefix lists, the
        // vendors of the first prefix and of the third, each once.
        server().clearTrace();
        const Seen again = runOnce();
        QVERIFY2(errors().isEmpty(), qPrintable(errors().join(u'\n')));
        QCOMPARE(again.movedVendors, pg.movedVendors);
        QStringList sent = server().tracedTexts();
        QCOMPARE(sent.size(), 5);
        sent.removeDuplicates();
        QCOMPARE(sent.size(), 5);
    }
};

QTEST_MAIN(TestPgDialog)
#include "tst_pg_dialog.moc"
