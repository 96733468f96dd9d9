// The quick-search page while the user works on it: key field and length
// changes, moves in the prefix grid, odd prefixes (a quote, a null key), and
// confirming a vendor found that way.

#include "DBSearch/search_edit.h"
#include "Vorneth/dialog_globals.h"
#include "tests/FrmVorneth/dialog/dialog_fixture.h"
#include "tests/FrmVorneth/quicksearch/quick_support.h"
#include "widgets/db_grid.h"
#include "widgets/skin_button.h"
#include "widgets/skin_combo_box.h"
#include "widgets/spin_edit.h"

#include <QTest>

#include "Vorneth/vorneth.h"

#include <algorithm>

using namespace vorneth;
using namespace vorneth::test;

namespace
{

const QString kId = QStringLiteral("PROVIDER_ID");
const QString kName = QStringLiteral("PROVIDER_NAME");

// Sorts a copy by character code, so upper case precedes lower case and C001 comes before b002;
// expected lists must be written in that order. It is needed where rows share a key, as under the
// null key, because ORDER BY then leaves their order open.
QStringList sorted(QStringList values)
{
    std::sort(values.begin(), values.end());
    return values;
}

// The vendor list shows the vendors of the prefix list's current row in both
// grids and the search edit.
void checkVendorViews(TFormVorneth &form)
{
    // A failing QCOMPARE leaves only this helper, and the calling test goes on. Both grids must
    // show as many rows as the one vendor data set behind them, and RecNo counts from zero like
    // the grid's rows.
    QCOMPARE(form.bsSkinDBGrid1->model()->rowCount(), int(form.ClientDataSet1.RecordCount()));
    QCOMPARE(form.bsSkinDBGrid2->model()->rowCount(), int(form.ClientDataSet1.RecordCount()));
    QCOMPARE(form.bsSkinDBGrid1->currentIndex().row(), int(form.ClientDataSet1.RecNo()));
    QCOMPARE(form.SearchEdit1->text(), form.ClientDataSet1.FieldByName(KeyField).AsString());
}

} // namespace

// One server and one database serve all the tests here, which only read the data. Each test opens
// its own dialog and starts from the defaults, key field PROVIDER_ID and length 1, because no
// settings file is left to restore.
class TestPrefixChanges : public DialogFixture
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(startServer(vendorsDatabase())); }
    // A leftover settings file would change the field, length or prefix the page opens with, and
    // leftover errors would count against the next test.
    void init()
    {
        removeSettings();
        clearErrors();
    }
    void cleanup() { removeSettings(); }

    // Expected prefixes follow from the fixture at length 1. SUBSTR reads ACC_UPPER as text, so
    // 1250.5 and 1250 share the prefix 1, and 40 and 41 share 4. The vendors column holds the ids
    // behind the first prefix row only, because that row is current after a reload.
    void fieldChange_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<QStringList>("prefixes");
        QTest::addColumn<bool>("nullFirst"); // the first prefix row is the null key
        QTest::addColumn<QStringList>("vendors");
        // Two vendors have no name, and their null group sorts first and reads as "". Acme and Abd
        // fall under A, while abc has its own group a because grouping is case-sensitive.
        QTest::newRow("name") << 1 << kName << 50 << QStringList{"", "A", "O", "a"} << true
                              << QStringList{"C001", "b002"};
        // A real field and a one-character field: maximum = minimum = 1.
        QTest::newRow("real ACC_UPPER") << 41 << "ACC_UPPER" << 1 << QStringList{"", "1", "3", "4", "5"}
                                        << true << QStringList{"AB10", "C001"};
        // PRICE_FLAG has no nulls, so the first row is the ordinary prefix A and the vendor query
        // compares text instead of using IS NULL.
        QTest::newRow("one character PRICE_FLAG") << 47 << "PRICE_FLAG" << 1 << QStringList{"A", "B"} << false
                                                  << QStringList{"A001", "AB10", "C002", "b002"};
    }
    void fieldChange()
    {
        QFETCH(int, index);
        QFETCH(QString, key);
        QFETCH(int, maximum);
        QFETCH(QStringList, prefixes);
        QFETCH(bool, nullFirst);
        QFETCH(QStringList, vendors);
        runDialog([&](TFormVorneth &form) {
            // Opening the dialog has already sent its own queries; clearing the trace here leaves
            // only those caused by the selection.
            server().clearTrace();
            pickEntry(form.bsSkinComboBox1, index);
            QCOMPARE(form.bsSkinComboBox1->ItemIndex(), index);
            QCOMPARE(KeyField, key);
            QCOMPARE(form.dxSpinEdit1->MaxValue(), maximum);
            QCOMPARE(form.dxSpinEdit1->MinValue(), 1);
            QCOMPARE(form.SearchEdit1->DataField(), key);
            QCOMPARE(columnValues(form.ClientDataSet2, QStringLiteral("ID")), prefixes);
            QCOMPARE(sorted(columnValues(form.ClientDataSet1, kId)), vendors);
            // A field change must cost exactly two queries: the new prefix list, then the vendors
            // of its first row. The text of that row cannot show whether it is null or empty, so
            // nullFirst selects the expected form.
            QCOMPARE(
                server().tracedTexts(),
                QStringList({prefixQuery(PrefixForm::FieldChange, key, "1"),
                             nullFirst ? nullKeyVendorQuery(key) : vendorQuery(key, "1", prefixes.at(0))}));
            // The second page's field is its own.
            QCOMPARE(form.bsSkinComboBox2->ItemIndex(), 0);
            checkVendorViews(form);
            // Ends the dialog by cancelling. The error check comes after runDialog, so it also
            // covers anything reported while closing.
            form.bsSkinButton2Click();
        });
        QCOMPARE(errors(), QStringList());
    }

    // A narrower field clamps the length first, which reloads the prefix
    // list for the previous key field; then the new field's list loads.
    void narrowerFieldClampsTheLengthFirst()
    {
        runDialog([&](TFormVorneth &form) {
            focusAndSelectAll(form.dxSpinEdit1);
            // The key field allows up to 10, so this length is accepted as typed. It becomes too
            // long only when the five-wide field is chosen.
            QTest::keyClicks(form.dxSpinEdit1, QStringLiteral("10"));
            server().clearTrace();
            pickEntry(form.bsSkinComboBox1, 14); // MAIL_NUM, 5 wide
            QCOMPARE(form.dxSpinEdit1->Text(), QStringLiteral("5"));
            // The order shows that the clamp runs while KeyField is still PROVIDER_ID. Ids have
            // four characters, so length 5 yields the whole id A001 as first prefix; the lowest
            // MAIL_NUM is 10001.
            QCOMPARE(server().tracedTexts(), QStringList({
                                                 prefixQuery(PrefixForm::LengthChange, kId, "5"),
                                                 vendorQuery(kId, "5", "A001"),
                                                 prefixQuery(PrefixForm::FieldChange, "MAIL_NUM", "5"),
                                                 vendorQuery("MAIL_NUM", "5", "10001"),
                                             }));
            form.bsSkinButton2Click();
        });
        QCOMPARE(errors(), QStringList());
    }

    // Entries that share a label stand for different fields: the key field,
    // the search edit and the saved index follow the entry selected.
    // Selecting the entry already selected does nothing.
    void entriesWithTheSameLabel_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::addColumn<QString>("key");
        // Both directions are needed: code that looked an entry up by its label would settle on
        // the same index each time and pass only one of these two rows.
        QTest::newRow("12 then 18") << 12 << 18 << "FAC_PHONE";
        QTest::newRow("18 then 12") << 18 << 12 << "PROVIDER_PHONE";
        QTest::newRow("36 then 40") << 36 << 40 << "ACC_RECADD";
    }
    void entriesWithTheSameLabel()
    {
        QFETCH(int, first);
        QFETCH(int, second);
        QFETCH(QString, key);
        runDialog([&](TFormVorneth &form) {
            // Guards the test's premise: if the labels ever differed, the checks below would no
            // longer show that the index decides.
            QCOMPARE(form.bsSkinComboBox1->itemText(first), form.bsSkinComboBox1->itemText(second));
            pickEntry(form.bsSkinComboBox1, first);
            server().clearTrace();
            pickEntry(form.bsSkinComboBox1, second);
            QCOMPARE(form.bsSkinComboBox1->ItemIndex(), second);
            QCOMPARE(KeyField, key);
            QCOMPARE(form.SearchEdit1->DataField(), key);
            // value(0) gives an empty string when nothing was sent, so a missing query fails the
            // comparison instead of reading past the end.
            QCOMPARE(server().tracedTexts().value(0), prefixQuery(PrefixForm::FieldChange, key, "1"));

            // The second selection of the same entry must leave the trace empty, with neither a
            // prefix nor a vendor query.
            server().clearTrace();
            pickEntry(form.bsSkinComboBox1, second);
            QCOMPARE(server().tracedTexts(), QStringList());
            form.bsSkinButton2Click();
        });
        QCOMPARE(errors(), QStringList());
    }

    // Steps on the length control, each followed by the prefix lengths the
    // server was asked for; "" and "-" are not numbers and are rejected.
    void lengthChanges_data()
    {
        QTest::addColumn<QStringList>("steps"); // "<clear>", "<tab>", "<up>" or text typed
        QTest::addColumn<QStringList>("lengths");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("listOpen");
        QTest::addColumn<int>("errorCount");
        // Deleting the text still sends a query, whose length argument is missing. The server
        // rejects it, which gives one error and a closed prefix list.
        QTest::newRow("clear") << QStringList{"<clear>"} << QStringList{""} << "" << false << 1;
        QTest::newRow("sign alone") << QStringList{"-"} << QStringList{"-"} << "-" << false << 1;
        // The single error comes from the cleared text; typing 1 reopens the list. 12 exceeds the
        // maximum of 10 but stays, because typing alone does not clamp.
        QTest::newRow("1 then 2") << QStringList{"<clear>", "1", "2"} << QStringList{"", "1", "12"} << "12"
                                  << true << 1;
        // Each typed character reloads at once, so 2 and 25 are both sent. Leaving the control
        // then clamps 25 to 10 and sends that too.
        QTest::newRow("above the maximum, then focus loss")
            << QStringList{"25", "<tab>"} << QStringList{"2", "25", "10"} << "10" << true << 0;
        // Stepping up from 25 lands on the maximum directly: 10 is asked for once, and 26 never
        // reaches the server.
        QTest::newRow("above the maximum, then a step")
            << QStringList{"25", "<up>"} << QStringList{"2", "25", "10"} << "10" << true << 0;
        // Typing 1 over the selected 1 leaves the text as it was, so no query is expected.
        QTest::newRow("same text again") << QStringList{"1"} << QStringList{} << "1" << true << 0;
    }
    void lengthChanges()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, lengths);
        QFETCH(QString, text);
        QFETCH(bool, listOpen);
        QFETCH(int, errorCount);
        runDialog([&](TFormVorneth &form) {
            focusAndSelectAll(form.dxSpinEdit1);
            server().clearTrace();
            for (const QString &step : steps) {
                // The whole text is selected at the start, so a single Backspace empties the
                // control.
                if (step == QLatin1String("<clear>"))
                    QTest::keyClick(form.dxSpinEdit1, Qt::Key_Backspace);
                else if (step == QLatin1String("<tab>"))
                    QTest::keyClick(form.dxSpinEdit1, Qt::Key_Tab);
                else if (step == QLatin1String("<up>"))
                    QTest::keyClick(form.dxSpinEdit1, Qt::Key_Up);
                else
                    QTest::keyClicks(form.dxSpinEdit1, step);
            }
            QCOMPARE(form.dxSpinEdit1->Text(), text);
            QCOMPARE(form.ClientDataSet2.Active(), listOpen);
            // A rejected length must also empty the grid; rows of the previous list may not stay
            // visible.
            if (!listOpen)
                QCOMPARE(form.DBGrid1->model()->rowCount(), 0);
            // Rejected lengths are expected here, so errors are counted rather than required to be
            // absent.
            QCOMPARE(errors().size(), errorCount);
            QStringList asked;
            // COUNT(*) occurs only in the prefix queries. Filtering by it drops the vendor query
            // that follows each list that opens, so the lengths can be compared alone.
            for (const QString &t : server().tracedTexts())
                if (t.contains(QLatin1String("COUNT(*)")))
                    asked << t;
            QStringList expected;
            for (const QString &length : lengths)
                expected << prefixQuery(PrefixForm::LengthChange, kId, length);
            QCOMPARE(asked, expected);
            // With the list closed there is no current prefix to build the expected text from.
            // When open, the vendor command must use the length as displayed: 12 gives the prefix
            // A001, the whole id.
            if (listOpen)
                QCOMPARE(form.ClientDataSet1.CommandText(),
                         vendorQuery(kId, text, form.ClientDataSet2.Field(0).AsString()));
            form.bsSkinButton2Click();
        });
    }

    // Each vendor query lists exactly the vendors its prefix row counts,
    // also for a prefix with a quote and for the null key.
    void prefixRowsListWhatTheyCount_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<bool>("isNull");
        QTest::addColumn<QString>("expectedText");
        QTest::addColumn<QStringList>("vendors");
        // O'Brien and O'Neil share the prefix O'. The doubled quote is written out here instead of
        // taken from vendorQuery, so the escaping is checked independently of that helper.
        QTest::newRow("quote") << "O'" << false
                               << "SELECT * FROM PROVIDER WHERE substr(PROVIDER_NAME,1,2) = 'O''' ORDER BY "
                                  "PROVIDER_NAME"
                               << QStringList{"A002", "AB10"};
        QTest::newRow("null key") << "" << true
                                  << "SELECT * FROM PROVIDER WHERE PROVIDER_NAME IS NULL ORDER BY "
                                     "PROVIDER_NAME"
                                  << QStringList{"C001", "b002"};
        // Only Abd matches; abc has the same letters in another case and belongs to the prefix ab.
        QTest::newRow("plain") << "Ab" << false
                               << "SELECT * FROM PROVIDER WHERE substr(PROVIDER_NAME,1,2) = 'Ab' ORDER BY "
                                  "PROVIDER_NAME"
                               << QStringList{"C003"};
    }
    void prefixRowsListWhatTheyCount()
    {
        QFETCH(QString, prefix);
        QFETCH(bool, isNull);
        QFETCH(QString, expectedText);
        QFETCH(QStringList, vendors);
        runDialog([&](TFormVorneth &form) {
            pickEntry(form.bsSkinComboBox1, 1);
            focusAndSelectAll(form.dxSpinEdit1);
            QTest::keyClicks(form.dxSpinEdit1, QStringLiteral("2"));
            // Fixes the row numbers used below: the null group is row 0, and the quote sorts ahead
            // of letters, so O' precedes Oa.
            QCOMPARE(columnValues(form.ClientDataSet2, QStringLiteral("ID")),
                     QStringList({"", "Ab", "Ac", "O'", "Oa", "ab"}));
            // Row 2 is Ac, which no data row tests. After the reload the list already stands on
            // row 0, so clicking the null key directly would not be a move.
            clickGridRow(form.DBGrid1, 2); // away from the row under test first
            int row = -1;
            // Null reads as "", so text alone is not enough: the second condition accepts row 0
            // only for the null key and later rows only for real prefixes. A prefix that is not
            // found leaves row at -1.
            for (int r = 0; r < form.ClientDataSet2.RecordCount(); ++r)
                if (form.ClientDataSet2.Field(0).AsStringAt(r) == prefix &&
                    (r == 0) == isNull) // the null row sorts first
                    row = r;
            QVERIFY(row >= 0);
            server().clearTrace();
            clickGridRow(form.DBGrid1, row);
            QCOMPARE(form.ClientDataSet2.RecNo(), row);
            QCOMPARE(form.ClientDataSet2.Field(0).IsNull(), isNull);
            // One move may send one vendor query and must not reload the prefix list.
            QCOMPARE(server().tracedTexts(), QStringList({expectedText}));
            QCOMPARE(sorted(columnValues(form.ClientDataSet1, kId)), vendors);
            // Field 1 is the group's COUNT(*), which includes rows whose key is null: for the null
            // key it gives 2, matching C001 and b002.
            QCOMPARE(form.ClientDataSet2.Field(1).AsString(), QString::number(vendors.size()));
            checkVendorViews(form);
            form.bsSkinButton2Click();
        });
        QCOMPARE(errors(), QStringList());
    }

    // Mouse and keyboard in the prefix grid move its data set; the vendor
    // grids and the search edit follow; OK confirms the current vendor.
    void gridMovesAndConfirm()
    {
        const int32_t result = runDialog([&](TFormVorneth &form) {
            // The opening list is A, B, C, b, so row 2 is C. The ids compared next need no
            // sorting, since the query orders them by the unique key field.
            clickGridRow(form.DBGrid1, 2);
            QCOMPARE(form.ClientDataSet2.Field(0).AsString(), QStringLiteral("C"));
            QCOMPARE(columnValues(form.ClientDataSet1, kId), QStringList({"C001", "C002", "C003"}));
            checkVendorViews(form);

            QTest::keyClick(form.DBGrid1, Qt::Key_Down);
            QCOMPARE(form.ClientDataSet2.Field(0).AsString(), QStringLiteral("b"));
            QCOMPARE(columnValues(form.ClientDataSet1, kId), QStringList({"b002"}));
            checkVendorViews(form);

            // Two steps up from b pass over C and end on B, so the vendor list must follow the
            // last move and not keep the result for C.
            QTest::keyClick(form.DBGrid1, Qt::Key_Up);
            QTest::keyClick(form.DBGrid1, Qt::Key_Up);
            QCOMPARE(form.ClientDataSet2.Field(0).AsString(), QStringLiteral("B"));
            QCOMPARE(form.ClientDataSet1.CommandText(), vendorQuery(kId, "1", "B"));
            checkVendorViews(form);
            // Confirms with a click on the button itself while B001, the only vendor under B, is
            // current.
            click(form.bsSkinButton1);
        });
        // The confirmed id is read after the dialog has closed, so it must outlive the form.
        QCOMPARE(result, -1);
        QCOMPARE(QString::fromUtf8(GetID()), QStringLiteral("B001"));
        QCOMPARE(errors(), QStringList());
    }
};

// The Q_OBJECT class is declared in this source file, so its generated moc code has to be included
// below, after the class, for the test to link.
QTEST_MAIN(TestPrefixChanges)
#include "tst_prefix_changes.moc"
