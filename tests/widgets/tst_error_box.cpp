// The error box's title and text: the title is the host executable's name up
// to its first dot, the rest lowered and the first character kept as it is;
// the text gets a full stop when its last character sorts after '.'.

#include "widgets/error_box.h"
#include "wire/vorneth_error.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTest>

using namespace vorneth;

// Titles are tested by direct calls, texts by throwing an error through RunHandler and catching in
// a hook what the box would show.
class TestErrorBox : public QObject
{
    Q_OBJECT

private slots:
    void title_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        // The folder has to go before the cut: "/srv/app.d/my.Host.bin" becomes "my.Host.bin",
        // then "my", while cutting first would stop inside "app.d". A name that starts with a dot
        // leaves an empty title. The character outside the BMP takes two UTF-16 units, and both
        // must survive.
        const struct {
            const char *row, *path, *title;
        } rows[] = {
            {"lower case stays", "/usr/bin/host", "host"},
            {"first character kept, rest lowered", "/opt/MyHost.bin", "Myhost"},
            {"all capitals", "VORNETH.EXE", "Vorneth"},
            {"lower first, capitals after", "hOST", "host"},
            {"cut at the first dot", "/srv/app.d/my.Host.bin", "my"},
            {"dot in a folder only", "/srv/app.d/PickerApp", "Pickerapp"},
            {"accented first character", "/bin/ÉCOLE.x", "École"},
            {"first character outside the BMP", "/bin/𐐀BC", "𐐀bc"},
            {"name starting with a dot", "/home/u/.Hidden", ""},
            {"no name", "", ""},
        };
        for (const auto &r : rows)
            QTest::newRow(r.row) << QString::fromUtf8(r.path) << QString::fromUtf8(r.title);
    }

    void title()
    {
        QFETCH(QString, path);
        QFETCH(QString, title);
        QCOMPARE(ErrorBoxTitleFor(path), title);
    }

    // The expected title holds only for this executable name, so the name is compared first and a
    // renamed binary fails there.
    void titleOfThisProgram()
    {
        // The running test binary is "tst_error_box": nothing to cut or lower.
        QCOMPARE(QFileInfo(QCoreApplication::applicationFilePath()).fileName(),
                 QStringLiteral("tst_error_box"));
        QCOMPARE(ErrorBoxTitle(), QStringLiteral("tst_error_box"));
    }

    void text_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        // '.' has code 46, so '/' (47) gets a stop while '-' (45) and ',' (44) do not. The
        // ideographic full stop, U+3002, sorts far above and gets one as well.
        const struct {
            const char *row, *message, *shown;
        } rows[] = {
            {"letter", "no such table: PROVIDER", "no such table: PROVIDER."},
            {"digit", "line 12", "line 12."},
            {"closing parenthesis", "failed (timeout)", "failed (timeout)"},
            {"exclamation mark", "stop!", "stop!"},
            {"full stop", "Done.", "Done."},
            {"comma", "a,", "a,"},
            {"ideographic full stop", "查詢失敗。", "查詢失敗。."},
            {"slash, just after the full stop", "a/", "a/."},
            {"hyphen, just before it", "a-", "a-"},
            {"empty", "", ""},
        };
        for (const auto &r : rows)
            QTest::newRow(r.row) << QString::fromUtf8(r.message) << QString::fromUtf8(r.shown);
    }

    void text()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QStringList boxes;
        // The hook refers to the local list, so it is removed before the comparison, which returns
        // from the function on failure.
        SetErrorBoxHook([&](const QString &t) { boxes << t; });
        RunHandler([&] { throw VornethError(message); });
        SetErrorBoxHook({});
        // Comparing whole lists also requires exactly one box, even for the empty message.
        QCOMPARE(boxes, QStringList{shown});
    }
};

// Only a QCoreApplication exists here, so no widget can be created and text() depends on its hook.
QTEST_GUILESS_MAIN(TestErrorBox)
#include "tst_error_box.moc"
