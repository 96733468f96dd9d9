// The dialog on a host whose directory cannot be written (a host installed
// read-only): the state goes to the user's configuration directory, no error
// box is shown, and the file beside the executable is only read.
//
// Before the application starts, this process writes the shipped settings file
// beside itself, moves into a mount namespace of its own and mounts its
// executable's directory read-only onto itself, so even root cannot write
// there (the executable stays visible, which Qt needs to find its directory).
// Where that is not allowed the tests are skipped.

#include "FrmVorneth/form_vorneth.h"
#include "tests/FrmVorneth/builder/builder_support.h"
#include "tests/FrmVorneth/dialog/dialog_fixture.h"
#include "widgets/db_grid.h"
#include "widgets/skin_button.h"
#include "widgets/skin_combo_box.h"
#include "widgets/spin_edit.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <climits>
#include <cstdio>

using namespace vorneth;
using namespace vorneth::test;

namespace
{

const QByteArray kShipped = "[FormVorneth]\nFLENGTH=2\nFieldindex1=1\nLOCID=Br\n";

QString readOnlyProblem; // why the executable's directory is not read-only
QString userConfigHome;

QString executableDir()
{
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? QFileInfo(QString::fromLocal8Bit(path, int(n))).absolutePath() : QString();
}

// Runs before any thread exists (a mount namespace cannot be entered later).
void makeExecutableDirReadOnly()
{
    const QString base = qEnvironmentVariable("VORNETH_TEST_TMP", QDir::tempPath()) +
                         QStringLiteral("/readonly-host-%1").arg(::getpid());
    QDir(base).removeRecursively();
    const QString exeDir = executableDir();
    userConfigHome = base + QStringLiteral("/config");
    QDir().mkpath(userConfigHome);
    QFile shipped(exeDir + QStringLiteral("/FormVorneth.ini"));
    if (!shipped.open(QIODevice::WriteOnly) || shipped.write(kShipped) != kShipped.size()) {
        readOnlyProblem = QStringLiteral("cannot write the shipped settings file");
        return;
    }
    shipped.close();
    qputenv("XDG_CONFIG_HOME", userConfigHome.toLocal8Bit());

    const QByteArray dir = QFile::encodeName(exeDir);
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(dir.constData(), dir.constData(), nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(nullptr, dir.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
        readOnlyProblem = QStringLiteral("no private read-only mount here (%1)").arg(qt_error_string(errno));
}

} // namespace

class TestFormSettingsReadOnly : public BuilderFixture
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!readOnlyProblem.isEmpty())
            QSKIP(qPrintable(readOnlyProblem));
        QVERIFY(!QFile(iniBesideExecutable()).open(QIODevice::ReadWrite));
        QVERIFY(startServer(fixtureDatabase()));
    }

    void stateGoesToUserDirectory()
    {
        const QString userFile = userConfigHome + QStringLiteral("/vorneth/FormVorneth.ini");
        // The first run starts from the state shipped beside the executable.
        runDialog([&](TFormVorneth &form) {
            QCOMPARE(form.dxSpinEdit1->Text(), QStringLiteral("2"));
            QCOMPARE(form.bsSkinComboBox1->ItemIndex(), 1);
            QCOMPARE(form.ClientDataSet2.Field(0).AsString(), QStringLiteral("Br"));
            clickRow(form.DBGrid1, 3);
            click(form.bsSkinButton2);
        });
        QCOMPARE(errors(), QStringList());
        QCOMPARE(readFile(iniBesideExecutable()), kShipped);
        QCOMPARE(readFile(userFile),
                 QByteArray("[FormVorneth]\nFLENGTH=2\nFieldindex1=1\nFieldindex2=0\nLOCID=Ca\n"));

        // The next run reads the user's file.
        runDialog([&](TFormVorneth &form) {
            QCOMPARE(form.ClientDataSet2.Field(0).AsString(), QStringLiteral("Ca"));
            click(form.bsSkinButton1);
        });
        QCOMPARE(errors(), QStringList());
        QCOMPARE(readFile(iniBesideExecutable()), kShipped);
    }
};

int main(int argc, char **argv)
{
    makeExecutableDirReadOnly();
    QApplication app(argc, argv);
    TestFormSettingsReadOnly test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_form_settings_readonly.moc"
