// The incremental search edit over a real client data set (filled from a
// result built in memory), typed into with real keys in an active window.

#include "DBSearch/search_edit.h"
#include "vendor_data/client_data_set.h"
#include "widgets/error_box.h"
#include "wire/result_set.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QTest>

#include <memory>

using namespace vorneth;

namespace
{

// Row 5 repeats row 0's ID, so a text shown from row 5 that searched would
// land on row 0.
std::shared_ptr<const ResultSet> vendors()
{
    ResultBuilder b({{"PROVIDER_ID", FieldType::Text, 10}, {"PROVIDER_NAME", FieldType::Text, 40}});
    const char *rows[][2] = {{"B001", "Beta"},  {"A100", "alpha"}, {"ab20", "Abacus"},
                             {"AB30", "Abbot"}, {"C1", "Gamma"},   {"B001", "Beta again"}};
    for (const auto &row : rows) {
        b.addText(row[0]);
        b.addText(row[1]);
        b.endRow();
    }
    return ResultSet::fromBytes(b.encode(), b.columns());
}

} // namespace

class TestSearchEdit : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void typingLocates_data();
    void typingLocates();
    void emptyingTextMovesToFirstRow();
    void unfocusedShowsCurrentRowSelected();
    void focusedIgnoresDataChanges();
    void unfocusedShowsNoCaret();
    void noFieldClearsText_data();
    void noFieldClearsText();
    void locateErrorShownOnce_data();
    void locateErrorShownOnce();
    void initialTextStaysUntilFirstDataChange();
    void dataSourceDestroyedFirst();

private:
    void focusEdit();

    std::unique_ptr<QWidget> m_window;
    TSearchEdit *m_edit = nullptr;
    QLineEdit *m_other = nullptr;
    std::unique_ptr<TClientDataSet> m_dataSet;
    std::unique_ptr<TDataSource> m_source;
    QStringList m_boxes;
};

void TestSearchEdit::init()
{
    m_dataSet = std::make_unique<TClientDataSet>("ClientDataSet1");
    m_dataSet->SetData(vendors());
    m_source = std::make_unique<TDataSource>("DataSource1");
    m_source->SetDataSet(m_dataSet.get());

    m_window = std::make_unique<QWidget>();
    auto *layout = new QHBoxLayout(m_window.get());
    m_edit = new TSearchEdit(m_window.get());
    m_other = new QLineEdit(m_window.get());
    layout->addWidget(m_other);
    layout->addWidget(m_edit);
    m_window->show();
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    m_other->setFocus();
    QCOMPARE(QApplication::focusWidget(), m_other);

    m_edit->SetDataSource(m_source.get());
    m_edit->SetDataField("PROVIDER_ID");
    m_boxes.clear();
    SetErrorBoxHook([this](const QString &text) { m_boxes << text; });
}

void TestSearchEdit::cleanup()
{
    // The window goes first, while the hook still stands: nothing it does on
    // the way out may open a real box.
    m_window.reset();
    SetErrorBoxHook({});
    m_source.reset();
    m_dataSet.reset();
}

void TestSearchEdit::focusEdit()
{
    QTest::keyClick(m_other, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), m_edit);
}

void TestSearchEdit::typingLocates_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("options"); // LocateOptions
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QList<int>>("rows"); // current row after each key

    const int both = int(LocateOption::CaseInsensitive | LocateOption::PartialKey);
    QTest::newRow("a then b") << "PROVIDER_ID" << both << "ab" << QList<int>{1, 2};
    QTest::newRow("either case") << "PROVIDER_ID" << both << "AB3" << QList<int>{1, 2, 3};
    QTest::newRow("no match keeps the row") << "PROVIDER_ID" << both << "az" << QList<int>{1, 1};
    QTest::newRow("nothing matches") << "PROVIDER_ID" << both << "x" << QList<int>{0};
    QTest::newRow("another field") << "PROVIDER_NAME" << both << "abb" << QList<int>{1, 2, 3};
    QTest::newRow("case-sensitive") << "PROVIDER_ID" << int(LocateOption::PartialKey) << "aB"
                                    << QList<int>{2, 2};
    QTest::newRow("whole value") << "PROVIDER_ID" << int(LocateOption::CaseInsensitive) << "c1"
                                 << QList<int>{0, 4};
}

void TestSearchEdit::typingLocates()
{
    QFETCH(QString, field);
    QFETCH(int, options);
    QFETCH(QString, typed);
    QFETCH(QList<int>, rows);

    m_edit->SetDataField(field);
    m_edit->SetSearchOptions(LocateOptions(options));
    focusEdit(); // Tab selects the whole text, so the first key replaces it
    for (int i = 0; i < typed.size(); ++i) {
        QTest::keyClicks(m_edit, typed.mid(i, 1));
        QCOMPARE(m_dataSet->RecNo(), rows[i]);
        QCOMPARE(m_edit->text(), typed.left(i + 1)); // the moves never rewrite it
    }
    QVERIFY(m_boxes.isEmpty());
}

void TestSearchEdit::emptyingTextMovesToFirstRow()
{
    focusEdit();
    QTest::keyClicks(m_edit, "ab");
    QCOMPARE(m_dataSet->RecNo(), 2);
    QTest::keyClick(m_edit, Qt::Key_Backspace);
    QCOMPARE(m_dataSet->RecNo(), 1);
    QTest::keyClick(m_edit, Qt::Key_Backspace);
    QCOMPARE(m_edit->text(), QString());
    QCOMPARE(m_dataSet->RecNo(), 0);
}

void TestSearchEdit::unfocusedShowsCurrentRowSelected()
{
    QCOMPARE(m_edit->text(), QStringLiteral("B001"));

    m_dataSet->MoveTo(5);
    QCOMPARE(m_edit->text(), QStringLiteral("B001"));
    QCOMPARE(m_edit->selectedText(), QStringLiteral("B001"));
    QCOMPARE(m_dataSet->RecNo(), 5); // showing the value did not search

    m_dataSet->MoveTo(3);
    QCOMPARE(m_edit->text(), QStringLiteral("AB30"));
    QCOMPARE(m_edit->selectedText(), QStringLiteral("AB30"));

    // A new binding shows the new field of the same row.
    m_edit->SetDataField("PROVIDER_NAME");
    QCOMPARE(m_edit->text(), QStringLiteral("Abbot"));
    QCOMPARE(m_edit->selectedText(), QStringLiteral("Abbot"));

    // New data: its first row.
    m_dataSet->SetData(vendors());
    QCOMPARE(m_edit->text(), QStringLiteral("Beta"));
    QVERIFY(m_boxes.isEmpty());
}

// The value shown while the user is elsewhere is selected, but the edit must
// not look active: no caret. The selection's own colours are made those of
// plain text here, so any difference to the same text unselected is a caret.
void TestSearchEdit::unfocusedShowsNoCaret()
{
    QPalette palette = m_edit->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Highlight, palette.color(group, QPalette::Base));
        palette.setColor(group, QPalette::HighlightedText, palette.color(group, QPalette::Text));
    }
    m_edit->setPalette(palette);
    m_dataSet->MoveTo(3);
    QCOMPARE(m_edit->selectedText(), QStringLiteral("AB30"));
    const QImage selected = m_edit->grab().toImage();
    m_edit->deselect();
    m_edit->setCursorPosition(0);
    const QImage plain = m_edit->grab().toImage();
    QVERIFY(m_edit->hasSelectedText() == false);
    QCOMPARE(selected, plain);
}

void TestSearchEdit::focusedIgnoresDataChanges()
{
    focusEdit();
    QTest::keyClicks(m_edit, "a");
    QCOMPARE(m_dataSet->RecNo(), 1);
    m_dataSet->MoveTo(4);
    m_edit->SetDataField("PROVIDER_NAME");
    QCOMPARE(m_edit->text(), QStringLiteral("a"));
    QCOMPARE(m_dataSet->RecNo(), 4);

    // Leaving the edit does not refresh it by itself; the next move does.
    QTest::keyClick(m_edit, Qt::Key_Backtab);
    QCOMPARE(m_edit->text(), QStringLiteral("a"));
    m_dataSet->MoveTo(2);
    QCOMPARE(m_edit->text(), QStringLiteral("Abacus"));
}

void TestSearchEdit::noFieldClearsText_data()
{
    QTest::addColumn<bool>("focused");
    QTest::addColumn<QString>("how");
    QTest::newRow("data set closed") << false << "close";
    QTest::newRow("field absent") << false << "field";
    QTest::newRow("data set detached") << false << "detach";
    // Cleared under the user's hands, but a cleared text does not search
    // (a closed data set would refuse it).
    QTest::newRow("closed while typing") << true << "close";
}

void TestSearchEdit::noFieldClearsText()
{
    QFETCH(bool, focused);
    QFETCH(QString, how);
    if (focused) {
        focusEdit();
        QTest::keyClicks(m_edit, "ab");
    }
    if (how == QLatin1String("close"))
        m_dataSet->Close();
    else if (how == QLatin1String("field"))
        m_edit->SetDataField("NO_SUCH_FIELD");
    else
        m_source->SetDataSet(nullptr);
    QCOMPARE(m_edit->text(), QString());
    QVERIFY(m_boxes.isEmpty());
}

void TestSearchEdit::locateErrorShownOnce_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("message");
    QTest::newRow("closed data set") << "close"
                                     << "";
    QTest::newRow("unknown field") << "field"
                                   << "ClientDataSet1: Field 'NO_SUCH_FIELD' not found.";
}

void TestSearchEdit::locateErrorShownOnce()
{
    QFETCH(QString, how);
    QFETCH(QString, message);
    focusEdit();
    if (how == QLatin1String("close"))
        m_dataSet->Close();
    else
        m_edit->SetDataField("NO_SUCH_FIELD");
    QTest::keyClicks(m_edit, "a");
    QCOMPARE(m_boxes.size(), 1);
    if (!message.isEmpty())
        QCOMPARE(m_boxes.first(), message);
    QCOMPARE(m_edit->text(), QStringLiteral("a"));
    QTest::keyClicks(m_edit, "b");
    QCOMPARE(m_boxes.size(), 2); // each keystroke's own error, once
    QCOMPARE(m_edit->text(), QStringLiteral("ab"));
}

void TestSearchEdit::initialTextStaysUntilFirstDataChange()
{
    TClientDataSet closed("ClientDataSet1");
    TDataSource source("DataSource1");
    TSearchEdit edit(m_window.get());
    edit.setObjectName("SearchEdit1");
    edit.setText("SearchEdit1");

    edit.SetDataSource(&source);
    source.SetDataSet(&closed); // attached while closed: no binding changes
    QCOMPARE(edit.text(), QStringLiteral("SearchEdit1"));

    closed.SetData(vendors()); // opened: the first data change
    QCOMPARE(edit.text(), QString());
    edit.SetDataField("PROVIDER_ID");
    QCOMPARE(edit.text(), QStringLiteral("B001"));
}

void TestSearchEdit::dataSourceDestroyedFirst()
{
    focusEdit();
    m_source.reset();
    QCOMPARE(m_edit->DataSource(), nullptr);
    QTest::keyClicks(m_edit, "a"); // attached to nothing: nothing to search
    QCOMPARE(m_edit->text(), QStringLiteral("a"));
    QVERIFY(m_boxes.isEmpty());
}

QTEST_MAIN(TestSearchEdit)
#include "tst_search_edit.moc"
