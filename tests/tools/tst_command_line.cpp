// --help and --version print on stdout and exit 0, without side effects
// (the server does not start, the picker opens no dialog); an unknown
// argument is refused on stderr with exit code 2.

#include "vorneth_version.h"

#include <QFileInfo>
#include <QProcess>
#include <QTest>

// Each case starts a real program as a child process and judges it by exit code, stdout and stderr
// alone.
class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    // Five rows for each of the three programs, so conventions() runs 15 times. Each row fills the
    // columns in the order they are added here.
    void conventions_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out"); // how stdout begins
        QTest::addColumn<QString>("err"); // a part of stderr; empty: stderr is empty
        const struct {
            const char *name;
            const char *binary;
        } programs[] = {{"tarniq-bressolan", SERVER_BIN},
                        {"vorneth-picker", PICKER_BIN},
                        {"vorneth-gensample", GENSAMPLE_BIN}};
        for (const auto &p : programs) {
            const QString name = QLatin1String(p.name);
            // The version is joined by the compiler, so VORNETH_VERSION must be a string literal.
            // The closing line break matters twice: it is part of the expected output, and it
            // tells conventions() to compare the whole text.
            const QString version = name + QStringLiteral(" " VORNETH_VERSION "\n");
            // Returns the new row by reference so that its values can be streamed in; the name
            // becomes, for example, "vorneth-picker --help".
            const auto row = [&](const char *what) -> QTestData & {
                return QTest::addRow("%s %s", p.name, what);
            };
            row("--help") << QString(p.binary) << QStringList{"--help"} << 0 << QString("Usage: ")
                          << QString();
            row("-h") << QString(p.binary) << QStringList{"-h"} << 0 << QString("Usage: ") << QString();
            row("--version") << QString(p.binary) << QStringList{"--version"} << 0 << version << QString();
            row("-v") << QString(p.binary) << QStringList{"-v"} << 0 << version << QString();
            // The empty out demands an empty stdout. The expected error leaves out the dashes, so
            // the message is free in how it writes the option.
            row("unknown option") << QString(p.binary) << QStringList{"--no-such-option"} << 2 << QString()
                                  << QString("no-such-option");
        }
    }
    void conventions()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QProcess p;
        // No display and no bus: a program that went past its command line
        // would fail differently.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // QT_QPA_PLATFORM goes too, because a value such as offscreen would let a GUI program
        // start without a display.
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS"})
            env.remove(QLatin1String(name));
        p.setProcessEnvironment(env);
        p.start(program, arguments);
        // False if the program did not start or still runs after 30 seconds; the case ends here
        // then.
        QVERIFY(p.waitForFinished(30000));
        const QString stdoutText = QString::fromUtf8(p.readAllStandardOutput());
        const QString stderrText = QString::fromUtf8(p.readAllStandardError());
        // Comes before the exit code, which means nothing after a crash.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), exitCode);
        if (out.endsWith(u'\n'))
            QCOMPARE(stdoutText, out); // --version: one line, all of it
        else if (out.isEmpty())
            QVERIFY2(stdoutText.isEmpty(), qPrintable(stdoutText));
        else
            QVERIFY2(stdoutText.startsWith(out), qPrintable(stdoutText));
        if (err.isEmpty())
            QVERIFY2(stderrText.isEmpty(), qPrintable(stderrText));
        else
            QVERIFY2(stderrText.contains(err), qPrintable(stderrText));
    }

    void serverHelpNamesItsConfigFiles()
    {
        QProcess p;
        p.start(QStringLiteral(SERVER_BIN), {QStringLiteral("--help")});
        QVERIFY(p.waitForFinished(30000));
        const QString help = QString::fromUtf8(p.readAllStandardOutput());
        // Each word is also the failure message, so a failed run names the missing one. The exit
        // code is left to conventions().
        for (const char *part :
             {"/etc/xdg", "XDG_CONFIG_HOME", "tarniq-bressolan.conf", "--database", "--config", "--backend",
              "--trace", "--trace-file", "--query-timeout-ms", "--idle-timeout-s"})
            QVERIFY2(help.contains(QLatin1String(part)), part);
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_command_line.moc"
