// The drop-down list closes, on the screen, before the change event that
// choosing one of its entries runs: the handler reloads from the server and
// keeps the thread busy, so whatever the screen shows when it starts stays
// there until it ends.
//
// What the screen shows is the X server's business, not Qt's (offscreen, a
// hidden list simply is not drawn), so this test runs on a private Xvfb
// server of its own, started before the application; without one it skips.

#include "tests/common/private_x_server.h"
#include "widgets/skin_combo_box.h"
#include "widgets/skin_style.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QScreen>
#include <QTest>

using namespace vorneth;

namespace
{

QString noScreen; // why the test cannot see a screen

QImage screen()
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage();
}

} // namespace

class TestSkinComboBoxScreen : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!noScreen.isEmpty())
            QSKIP(qPrintable(noScreen));
    }

    void listIsOffTheScreenWhenTheChangeRuns()
    {
        QWidget window;
        window.setObjectName(QStringLiteral("FormVorneth"));
        window.setWindowFlags(Qt::FramelessWindowHint);
        window.setFont(SkinFont());
        window.setStyleSheet(SkinStyleSheet());
        window.setGeometry(40, 40, 320, 260);
        auto *combo = new TSkinComboBox(&window);
        combo->setGeometry(20, 20, 120, 20);
        for (int i = 0; i < 12; ++i)
            combo->AddItem(QStringLiteral("Entry %1").arg(i));
        combo->SetItemIndex(0);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        combo->setFocus(Qt::TabFocusReason);
        window.repaint();
        const QImage before = screen();

        // The handler stands for the reload: it returns nothing to the event
        // loop, so the screen it sees is the one the user sees meanwhile.
        QImage during;
        bool listVisible = true;
        combo->OnChange = [&] {
            listVisible = combo->view()->window()->isVisible();
            during = screen();
        };

        QTest::keyClick(combo, Qt::Key_Down, Qt::AltModifier); // opens the list
        QWidget *list = combo->view()->window();
        QVERIFY(QTest::qWaitForWindowExposed(list));
        const QRect under = list->geometry() & window.geometry();
        QVERIFY(!under.isEmpty());
        QTRY_VERIFY(screen().copy(under) != before.copy(under)); // the list is on the screen

        for (int i = 0; i < 3; ++i)
            QTest::keyClick(combo->view(), Qt::Key_Down);
        QTest::keyClick(combo->view(), Qt::Key_Return);
        QCOMPARE(combo->ItemIndex(), 3);
        QVERIFY(!during.isNull());
        QVERIFY(!listVisible);
        if (during.copy(under) != before.copy(under)) {
            const QDir dir(qEnvironmentVariable("VORNETH_TEST_TMP", QDir::tempPath()));
            QDir().mkpath(dir.path());
            before.copy(under).save(dir.filePath(QStringLiteral("combo-list-before.png")));
            during.copy(under).save(dir.filePath(QStringLiteral("combo-list-during-change.png")));
            QFAIL(qPrintable(QStringLiteral("the list still shows while the change runs: see "
                                            "combo-list-before.png and combo-list-during-change.png in %1")
                                 .arg(dir.path())));
        }
    }
};

int main(int argc, char **argv)
{
    vorneth::test::PrivateXServer server;
    const QByteArray display = server.start();
    if (display.isEmpty()) {
        noScreen = server.problem;
        qputenv("QT_QPA_PLATFORM", "offscreen");
    } else {
        qputenv("DISPLAY", display);
        qputenv("QT_QPA_PLATFORM", "xcb");
        qunsetenv("WAYLAND_DISPLAY");
    }
    QApplication app(argc, argv);
    TestSkinComboBoxScreen test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_skin_combo_box_screen.moc"
