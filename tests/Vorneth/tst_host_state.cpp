// A host without Qt keeps its process state through ShowSearch: the
// application object the library makes for it must not adopt the
// environment's locale for the whole process (the host's printf and strtod
// would change under it; only LC_CTYPE becomes UTF-8, which Qt needs), nor
// register the host with the desktop's session manager (which would save
// and restart it as a Qt program it is not).
// Run with no session bus, so the dialog stops at its first call after the
// application object exists; on a private X server when Xvfb is there, as
// session management is the X platform's.

#include "tests/common/private_x_server.h"
#include "widgets/error_box.h"

#include <QTest>

#include "Vorneth/vorneth.h"

#include <clocale>
#include <cstdio>
#include <langinfo.h>

namespace
{
QStringList messages; // Qt's warnings while ShowSearch runs
} // namespace

class TestHostState : public QObject
{
    Q_OBJECT
    vorneth::test::PrivateXServer m_x;
    bool m_onX = false;

private slots:
    void initTestCase()
    {
        const QByteArray display = m_x.start();
        m_onX = !display.isEmpty();
        if (m_onX) {
            qputenv("DISPLAY", display);
            qputenv("QT_QPA_PLATFORM", "xcb");
            qunsetenv("WAYLAND_DISPLAY");
        }
    }

    void showSearchLeavesTheHostAsItWas()
    {
        QStringList errors;
        vorneth::SetErrorBoxHook([&errors](const QString &text) { errors << text; });
        // The environment names a locale other than the one the host runs
        // in, and a session manager (that nobody answers). Changed through
        // Qt's calls, which hold the lock the test library's watchdog thread
        // reads the environment under: a bare setenv can move the block
        // under that read.
        qunsetenv("LC_ALL");
        qputenv("LANG", "C.UTF-8");
        qputenv("SESSION_MANAGER", "local/nowhere:@/tmp/.ICE-unix/vorneth-none,unix/nowhere:/tmp/.ICE-unix/"
                                   "vorneth-none");
        QVERIFY(std::setlocale(LC_ALL, "C"));
        const int categories[] = {LC_NUMERIC, LC_TIME, LC_COLLATE, LC_MONETARY, LC_MESSAGES};
        const auto kept = [&] {
            QByteArrayList names;
            for (int category : categories)
                names << std::setlocale(category, nullptr);
            return names;
        };
        const QByteArrayList before = kept();

        messages.clear();
        const QtMessageHandler testHandler = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &, const QString &text) {
                messages << text;
                // Kept on stderr too: a fatal message ends the run before
                // the test could show what it collected.
                std::fprintf(stderr, "%s\n", qPrintable(text));
            });
        int results[2];
        QByteArrayList locales[2];
        QByteArray codesets[2];
        for (int run = 0; run < 2; ++run) {
            results[run] = ShowSearch();
            locales[run] = kept();
            codesets[run] = nl_langinfo(CODESET);
        }
        qInstallMessageHandler(testHandler);
        vorneth::SetErrorBoxHook({});

        for (int run = 0; run < 2; ++run) {
            QCOMPARE(results[run], 0);
            QCOMPARE(locales[run], before);
            QCOMPARE(codesets[run], QByteArray("UTF-8"));
        }
        // The runs got as far as the session bus, after the application object.
        QCOMPARE(errors.size(), 2);
        QVERIFY2(errors.first().startsWith(u"Cannot connect to the application server"),
                 qPrintable(errors.first()));
        if (!m_onX)
            QSKIP(qPrintable(QStringLiteral("session management not checked: %1").arg(m_x.problem)));
        QVERIFY2(messages.filter(QStringLiteral("Session management")).isEmpty(),
                 qPrintable(messages.join(u'\n')));
    }
};

QTEST_APPLESS_MAIN(TestHostState)
#include "tst_host_state.moc"
