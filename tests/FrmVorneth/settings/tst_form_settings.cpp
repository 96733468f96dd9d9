// The dialog's use of its settings file, through the real dialog and server:
// what a run restores from FormVorneth.ini beside the executable and what
// FormClose writes back when the run ends.

#include "FrmVorneth/form_vorneth.h"
#include "tests/FrmVorneth/builder/builder_support.h"
#include "tests/FrmVorneth/dialog/dialog_fixture.h"
#include "widgets/db_grid.h"
#include "widgets/skin_button.h"
#include "widgets/skin_caption.h"
#include "widgets/skin_combo_box.h"
#include "widgets/spin_edit.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QToolButton>

#include <sys/stat.h>

using namespace vorneth;
using namespace vorneth::test;

namespace
{

const QString kStartupPrefixQuery1 =
    QStringLiteral("SELECT SUBSTR(PROVIDER_ID,1,1) AS ID,COUNT(*) FROM PROVIDER GROUP BY "
                   "SUBSTR(PROVIDER_ID,1,1) ORDER BY 1");

// The ways a run ends by the dialog's own controls.
enum class Closer { Ok, Cancel, CaptionClose };

void closeBy(TFormVorneth &form, Closer closer)
{
    switch (closer) {
    case Closer::Ok:
        DialogFixture::click(form.bsSkinButton1);
        break;
    case Closer::Cancel:
        DialogFixture::click(form.bsSkinButton2);
        break;
    case Closer::CaptionClose:
        DialogFixture::click(form.findChild<QToolButton *>(QStringLiteral("captionCloseButton")));
        break;
    }
}

QByteArray section(const QByteArray &length, int index1, int index2, const QByteArray &locId)
{
    return "[FormVorneth]\nFLENGTH=" + length + "\nFieldindex1=" + QByteArray::number(index1) +
           "\nFieldindex2=" + QByteArray::number(index2) + "\nLOCID=" + locId + "\n";
}

} // namespace

Q_DECLARE_METATYPE(Closer)

class TestFormSettings : public BuilderFixture
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(startServer(fixtureDatabase())); }

    void firstRunWithoutFile()
    {
        runDialog([&](TFormVorneth &form) {
            QCOMPARE(form.dxSpinEdit1->Text(), QStringLiteral("1"));
            QCOMPARE(form.bsSkinComboBox1->ItemIndex(), 0);
            QCOMPARE(form.bsSkinComboBox2->ItemIndex(), 0);
            QVERIFY(server().tracedTexts().contains(kStartupPrefixQuery1));
            QCOMPARE(form.ClientDataSet2.RecNo(), 0);
            QCOMPARE(form.ClientDataSet2.Field(0).AsString(), QStringLiteral("A"));
            // Reading created nothing.
            QVERIFY(!QFile::exists(iniBesideExecutable()));
            click(form.bsSkinButton2);
        });
        QCOMPARE(errors(), QStringList());
        QCOMPARE(readFile(iniBesideExecutable()), section("1", 0, 0, "A"));
    }

    void roundTrip()
    {
        runDialog([&](TFormVorneth &form) {
            selectEntry(form.bsSkinComboBox1, 1); // PROVIDER_NAME
            replaceText(form.dxSpinEdit1, "2");
            clickRow(form.DBGrid1, 1);
            QCOMPARE(form.ClientDataSet2.Field(0).AsString(), QStringLiteral("Be"));
            showBuilderPage(form);
            selectEntry(form.bsSkinComboBox2, 3);
            click(form.bsSkinButton2);
        });
        QCOMPARE(errors(), QStringList());
        QCOMPARE(readFile(iniBesideExecutable()), section("2", 1, 3, "Be"));

        runDialog([&](TFormVorneth &form) {
            QCOMPARE(form.dxSpinEdit1->Text(), QStringLiteral("2"));
            QCOMPARE(form.bsSkinComboBox1->ItemIndex(), 1);
            QCOMPARE(form.bsSkinComboBox2->ItemIndex(), 3);
            QCOMPARE(form.ClientDataSet2.RecNo(), 1);
            QCOMPARE(form.ClientDataSet2.Field(0).AsString(), QStringLiteral("Be"));
            QCOMPARE(form.ClientDataSet1.RecordCount(), 1);
            QCOMPARE(form.ClientDataSet1.Field(0).AsString(), QStringLiteral("A002"));
            click(form.bsSkinButton2);
        });
        QCOMPARE(errors(), QStringList());
        QCOMPARE(readFile(iniBesideExecutable()), section("2", 1, 3, "Be"));
    }

    // Ending the run moves no focus: the length is saved as its text stands,
    // above the key field's maximum of 10.
    void lengthSavedAsTyped_data()
    {
        QTest::addColumn<Closer>("closer");
        QTest::newRow("OK") << Closer::Ok;
        QTest::newRow("Cancel") << Closer::Cancel;
        QTest::newRow("caption's close button") << Closer::CaptionClose;
    }

    void lengthSavedAsTyped()
    {
        QFETCH(Closer, closer);
        runDialog([&](TFormVorneth &form) {
            QCOMPARE(form.dxSpinEdit1->MaxValue(), 10);
            replaceText(form.dxSpinEdit1, "25");
            QVERIFY(form.dxSpinEdit1->hasFocus());
            closeBy(form, closer);
        });
        QCOMPARE(errors(), QStringList());
        // With length 25 every PROVIDER_ID is its own prefix; the first is current.
        QCOMPARE(readFile(iniBesideExecutable()), section("25", 0, 0, "A001"));
    }

    // Other sections, comments, unknown keys and the keys' own spelling stay
    // as they were; only the four values change.
    void sharedFileKeptIntact()
    {
        const QByteArray before = "; shared with other tools\r\n"
                                  "[Other]\r\n"
                                  "FLENGTH=9\r\n"
                                  "\r\n"
                                  "[formvorneth]\r\n"
                                  "flength = 2\r\n"
                                  "; the key field\r\n"
                                  "FIELDINDEX1=1\r\n"
                                  "Colour=blue\r\n"
                                  "locid=Ca\r\n"
                                  "[Later]\r\n"
                                  "x=1\r\n";
        writeFile(iniBesideExecutable(), before);
        runDialog([&](TFormVorneth &form) {
            QCOMPARE(form.dxSpinEdit1->Text(), QStringLiteral("2"));
            QCOMPARE(form.bsSkinComboBox1->ItemIndex(), 1);
            QCOMPARE(form.ClientDataSet2.Field(0).AsString(), QStringLiteral("Ca"));
            clickRow(form.DBGrid1, 4);
            click(form.bsSkinButton2);
        });
        QCOMPARE(errors(), QStringList());
        // The prefix changed in place; the missing key joined the section
        // after its last value, in the file's line-ending style.
        QByteArray after = before;
        after.replace("locid=Ca\r\n", "locid=De\r\nFieldindex2=0\r\n");
        QCOMPARE(readFile(iniBesideExecutable()), after);
    }

    // Values that are not what the dialog wrote: what the run shows, and what
    // the file holds after it.
    void oddValues_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("length");
        QTest::addColumn<int>("index1");
        QTest::addColumn<int>("index2");
        QTest::addColumn<QByteArray>("saved");

        QTest::newRow("indexes not integers")
            << QByteArray("Fieldindex1=abc\nFieldindex2=1.5\n") << "1" << 0 << 0 << section("1", 0, 0, "A");
        QTest::newRow("hex and a sign")
            << QByteArray("Fieldindex1=0x1\nFieldindex2=+2\n") << "1" << 0 << 2 << section("1", 0, 2, "A");
        QTest::newRow("empty length keeps 1")
            << QByteArray("FLENGTH=\n") << "1" << 0 << 0 << section("1", 0, 0, "A");
        QTest::newRow("leading zeros in the length, kept as text")
            << QByteArray("FLENGTH=002\nLOCID=B0\n") << "002" << 0 << 0 << section("002", 0, 0, "B0");
        QTest::newRow("field indexes beyond the entries: entry 0")
            << QByteArray("Fieldindex1=50\nFieldindex2=-1\n") << "1" << 0 << 0 << section("1", 0, 0, "A");
        QTest::newRow("unknown prefix: first row")
            << QByteArray("LOCID=ZZ\n") << "1" << 0 << 0 << section("1", 0, 0, "A");
    }

    void oddValues()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QString, length);
        QFETCH(int, index1);
        QFETCH(int, index2);
        QFETCH(QByteArray, saved);
        writeFile(iniBesideExecutable(), "[FormVorneth]\n" + stored);
        runDialog([&](TFormVorneth &form) {
            QCOMPARE(form.dxSpinEdit1->Text(), length);
            QCOMPARE(form.bsSkinComboBox1->ItemIndex(), index1);
            QCOMPARE(form.bsSkinComboBox2->ItemIndex(), index2);
            click(form.bsSkinButton2);
        });
        QCOMPARE(errors(), QStringList());
        // Compared as key set: the order of the keys is the file's own.
        QByteArrayList savedLines = readFile(iniBesideExecutable()).split('\n');
        QByteArrayList expectedLines = saved.split('\n');
        std::sort(savedLines.begin(), savedLines.end());
        std::sort(expectedLines.begin(), expectedLines.end());
        QCOMPARE(savedLines, expectedLines);
    }

    // A prefix list closed by a failed query has no current row: the stored
    // prefix stays as it was.
    void prefixKeptWhenPrefixListFailed()
    {
        writeFile(iniBesideExecutable(), section("2", 1, 0, "Br"));
        runDialog([&](TFormVorneth &form) {
            QCOMPARE(form.ClientDataSet2.Field(0).AsString(), QStringLiteral("Br"));
            replaceText(form.dxSpinEdit1, "-"); // a sign alone: not a length
            QCOMPARE(errors().size(), 1);
            QVERIFY(!form.ClientDataSet2.Active());
            click(form.bsSkinButton2);
        });
        QCOMPARE(errors().size(), 1);
        QCOMPARE(readFile(iniBesideExecutable()), section("-", 1, 0, "Br"));
    }

    // A settings file that is no regular file reads as missing, without
    // holding up the opening, and the close replaces it with one.
    void notARegularFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("link to /dev/zero") << "zero";
    }

    void notARegularFile()
    {
        QFETCH(QString, kind);
        const QString path = iniBesideExecutable();
        if (kind == "fifo")
            QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0644) == 0);
        else
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        runDialog([&](TFormVorneth &form) {
            QCOMPARE(form.dxSpinEdit1->Text(), QStringLiteral("1"));
            QCOMPARE(form.bsSkinComboBox1->ItemIndex(), 0);
            QCOMPARE(form.ClientDataSet2.Field(0).AsString(), QStringLiteral("A"));
            replaceText(form.dxSpinEdit1, "2");
            click(form.bsSkinButton2);
        });
        QCOMPARE(errors(), QStringList());
        QVERIFY(!QFileInfo(path).isSymLink());
        QVERIFY(QFileInfo(path).isFile());
        QCOMPARE(readFile(path), section("2", 0, 0, "A0"));
    }

    // An open prefix list without rows (an empty vendor table) stores an
    // empty prefix, unlike a closed one.
    void emptyPrefixListStoresEmptyPrefix()
    {
        writeFile(iniBesideExecutable(), section("1", 0, 0, "A"));
        server().stop();
        QVERIFY(server().start(emptyDatabase()));
        runDialog([&](TFormVorneth &form) {
            QVERIFY(form.ClientDataSet2.Active());
            QVERIFY(form.ClientDataSet2.IsEmpty());
            click(form.bsSkinButton2);
        });
        server().stop();
        QVERIFY(server().start(fixtureDatabase()));
        QCOMPARE(errors(), QStringList());
        QCOMPARE(readFile(iniBesideExecutable()), section("1", 0, 0, ""));
    }
};

QTEST_MAIN(TestFormSettings)
#include "tst_form_settings.moc"
