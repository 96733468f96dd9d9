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

#include <QJsonObject>
#include <QTest>

using namespace vorneth;
using namespace vorneth::test;

namespace
{

const QString kId = QStringLiteral("PROVIDER_ID");
const QString kName = QStringLiteral("PROVIDER_NAME");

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
        QStringList providers;
        const QStringList texts = openAndCheck(vendorsDatabase(), [&](TFormVorneth &form) {
            QCOMPARE(form.bsSkinComboBox1->count(), 50);
            QCOMPARE(form.bsSkinComboBox2->count(), 50);
            QCOMPARE(form.bsSkinComboBox1->itemText(12), form.bsSkinComboBox1->itemText(18));
            QCOMPARE(form.bsSkinComboBox1->ItemIndex(), 0);
            QCOMPARE(form.bsSkinComboBox2->ItemIndex(), 0);
            QCOMPARE(form.dxSpinEdit1->Text(), QStringLiteral("1"));
            QCOMPARE(form.dxSpinEdit1->MaxValue(), 10);
            QCOMPARE(KeyField, kId);
            QCOMPARE(columnValues(form.ClientDataSet2, QStringLiteral("ID")),
                     QStringList({"A", "B", "C", "b"}));
            QCOMPARE(form.ClientDataSet2.RecNo(), 0);
            QCOMPARE(columnValues(form.ClientDataSet1, kId), QStringList({"A001", "A002", "AB10"}));
            QCOMPARE(form.SearchEdit1->DataField(), kId);
            QCOMPARE(form.SearchEdit1->text(), QStringLiteral("A001"));
            for (const QJsonObject &request : server().trace())
                providers << request.value(QStringLiteral("provider")).toString();
        });
        QCOMPARE(errors(), QStringList());
        // The exact texts: the pieces joined without any other characters.
        QCOMPARE(texts, QStringList({
                            "SELECT First 10 Skip 0 * FROM PROVIDER",
                            "SELECT SUBSTR(PROVIDER_ID,1,1) AS ID,COUNT(*) FROM PROVIDER GROUP BY "
                            "SUBSTR(PROVIDER_ID,1,1) Order by 1",
                            "SELECT * FROM PROVIDER WHERE substr(PROVIDER_ID,1,1) = 'A' ORDER BY PROVIDER_ID",
                            "SELECT SUBSTR(PROVIDER_ID,1,1) AS ID,COUNT(*) FROM PROVIDER GROUP BY "
                            "SUBSTR(PROVIDER_ID,1,1) ORDER BY 1",
                            "SELECT * FROM PROVIDER WHERE substr(PROVIDER_ID,1,1) = 'A' ORDER BY PROVIDER_ID",
                        }));
        QCOMPARE(providers, QStringList({"DataSetProvider1", "DataSetProvider2", "DataSetProvider1",
                                         "DataSetProvider2", "DataSetProvider1"}));
    }

    // Length 2, the name field, condition field 3 and a prefix with a quote:
    // the length is set first (still on field 0), then the field, then the
    // list opens in its start-up form and moves to the stored prefix.
    void restoresTheStoredState()
    {
        writeSettings(QStringLiteral("2"), 1, 3, QStringLiteral("O'"));
        const QStringList texts = openAndCheck(vendorsDatabase(), [&](TFormVorneth &form) {
            QCOMPARE(form.bsSkinComboBox1->ItemIndex(), 1);
            QCOMPARE(form.bsSkinComboBox2->ItemIndex(), 3);
            QCOMPARE(form.dxSpinEdit1->Text(), QStringLiteral("2"));
            QCOMPARE(form.dxSpinEdit1->MaxValue(), 50);
            QCOMPARE(KeyField, kName);
            QCOMPARE(currentPrefix(form), QStringLiteral("O'"));
            QCOMPARE(columnValues(form.ClientDataSet1, kId), QStringList({"A002", "AB10"}));
            QCOMPARE(form.SearchEdit1->text(), QStringLiteral("O'Brien"));
        });
        QCOMPARE(errors(), QStringList());
        QCOMPARE(texts,
                 QStringList({
                     catalogueQuery(),
                     prefixQuery(PrefixForm::FieldChange, kId, "1"),
                     vendorQuery(kId, "1", "A"),
                     prefixQuery(PrefixForm::LengthChange, kId, "2"),
                     vendorQuery(kId, "2", "A0"),
                     prefixQuery(PrefixForm::FieldChange, kName, "2"),
                     nullKeyVendorQuery(kName),
                     prefixQuery(PrefixForm::StartUp, kName, "2"),
                     nullKeyVendorQuery(kName),
                     "SELECT * FROM PROVIDER WHERE substr(PROVIDER_NAME,1,2) = 'O''' ORDER BY PROVIDER_NAME",
                 }));
    }

    void storedPrefix_data()
    {
        QTest::addColumn<QString>("locId");
        QTest::addColumn<QString>("current");
        QTest::addColumn<bool>("located"); // one more vendor load for the located row
        QTest::newRow("exists") << "C"
                                << "C" << true;
        QTest::newRow("first row, located anyway") << "A"
                                                   << "A" << true;
        QTest::newRow("case-sensitive") << "b"
                                        << "b" << true;
        QTest::newRow("no longer exists") << "Z"
                                          << "A" << false;
        QTest::newRow("whole value only") << "A0"
                                          << "A" << false;
        QTest::newRow("empty") << ""
                               << "A" << false;
    }
    void storedPrefix()
    {
        QFETCH(QString, locId);
        QFETCH(QString, current);
        QFETCH(bool, located);
        writeSettings(QStringLiteral("1"), 0, 0, locId);
        const QStringList texts = openAndCheck(vendorsDatabase(), [&](TFormVorneth &form) {
            QCOMPARE(currentPrefix(form), current);
            QCOMPARE(form.ClientDataSet1.CommandText(), vendorQuery(kId, "1", current));
            QVERIFY(form.ClientDataSet1.Active());
        });
        QCOMPARE(errors(), QStringList());
        QStringList tail = {prefixQuery(PrefixForm::StartUp, kId, "1"), vendorQuery(kId, "1", "A")};
        if (located)
            tail << vendorQuery(kId, "1", current);
        QCOMPARE(texts.mid(3), tail);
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
    // it runs, and the dialog still opens.
    void catalogueFailureSkipsTheRest()
    {
        const QStringList texts = openAndCheck(missingColumnDatabase(), [&](TFormVorneth &form) {
            QCOMPARE(form.bsSkinComboBox1->count(), 0);
            QCOMPARE(form.bsSkinComboBox2->count(), 0);
            QVERIFY(!form.ClientDataSet1.Active());
            QVERIFY(!form.ClientDataSet2.Active());
            QCOMPARE(form.SearchEdit1->text(), QStringLiteral("SearchEdit1"));
        });
        QCOMPARE(errors(), QStringList({"ClientDataSet1: Field '備註' not found."}));
        QCOMPARE(texts, QStringList({catalogueQuery()}));
    }

    // The vendors of the first prefix cannot be loaded as the prefix list
    // opens: the prefix list stays open, the vendor list closed, the rest of
    // the key field handler (the search edit's binding) and of FormCreate is
    // skipped, and the error is shown once. The same holds when the user's
    // length change opens the list; a type-ahead on the closed vendor list
    // shows the data layer's error and keeps the typed text.
    void vendorReloadFailsAsThePrefixListOpens()
    {
        openAndCheck(failingVendorDatabase(), [&](TFormVorneth &form) {
            QCOMPARE(server().tracedTexts(),
                     QStringList({catalogueQuery(), prefixQuery(PrefixForm::FieldChange, kId, "1"),
                                  vendorQuery(kId, "1", "A")}));
            QCOMPARE(errors().size(), 1);
            QVERIFY2(errors().at(0).contains(QStringLiteral("integer overflow")), qPrintable(errors().at(0)));
            QVERIFY(form.ClientDataSet2.Active());
            QCOMPARE(columnValues(form.ClientDataSet2, QStringLiteral("ID")), QStringList({"A", "B"}));
            QCOMPARE(form.DBGrid1->model()->rowCount(), 2);
            QVERIFY(!form.ClientDataSet1.Active());
            QCOMPARE(form.bsSkinDBGrid1->model()->rowCount(), 0);
            QCOMPARE(form.SearchEdit1->DataField(), QString());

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
