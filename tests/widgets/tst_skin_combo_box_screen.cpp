// The drop-down list closes, on the screen, before the change event that
// choosing one of its entries runs: the handler reloads from the server and
// keeps the thread busy, so whatever the screen shows when it starts stays
// there until it ends.
//
// What the screen shows is the X server's business, not Qt's (offscreen, a
// hidden list simply is not drawn), so this test runs on a private Xvfb
// server of its own, started before the application; without one it skips.

#include "widgets/skin_combo_box.h"
#include "widgets/skin_style.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QScreen>
#include <QTest>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

using namespace vorneth;

namespace
{

// A private X server: Xvfb chooses a free display itself and writes its
// number to the pipe once it takes connections, so nothing here waits for a
// guessed time. Stopped when the process ends.
class PrivateXServer
{
public:
    ~PrivateXServer()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    // The display name (":12"), or empty with the reason in problem.
    QByteArray start()
    {
        int fds[2];
        if (::pipe(fds) != 0) {
            problem = QStringLiteral("no pipe for Xvfb");
            return {};
        }
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(fds[0]);
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
            const std::string fd = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten",
                     "tcp", static_cast<char *>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        QByteArray number;
        char c = 0;
        while (m_pid > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(fds[0]);
        if (number.isEmpty()) {
            problem = QStringLiteral("Xvfb did not start (is it installed? scripts/setup.sh installs it)");
            return {};
        }
        return ':' + number;
    }

    QString problem;

private:
    pid_t m_pid = -1;
};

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
    PrivateXServer server;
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
