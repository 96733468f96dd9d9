// The search edit in the dialog: typing moves the vendor list to the first
// vendor whose key starts with the text (in either case), without asking the
// server; elsewhere the edit shows the current vendor's key, fully selected.

#include "DBSearch/search_edit.h"
#include "tests/FrmVorneth/dialog/dialog_fixture.h"
#include "tests/FrmVorneth/quicksearch/quick_support.h"
#include "widgets/db_grid.h"

#include <QTest>

using namespace vorneth;
using namespace vorneth::test;

// Each test opens the dialog through runDialog, acts inside the lambda while the form is up, then
// checks afterwards that no errors were recorded. One server, started in initTestCase, serves them
// all.
class TestTypeAhead : public DialogFixture
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(startServer(vendorsDatabase())); }
    // Qt Test runs this before every data row too. A leftover settings file could restore another
    // prefix, and the vendor list would then not be the one typing() expects.
    void init()
    {
        removeSettings();
        clearErrors();
    }
    void cleanup() { removeSettings(); }

    // The vendor list under prefix "A": A001, A002, AB10.
    void typing_data()
    {
        QTest::addColumn<int>("startRow");
        QTest::addColumn<QStringList>("keys"); // "<clear>" empties the text
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("current");
        // Starts on AB10, the last row, so reaching A001 shows that the search also finds vendors
        // above the current one.
        QTest::newRow("a") << 2 << QStringList{"a"} << "a"
                           << "A001";
        QTest::newRow("a then b") << 0 << QStringList{"a", "b"} << "ab"
                                  << "AB10";
        QTest::newRow("upper case") << 0 << QStringList{"A", "B"} << "AB"
                                    << "AB10";
        QTest::newRow("whole key") << 0 << QStringList{"a002"} << "a002"
                                   << "A002";
        // Every key starts with an empty text, so the first vendor, A001, becomes current.
        QTest::newRow("empty text") << 2 << QStringList{"<clear>"} << ""
                                    << "A001";
        // No key starts with "zz", so the starting row 1, A002, stays current.
        QTest::newRow("no match") << 1 << QStringList{"zz"} << "zz"
                                  << "A002";
        // "ab" moves to AB10; "abx" matches nothing, and the list stays there instead of returning
        // to row 0.
        QTest::newRow("match, then none") << 0 << QStringList{"ab", "x"} << "abx"
                                          << "AB10";
    }
    void typing()
    {
        QFETCH(int, startRow);
        QFETCH(QStringList, keys);
        QFETCH(QString, text);
        QFETCH(QString, current);
        runDialog([&](TFormVorneth &form) {
            // startRow indexes this list, so its contents and order are checked first.
            QCOMPARE(columnValues(form.ClientDataSet1, QStringLiteral("PROVIDER_ID")),
                     QStringList({"A001", "A002", "AB10"}));
            clickGridRow(form.bsSkinDBGrid1, startRow);
            form.SearchEdit1->setFocus(Qt::MouseFocusReason);
            QVERIFY(QTest::qWaitFor([&] { return form.SearchEdit1->hasFocus(); }, kPatienceMs));
            // With everything selected, the first key replaces the vendor key on show and a single
            // Backspace empties the edit.
            form.SearchEdit1->selectAll();
            // Cleared after the click and the focus change, so that the trace checked below covers
            // the typing alone.
            server().clearTrace();
            for (const QString &key : keys) {
                if (key == QLatin1String("<clear>"))
                    QTest::keyClick(form.SearchEdit1, Qt::Key_Backspace);
                else
                    QTest::keyClicks(form.SearchEdit1, key);
            }
            QCOMPARE(form.SearchEdit1->text(), text); // the user's text stays
            QCOMPARE(form.ClientDataSet1.Field(0).AsString(), current);
            // RecNo counts from 0 like the grid rows, and both grids must follow the data set.
            QCOMPARE(form.bsSkinDBGrid1->currentIndex().row(), int(form.ClientDataSet1.RecNo()));
            QCOMPARE(form.bsSkinDBGrid2->currentIndex().row(), int(form.ClientDataSet1.RecNo()));
            QCOMPARE(server().tracedTexts(), QStringList()); // a local search
            form.bsSkinButton2Click();
        });
        QCOMPARE(errors(), QStringList());
    }

    void clickedVendorShowsItsKeySelected()
    {
        runDialog([&](TFormVorneth &form) {
            form.SearchEdit1->setFocus(Qt::MouseFocusReason);
            QTest::keyClicks(form.SearchEdit1, QStringLiteral("ab"));
            clickGridRow(form.bsSkinDBGrid1, 1);
            // The click must take the focus away: while the user types, the edit keeps the typed
            // text, here "ab", instead of the current key.
            QVERIFY(!form.SearchEdit1->hasFocus());
            QCOMPARE(form.SearchEdit1->text(), QStringLiteral("A002"));
            QCOMPARE(form.SearchEdit1->selectedText(), QStringLiteral("A002"));
            // A reload by a prefix move shows the new first vendor.
            clickGridRow(form.DBGrid1, 1);
            QCOMPARE(form.SearchEdit1->text(), QStringLiteral("B001"));
            form.bsSkinButton2Click();
        });
        QCOMPARE(errors(), QStringList());
    }
};

QTEST_MAIN(TestTypeAhead)
#include "tst_type_ahead.moc"
