// A save killed at any moment leaves the settings file whole: either the
// version before or the version after, with every other line intact.

#include "FrmVorneth/ini_file.h"
#include "tests/FrmVorneth/settings/test_files.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>

#include <signal.h>

using vorneth::IniFile;
using namespace vorneth::test;

class TestIniAtomic : public QObject
{
    Q_OBJECT

private slots:
    void killedSaveLeavesCompleteFile();
};

namespace
{

// A large value, so a kill often lands inside a save, yet the whole file
// stays within the largest one that is read.
constexpr int kValueSize = 1000 * 1000;

QByteArray version(char letter)
{
    static_assert(kValueSize + 100 < vorneth::IniFile::kMaxFileSize);
    return "; shared with other tools\r\n[FormVorneth]\r\nFLENGTH=2\r\nLOCID=ABC\r\n\r\n[Big]\r\ndata=" +
           QByteArray(kValueSize, letter) + "\r\n[Tail]\r\nx = 1\r\n";
}

} // namespace

void TestIniAtomic::killedSaveLeavesCompleteFile()
{
    auto dir = scratchDir();
    const QString path = dir->filePath("FormVorneth.ini");
    writeBytes(path, version('z'));

    QRandomGenerator rng(20240611);
    int changed = 0;
    for (int round = 0; round < 25; ++round) {
        QProcess child;
        child.start(SETTINGS_HELPER, {"save-loop", path, QString::number(kValueSize)});
        QVERIFY(child.waitForStarted());
        // Let one save complete first, however busy the machine is, so the
        // kill lands in a later save (or between two) rather than before any.
        QByteArray out;
        QVERIFY(QTest::qWaitFor([&] { return (out += child.readAll()).contains("saved"); }, 60000));
        QTest::qSleep(int(rng.bounded(0, 60)));
        ::kill(pid_t(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished(10000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        const QByteArray now = readBytes(path);
        const QString data = IniFile(path).ReadString("Big", "data", QString());
        QCOMPARE(data.size(), kValueSize);
        const char letter = data.at(0).toLatin1();
        QCOMPARE(now, version(letter)); // whole file, not only the value
        if (letter != 'z')
            ++changed;
    }
    QVERIFY2(changed > 0, "no save completed before any kill");
}

QTEST_GUILESS_MAIN(TestIniAtomic)
#include "tst_ini_atomic.moc"
