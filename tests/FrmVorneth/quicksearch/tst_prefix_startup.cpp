// The quick-search page as the dialog opens: the chain of queries FormCreate
// sends, the state it restores from the settings file, the stored prefix it
// locates, and what is left when a step of it fails.

#include "DBSearch/search_edit.h"
#include "Vorneth/dialog_globals.h"
#include "tests/FrmVorneth/dialog/dialog_fixture.h"
#include "tests/FrmVorneth/quicksearch/quick_support.h"
#include "widgets/db_grid.h"
#include "widgets/skin_combo_box.h"
#include "widgets/spin_edit.h"

#include <QFile>
#include <QJsonObject>
#include <QTest>

using namespace vorneth;
using namespace vorneth::test;

namespace
{

const QString kId = QStringLiteral("PROVIDER_ID");
const QString kName = QStringLiteral("PROVIDER_NAME");
// Stands for a data set that is closed.
const QString kClosed = QStringLiteral("<closed>");

QString currentPrefix(TFormVorneth &form)
{
    return form.ClientDataSet2.Field(0).AsString();
}

} // namespace

class TestPrefixStartup : public DialogFixture
{
    Q_OBJECT

    // Runs the dialog on the database, cancels it after check, and returns
    // the texts the server received.
    QStringList openAndCheck(const QString &database, const std::function<void(TFormVorneth &)> &check)
    {
        if (!startServer(database))
            return {};
        runDialog([&](TFormVorneth &form) {
            check(form);
            form.bsSkinButton2Click();
        });
        return server().tracedTexts();
    }

private slots:
    void init()
    {
        removeSettings();
        clearErrors();
    }
    void cleanup()
    {
        server().stop();
        removeSettings();
    }

    void firstRunWithoutSettings()
    {
        openAndCheck(vendorsDatabase(), [&](TFormVorneth &form) {
            QCOMPARE(form.bsSkinComboBox1->count(), 50);
            QCOMPARE(form.bsSkinComboBox2->count(), 50);
            QCOMPARE(form.bsSkinComboBox1->itemText(12), form.bsSkinComboBox1->itemText(18));
            QCOMPARE(KeyField, kId);
            QCOMPARE(columnValues(form.ClientDataSet2, QStringLiteral("ID")),
                     QStringList({"A", "B", "C", "b"}));
            QCOMPARE(form.ClientDataSet2.RecNo(), 0);
            QCOMPARE(form.SearchEdit1->DataField(), kId);
        });
        QCOMPARE(errors(), QStringList());
    }

    // The opening as the server sees it and what it leaves on the page. The
    // prefix list opens once per step that changes field or length and once
    // more in its start-up form, and may then move to the stored prefix;
    // the vendor list is loaded once, at the end, for the prefix row current
    // then (or, when a step failed, for the row the last opening or move left
    // it on). The state is the one the page had when each opening and move
    // reloaded the vendors at once.
    void openingLoadsTheVendorListOnce_data()
    {
        QTest::addColumn<QString>("database");
        QTest::addColumn<QStringList>("settings"); // FLENGTH, Fieldindex1, Fieldindex2, LOCID; none if empty
        QTest::addColumn<QStringList>("prefixQueries");
        QTest::addColumn<QString>("vendorQuery");
        QTest::addColumn<int>("fieldIndex1");
        QTest::addColumn<int>("fieldIndex2");
        QTest::addColumn<QString>("length");
        QTest::addColumn<int>("maxLength");
        QTest::addColumn<QString>("prefix");      // the prefix list's current ID, or kClosed
        QTest::addColumn<QStringList>("vendors"); // PROVIDER_ID of every vendor row, or {kClosed}
        QTest::addColumn<QString>("searchText");  // what the search edit shows
        QTest::addColumn<QString>("error");       // part of the one error shown; empty: none

        const QStringList keyFieldThenStartUp = {prefixQuery(PrefixForm::FieldChange, kId, "1"),
                                                 prefixQuery(PrefixForm::StartUp, kId, "1")};
        const QStringList aVendors = {"A001", "A002", "AB10"};
        const QStringList closed = {kClosed};
        // The exact texts: the pieces joined without any other characters.
        QTest::newRow("first run")
            << vendorsDatabase() << QStringList()
            << QStringList({"SELECT SUBSTR(PROVIDER_ID,1,1) AS ID,COUNT(*) FROM PROVIDER GROUP BY "
                            "SUBSTR(PROVIDER_ID,1,1) Order by 1",
                            "SELECT SUBSTR(PROVIDER_ID,1,1) AS ID,COUNT(*) FROM PROVIDER GROUP BY "
                            "SUBSTR(PROVIDER_ID,1,1) ORDER BY 1"})
            << "SELECT * FROM PROVIDER WHERE substr(PROVIDER_ID,1,1) = 'A' ORDER BY PROVIDER_ID" << 0 << 0
            << "1" << 10 << "A" << aVendors << "A001"
            << "";
        // Length 2, the name field, condition field 3 and a prefix with a
        // quote: the length is set first (still on field 0), then the field,
        // then the list opens in its start-up form and moves to the prefix.
        QTest::newRow("stored state")
            << vendorsDatabase() << QStringList({"2", "1", "3", "O'"})
            << QStringList({prefixQuery(PrefixForm::FieldChange, kId, "1"),
                            prefixQuery(PrefixForm::LengthChange, kId, "2"),
                            prefixQuery(PrefixForm::FieldChange, kName, "2"),
                            prefixQuery(PrefixForm::StartUp, kName, "2")})
            << "SELECT * FROM PROVIDER WHERE substr(PROVIDER_NAME,1,2) = 'O''' ORDER BY PROVIDER_NAME" << 1
            << 3 << "2" << 50 << "O'" << QStringList({"A002", "AB10"}) << "O'Brien"
            << "";
        QTest::newRow("stored prefix gone")
            << vendorsDatabase() << QStringList({"1", "0", "0", "Z"}) << keyFieldThenStartUp
            << vendorQuery(kId, "1", "A") << 0 << 0 << "1" << 10 << "A" << aVendors << "A001"
            << "";
        // B's vendors load, C's fail on the server.
        QTest::newRow("stored prefix's vendors fail")
            << failingVendorDatabase(QStringLiteral("C001")) << QStringList({"1", "0", "0", "C"})
            << keyFieldThenStartUp << vendorQuery(kId, "1", "C") << 0 << 0 << "1" << 10 << "C" << closed << ""
            << "integer overflow";
        // The first prefix row's vendors fail. Reloading at every opening,
        // this failure had stopped FormCreate at the key field's step, before
        // the search edit was bound, the stored state restored (the condition
        // field stayed unselected) and the start-up form sent; now it shows
        // at the end, on the same lists.
        QTest::newRow("first prefix's vendors fail")
            << failingVendorDatabase() << QStringList() << keyFieldThenStartUp << vendorQuery(kId, "1", "A")
            << 0 << 0 << "1" << 10 << "A" << closed << ""
            << "integer overflow";
        // The server rejects the stored length: FormCreate stops there, before
        // the selectors are restored (the condition field stays unselected),
        // with the prefix list closed and the vendors of the key field's
        // first prefix row, loaded after the failure.
        QTest::newRow("stored length rejected")
            << vendorsDatabase() << QStringList({"-", "1", "0", "B"})
            << QStringList({prefixQuery(PrefixForm::FieldChange, kId, "1"),
                            prefixQuery(PrefixForm::LengthChange, kId, "-")})
            << vendorQuery(kId, "1", "A") << 0 << -1 << "-" << 10 << kClosed << aVendors << "A001"
            << "syntax error";
        // The same, and the held load fails as well: still one error, the
        // step's, and the vendor list stays closed.
        QTest::newRow("stored length rejected, held vendors fail")
            << failingVendorDatabase() << QStringList({"-", "1", "0", "B"})
            << QStringList({prefixQuery(PrefixForm::FieldChange, kId, "1"),
                            prefixQuery(PrefixForm::LengthChange, kId, "-")})
            << vendorQuery(kId, "1", "A") << 0 << -1 << "-" << 10 << kClosed << closed << ""
            << "syntax error";
    }
    void openingLoadsTheVendorListOnce()
    {
        QFETCH(QString, database);
        QFETCH(QStringList, settings);
        QFETCH(QStringList, prefixQueries);
        QFETCH(QString, vendorQuery);
        QFETCH(int, fieldIndex1);
        QFETCH(int, fieldIndex2);
        QFETCH(QString, length);
        QFETCH(int, maxLength);
        QFETCH(QString, prefix);
        QFETCH(QStringList, vendors);
        QFETCH(QString, searchText);
        QFETCH(QString, error);
        if (!settings.isEmpty())
            writeSettings(settings.at(0), settings.at(1).toInt(), settings.at(2).toInt(), settings.at(3));
        openAndCheck(database, [&](TFormVorneth &form) {
            QCOMPARE(form.bsSkinComboBox1->ItemIndex(), fieldIndex1);
            QCOMPARE(KeyField, form.ClientDataSet1.Field(fieldIndex1).FullName());
            QCOMPARE(form.bsSkinComboBox2->ItemIndex(), fieldIndex2);
            QCOMPARE(form.dxSpinEdit1->Text(), length);
            QCOMPARE(form.dxSpinEdit1->MaxValue(), maxLength);
            QCOMPARE(form.ClientDataSet2.Active() ? currentPrefix(form) : kClosed, prefix);
            QCOMPARE(form.ClientDataSet1.Active() ? columnValues(form.ClientDataSet1, kId)
                                                  : QStringList({kClosed}),
                     vendors);
            QCOMPARE(form.bsSkinDBGrid1->model()->rowCount(), int(form.ClientDataSet1.RecordCount()));
            QCOMPARE(form.SearchEdit1->text(), searchText);
        });
        QCOMPARE(errors().size(), error.isEmpty() ? 0 : 1);
        if (!error.isEmpty())
            QVERIFY2(errors().at(0).contains(error), qPrintable(errors().at(0)));
        // The catalogue, the prefix lists in their order, one vendor query.
        const QStringList expected =
            QStringList({catalogueQuery()}) + prefixQueries + QStringList({vendorQuery});
        QStringList providers, texts;
        for (const QJsonObject &request : server().trace()) {
            providers << request.value(QStringLiteral("provider")).toString();
            texts << request.value(QStringLiteral("text")).toString();
        }
        QCOMPARE(texts, expected);
        QStringList expectedProviders(expected.size(), QStringLiteral("DataSetProvider2"));
        expectedProviders.first() = expectedProviders.last() = QStringLiteral("DataSetProvider1");
        QCOMPARE(providers, expectedProviders);
    }

    // The stored prefix is located exactly; the vendor list is loaded for
    // the row found, or for the first row.
    void storedPrefix_data()
    {
        QTest::addColumn<QString>("locId");
        QTest::addColumn<QString>("current");
        QTest::newRow("exists") << "C"
                                << "C";
        QTest::newRow("first row") << "A"
                                   << "A";
        QTest::newRow("case-sensitive") << "b"
                                        << "b";
        QTest::newRow("whole value only") << "A0"
                                          << "A";
        QTest::newRow("empty") << ""
                               << "A";
    }
    void storedPrefix()
    {
        QFETCH(QString, locId);
        QFETCH(QString, current);
        writeSettings(QStringLiteral("1"), 0, 0, locId);
        const QStringList texts = openAndCheck(vendorsDatabase(), [&](TFormVorneth &form) {
            QCOMPARE(currentPrefix(form), current);
            QCOMPARE(form.ClientDataSet1.CommandText(), vendorQuery(kId, "1", current));
            QVERIFY(form.ClientDataSet1.Active());
        });
        QCOMPARE(errors(), QStringList());
        QCOMPARE(texts.mid(2),
                 QStringList({prefixQuery(PrefixForm::StartUp, kId, "1"), vendorQuery(kId, "1", current)}));
    }

    // The prefix lists that follow from the settings file go to the server
    // with the catalogue, as the window is made, and FormCreate takes their
    // answers: every list it opens reaches the server once, those sent ahead
    // included. They are worked out from the catalogue of the run before;
    // the first run of a process sends none. A clamp of the length to the
    // stored field's width is foreseen; a stored length that is not a plain
    // number ends what is sent ahead.
    void startUpListsGoOutAhead_data()
    {
        QTest::addColumn<bool>("catalogueKnown");  // a run before this one built it
        QTest::addColumn<QStringList>("settings"); // FLENGTH, Fieldindex1, Fieldindex2, LOCID
        QTest::addColumn<QStringList>("prefixQueries");
        QTest::addColumn<int>("ahead"); // how many of them go out before FormCreate

        const QString business = QStringLiteral("BUSINESS_NUM");    // width 10, as the key field's
        const QString shortName = QStringLiteral("PROVIDER_SNAME"); // width 20
        const QString postCode = QStringLiteral("MAIL_NUM");        // width 5
        const QString number = QStringLiteral("ACC_UPPER");         // a real: no range
        const auto field = [](const QString &key, const char *length) {
            return prefixQuery(PrefixForm::FieldChange, key, QString::fromLatin1(length));
        };
        const auto length = [](const QString &key, const char *length) {
            return prefixQuery(PrefixForm::LengthChange, key, QString::fromLatin1(length));
        };
        const auto startUp = [](const QString &key, const char *length) {
            return prefixQuery(PrefixForm::StartUp, key, QString::fromLatin1(length));
        };
        const QStringList plain = {field(kId, "1"), startUp(kId, "1")};
        QTest::newRow("first run of the process") << false << QStringList() << plain << 0;
        QTest::newRow("nothing stored") << true << QStringList() << plain << 2;
        QTest::newRow("the length stored is the control's")
            << true << QStringList({"1", "0", "0", ""}) << plain << 2;
        QTest::newRow("index outside the entries") << true << QStringList({"", "99", "0", ""}) << plain << 2;
        QTest::newRow("longer than the key field, kept")
            << true << QStringList({"20", "0", "0", ""})
            << QStringList({field(kId, "1"), length(kId, "20"), startUp(kId, "20")}) << 3;
        QTest::newRow("within the stored field")
            << true << QStringList({"15", "2", "0", ""})
            << QStringList(
                   {field(kId, "1"), length(kId, "15"), field(shortName, "15"), startUp(shortName, "15")})
            << 4;
        QTest::newRow("clamped to the stored field")
            << true << QStringList({"20", "14", "0", ""})
            << QStringList({field(kId, "1"), length(kId, "20"), length(kId, "5"), field(postCode, "5"),
                            startUp(postCode, "5")})
            << 5;
        // The maximum does not change, so the control clamps nothing.
        QTest::newRow("longer than a field as wide as the key field")
            << true << QStringList({"20", "4", "0", ""})
            << QStringList(
                   {field(kId, "1"), length(kId, "20"), field(business, "20"), startUp(business, "20")})
            << 4;
        QTest::newRow("a number field")
            << true << QStringList({"3", "41", "0", ""})
            << QStringList({field(kId, "1"), length(kId, "3"), field(number, "3"), startUp(number, "3")})
            << 4;
        QTest::newRow("leading zero, kept")
            << true << QStringList({"02", "0", "0", ""})
            << QStringList({field(kId, "1"), length(kId, "02"), startUp(kId, "02")}) << 1;
        QTest::newRow("leading zero, rewritten by the field's width")
            << true << QStringList({"02", "1", "0", ""})
            << QStringList({field(kId, "1"), length(kId, "02"), length(kId, "2"), field(kName, "2"),
                            startUp(kName, "2")})
            << 1;
    }
    void startUpListsGoOutAhead()
    {
        QFETCH(bool, catalogueKnown);
        QFETCH(QStringList, settings);
        QFETCH(QStringList, prefixQueries);
        QFETCH(int, ahead);
        QVERIFY(startServer(vendorsDatabase()));
        ClearDialogGlobals();
        if (catalogueKnown)
            TFormVorneth().FormCreate();
        if (!settings.isEmpty())
            writeSettings(settings.at(0), settings.at(1).toInt(), settings.at(2).toInt(), settings.at(3));
        server().clearTrace();
        TFormVorneth form;
        QTRY_COMPARE(server().tracedTexts(), QStringList({catalogueQuery()}) + prefixQueries.mid(0, ahead));
        form.FormCreate();
        const QStringList texts = server().tracedTexts();
        QCOMPARE(texts.mid(0, texts.size() - 1), QStringList({catalogueQuery()}) + prefixQueries);
        QVERIFY2(texts.last().startsWith(QLatin1String("SELECT * FROM PROVIDER WHERE ")),
                 qPrintable(texts.last()));
        QCOMPARE(errors(), QStringList());
    }

    // Indexes outside the entries read as the default entry, as a value that
    // is not a number does.
    void storedIndexOutsideTheEntries()
    {
        writeSettings(QString(), 99, -1, QString());
        openAndCheck(vendorsDatabase(), [&](TFormVorneth &form) {
            QCOMPARE(form.bsSkinComboBox1->ItemIndex(), 0);
            QCOMPARE(form.bsSkinComboBox2->ItemIndex(), 0);
            QCOMPARE(KeyField, kId);
            QVERIFY(form.ClientDataSet1.Active());
        });
        QCOMPARE(errors(), QStringList());
    }

    // The catalogue cannot be loaded: the error is shown once, nothing after
    // it runs, and the dialog still opens. The prefix lists sent with it, when
    // a run before built a catalogue, were answered by the server and are
    // dropped unread.
    void catalogueFailureSkipsTheRest_data()
    {
        QTest::addColumn<bool>("catalogueKnown");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("first run of the process") << false << QStringList({catalogueQuery()});
        QTest::newRow("catalogue of a run before")
            << true
            << QStringList({catalogueQuery(), prefixQuery(PrefixForm::FieldChange, kId, "1"),
                            prefixQuery(PrefixForm::StartUp, kId, "1")});
    }
    void catalogueFailureSkipsTheRest()
    {
        QFETCH(bool, catalogueKnown);
        QFETCH(QStringList, texts);
        ClearDialogGlobals();
        if (catalogueKnown) {
            QVERIFY(startServer(vendorsDatabase()));
            TFormVorneth().FormCreate();
            server().stop();
        }
        openAndCheck(missingColumnDatabase(), [&](TFormVorneth &form) {
            QCOMPARE(form.bsSkinComboBox1->count(), 0);
            QCOMPARE(form.bsSkinComboBox2->count(), 0);
            QVERIFY(!form.ClientDataSet1.Active());
            QVERIFY(!form.ClientDataSet2.Active());
            QCOMPARE(form.dxSpinEdit1->Text(), QStringLiteral("1"));
            QCOMPARE(form.SearchEdit1->text(), QStringLiteral("SearchEdit1"));
        });
        QCOMPARE(errors(), QStringList({"ClientDataSet1: Field '備註' not found."}));
        // The server may still be on the last of them as the dialog closes.
        QTRY_COMPARE(server().tracedTexts(), texts);
        // The next run sends nothing ahead but the catalogue.
        QVERIFY(LastCatalogue.empty());
    }

    // An opening that fails before it restores a control leaves that
    // control at its first value: closing keeps the stored value of every
    // control the opening did not restore and the user did not change, and
    // stores what the user changed. No file is made when there is nothing
    // to store.
    void failedOpeningKeepsTheStoredChoices_data()
    {
        QTest::addColumn<QString>("database");
        QTest::addColumn<QStringList>("settings"); // FLENGTH, Fieldindex1, Fieldindex2, LOCID; none if empty
        QTest::addColumn<QString>("typedLength");  // typed into the length control before closing
        QTest::addColumn<QStringList>("saved");    // the file after the run; none if empty

        QTest::newRow("field catalogue fails")
            << missingColumnDatabase() << QStringList({"3", "2", "4", "A00"}) << QString()
            << QStringList({"3", "2", "4", "A00"});
        QTest::newRow("field catalogue fails, no file yet")
            << missingColumnDatabase() << QStringList() << QString() << QStringList();
        // Stops at the length, before the two fields are restored.
        QTest::newRow("stored length rejected") << vendorsDatabase() << QStringList({"-", "1", "0", "B"})
                                                << QString() << QStringList({"-", "1", "0", "B"});
        // The user's new length is stored, the fields the opening never
        // reached keep theirs.
        QTest::newRow("stored length rejected, then a length typed")
            << vendorsDatabase() << QStringList({"-", "1", "0", "B"}) << QStringLiteral("2")
            << QStringList({"2", "1", "0", "A0"});
        // An opening that restored everything stores the controls as they are.
        QTest::newRow("stored prefix's vendors fail")
            << failingVendorDatabase(QStringLiteral("C001")) << QStringList({"1", "0", "3", "C"}) << QString()
            << QStringList({"1", "0", "3", "C"});
    }
    void failedOpeningKeepsTheStoredChoices()
    {
        QFETCH(QString, database);
        QFETCH(QStringList, settings);
        QFETCH(QString, typedLength);
        QFETCH(QStringList, saved);
        if (!settings.isEmpty())
            writeSettings(settings.at(0), settings.at(1).toInt(), settings.at(2).toInt(), settings.at(3));
        openAndCheck(database, [&](TFormVorneth &form) {
            QCOMPARE(errors().size(), 1);
            if (!typedLength.isEmpty()) {
                focusAndSelectAll(form.dxSpinEdit1);
                QTest::keyClicks(form.dxSpinEdit1, typedLength);
                QCOMPARE(errors().size(), 1);
            }
        });
        QFile file(settingsFilePath());
        if (saved.isEmpty()) {
            QVERIFY(!file.exists());
            return;
        }
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()),
                 QStringLiteral("[FormVorneth]\nFLENGTH=%1\nFieldindex1=%2\nFieldindex2=%3\nLOCID=%4\n")
                     .arg(saved.at(0), saved.at(1), saved.at(2), saved.at(3)));
    }

    // The vendors of the first prefix cannot be loaded (the opening is in the
    // table above). The user's clicks and length change reload the vendor
    // list at once: the prefix list stays open, the vendor list closed, and
    // the error is shown once. A type-ahead on the closed vendor list shows
    // the data layer's error and keeps the typed text.
    void vendorReloadFailsAsThePrefixListOpens()
    {
        openAndCheck(failingVendorDatabase(), [&](TFormVorneth &form) {
            QCOMPARE(errors().size(), 1);
            QCOMPARE(columnValues(form.ClientDataSet2, QStringLiteral("ID")), QStringList({"A", "B"}));
            QCOMPARE(form.DBGrid1->model()->rowCount(), 2);
            QVERIFY(!form.ClientDataSet1.Active());
            QCOMPARE(form.bsSkinDBGrid1->model()->rowCount(), 0);

            // The user's move to B works, back to A fails again.
            clickGridRow(form.DBGrid1, 1);
            QCOMPARE(form.ClientDataSet1.RecordCount(), 10);
            clickGridRow(form.DBGrid1, 0);
            QCOMPARE(errors().size(), 2);
            QVERIFY(!form.ClientDataSet1.Active());

            server().clearTrace();
            clearErrors();
            focusAndSelectAll(form.dxSpinEdit1);
            QTest::keyClicks(form.dxSpinEdit1, QStringLiteral("2"));
            QCOMPARE(errors().size(), 1);
            QVERIFY(form.ClientDataSet2.Active());
            QCOMPARE(currentPrefix(form), QStringLiteral("A0"));
            QVERIFY(!form.ClientDataSet1.Active());
            QCOMPARE(server().tracedTexts(), QStringList({prefixQuery(PrefixForm::LengthChange, kId, "2"),
                                                          vendorQuery(kId, "2", "A0")}));

            clearErrors();
            form.SearchEdit1->setFocus(Qt::MouseFocusReason);
            QTest::keyClicks(form.SearchEdit1, QStringLiteral("x"));
            QCOMPARE(errors().size(), 1);
            QCOMPARE(form.SearchEdit1->text(), QStringLiteral("x"));
        });
    }
};

QTEST_MAIN(TestPrefixStartup)
#include "tst_prefix_startup.moc"
