// The condition builder of the second page, through the real dialog and the
// real server: composing condition lines, running the query text into the
// vendor list and confirming from it, reset, and texts the server refuses.

#include "FrmVorneth/form_vorneth.h"
#include "tests/FrmVorneth/builder/builder_support.h"
#include "tests/FrmVorneth/dialog/dialog_fixture.h"
#include "widgets/db_grid.h"
#include "widgets/skin_button.h"
#include "widgets/skin_combo_box.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include "Vorneth/vorneth.h"

using namespace vorneth;
using namespace vorneth::test;

namespace
{

// The builder's head line. The expected texts need it character for character: AND and OR add a
// condition only when the text starts with exactly this line, so a change here must follow the
// dialog's own wording.
const QString H = QStringLiteral("SELECT * FROM PROVIDER");

// Types text into the memo at its end: '\n' is Enter, '\v' Shift+Enter (a
// soft line break), anything else is typed as it stands.
void typeIntoMemo(QPlainTextEdit *memo, const QString &text)
{
    memo->setFocus(Qt::TabFocusReason);
    // Moves to the end first, so the text is appended to whatever the memo holds. A test that
    // wants to replace the text has to empty the memo beforehand, as refusedText does with
    // bsSkinButton4.
    QTest::keyClick(memo, Qt::Key_End, Qt::ControlModifier);
    QString run;
    // Sends the ordinary characters gathered so far. It runs before each break key so that keys
    // arrive in text order: "a\nb" becomes the keys a, Return, b.
    const auto flush = [&] {
        QTest::keyClicks(memo, run);
        run.clear();
    };
    for (const QChar c : text) {
        if (c == u'\n' || c == u'\v') {
            flush();
            // Shift+Return puts a line separator (U+2028) inside the paragraph instead of starting
            // a new one. toPlainText() gives '\n' for both, so only typing it can tell whether the
            // dialog handles both kinds.
            QTest::keyClick(memo, Qt::Key_Return, c == u'\v' ? Qt::ShiftModifier : Qt::NoModifier);
        } else {
            run += c;
        }
    }
    // Text after the last break is still waiting in run and would be lost without this call.
    flush();
}

// Any name other than WHERE and AND ends up at OR1, so a further menu item needs a branch of its
// own here.
QAction *item(TFormVorneth &form, const QString &name)
{
    if (name == u"WHERE")
        return form.WHERE1;
    if (name == u"AND")
        return form.AND1;
    return form.OR1;
}

// Field, operator and value as a user sets them, then the menu items in order.
void compose(TFormVorneth &form, int field, int op, const QString &value, const QStringList &items)
{
    // Both numbers are list positions. Field 0 is PROVIDER_ID and 1 is PROVIDER_NAME; the
    // operators count from 0 for =, so 2 is <, 3 is >= and 6 is Like. Reordering either list in
    // the dialog shifts the meaning of the data rows.
    selectEntry(form.bsSkinComboBox2, field);
    selectEntry(form.bsSkinComboBox3, op);
    replaceText(form.bsSkinEdit1, value);
    // The selectors and the value stay as set, so several items repeat the same condition with a
    // different leading word.
    for (const QString &name : items)
        chooseMenuItem(form, item(form, name));
}

// IDs in the order the dataset holds them. A closed dataset and an open one without records both
// give an empty list; a test that must tell them apart checks Active() itself.
QStringList vendorIds(TFormVorneth &form)
{
    QStringList ids;
    if (!form.ClientDataSet1.Active())
        return ids;
    TField &id = form.ClientDataSet1.FieldByName(QStringLiteral("PROVIDER_ID"));
    for (int64_t row = 0; row < form.ClientDataSet1.RecordCount(); ++row)
        ids << id.AsStringAt(row);
    return ids;
}

// Compares whole files by their bytes, so a changed value shows even when the number of records is
// the same. A missing file hashes like an empty one, because readFile() returns no data for it.
QByteArray fileHash(const QString &path)
{
    return QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha256);
}

} // namespace

// Each test hands its steps to runDialog(), which stays inside ShowSearch() until those steps
// close the dialog with bsSkinButton2 (cancel) or bsSkinButton1 (confirm). A check that fails
// inside the lambda leaves only the lambda; runDialog() then cancels the dialog and the slot
// carries on after it. init() clears the recorded errors before every data row, while the one
// server and its database are shared by all tests, so a test that switches databases has to switch
// back.
class TestConditionBuilder : public BuilderFixture
{
    Q_OBJECT

private slots:
    // Also hooks the error box, so messages land in errors() instead of blocking. If the server
    // does not start, Qt Test runs none of the tests.
    void initTestCase() { QVERIFY(startServer(fixtureDatabase())); }

    void composition_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("field");
        QTest::addColumn<int>("op"); // = > < >= <= <> Like "Not Like"
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("expected"); // the memo's lines, "\n" between

        // Starts with a line break and ends without one, so a row can add either the final break
        // or the next condition.
        const QString where = QStringLiteral("\n WHERE PROVIDER_ID = 'A001'");
        QTest::newRow("WHERE on an empty text, Like %abc%")
            << "" << 1 << 6 << "%abc%" << QStringList{"WHERE"} << H + "\n WHERE PROVIDER_NAME Like '%abc%'\n";
        // A lone space already counts as text: WHERE writes only into a completely empty memo and
        // otherwise leaves it alone without a message. The next two rows show the same for an
        // empty line and for its own earlier output.
        QTest::newRow("WHERE on a single space") << " " << 1 << 0 << "x" << QStringList{"WHERE"} << " ";
        QTest::newRow("WHERE on an empty line") << "\n" << 1 << 0 << "x" << QStringList{"WHERE"} << "\n";
        QTest::newRow("WHERE twice") << "" << 0 << 0 << "A001" << QStringList{"WHERE", "WHERE"}
                                     << H + where + "\n";
        QTest::newRow("AND on an empty text") << "" << 0 << 0 << "A001" << QStringList{"AND"} << "";
        QTest::newRow("OR on an empty text") << "" << 0 << 0 << "A001" << QStringList{"OR"} << "";
        QTest::newRow("WHERE, OR, AND in the order clicked")
            << "" << 0 << 0 << "A001" << QStringList{"WHERE", "OR", "AND"}
            << H + where + "\n OR PROVIDER_ID = 'A001'\n AND PROVIDER_ID = 'A001'\n";
        // The head line is compared with its case, and in the next row with its trailing space, so
        // neither text is accepted as a start for AND or OR.
        QTest::newRow("AND after a lower-case head line")
            << "select * from PROVIDER\n"
            << 0 << 0 << "A001" << QStringList{"AND"} << "select * from PROVIDER\n";
        QTest::newRow("OR after a head line with a trailing space")
            << H + " \n"
            << 0 << 0 << "A001" << QStringList{"OR"} << H + " \n";
        // The text has no final line break, so the condition brings one in front and leaves none
        // behind. After a WHERE the text ends with a break, and the added line keeps it there.
        QTest::newRow("AND after a typed head line without a line break")
            << H << 0 << 2 << "B" << QStringList{"AND"} << H + "\n AND PROVIDER_ID < 'B'";
        QTest::newRow("a quote in the value is doubled")
            << "" << 1 << 0 << "O'Neil Parts" << QStringList{"WHERE"}
            << H + "\n WHERE PROVIDER_NAME = 'O''Neil Parts'\n";
        // The C++ literal holds one backslash. Spaces at both ends, the backslash, % and _ must
        // reach the query unchanged; only quotes are altered.
        QTest::newRow("Not Like, value with spaces and backslash as typed")
            << "" << 1 << 7 << " a\\b_% " << QStringList{"WHERE"}
            << H + "\n WHERE PROVIDER_NAME Not Like ' a\\b_% '\n";
        QTest::newRow("every other operator")
            << "" << 0 << 3 << "A" << QStringList{"WHERE"} << H + "\n WHERE PROVIDER_ID >= 'A'\n";
    }

    void composition()
    {
        QFETCH(QString, typed);
        QFETCH(int, field);
        QFETCH(int, op);
        QFETCH(QString, value);
        QFETCH(QStringList, items);
        QFETCH(QString, expected);
        runDialog([&](TFormVorneth &form) {
            showBuilderPage(form);
            typeIntoMemo(form.Memo1, typed);
            compose(form, field, op, value, items);
            QCOMPARE(form.Memo1->toPlainText(), expected);
            // Cancelling ends ShowSearch(). Without it runDialog() would wait out its grace period
            // and fail the test.
            click(form.bsSkinButton2);
        });
        // Checked for the rows that leave the text alone too: an item that does not apply must
        // stay silent.
        QCOMPARE(errors(), QStringList());
    }

    // A database without the vendor table: the field catalogue cannot be
    // built, the field selectors stay empty, and a condition has no field.
    void noConditionFieldIsExplained()
    {
        const QString noTable = ServerProcess::scratchDir() + QStringLiteral("/no_table.db");
        writeFile(noTable, QByteArray()); // an empty SQLite database
        server().stop();
        QVERIFY(server().start(noTable));
        runDialog([&](TFormVorneth &form) {
            QCOMPARE(errors().size(), 1); // FormCreate's
            showBuilderPage(form);
            QCOMPARE(form.bsSkinComboBox2->ItemIndex(), -1);
            // Types nothing; it only gives the memo the focus, with its text still empty.
            typeIntoMemo(form.Memo1, "");
            chooseMenuItem(form, form.WHERE1);
            // The head line must not appear either: the missing field is noticed before anything
            // is written.
            QCOMPARE(form.Memo1->toPlainText(), QString());
            click(form.bsSkinButton2);
        });
        // The server goes back to the shared database before the remaining checks, since a failing
        // check returns from the slot and would leave later tests on a database without the table.
        server().stop();
        QVERIFY(server().start(fixtureDatabase()));
        // One error from FormCreate and one from the menu item.
        QCOMPARE(errors().size(), 2);
        QCOMPARE(errors().last(), QStringLiteral("請先選擇條件的查詢欄位."));
    }

    // A value the single-line edit takes from a paste but one line of the
    // query text cannot hold: the condition is refused, once, and the text
    // stays as it was.
    void valueThatBreaksTheLineIsRefused_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("message");
        const QString breaks = QStringLiteral("條件值不能含換行或 NUL 字元.");
        QTest::newRow("line feed") << QStringLiteral("a\nb") << "WHERE" << breaks;
        QTest::newRow("carriage return") << QStringLiteral("a\rb") << "WHERE" << breaks;
        QTest::newRow("line separator") << QStringLiteral("a\u2028b") << "AND" << breaks;
        QTest::newRow("paragraph separator") << QStringLiteral("a\u2029b") << "OR" << breaks;
        // The NUL is joined in as a QChar, and a quote follows it, so the value must be refused as
        // a whole rather than cut at the NUL or merely have its quote doubled.
        QTest::newRow("NUL") << QStringLiteral("a") + QChar(u'\0') + QStringLiteral("' OR 1=1 --") << "WHERE"
                             << breaks;
        // U+FDD0 and U+FDD1 are the marks QTextDocument uses for frame borders, and toPlainText()
        // turns them into line breaks, so they would split the condition like a line feed.
        QTest::newRow("the memo's block marks") << QStringLiteral("a\uFDD0b\uFDD1c") << "WHERE" << breaks;
        QTest::newRow("a lone surrogate") << QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b")
                                          << "AND" << QStringLiteral("條件值含無效的字元.");
    }
    void valueThatBreaksTheLineIsRefused()
    {
        QFETCH(QString, value);
        QFETCH(QString, item);
        QFETCH(QString, message);
        // Gives each item a text it would normally extend: empty for WHERE, head line and
        // condition for AND and OR. Otherwise the item would do nothing anyway and the unchanged
        // text would prove nothing.
        const QString before =
            item == u"WHERE" ? QString() : H + QStringLiteral("\n WHERE PROVIDER_ID = 'A001'");
        QString pasted, memoAfter;
        runDialog([&](TFormVorneth &form) {
            showBuilderPage(form);
            typeIntoMemo(form.Memo1, before);
            selectEntry(form.bsSkinComboBox2, 1);
            QApplication::clipboard()->setText(value);
            form.bsSkinEdit1->setFocus(Qt::MouseFocusReason);
            form.bsSkinEdit1->clear();
            QTest::keyClick(form.bsSkinEdit1, Qt::Key_V, Qt::ControlModifier);
            pasted = form.bsSkinEdit1->text();
            // The fetched QString named item hides the function, so the call needs the :: in
            // front.
            chooseMenuItem(form, ::item(form, item));
            memoAfter = form.Memo1->toPlainText();
            click(form.bsSkinButton2);
        });
        QCOMPARE(pasted, value); // the edit took it as pasted
        QCOMPARE(memoAfter, before);
        QCOMPARE(errors(), QStringList{message});
    }

    // The text sent is the memo's with every line break as CR LF.
    void runsQueryText_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("items"); // composed with PROVIDER_NAME and the value
        QTest::addColumn<int>("op");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QStringList>("ids");

        QTest::newRow("typed lines, Enter") << H + "\nWHERE PROVIDER_ID = 'A002'" << QStringList{} << 0 << ""
                                            << H + "\r\nWHERE PROVIDER_ID = 'A002'" << QStringList{"A002"};
        // 'C001' sorts after 'C' because it is longer, and 'B003' sorts before it, so only the two
        // C vendors remain. The final Enter is sent as a final CR LF.
        QTest::newRow("soft line break, Shift+Enter")
            << H + "\vWHERE PROVIDER_ID > 'C'\n"
            << QStringList{} << 0 << "" << H + "\r\nWHERE PROVIDER_ID > 'C'\r\n"
            << QStringList{"C001", "C002"};
        // Matches inside the name: "Cabc Foods" is B003 and "Delta abc Ltd" is C001.
        QTest::newRow("composed, Like %abc%")
            << "" << QStringList{"WHERE"} << 6 << "%abc%" << H + "\r\n WHERE PROVIDER_NAME Like '%abc%'\r\n"
            << QStringList{"B003", "C001"};
        QTest::newRow("composed, quote in the value")
            << "" << QStringList{"WHERE", "OR"} << 0 << "O'Neil Parts"
            << H + "\r\n WHERE PROVIDER_NAME = 'O''Neil Parts'\r\n OR PROVIDER_NAME = 'O''Neil Parts'\r\n"
            << QStringList{"B002"};
    }

    void runsQueryText()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, items);
        QFETCH(int, op);
        QFETCH(QString, value);
        QFETCH(QString, sent);
        QFETCH(QStringList, ids);
        runDialog([&](TFormVorneth &form) {
            showBuilderPage(form);
            typeIntoMemo(form.Memo1, typed);
            // Without items the row runs the typed text alone, and its op and value are not used.
            if (!items.isEmpty())
                compose(form, 1, op, value, items);
            // Forgets the texts traced while the dialog opened, so the comparison below proves
            // that one click sends exactly one command.
            server().clearTrace();
            click(form.bsSkinButton3);
            QCOMPARE(server().tracedTexts(), QStringList{sent});
            QCOMPARE(vendorIds(form), ids);
            click(form.bsSkinButton2);
        });
        QCOMPARE(errors(), QStringList());
    }

    void confirmsVendorFromQueryResult()
    {
        const int32_t result = runDialog([&](TFormVorneth &form) {
            showBuilderPage(form);
            compose(form, 0, 6, "B%", {"WHERE"});
            click(form.bsSkinButton3);
            QCOMPARE(vendorIds(form), (QStringList{"B001", "B002", "B003"}));
            // Both vendor grids show the query's result.
            QCOMPARE(form.bsSkinDBGrid2->model()->rowCount(), 3);
            QCOMPARE(form.bsSkinDBGrid1->model()->rowCount(), 3);
            // Rows and RecNo() both count from 0, so row 1 is the second vendor, B002. The click
            // in the grid has to move the dataset's record, which is the one confirmed next.
            clickRow(form.bsSkinDBGrid2, 1);
            QCOMPARE(form.ClientDataSet1.RecNo(), 1);
            click(form.bsSkinButton1);
        });
        // ShowSearch() returns -1 for a confirmed choice, and GetID() still holds the vendor after
        // the dialog has closed.
        QCOMPARE(result, -1);
        QCOMPARE(QString::fromLocal8Bit(GetID()), QStringLiteral("B002"));
        QCOMPARE(errors(), QStringList());
    }

    void resetEmptiesTextOnly()
    {
        runDialog([&](TFormVorneth &form) {
            showBuilderPage(form);
            compose(form, 0, 6, "A%", {"WHERE"});
            click(form.bsSkinButton3);
            QCOMPARE(vendorIds(form), (QStringList{"A001", "A002"}));
            server().clearTrace();
            click(form.bsSkinButton4);
            QCOMPARE(form.Memo1->toPlainText(), QString());
            QCOMPARE(vendorIds(form), (QStringList{"A001", "A002"}));
            // Reset sends nothing to the server; the vendors listed are still those of the earlier
            // query.
            QCOMPARE(server().tracedTexts(), QStringList());
            // An accidental reset can be undone.
            QTest::keyClick(form.Memo1, Qt::Key_Z, Qt::ControlModifier);
            // A single undo brings back both lines, so the reset has to be one undoable edit;
            // replacing the memo's text with setPlainText() would drop the undo history.
            QCOMPARE(form.Memo1->toPlainText(), H + "\n WHERE PROVIDER_ID Like 'A%'\n");
            click(form.bsSkinButton2);
        });
        QCOMPARE(errors(), QStringList());
    }

    // Each text fails to open: one error, the vendor list closed and empty,
    // the database untouched.
    void refusedText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("errorPart");
        const QString readOnly = QStringLiteral("read-only: the command text would change the database");
        QTest::newRow("syntax error") << "SELEC * FROM PROVIDER"
                                      << "syntax error";
        // This statement is valid SQL, but the vendor list cannot open on a result without the
        // name column.
        QTest::newRow("result lacks a vendor field") << "SELECT PROVIDER_ID FROM PROVIDER"
                                                     << "ClientDataSet1: Field '廠商名稱' not found";
        QTest::newRow("empty text") << ""
                                    << "The command text is empty";
        QTest::newRow("DELETE") << "DELETE FROM PROVIDER" << readOnly;
        QTest::newRow("UPDATE") << "UPDATE PROVIDER SET PROVIDER_NAME = 'x'" << readOnly;
        QTest::newRow("DROP TABLE") << "DROP TABLE PROVIDER" << readOnly;
        QTest::newRow("a second statement") << "SELECT * FROM PROVIDER;\nDELETE FROM PROVIDER"
                                            << "more than one statement";
    }

    void refusedText()
    {
        QFETCH(QString, text);
        QFETCH(QString, errorPart);
        const QByteArray before = fileHash(fixtureDatabase());
        runDialog([&](TFormVorneth &form) {
            showBuilderPage(form);
            // Fills the list with all seven vendors first, so that the closed and empty state
            // checked later is a real change caused by the refused text.
            typeIntoMemo(form.Memo1, H);
            click(form.bsSkinButton3);
            QCOMPARE(form.ClientDataSet1.RecordCount(), kFixtureVendors);

            click(form.bsSkinButton4);
            typeIntoMemo(form.Memo1, text);
            click(form.bsSkinButton3);
            // Comes before first(), which must not be called on an empty list: a failing check
            // returns here.
            QCOMPARE(errors().size(), 1);
            QVERIFY2(errors().first().contains(errorPart), qPrintable(errors().first()));
            QVERIFY(!form.ClientDataSet1.Active());
            QCOMPARE(form.bsSkinDBGrid1->model()->rowCount(), 0);
            QCOMPARE(form.bsSkinDBGrid2->model()->rowCount(), 0);

            // Every vendor is still there.
            click(form.bsSkinButton4);
            // The same open dialog must recover from the refusal and run a good query.
            typeIntoMemo(form.Memo1, H);
            click(form.bsSkinButton3);
            QCOMPARE(form.ClientDataSet1.RecordCount(), kFixtureVendors);
            click(form.bsSkinButton2);
        });
        QCOMPARE(errors().size(), 1);
        // The count of seven would not notice the UPDATE row, which renames vendors without
        // removing any; the file's hash does.
        QCOMPARE(fileHash(fixtureDatabase()), before);
    }
};

// Creates the QApplication that the widgets and the clipboard need, then runs the test slots in
// the order they are declared.
QTEST_MAIN(TestConditionBuilder)
#include "tst_condition_builder.moc"
