// The drop-down list's change event: it follows the TEXT, not the index; a
// change made in code runs it inside the call (errors propagate), a change
// made by the user runs it inside the error guard (errors are shown once).

#include "widgets/error_box.h"
#include "widgets/skin_combo_box.h"
#include "wire/vorneth_error.h"

#include <QTest>

using namespace vorneth;

class TestSkinComboBox : public QObject
{
    Q_OBJECT
    QStringList shown;

private slots:
    void initTestCase()
    {
        SetErrorBoxHook([this](const QString &text) { shown << text; });
    }
    void init() { shown.clear(); }

    void addingEntriesSelectsNothing()
    {
        TSkinComboBox combo;
        int changes = 0;
        combo.OnChange = [&] { ++changes; };
        combo.AddItem(QStringLiteral("A"));
        combo.AddItem(QStringLiteral("B"));
        QCOMPARE(combo.ItemIndex(), -1);
        QCOMPARE(combo.Text(), QString());
        combo.SetItemIndex(1);
        combo.ClearItems();
        QCOMPARE(combo.count(), 0);
        QCOMPARE(changes, 1); // only the selection, not the clearing
        combo.AddItem(QStringLiteral("B"));
        combo.SetItemIndex(0); // text "" -> "B" after clearing: a change
        QCOMPARE(changes, 2);
    }

    void setItemIndex_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("expectedIndex");
        QTest::addColumn<bool>("fires");
        // Entries: "A", "B", "A" (two fields may share a label).
        QTest::newRow("nothing to first") << -1 << 0 << 0 << true;
        QTest::newRow("to another text") << 0 << 1 << 1 << true;
        QTest::newRow("to the same text elsewhere") << 0 << 2 << 2 << false;
        QTest::newRow("to itself") << 1 << 1 << 1 << false;
        QTest::newRow("to nothing") << 1 << -1 << -1 << true;
        QTest::newRow("outside the entries") << 0 << 7 << -1 << true;
        QTest::newRow("nothing to outside") << -1 << 7 << -1 << false;
    }

    void setItemIndex()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(int, expectedIndex);
        QFETCH(bool, fires);
        TSkinComboBox combo;
        for (const char *t : {"A", "B", "A"})
            combo.AddItem(QLatin1String(t));
        combo.SetItemIndex(from);
        int changes = 0;
        QString textInHandler;
        combo.OnChange = [&] {
            ++changes;
            textInHandler = combo.Text();
        };
        combo.SetItemIndex(to);
        QCOMPARE(combo.ItemIndex(), expectedIndex);
        QCOMPARE(changes, fires ? 1 : 0);
        if (fires)
            QCOMPARE(textInHandler, combo.Text()); // the new text is in place when it runs
    }

    void codeChangeLetsTheErrorOut()
    {
        TSkinComboBox combo;
        combo.AddItem(QStringLiteral("A"));
        combo.OnChange = [] { throw VornethError(QStringLiteral("reload failed")); };
        QVERIFY_THROWS_EXCEPTION(VornethError, combo.SetItemIndex(0));
        QCOMPARE(combo.ItemIndex(), 0); // the selection stands
        QVERIFY(shown.isEmpty());
    }

    void userChangeShowsTheErrorOnce()
    {
        TSkinComboBox combo;
        for (const char *t : {"A", "B"})
            combo.AddItem(QLatin1String(t));
        combo.SetItemIndex(0);
        int changes = 0;
        combo.OnChange = [&] {
            ++changes;
            throw VornethError(QStringLiteral("reload failed"));
        };
        combo.show();
        QVERIFY(QTest::qWaitForWindowExposed(&combo));
        QTest::keyClick(&combo, Qt::Key_Down); // a user's selection
        QCOMPARE(combo.ItemIndex(), 1);
        QCOMPARE(changes, 1);
        QCOMPARE(shown, QStringList({"reload failed."}));
    }
};

QTEST_MAIN(TestSkinComboBox)
#include "tst_skin_combo_box.moc"
