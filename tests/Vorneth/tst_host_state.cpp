// A host without Qt keeps its process state through ShowSearch: the
// application object the library makes for it must not adopt the
// environment's locale for the whole process (the host's printf and strtod
// would change under it; only LC_CTYPE becomes UTF-8, which Qt needs), nor
// register the host with the desktop's session manager (which would save
// and restart it as a Qt program it is not).
// Run with no session bus, so the dialog stops at its first call after the
// application object exists; on a private X server when Xvfb is there, as
// session management is the X platform's.
// Nor may a host on an X server with no other client be aborted: such a
// server resets when its last client leaves and refuses connections while
// it does, and the display check is a client just before Qt connects (Qt
// aborts the process when it cannot).

#include "Vorneth/app_host.h"
#include "Vorneth/display_check.h"
#include "tests/common/private_x_server.h"
#include "widgets/error_box.h"

#include <QMutex>
#include <QTest>

#include "Vorneth/vorneth.h"

#include <xcb/xcb.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <langinfo.h>

namespace
{
// Qt's warnings while ShowSearch runs; Qt's own threads (the X event
// reader) may log too.
QStringList messages;
QMutex messagesLock;

// A mark on the root window of the display, set from a connection of its
// own that then leaves: whether the mark is still there later tells whether
// the server reset (which clears the root's properties) in between.
constexpr char kMark[] = "VORNETH_TEST_MARK";

// Runs job(connection, root window, the mark's atom) on a connection of its
// own to display, closed after it; false when it cannot connect.
bool onDisplay(const QByteArray &display,
               const std::function<bool(xcb_connection_t *, xcb_window_t, xcb_atom_t)> &job)
{
    xcb_connection_t *c = xcb_connect(display.constData(), nullptr);
    bool done = false;
    if (!xcb_connection_has_error(c)) {
        xcb_intern_atom_reply_t *atom =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof kMark - 1, kMark), nullptr);
        if (atom)
            done = job(c, xcb_setup_roots_iterator(xcb_get_setup(c)).data->root, atom->atom);
        std::free(atom);
    }
    xcb_disconnect(c);
    return done;
}

bool setMark(const QByteArray &display)
{
    return onDisplay(display, [](xcb_connection_t *c, xcb_window_t root, xcb_atom_t mark) {
        const char value = 1;
        xcb_generic_error_t *error =
            xcb_request_check(c, xcb_change_property_checked(c, XCB_PROP_MODE_REPLACE, root, mark,
                                                             XCB_ATOM_INTEGER, 8, 1, &value));
        const bool set = !error;
        std::free(error);
        return set;
    });
}

bool hasMark(const QByteArray &display)
{
    return onDisplay(display, [](xcb_connection_t *c, xcb_window_t root, xcb_atom_t mark) {
        xcb_get_property_reply_t *reply =
            xcb_get_property_reply(c, xcb_get_property(c, 0, root, mark, XCB_ATOM_ANY, 0, 1), nullptr);
        const bool found = reply && reply->value_len > 0;
        std::free(reply);
        return found;
    });
}
} // namespace

class TestHostState : public QObject
{
    Q_OBJECT
    vorneth::test::PrivateXServer m_x;
    QByteArray m_display;
    bool m_onX = false;

private slots:
    void initTestCase()
    {
        // As a bare Xvfb: resetting whenever its last client leaves.
        m_display = m_x.start(vorneth::test::PrivateXServer::Resets::WhenLastClientLeaves);
        m_onX = !m_display.isEmpty();
        if (m_onX) {
            qputenv("DISPLAY", m_display);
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
        const QtMessageHandler testHandler =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
                const QMutexLocker lock(&messagesLock);
                messages << text;
                // Kept on stderr too: a fatal message ends the run before
                // the test could show what it collected.
                std::fprintf(stderr, "%s\n", qPrintable(text));
            });
        // Between the display check and Qt's connection, another client
        // sets a mark on the root window and leaves: the check's connection
        // must still be open then, or the server resets (clearing the mark)
        // and may refuse Qt's connection, which aborts the process.
        bool marked = false;
        if (m_onX)
            vorneth::SetBeforeApplicationHook([this, &marked] {
                marked = setMark(m_display);
                QTest::qSleep(100); // time for a reset that departure would start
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
        vorneth::SetBeforeApplicationHook({});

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
            QSKIP(qPrintable(
                QStringLiteral("X server and session management not checked: %1").arg(m_x.problem)));
        QVERIFY(marked);
        QVERIFY2(hasMark(m_display), "the X server reset between the display check and Qt's connection");
        QVERIFY2(messages.filter(QStringLiteral("Session management")).isEmpty(),
                 qPrintable(messages.join(u'\n')));
    }

    // The display check stays connected until the caller lets its choice
    // go: while it does, another client leaving is not the last one, and the
    // server keeps its state. (Checked on a server of its own, whose only
    // clients are these.)
    void displayCheckKeepsTheServerUp()
    {
        if (!m_onX)
            QSKIP(qPrintable(m_x.problem));
        vorneth::test::PrivateXServer x;
        const QByteArray display = x.start(vorneth::test::PrivateXServer::Resets::WhenLastClientLeaves);
        QVERIFY2(!display.isEmpty(), qPrintable(x.problem));
        const QByteArray before = qgetenv("DISPLAY");
        qputenv("DISPLAY", display);
        const vorneth::DisplayChoice choice = vorneth::ChooseDisplay();
        qputenv("DISPLAY", before);
        QVERIFY2(choice.usable, qPrintable(choice.problem));
        QVERIFY(setMark(display));
        // Time for a reset the departure would start to be done; the mark
        // is there either way when the check is still connected.
        QTest::qSleep(100);
        QVERIFY(hasMark(display));
    }
};

QTEST_APPLESS_MAIN(TestHostState)
#include "tst_host_state.moc"
