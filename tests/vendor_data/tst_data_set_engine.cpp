// The client data set engine without a server: results are built in memory
// and given to data sets through SetData, which opens them as Open does.

#include "tests/vendor_data/error_text.h"
#include "tests/vendor_data/event_recorder.h"
#include "tests/vendor_data/locate_options.h"
#include "tests/vendor_data/result_fixture.h"
#include "vendor_data/client_data_set.h"
#include "vendor_data/data_set_model.h"
#include "vendor_data/vendor_record.h"

#include <QSignalSpy>
#include <QTest>

using namespace vorneth;
using vorneth::test::errorOf;
using vorneth::test::EventRecorder;
using vorneth::test::makeResult;

using vorneth::test::kBoth;
using vorneth::test::kExact;
using vorneth::test::kNoCase;
using vorneth::test::kPartial;

namespace
{

// Rows for the locate cases: mixed case, NULL, empty, non-ASCII, numbers.
std::shared_ptr<const ResultSet> namesResult()
{
    // The row numbers on the right are what the locate cases expect, so a row added in the middle
    // shifts them. LIMIT is given as text but stored as a double, and its cells are later compared
    // with the text made from that double.
    return makeResult(
        {{QStringLiteral("NAME"), FieldType::Text, 20}, {QStringLiteral("LIMIT"), FieldType::Real, 0}},
        {
            {"Apple", "1.5"},         // 0
            {"apricot", "12"},        // 1
            {std::nullopt, "123.25"}, // 2
            {"Banana", std::nullopt}, // 3
            {"ÄPFEL", "0.1"},         // 4
            {"廠商編號", "-4"},       // 5
            {"\u212Aelvin", "1e+20"}, // 6: starts with KELVIN SIGN
            {"banana split", "99"},   // 7
            {"", "7"},                // 8
        });
}

std::shared_ptr<const ResultSet> threeRows()
{
    return makeResult({{QStringLiteral("ID"), FieldType::Text, 10}}, {{"a"}, {"b"}, {"c"}});
}

} // namespace

// Every test builds its own data sets, so none depends on another having run. The name given to a
// data set matters where errors are compared, since it starts the message, as in "ClientDataSet1:
// ...".
class TestDataSetEngine : public QObject
{
    Q_OBJECT
private slots:
    void openRaisesEventsInOrder_data();
    void openRaisesEventsInOrder();
    void closeNotifiesOnlyWhenOpen();
    void afterOpenErrorLeavesDataSetOpenWithoutScroll();
    void movesRaiseEventsOnlyOnRealMoves();
    void moveErrors();
    void locate_data();
    void locate();
    void locateSuccessScrollsEvenOnCurrentRow();
    void locateFailureRaisesNothing();
    void locateOnNumbersFollowsTheRows();
    void closedDataSetAndUnknownFieldErrors();
    void dataIsSharedNotCopied();
    void persistentFieldsBindByNameCaseInsensitively();
    void missingPersistentFieldFailsAndStaysClosed();
    void vendorRecordHasTheTableColumns();
    void modelFollowsDataSet();
    void modelSurvivesDestroyedDataSetAndSource();
};

void TestDataSetEngine::openRaisesEventsInOrder_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("rows") << 3 << QStringList{"Opened", "AfterOpen:0", "AfterScroll:0"};
    // Without rows the data set still opens, but RecNo is -1 and there is no row to scroll to, so
    // AfterScroll is left out.
    QTest::newRow("empty") << 0 << QStringList{"Opened", "AfterOpen:-1"};
}

void TestDataSetEngine::openRaisesEventsInOrder()
{
    QFETCH(int, rows);
    QFETCH(QStringList, expected);
    std::vector<test::Row> data;
    // The first row holds "0", the text the field is expected to show after opening.
    for (int i = 0; i < rows; ++i)
        data.push_back({std::to_string(i)});
    TClientDataSet ds(QStringLiteral("ClientDataSet2"));
    EventRecorder rec(ds);
    ds.SetData(makeResult({{QStringLiteral("ID"), FieldType::Text, 3}}, data));
    QCOMPARE(rec.take(), expected);
    QVERIFY(ds.Active());
    QCOMPARE(ds.RecordCount(), rows);
    QCOMPARE(ds.RecNo(), rows > 0 ? 0 : -1);
    // Looks up ID in lower case, since field names ignore case. On an empty data set the field
    // still exists, reads as an empty string and counts as null.
    QCOMPARE(ds.FieldByName(QStringLiteral("id")).AsString(), rows > 0 ? QStringLiteral("0") : QString());
    QVERIFY(ds.FieldByName(QStringLiteral("ID")).IsNull() == (rows == 0));
}

void TestDataSetEngine::closeNotifiesOnlyWhenOpen()
{
    TClientDataSet ds(QStringLiteral("ClientDataSet2"));
    EventRecorder rec(ds);
    // Closing a data set that was never opened is allowed and silent.
    ds.Close();
    QVERIFY(rec.take().isEmpty());
    ds.SetData(threeRows());
    // Drops the events of the open, so that the next take() shows the close alone.
    rec.take();
    ds.Close();
    QCOMPARE(rec.take(), QStringList{"Closed"});
    QVERIFY(!ds.Active());
    QCOMPARE(ds.RecNo(), -1);
    QCOMPARE(ds.FieldCount(), 0); // fields made from a result go with it
    ds.Close();
    QVERIFY(rec.take().isEmpty());
    // Giving data to an open data set replaces its rows: a close, then an open.
    ds.SetData(threeRows());
    rec.take();
    ds.SetData(threeRows());
    QCOMPARE(rec.take(), (QStringList{"Closed", "Opened", "AfterOpen:0", "AfterScroll:0"}));
}

void TestDataSetEngine::afterOpenErrorLeavesDataSetOpenWithoutScroll()
{
    TClientDataSet ds(QStringLiteral("ClientDataSet2"));
    EventRecorder rec(ds);
    // Takes the place of the recorder's own AfterOpen handler. The recorder still observes and
    // still has AfterScroll hooked, so a scroll after the error would show up in the list.
    ds.AfterOpen = [&](TClientDataSet &) {
        rec.events << QStringLiteral("AfterOpen");
        throw VornethError(QStringLiteral("vendor list failed"));
    };
    QCOMPARE(errorOf([&] { ds.SetData(threeRows()); }), QStringLiteral("vendor list failed"));
    QCOMPARE(rec.take(), (QStringList{"Opened", "AfterOpen"}));
    QVERIFY(ds.Active()); // its rows were loaded before the handler ran
    // The cursor was already put on the first row, although nobody was told of a scroll.
    QCOMPARE(ds.RecNo(), 0);
}

void TestDataSetEngine::movesRaiseEventsOnlyOnRealMoves()
{
    TClientDataSet ds(QStringLiteral("ClientDataSet1"));
    ds.SetData(threeRows());
    // Made after the data was given, so the events of the open are not in the list.
    EventRecorder rec(ds);
    // Eight calls but four real moves: 0 to 2, 2 to 1, 1 to 0 and 0 to 2. MoveTo(2) again, Next on
    // the last row, First again and Prior on the first row change nothing. For each real move the
    // observers hear of it before AfterScroll runs.
    ds.MoveTo(2);
    ds.MoveTo(2);
    ds.Next(); // already on the last row
    ds.Prior();
    ds.First();
    ds.First();
    ds.Prior(); // already on the first row
    ds.Last();
    QCOMPARE(rec.take(), (QStringList{"Scrolled:2", "AfterScroll:2", "Scrolled:1", "AfterScroll:1",
                                      "Scrolled:0", "AfterScroll:0", "Scrolled:2", "AfterScroll:2"}));
    QCOMPARE(ds.FieldByName(QStringLiteral("ID")).AsString(), QStringLiteral("c"));

    // A handler error travels out of the move; the move itself happened.
    ds.AfterScroll = [](TClientDataSet &) { throw VornethError(QStringLiteral("reload failed")); };
    QCOMPARE(errorOf([&] { ds.MoveTo(0); }), QStringLiteral("reload failed"));
    // The cursor went from 2 to 0 before the handler threw, and the error does not take it back.
    QCOMPARE(ds.RecNo(), 0);
}

void TestDataSetEngine::moveErrors()
{
    TClientDataSet ds(QStringLiteral("ClientDataSet1"));
    QCOMPARE(errorOf([&] { ds.MoveTo(0); }),
             QStringLiteral("ClientDataSet1: Cannot perform this operation on a closed dataset"));
    QCOMPARE(errorOf([&] { ds.Next(); }),
             QStringLiteral("ClientDataSet1: Cannot perform this operation on a closed dataset"));
    ds.SetData(threeRows());
    EventRecorder rec(ds);
    // Three rows make 0 to 2 the valid range, so 3 and -1 are the nearest values outside it. Only
    // the fact of an error is checked, not its wording. Unlike Next on the last row, MoveTo does
    // not stop quietly at the edge.
    QVERIFY(!errorOf([&] { ds.MoveTo(3); }).isEmpty());
    QVERIFY(!errorOf([&] { ds.MoveTo(-1); }).isEmpty());
    QVERIFY(rec.take().isEmpty());
    QCOMPARE(ds.RecNo(), 0);
    // Moves on an empty data set have nowhere to go and raise nothing.
    ds.SetData(makeResult({{QStringLiteral("ID"), FieldType::Text, 10}}, {}));
    rec.take();
    ds.First();
    ds.Last();
    ds.Next();
    QVERIFY(rec.take().isEmpty());
    QCOMPARE(ds.RecNo(), -1);
}

// Each row is one search in namesResult(). The expected number is that of the first match from the
// top. LIMIT is asked for as "limit", so the cases on numbers also cover field names in another
// case.
void TestDataSetEngine::locate_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<LocateOptions>("options");
    QTest::addColumn<int>("row"); // -1: not found

    const QString name = QStringLiteral("NAME"), limit = QStringLiteral("limit");
    QTest::newRow("exact, same case") << name << "apricot" << kExact << 1;
    QTest::newRow("exact, other case fails") << name << "APRICOT" << kExact << -1;
    QTest::newRow("exact is whole value") << name << "Appl" << kExact << -1;
    QTest::newRow("exact, case-insensitive") << name << "APRICOT" << kNoCase << 1;
    // Row 3, "Banana", is equal apart from case; row 7, "banana split", only begins with the value
    // and would need PartialKey.
    QTest::newRow("case-insensitive is whole value") << name << "banana" << kNoCase << 3;
    // Row 0, "Apple", has a capital A and is passed over, so "apricot" in row 1 is found. With
    // case ignored, as in the next case, row 0 wins.
    QTest::newRow("partial, case-sensitive") << name << "ap" << kPartial << 1;
    QTest::newRow("partial, case-insensitive") << name << "ap" << kBoth << 0;
    QTest::newRow("partial takes the first from the top") << name << "BANANA" << kBoth << 3;
    QTest::newRow("partial longer than the value") << name << "Apple pie" << kBoth << -1;
    // Every text begins with the empty string, so the first row matches whatever it holds.
    QTest::newRow("empty partial matches the first row") << name << "" << kBoth << 0;
    // NULL reads as an empty string, so row 2 is found before row 8, which really holds one.
    QTest::newRow("empty exact matches NULL") << name << "" << kExact << 2;
    QTest::newRow("non-ASCII folds") << name << "äpf" << kBoth << 4;
    QTest::newRow("non-ASCII case-sensitive") << name << "äpf" << kPartial << -1;
    QTest::newRow("CJK") << name << "廠商" << kPartial << 5;
    // The KELVIN SIGN is a character of its own whose case folding is a plain k. Folding both
    // sides makes them equal; the exact search below compares the characters as they are and finds
    // nothing.
    QTest::newRow("KELVIN SIGN folds to k") << name << "KELVIN" << kNoCase << 6;
    QTest::newRow("ASCII k does not match it case-sensitively") << name << "Kelvin" << kExact << -1;
    QTest::newRow("nothing matches") << name << "zzz" << kBoth << -1;
    QTest::newRow("real, exact") << limit << "12" << kExact << 1;
    // "123.25" in row 2 begins with 12 as well, but row 1 comes first.
    QTest::newRow("real, partial") << limit << "12" << kPartial << 1;
    // The value must be written as the cell is shown; the search compares texts, not amounts.
    QTest::newRow("real, as shown") << limit << "1e+20" << kNoCase << 6;
    // Row 3 is the one with no LIMIT.
    QTest::newRow("real NULL reads empty") << limit << "" << kExact << 3;
}

void TestDataSetEngine::locate()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    // LocateOptions can be a column type because locate_options.h declares it as a metatype.
    QFETCH(LocateOptions, options);
    QFETCH(int, row);
    TClientDataSet ds(QStringLiteral("ClientDataSet1"));
    ds.SetData(namesResult());
    // A search that went down from the current row would miss the rows above it. Row 8 is also
    // where the cursor must still be when nothing is found.
    ds.MoveTo(8); // start below every expected row
    QCOMPARE(ds.Locate(field, value, options), row >= 0);
    QCOMPARE(ds.RecNo(), row >= 0 ? row : 8);
}

void TestDataSetEngine::locateSuccessScrollsEvenOnCurrentRow()
{
    TClientDataSet ds(QStringLiteral("ClientDataSet2"));
    ds.SetData(namesResult());
    EventRecorder rec(ds);
    // Row 0 is current already, yet both events come. MoveTo to the current row raises none, so
    // code that reacts to a scroll may run again after a Locate that did not move.
    QVERIFY(ds.Locate(QStringLiteral("NAME"), QStringLiteral("Apple"), kExact));
    QCOMPARE(rec.take(), (QStringList{"Scrolled:0", "AfterScroll:0"}));
    // Rows 3 and 7 both begin with b when case is ignored; the upper one is taken.
    QVERIFY(ds.Locate(QStringLiteral("NAME"), QStringLiteral("b"), kBoth));
    QCOMPARE(rec.take(), (QStringList{"Scrolled:3", "AfterScroll:3"}));
}

void TestDataSetEngine::locateFailureRaisesNothing()
{
    TClientDataSet ds(QStringLiteral("ClientDataSet2"));
    ds.SetData(namesResult());
    ds.MoveTo(3);
    EventRecorder rec(ds);
    QVERIFY(!ds.Locate(QStringLiteral("NAME"), QStringLiteral("nope"), kBoth));
    QVERIFY(rec.take().isEmpty());
    QCOMPARE(ds.RecNo(), 3);
    ds.SetData(makeResult({{QStringLiteral("NAME"), FieldType::Text, 20}}, {}));
    rec.take();
    // An empty partial value matches any row there is, so only the lack of rows can make this
    // fail.
    QVERIFY(!ds.Locate(QStringLiteral("NAME"), QString(), kBoth));
    QVERIFY(rec.take().isEmpty());
}

// Number cells are compared as shown: after new rows, or in another column,
// no text of earlier cells may be seen.
void TestDataSetEngine::locateOnNumbersFollowsTheRows()
{
    const std::vector<ColumnInfo> columns = {{QStringLiteral("LIMIT"), FieldType::Real, 0},
                                             {QStringLiteral("COUNT"), FieldType::Integer, 0}};
    TClientDataSet ds(QStringLiteral("ClientDataSet1"));
    // The two columns hold different texts in each row, so a text kept from the wrong column or an
    // earlier result would give a wrong row.
    ds.SetData(makeResult(columns, {{"1.5", "7"}, {"2.5", "-30"}, {std::nullopt, "12"}}));
    QVERIFY(ds.Locate(QStringLiteral("LIMIT"), QStringLiteral("2.5"), kExact));
    QCOMPARE(ds.RecNo(), 1);
    // Of "7", "-30" and "12" only the last begins with 1, which gives row 2.
    QVERIFY(ds.Locate(QStringLiteral("COUNT"), QStringLiteral("1"), kPartial));
    QCOMPARE(ds.RecNo(), 2);
    QVERIFY(ds.Locate(QStringLiteral("LIMIT"), QString(), kExact)); // NULL reads empty
    QCOMPARE(ds.RecNo(), 2);

    // 2.5 moves from row 1 to row 0, and "-3" is now a whole value where the old rows had "-30".
    ds.SetData(makeResult(columns, {{"2.5", "12"}, {"1e+20", "-3"}}));
    QVERIFY(ds.Locate(QStringLiteral("LIMIT"), QStringLiteral("2.5"), kExact));
    QCOMPARE(ds.RecNo(), 0);
    QVERIFY(ds.Locate(QStringLiteral("COUNT"), QStringLiteral("-3"), kExact));
    QCOMPARE(ds.RecNo(), 1);
    // Matches "1e+20" by its first four characters, with E and e taken as equal.
    QVERIFY(ds.Locate(QStringLiteral("LIMIT"), QStringLiteral("1E+2"), kBoth));
    QCOMPARE(ds.RecNo(), 1);
    // 1.5 was in the first result only; finding it would mean that old text was still in use.
    QVERIFY(!ds.Locate(QStringLiteral("LIMIT"), QStringLiteral("1.5"), kExact));

    // The same check with a close in between, and with fewer rows than before.
    ds.Close();
    ds.SetData(makeResult(columns, {{"0.1", "5"}}));
    QVERIFY(!ds.Locate(QStringLiteral("LIMIT"), QStringLiteral("2.5"), kExact));
    QVERIFY(ds.Locate(QStringLiteral("LIMIT"), QStringLiteral("0.1"), kExact));
}

void TestDataSetEngine::closedDataSetAndUnknownFieldErrors()
{
    TClientDataSet ds(QStringLiteral("ClientDataSet1"));
    const QString closed =
        QStringLiteral("ClientDataSet1: Cannot perform this operation on a closed dataset");
    QCOMPARE(errorOf([&] { ds.Locate(QStringLiteral("NAME"), QStringLiteral("a"), kBoth); }), closed);
    QCOMPARE(errorOf([&] { ds.Data(); }), closed);
    // Open fails for another reason than the calls above: it has to fetch its rows and no
    // connection was set. SetData needs none, which is why it works right after.
    QCOMPARE(errorOf([&] { ds.Open(); }),
             QStringLiteral("ClientDataSet1: No connection to the application server is set"));
    ds.SetData(namesResult());
    QCOMPARE(errorOf([&] { ds.Locate(QStringLiteral("NOPE"), QStringLiteral("a"), kBoth); }),
             QStringLiteral("ClientDataSet1: Field 'NOPE' not found"));
    // Two columns give the indexes 0 and 1, so 2 is the first one outside.
    QVERIFY(!errorOf([&] { ds.Field(2); }).isEmpty());
    // FindField answers an unknown name with null, while Locate throws for one. Callers have to
    // test the pointer.
    QVERIFY(ds.FindField(QStringLiteral("nope")) == nullptr);
}

void TestDataSetEngine::dataIsSharedNotCopied()
{
    TClientDataSet vendors(QStringLiteral("ClientDataSet1"));
    TClientDataSet catalogue(QStringLiteral("CDS_Field"));
    vendors.SetData(namesResult());
    // Set before the data is handed on, so that a label travelling with it would be noticed below.
    vendors.Field(0).SetDisplayLabel(QStringLiteral("廠商名稱"));
    EventRecorder rec(catalogue);
    catalogue.SetData(vendors.Data());
    QCOMPARE(rec.take(), (QStringList{"Opened", "AfterOpen:0", "AfterScroll:0"}));
    // The same address means that both data sets hold one result and no rows were copied.
    QCOMPARE(catalogue.Data().get(), vendors.Data().get());
    QCOMPARE(catalogue.FieldCount(), 2);
    // Fields come from the result's structure; client-side labels do not.
    QCOMPARE(catalogue.Field(0).FieldName(), QStringLiteral("NAME"));
    QCOMPARE(catalogue.Field(0).DisplayLabel(), QStringLiteral("NAME"));
    QCOMPARE(catalogue.Field(0).Size(), 20);
    QCOMPARE(catalogue.Field(1).DataType(), FieldType::Real);
    QCOMPARE(catalogue.Field(1).Size(), 0);
    // The copy outlives the data set it came from.
    vendors.Close();
    // Closing gives up only the first data set's share. The second still owns the result, and its
    // cursor moves on its own.
    catalogue.MoveTo(5);
    QCOMPARE(catalogue.Field(0).AsString(), QStringLiteral("廠商編號"));
    // AsStringAt reads a given row without moving the cursor, which stays on row 5.
    QCOMPARE(catalogue.Field(1).AsStringAt(2), QStringLiteral("123.25"));
    QCOMPARE(catalogue.Field(1).AsStringAt(4), QStringLiteral("0.1"));
    QCOMPARE(catalogue.Field(1).AsStringAt(99), QString()); // out of range reads empty
    // A null result closes the data set instead of opening an empty one.
    catalogue.SetData(nullptr);
    QVERIFY(!catalogue.Active());
}

void TestDataSetEngine::persistentFieldsBindByNameCaseInsensitively()
{
    TClientDataSet ds(QStringLiteral("ClientDataSet1"));
    // The name comes first here but last in the result below, with another column between and
    // other letter cases, so binding by position would show wrong values.
    ds.SetPersistentFields(
        {{QStringLiteral("PROVIDER_NAME"), FieldType::Text, 50, QStringLiteral("廠商名稱"), false},
         {QStringLiteral("PROVIDER_ID"), FieldType::Text, 10, QStringLiteral("廠商編號"), true}});
    // Defined fields are there before the first open.
    QCOMPARE(ds.FieldCount(), 2);
    QCOMPARE(ds.Field(1).DisplayLabel(), QStringLiteral("廠商編號"));
    QCOMPARE(ds.Field(1).AsString(), QString());
    // Kept to prove that opening fills the existing field object instead of making a new one, so
    // pointers to persistent fields stay usable.
    TField *id = &ds.Field(1);
    ds.SetData(makeResult({{QStringLiteral("provider_id"), FieldType::Text, 4},
                           {QStringLiteral("EXTRA"), FieldType::Text, 4},
                           {QStringLiteral("Provider_Name"), FieldType::Text, 4}},
                          {{"V1", "x", "One"}, {"V2", "y", "Two"}}));
    QCOMPARE(ds.FieldCount(), 2); // extra result columns get no field
    QCOMPARE(&ds.Field(1), id);   // the same field objects across opens
    QCOMPARE(ds.Field(0).AsString(), QStringLiteral("One"));
    // Row 1 is read while row 0 is current.
    QCOMPARE(id->AsStringAt(1), QStringLiteral("V2"));
    QCOMPARE(id->Size(), 10); // the definition's width, not the result's
    // Moves to row 1 by way of "V2", so the name field must now read "Two".
    QVERIFY(ds.Locate(QStringLiteral("Provider_ID"), QStringLiteral("v2"), kNoCase));
    QCOMPARE(ds.FieldByName(QStringLiteral("PROVIDER_NAME")).AsString(), QStringLiteral("Two"));
    ds.Close();
    // Persistent fields outlast a close; fields made from a result are gone after it, as
    // closeNotifiesOnlyWhenOpen() shows.
    QCOMPARE(ds.FieldCount(), 2);
}

void TestDataSetEngine::missingPersistentFieldFailsAndStaysClosed()
{
    TClientDataSet ds(QStringLiteral("ClientDataSet1"));
    ds.SetPersistentFields(vendorRecordFields());
    EventRecorder rec(ds);
    std::vector<ColumnInfo> columns;
    // Builds a result with all defined columns except E_MAIL, so exactly one field cannot be
    // bound.
    for (const FieldDef &def : vendorRecordFields())
        if (def.name != QLatin1String("E_MAIL"))
            columns.push_back({def.name, def.type, def.size});
    // "1" can be read as a number as well as a text, so one value serves every column type.
    const std::vector<test::Row> rows{test::Row(columns.size(), std::string("1"))};
    // The message names the field by its display label, not by its column name E_MAIL.
    QCOMPARE(errorOf([&] { ds.SetData(makeResult(columns, rows)); }),
             QStringLiteral("ClientDataSet1: Field '電子信箱' not found"));
    QVERIFY(!ds.Active());
    // The missing field is noticed before anyone hears of an open, so observers need not undo
    // anything. The fields themselves stay, and read empty.
    QVERIFY(rec.take().isEmpty());
    QCOMPARE(ds.FieldCount(), 50);
    QCOMPARE(ds.Field(0).AsString(), QString());
}

void TestDataSetEngine::vendorRecordHasTheTableColumns()
{
    const std::vector<FieldDef> &f = vendorRecordFields();
    QCOMPARE(f.size(), size_t(50));
    QCOMPARE(f[0].name, QStringLiteral("PROVIDER_ID"));
    QCOMPARE(f[49].name, QStringLiteral("CHG_USER"));
    // Drops duplicates, so its final size of 50 proves that no column name occurs twice.
    QSet<QString> names;
    int required = 0, reals = 0;
    for (const FieldDef &d : f) {
        names.insert(d.name);
        // Adds 1 for each required field; the total of 1 and the check of f[0] together mean that
        // only PROVIDER_ID is required.
        required += d.required;
        if (d.type == FieldType::Real) {
            ++reals;
            // Real columns carry no width, whereas all others need one.
            QCOMPARE(d.size, 0);
        } else {
            QVERIFY2(d.size > 0, qPrintable(d.name));
        }
        QVERIFY(!d.displayLabel.isEmpty());
    }
    QCOMPARE(names.size(), 50);
    QCOMPARE(required, 1);
    QCOMPARE(reals, 5);
    QVERIFY(f[0].required);
    // Labels shared by two fields, told apart by position only.
    QCOMPARE(f[12].displayLabel, f[18].displayLabel);
    QCOMPARE(f[36].displayLabel, f[40].displayLabel);
    QCOMPARE(f[23].size, 200);
}

void TestDataSetEngine::modelFollowsDataSet()
{
    TClientDataSet ds(QStringLiteral("ClientDataSet1"));
    TDataSource source(QStringLiteral("DataSource1"));
    DataSetModel model(&source);
    QCOMPARE(model.columnCount(), 0);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy rows(&model, &DataSetModel::currentRowChanged);

    // The source has no data set yet, so the model hears nothing of this open, and the single
    // reset counted below comes from attaching.
    ds.SetData(namesResult());
    source.SetDataSet(&ds); // attaching an open data set refreshes the model
    QCOMPARE(resets.count(), 1);
    QCOMPARE(model.columnCount(), 2);
    QCOMPARE(model.rowCount(), 9);
    QCOMPARE(model.currentRow(), 0);
    // Changed after attaching, yet the header shows it: the label is read when asked for, and the
    // reset count stays at 1.
    ds.Field(0).SetDisplayLabel(QStringLiteral("名稱"));
    QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("名稱"));
    // Reads row 5 while row 0 is current; the model does not move the cursor to fetch a cell.
    QCOMPARE(model.data(model.index(5, 0)).toString(), QStringLiteral("廠商編號"));
    QCOMPARE(model.data(model.index(2, 1)).toString(), QStringLiteral("123.25"));
    QVERIFY(!model.data(model.index(2, 1), Qt::EditRole).isValid());

    // Forgets the signals from attaching, so the two counted below are the moves to row 4 and then
    // to row 3, where "Banana" is the first match for b.
    rows.clear();
    ds.MoveTo(4);
    QVERIFY(ds.Locate(QStringLiteral("NAME"), QStringLiteral("b"), kBoth));
    QCOMPARE(rows.count(), 2);
    QCOMPARE(rows.at(1).at(0).toInt(), 3);
    QCOMPARE(resets.count(), 1); // moves do not reset

    // A close resets the model and reports -1 as the current row, so a view keeps neither old
    // columns nor an old selection.
    ds.Close();
    QCOMPARE(resets.count(), 2);
    QCOMPARE(model.columnCount(), 0);
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(rows.last().at(0).toInt(), -1);
    ds.SetData(threeRows());
    QCOMPARE(resets.count(), 3);
    QCOMPARE(model.rowCount(), 3);
}

void TestDataSetEngine::modelSurvivesDestroyedDataSetAndSource()
{
    // Held by pointer so that the source can be destroyed while the model still lives.
    auto source = std::make_unique<TDataSource>(QStringLiteral("DataSource2"));
    DataSetModel model(source.get());
    {
        // The inner block ends the data set's life first, without a Close or a detach by the test.
        TClientDataSet ds(QStringLiteral("ClientDataSet2"));
        ds.SetData(threeRows());
        source->SetDataSet(&ds);
        QCOMPARE(model.rowCount(), 3);
    }
    // The source has let go of the destroyed data set by itself, and the model shows no rows.
    QVERIFY(source->DataSet() == nullptr);
    QCOMPARE(model.rowCount(), 0);
    // Now the source goes as well; the model must drop its pointer and answer as an empty one.
    source.reset();
    QVERIFY(model.dataSource() == nullptr);
    QCOMPARE(model.columnCount(), 0);
}

// Runs with a core application only, so the tests, those of the model included, need no display.
QTEST_GUILESS_MAIN(TestDataSetEngine)
#include "tst_data_set_engine.moc"
