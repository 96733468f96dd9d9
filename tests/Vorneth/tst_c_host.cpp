// libVorneth from a plain C host (vorneth-picker, which dlopens it): what it
// exports, and how a missing library, a missing export and a missing display
// end the host's run.

#include "tests/common/server_process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using vorneth::test::ServerProcess;

namespace
{

struct Run {
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QByteArray out, err;
};

#ifdef VORNETH_SANITIZED
// The folders the binary's RUNPATH names, $ORIGIN put in.
QString runpathOf(const QString &binary)
{
    QProcess readelf;
    readelf.start(QStringLiteral("readelf"), {QStringLiteral("-d"), binary});
    readelf.waitForFinished();
    for (const QByteArray &line : readelf.readAllStandardOutput().split('\n')) {
        const qsizetype open = line.indexOf("Library runpath: ["), close = line.lastIndexOf(']');
        if (line.contains("(RUNPATH)") && open >= 0 && close > open)
            return QString::fromLocal8Bit(line.mid(open + 18, close - open - 18))
                .replace(QStringLiteral("$ORIGIN"), QFileInfo(binary).absolutePath());
    }
    return QString();
}
#endif

Run runPicker(const QString &picker, QProcessEnvironment env)
{
#ifdef VORNETH_SANITIZED
    // Under AddressSanitizer the picker's dlopen goes through the
    // sanitizer's interceptor, so the dynamic loader takes libasan.so as the
    // caller and searches its RUNPATH (it has none), never the picker's: an
    // executable's DT_RUNPATH serves only its own direct dependencies. The
    // sanitizer build hands the loader the same folders the picker's RUNPATH
    // names, the one way they reach it there.
    env.insert(QStringLiteral("LD_LIBRARY_PATH"), runpathOf(picker));
#endif
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(picker, {});
    Run r;
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
    }
    r.exitCode = p.exitCode();
    r.status = p.exitStatus();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// A copy of the picker at <dir>/tools/picker, whose relative search path
// then looks for the library in <dir>/Vorneth.
QString pickerIn(const QString &dir)
{
    QDir().mkpath(dir + QStringLiteral("/tools/picker"));
    const QString path = dir + QStringLiteral("/tools/picker/vorneth-picker");
    QFile::remove(path);
    if (!QFile::copy(QStringLiteral(PICKER_BIN), path))
        return QString();
    return path;
}

QProcessEnvironment withoutLibraryPath()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("LD_LIBRARY_PATH"));
    return env;
}

} // namespace

class TestCHost : public QObject
{
    Q_OBJECT
private slots:
    void exportsOnlyShowSearchAndGetId()
    {
        QProcess nm;
        nm.start(QStringLiteral("nm"),
                 {QStringLiteral("-D"), QStringLiteral("--defined-only"),
                  QStringLiteral("--with-symbol-versions"), QStringLiteral(VORNETH_LIB)});
        QVERIFY(nm.waitForFinished());
        QCOMPARE(nm.exitCode(), 0);
        QStringList names;
        for (const QByteArray &line : nm.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> parts = line.simplified().split(' ');
            if (parts.size() == 3)
                names << QString::fromLatin1(parts[2]);
        }
        names.sort();
        // Both in the version node VORNETH_1 (also listed, as an absolute
        // symbol), which debian/libvorneth1.symbols names.
        QCOMPARE(names, QStringList({"GetID@@VORNETH_1", "ShowSearch@@VORNETH_1", "VORNETH_1"}));

        QProcess readelf;
        readelf.start(QStringLiteral("readelf"), {QStringLiteral("-d"), QStringLiteral(VORNETH_LIB)});
        QVERIFY(readelf.waitForFinished());
        QVERIFY(readelf.readAllStandardOutput().contains("Library soname: [libVorneth.so.1]"));
    }

    void missingLibraryOrExport_data()
    {
        QTest::addColumn<bool>("fakeLibrary");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("no library") << false << QByteArray("cannot load libVorneth.so.1");
        QTest::newRow("library without GetID") << true << QByteArray("lacks GetID");
    }

    void missingLibraryOrExport()
    {
        QFETCH(bool, fakeLibrary);
        QFETCH(QByteArray, message);
        const QString dir = ServerProcess::scratchDir() + QLatin1Char('/') +
                            QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_');
        const QString picker = pickerIn(dir);
        QVERIFY(!picker.isEmpty());
        if (!fakeLibrary) {
            // With the library installed (the Debian package), the loader
            // finds it there, and the picker opens a real dialog.
            QProcess ldconfig;
            ldconfig.start(QStringLiteral("/sbin/ldconfig"), {QStringLiteral("-p")});
            if (ldconfig.waitForFinished() && ldconfig.readAllStandardOutput().contains("libVorneth.so.1 "))
                QSKIP("libVorneth.so.1 is installed in the system");
        }
        if (fakeLibrary) {
            QDir().mkpath(dir + QStringLiteral("/Vorneth"));
            QVERIFY(QFile::copy(QStringLiteral(FAKE_LIB), dir + QStringLiteral("/Vorneth/libVorneth.so.1")));
        }
        const Run r = runPicker(picker, withoutLibraryPath());
        QCOMPARE(r.status, QProcess::NormalExit);
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(message), r.err.constData());
        QVERIFY(r.out.isEmpty());
    }

    void noDisplayRefusesWithoutAborting()
    {
        QProcessEnvironment env = withoutLibraryPath();
        for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(QLatin1String(name));
        const Run r = runPicker(QStringLiteral(PICKER_BIN), env);
        QCOMPARE(r.status, QProcess::NormalExit); // Qt did not abort the host
        QCOMPARE(r.exitCode, 1);                  // ShowSearch returned 0
        QVERIFY2(r.err.contains("no display"), r.err.constData());
        QVERIFY(r.out.isEmpty());
    }

    void unusableDisplaysAreRefused_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QByteArray>(
            "socket"); // a socket taking connections at $WAYLAND_DISPLAY, or one left behind
        QTest::addColumn<QByteArray>("why");
        QTest::newRow("xcb without an X server")
            << "xcb"
            << ":97" << QByteArray() << QByteArray("cannot connect to the X display");
        QTest::newRow("wayland without a compositor")
            << "wayland" << QString() << QByteArray() << QByteArray("no Wayland display at");
        QTest::newRow("a platform that cannot be checked")
            << "eglfs" << QString() << QByteArray() << QByteArray("cannot be checked");
        // Debian ships Qt's Wayland plugin apart: a compositor alone is not enough.
        QTest::newRow("a wayland platform Qt has no plugin for")
            << "wayland-vorneth-none" << QString() << QByteArray("listening")
            << QByteArray("no Qt platform plugin \"wayland-vorneth-none\" is installed");
        QTest::newRow("a compositor's socket left behind")
            << "wayland" << QString() << QByteArray("left behind")
            << QByteArray("no Wayland compositor answers at");
    }

    void unusableDisplaysAreRefused()
    {
        QFETCH(QString, platform);
        QFETCH(QString, display);
        QFETCH(QByteArray, socket);
        QFETCH(QByteArray, why);
        const QByteArray socketPath = QFile::encodeName(ServerProcess::scratchDir()) + "/vorneth-wl-test";
        ::unlink(socketPath.constData());
        const int fd = socket.isEmpty() ? -1 : ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0) {
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            qstrncpy(address.sun_path, socketPath.constData(), sizeof address.sun_path);
            QVERIFY(::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0);
            if (socket == "listening")
                QVERIFY(::listen(fd, 4) == 0);
        }
        const auto closeSocket = qScopeGuard([&] {
            if (fd >= 0)
                ::close(fd);
            ::unlink(socketPath.constData());
        });
        QProcessEnvironment env = withoutLibraryPath();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        env.remove(QStringLiteral("DISPLAY"));
        if (!display.isEmpty())
            env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), ServerProcess::scratchDir());
        env.insert(QStringLiteral("WAYLAND_DISPLAY"),
                   socket.isEmpty() ? QStringLiteral("no-such-socket") : QStringLiteral("vorneth-wl-test"));
        const Run r = runPicker(QStringLiteral(PICKER_BIN), env);
        QCOMPARE(r.status, QProcess::NormalExit);
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains("cannot open the vendor search dialog"), r.err.constData());
        QVERIFY2(r.err.contains(why), r.err.constData());
    }
};

QTEST_GUILESS_MAIN(TestCHost)
#include "tst_c_host.moc"
