// The dialog's settings store: defaults, round trips, foreign files, keeping
// the stored prefix, the user-file fallback and how a failed save is told.

#include "FrmVorneth/settings_store.h"
#include "tests/FrmVorneth/settings/test_files.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <memory>
#include <optional>

using vorneth::SettingsStore;
using vorneth::StoredState;
using namespace vorneth::test;

// Most tests build a SettingsStore from two directories, the program's own and the user's, then
// save or load and compare the file's bytes or the loaded state. The program's directory is
// preferred and the user's is the fallback. Tests that need another user id, or the text the store
// prints to stderr, run a helper program in a child process through runHelper(). Files are created
// in scratch or temporary directories, so the tests do not share stored settings.
class TestSettingsStore : public QObject
{
    Q_OBJECT

private slots:
    void firstRunGivesDefaultsAndCreatesNothing();
    void roundTrip_data();
    void roundTrip();
    void exampleFileText();
    void storedLengthTakesOnlyASignedNumber_data();
    void storedLengthTakesOnlyASignedNumber();
    void foreignFileReadAndKeptIntact();
    void nulloptKeepsStoredValues();
    void unwritableExeDirUsesUserFile();
    void readOnlyExeFileForOrdinaryUser_data();
    void readOnlyExeFileForOrdinaryUser();
    void systemProgramFolders_data();
    void systemProgramFolders();
    void programUnderUsrUsesUserFileEvenForRoot();
    void failedWriteIsReportedAndKeepsOldValue();
    void directoryInPlaceOfTheFileIsReported();
    void defaultLocations();
    void noKnownDirectoryStoresNothing();
};

namespace
{

// Runs the helper to its end and returns its standard output without the closing line break. A
// failed run only logs a warning here; the caller notices it when the output or the file differs
// from what it expects.
QString runHelper(const QStringList &args, QByteArray *stderrText = nullptr,
                  const QString &helper = QStringLiteral(SETTINGS_HELPER))
{
    QProcess p;
    p.start(helper, args);
    // The wait is limited to 30 seconds, so a helper that hangs cannot block the test run. A crash
    // and a non-zero exit code count as failures as well.
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        qWarning("helper failed: %s", p.readAllStandardError().constData());
    if (stderrText)
        *stderrText = p.readAllStandardError();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Whether every user may pass through dir and all its parents, and run a
// program stored below it.
bool reachableByEveryone(const QString &dir)
{
    // A file system mounted noexec would refuse to start the copied helper whatever its mode bits
    // say, so this is checked before the directories.
    struct statvfs fs {
    };
    if (::statvfs(QFile::encodeName(dir).constData(), &fs) != 0 || (fs.f_flag & ST_NOEXEC))
        return false;
    // Starts from the canonical path, so that the real parents are checked and not those of a
    // symbolic link. For /var/tmp the steps are /var/tmp, /var and /.
    for (QString d = QDir(dir).canonicalPath(); !d.isEmpty(); d = QFileInfo(d).path()) {
        struct stat st {
        };
        // On a directory the execute bit means permission to pass through. One parent without it
        // for others is enough to shut an ordinary user out.
        if (::stat(QFile::encodeName(d).constData(), &st) != 0 || !S_ISDIR(st.st_mode) ||
            !(st.st_mode & S_IXOTH))
            return false;
        // The parent of "/" is "/" again, so the loop would not end without this.
        if (d == QLatin1String("/"))
            break;
    }
    return true;
}

// Where a test acting as another user keeps its files and the helper: the
// checkout (and so the build tree) may lie where that user cannot enter, as
// in root's home (mode 700). A fresh directory under the first temporary
// folder every user can reach, with a copy of the helper; removed with the
// returned object. Null, with the reason in *problem, when there is none.
struct OtherUserPlace {
    // Owns the directory: when the last owner goes, the directory and the helper in it are
    // deleted. Keep the object alive as long as a child may use them.
    std::unique_ptr<QTemporaryDir> dir;
    QString helper;
};

// Tries the candidates in order and takes the first where every step works. A failure partway
// moves on to the next, and the half-made directory is deleted as "place" goes out of scope.
std::optional<OtherUserPlace> otherUserPlace(QString *problem)
{
    for (const QString &base : {QDir::tempPath(), QStringLiteral("/tmp"), QStringLiteral("/var/tmp")}) {
        if (!reachableByEveryone(base))
            continue;
        OtherUserPlace place{
            std::make_unique<QTemporaryDir>(base + QStringLiteral("/vorneth-as-user-XXXXXX")), QString()};
        // QTemporaryDir creates its directory for the owner alone, so it has to be opened up. Qt's
        // permission flags use one hex digit each for owner, current user, group and others, so
        // 0x7755 is mode 0755.
        if (!place.dir->isValid() || !QFile::setPermissions(place.dir->path(), QFile::Permissions(0x7755)))
            continue;
        place.helper = place.dir->filePath(QStringLiteral("settings_helper"));
        // The copy is given its mode explicitly, because the other user must be able to read and
        // run it whatever the original's mode is.
        if (!QFile::copy(QStringLiteral(SETTINGS_HELPER), place.helper) ||
            !QFile::setPermissions(place.helper, QFile::Permissions(0x7755)))
            continue;
        return place;
    }
    *problem = QStringLiteral("no temporary folder that every user can enter and run programs from "
                              "(tried $TMPDIR, /tmp and /var/tmp)");
    return std::nullopt;
}

} // namespace

void TestSettingsStore::firstRunGivesDefaultsAndCreatesNothing()
{
    auto dir = scratchDir();
    const SettingsStore store(dir->filePath("bin"), dir->filePath("config/vorneth"));
    // The program directory exists but is empty, so the check below can show that loading puts
    // nothing in it.
    QDir().mkpath(dir->filePath("bin"));
    const StoredState s = store.LoadState();
    QCOMPARE(s.length, QString());
    QCOMPARE(s.fieldIndex1, 0);
    QCOMPARE(s.fieldIndex2, 0);
    QCOMPARE(s.locId, QString());
    QVERIFY(QDir(dir->filePath("bin")).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    // Not even the parent of the user directory may appear: directories are made when saving, not
    // when loading.
    QVERIFY(!QFileInfo::exists(dir->filePath("config")));
}

// The rows cover values that a store might be tempted to correct or mangle; each must come back
// exactly as it was saved.
void TestSettingsStore::roundTrip_data()
{
    QTest::addColumn<QString>("length");
    QTest::addColumn<int>("index1");
    QTest::addColumn<int>("index2");
    QTest::addColumn<QString>("locId");

    QTest::newRow("example") << "2" << 1 << 0 << "ABC";
    // The length is kept as typed text. The store does not cut it down to a maximum.
    QTest::newRow("length typed above the maximum") << "25" << 3 << 7 << "";
    // An index of -1 must survive and not turn into the default 0.
    QTest::newRow("no selection") << "1" << -1 << -1 << "A";
    QTest::newRow("empty length") << "" << 0 << 49 << "X";
    // The = belongs to the value because a line is split at its first one, and the quotes are
    // stored like other characters.
    QTest::newRow("prefix with quotes and =") << "3" << 2 << 2 << "O'B=\"";
    QTest::newRow("Chinese prefix") << "2" << 5 << 6 << QString::fromUtf8("\xE5\x8F\xB0\xE5\x8C\x97");
}

void TestSettingsStore::roundTrip()
{
    QFETCH(QString, length);
    QFETCH(int, index1);
    QFETCH(int, index2);
    QFETCH(QString, locId);
    auto dir = scratchDir();
    SettingsStore store(dir->path(), dir->filePath("user"));
    store.SaveState("9", 9, 9, QString("old")); // overwritten, not added to
    store.SaveState(length, index1, index2, locId);
    // A new store object does the loading, so the values must come from the file and not from
    // anything the first one remembers.
    const StoredState s = SettingsStore(dir->path(), dir->filePath("user")).LoadState();
    QCOMPARE(s.length, length);
    QCOMPARE(s.fieldIndex1, index1);
    QCOMPARE(s.fieldIndex2, index2);
    QCOMPARE(s.locId, locId);
    // The program directory is writable here, so the user directory must not be created at all.
    QVERIFY(!QFileInfo::exists(dir->filePath("user")));
}

// A stored length is accepted as an optional sign followed by ASCII digits, and one bad character
// makes the whole value empty. Accepted text is kept as it is, so "+7" does not become "7"; a lone
// sign passes too. Nothing is cut down to its valid start: "2a" gives an empty length, not "2".
void TestSettingsStore::storedLengthTakesOnlyASignedNumber_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("length");

    const struct {
        const char *row, *stored, *length;
    } rows[] = {
        {"a length", "2", "2"},
        {"above any maximum", "25", "25"},
        {"signed", "-3", "-3"},
        {"plus sign", "+7", "+7"},
        {"blanks around", " 4\t", "4"},
        {"empty", "", ""},
        {"sign alone", "-", "-"},
        {"two signs", "+-3", ""},
        {"sign after the digits", "3-", ""},
        {"comment after the number", "1--", ""},
        {"sign between digits", "1-2", ""},
        {"SQL after the number", "2)||(''", ""},
        {"a second argument", "1,1) OR (1", ""},
        {"a letter", "2a", ""},
        {"a full-width digit", "\xEF\xBC\x92", ""},
    };
    // The full-width digit is a digit to Unicode, and QChar::isDigit() would accept it. Its row
    // holds the check to 0 to 9.
    for (const auto &r : rows)
        QTest::newRow(r.row) << QByteArray(r.stored) << QString::fromUtf8(r.length);
}

void TestSettingsStore::storedLengthTakesOnlyASignedNumber()
{
    QFETCH(QByteArray, stored);
    QFETCH(QString, length);
    auto dir = scratchDir();
    // The stored text goes into the file as raw bytes, past SaveState(), as if the file had been
    // edited by hand.
    writeBytes(dir->filePath("FormVorneth.ini"), "[FormVorneth]\nFLENGTH=" + stored + "\nFieldindex1=4\n");
    const StoredState s = SettingsStore(dir->path(), dir->filePath("user")).LoadState();
    QCOMPARE(s.length, length);
    QCOMPARE(s.fieldIndex1, 4); // the rest of the file still counts
}

void TestSettingsStore::exampleFileText()
{
    auto dir = scratchDir();
    SettingsStore(dir->path(), dir->filePath("user")).SaveState("2", 1, 0, QString("ABC"));
    // Pins the file format: the section name, the spelling and order of the four keys, no blanks
    // around = and LF endings.
    QCOMPARE(readBytes(dir->filePath("FormVorneth.ini")),
             QByteArray("[FormVorneth]\nFLENGTH=2\nFieldindex1=1\nFieldindex2=0\nLOCID=ABC\n"));
}

void TestSettingsStore::foreignFileReadAndKeptIntact()
{
    auto dir = scratchDir();
    const QString path = dir->filePath("FormVorneth.ini");
    // The sample gathers the awkward cases: the same key in another section, different case,
    // blanks around values, a word where a number belongs, a commented key, a junk line, a
    // repeated key, CRLF endings and no ending on the last line.
    const QByteArray before = "; written by the stock tool\r\n"
                              "[Other]\r\n"
                              "FLENGTH=9\r\n"
                              "\r\n"
                              "[formvorneth]\r\n"
                              "flength = 3\r\n"
                              "FIELDINDEX1=4\r\n"
                              "fieldindex2=two\r\n"
                              "# LOCID=no\r\n"
                              "junk line\r\n"
                              "locid=  ZZ  \r\n"
                              "Fieldindex1=8\r\n"
                              "\r\n"
                              "[Tail]\r\n"
                              "k=v";
    writeBytes(path, before);
    SettingsStore store(dir->path(), dir->filePath("user"));
    const StoredState s = store.LoadState();
    // 3 comes from [formvorneth]; the 9 belongs to [Other].
    QCOMPARE(s.length, QString("3"));
    // The first of the two Fieldindex1 lines counts, so 4 and not 8.
    QCOMPARE(s.fieldIndex1, 4);
    // "two" is not a number, so this index falls back to 0 without affecting the other values.
    QCOMPARE(s.fieldIndex2, 0);
    QCOMPARE(s.locId, QString("ZZ"));

    store.SaveState("25", 1, -1, QString("ABC"));
    // Four values change in place and no line is added. The second Fieldindex1 keeps its 8, the
    // blanks around ZZ now surround ABC, and the last line still has no ending.
    QCOMPARE(readBytes(path), QByteArray("; written by the stock tool\r\n"
                                         "[Other]\r\n"
                                         "FLENGTH=9\r\n"
                                         "\r\n"
                                         "[formvorneth]\r\n"
                                         "flength = 25\r\n"
                                         "FIELDINDEX1=1\r\n"
                                         "fieldindex2=-1\r\n"
                                         "# LOCID=no\r\n"
                                         "junk line\r\n"
                                         "locid=  ABC  \r\n"
                                         "Fieldindex1=8\r\n"
                                         "\r\n"
                                         "[Tail]\r\n"
                                         "k=v"));
}

// std::nullopt means "leave this value alone", which is not the same as an empty string, a value
// that is stored.
void TestSettingsStore::nulloptKeepsStoredValues()
{
    auto dir = scratchDir();
    const QString path = dir->filePath("FormVorneth.ini");
    SettingsStore store(dir->path(), dir->filePath("user"));

    // Nothing to write: no file is made.
    store.SaveState(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    QVERIFY(!QFileInfo::exists(path));

    store.SaveState("2", 1, 1, std::nullopt);
    // A value left out that was never stored gets no line at all, so LOCID is absent and not
    // empty.
    QCOMPARE(readBytes(path), QByteArray("[FormVorneth]\nFLENGTH=2\nFieldindex1=1\nFieldindex2=1\n"));
    QCOMPARE(store.LoadState().locId, QString());

    store.SaveState("2", 1, 1, QString("P1"));
    store.SaveState("4", 0, 2, std::nullopt);
    const StoredState s = store.LoadState();
    QCOMPARE(s.length, QString("4"));
    // The second save gave no prefix, so P1 from the one before must still be there.
    QCOMPARE(s.locId, QString("P1"));

    // Each value kept on its own: only the one given changes.
    store.SaveState(std::nullopt, 3, std::nullopt, std::nullopt);
    QCOMPARE(readBytes(path),
             QByteArray("[FormVorneth]\nFLENGTH=4\nFieldindex1=3\nFieldindex2=2\nLOCID=P1\n"));
    store.SaveState(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    QCOMPARE(readBytes(path),
             QByteArray("[FormVorneth]\nFLENGTH=4\nFieldindex1=3\nFieldindex2=2\nLOCID=P1\n"));
}

void TestSettingsStore::unwritableExeDirUsesUserFile()
{
    // A directory below a regular file cannot be written even by root.
    auto dir = scratchDir();
    writeBytes(dir->filePath("host"), "binary");
    const QString exeDir = dir->filePath("host/bin");
    const QString userDir = dir->filePath("home/.config/vorneth");
    SettingsStore store(exeDir, userDir);
    // The choice of file can be asked for before anything is saved. The user file is named
    // although its directory does not exist yet.
    QCOMPARE(store.writeFilePath(), userDir + "/FormVorneth.ini");
    QCOMPARE(store.LoadState().fieldIndex1, 0);

    store.SaveState("5", 2, 3, QString("Q"));
    // The save had to create home, .config and vorneth first, as only the scratch directory was
    // there.
    QCOMPARE(readBytes(userDir + "/FormVorneth.ini"),
             QByteArray("[FormVorneth]\nFLENGTH=5\nFieldindex1=2\nFieldindex2=3\nLOCID=Q\n"));
    // A new store must choose the same file again when loading, or the saved values would seem
    // lost at the next start.
    const StoredState s = SettingsStore(exeDir, userDir).LoadState();
    QCOMPARE(s.length, QString("5"));
    QCOMPARE(s.fieldIndex1, 2);
    QCOMPARE(s.fieldIndex2, 3);
    QCOMPARE(s.locId, QString("Q"));
    QCOMPARE(readBytes(dir->filePath("host")), QByteArray("binary"));
}

void TestSettingsStore::readOnlyExeFileForOrdinaryUser_data()
{
    // The mode of the executable's directory; the file there is read-only
    // either way.
    QTest::addColumn<int>("exeDirMode");
    // In Qt's hex digits 0x5555 is mode 0555: the directory can be entered and listed, but no file
    // can be created in it.
    QTest::newRow("read-only directory") << 0x5555;
    // In a directory open to everyone the user could swap the read-only file for a new one by
    // renaming. The test expects the store to respect the file's own mode and use the user file.
    QTest::newRow("read-only file in a writable directory") << 0x7777;
}

void TestSettingsStore::readOnlyExeFileForOrdinaryUser()
{
    // Runs the store in a child as user "nobody" (when we are root), so the
    // read-only modes really hold: as root they stop no write.
    QFETCH(int, exeDirMode);
    QString problem;
    const std::optional<OtherUserPlace> place = otherUserPlace(&problem);
    // Without a place the other user can reach, the helper could not even start, so the test is
    // skipped with the reason and not failed.
    if (!place)
        QSKIP(qPrintable(problem));
    const QString exeDir = place->dir->filePath("bin");
    const QString userDir = place->dir->filePath("home/vorneth");
    QVERIFY(QDir().mkpath(exeDir));
    // Only the parent of the user directory is made here; the store has to create "vorneth"
    // itself, acting as the other user.
    QVERIFY(QDir().mkpath(place->dir->filePath("home")));
    const QByteArray shipped = "[FormVorneth]\nFLENGTH=3\nFieldindex1=4\nFieldindex2=5\nLOCID=SHIP\n";
    // The file is written before the modes are tightened: when the test does not run as root, the
    // read-only directory would refuse it afterwards.
    writeBytes(exeDir + "/FormVorneth.ini", shipped);
    QVERIFY(QFile::setPermissions(exeDir + "/FormVorneth.ini", QFile::Permissions(0x4444)));
    QVERIFY(QFile::setPermissions(exeDir, QFile::Permissions(exeDirMode)));
    // The child runs under another user id and must be able to create its directory in here.
    QVERIFY(QFile::setPermissions(place->dir->filePath("home"), QFile::Permissions(0x7777)));
    const QString user = "65534";
    // Uses the copy of the helper, since the one in the build tree may be out of the other user's
    // reach.
    const auto run = [&](const QStringList &args) { return runHelper(args, nullptr, place->helper); };

    // No user file yet: the shipped one is read.
    QCOMPARE(run({"as-user", user, "load", exeDir, userDir}), QString("3|4|5|SHIP"));
    // Saving with values kept carries the shipped ones over.
    run({"as-user", user, "save", exeDir, userDir, "keep", "1", "keep"});
    // Just the first index was given. The user file still gets 3, 5 and SHIP from the shipped
    // file, because a later load takes the user file and would otherwise miss them.
    QCOMPARE(readBytes(userDir + "/FormVorneth.ini"),
             QByteArray("[FormVorneth]\nFLENGTH=3\nFieldindex1=1\nFieldindex2=5\nLOCID=SHIP\n"));
    // No prefix is passed this time, so the one already in the user file stays.
    run({"as-user", user, "save", exeDir, userDir, "2", "1", "0"});
    QCOMPARE(readBytes(userDir + "/FormVorneth.ini"),
             QByteArray("[FormVorneth]\nFLENGTH=2\nFieldindex1=1\nFieldindex2=0\nLOCID=SHIP\n"));
    // Both files exist now and the user's wins: the shipped one would give 3|4|5|SHIP.
    QCOMPARE(run({"as-user", user, "load", exeDir, userDir}), QString("2|1|0|SHIP"));
    run({"as-user", user, "save", exeDir, userDir, "7", "2", "2", "NEW"});
    QCOMPARE(run({"as-user", user, "load", exeDir, userDir}), QString("7|2|2|NEW"));
    // The locked file stays as it was, and nothing else came beside it.
    QCOMPARE(readBytes(exeDir + "/FormVorneth.ini"), shipped);
    // Catches a temporary file left beside the locked one, which would be possible in the row with
    // the writable directory.
    QCOMPARE(QDir(exeDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{"FormVorneth.ini"});

    // Gives the owner write permission back, so that the temporary directory can delete its
    // contents when the test does not run as root.
    QFile::setPermissions(exeDir, QFile::Permissions(0x7700));
}

// The check works on the text of the path, so the folders need not exist. A path counts as a
// system folder when, once cleaned up, it is /usr or lies below it.
void TestSettingsStore::systemProgramFolders_data()
{
    QTest::addColumn<QString>("dir");
    QTest::addColumn<bool>("system");
    QTest::newRow("/usr/bin") << "/usr/bin" << true;
    QTest::newRow("/usr itself") << "/usr" << true;
    QTest::newRow("trailing slash") << "/usr/" << true;
    QTest::newRow("/usr/local/bin") << "/usr/local/bin" << true;
    QTest::newRow("deep below /usr") << "/usr/lib/x86_64-linux-gnu/erp" << true;
    QTest::newRow("doubled slashes") << "/usr//bin" << true;
    // Cleaning the path gives /home/u/erp, so a simple test for a leading "/usr/" would get this
    // one wrong.
    QTest::newRow("out again with ..") << "/usr/bin/../../home/u/erp" << false;
    // The comparison must stop at a slash: "/usrlocal" shares the first letters with "/usr" but is
    // a different folder.
    QTest::newRow("name starting with usr") << "/usrlocal/bin" << false;
    QTest::newRow("/opt") << "/opt/erp/bin" << false;
    QTest::newRow("home") << "/home/u/erp" << false;
    // Without the leading slash this depends on the current directory and is not the system's
    // /usr.
    QTest::newRow("relative usr") << "usr/bin" << false;
    QTest::newRow("empty") << "" << false;
}

void TestSettingsStore::systemProgramFolders()
{
    QFETCH(QString, dir);
    QFETCH(bool, system);
    QCOMPARE(SettingsStore::IsSystemProgramFolder(dir), system);
}

void TestSettingsStore::programUnderUsrUsesUserFileEvenForRoot()
{
    // The tests run as root in CI, where /usr/bin is writable: the store
    // must still keep out of it.
    auto dir = scratchDir();
    const QString userDir = dir->filePath("home/.config/vorneth");
    SettingsStore store(QStringLiteral("/usr/bin"), userDir);
    // Whether the directory can be written does not matter here; its being under /usr decides, so
    // root and ordinary users get the same file.
    QCOMPARE(store.writeFilePath(), userDir + "/FormVorneth.ini");
    store.SaveState("3", 1, 2, QString("U"));
    QCOMPARE(readBytes(userDir + "/FormVorneth.ini"),
             QByteArray("[FormVorneth]\nFLENGTH=3\nFieldindex1=1\nFieldindex2=2\nLOCID=U\n"));
    // Loading has to follow the same rule as saving, or the prefix just stored would not be found.
    QCOMPARE(SettingsStore(QStringLiteral("/usr/bin"), userDir).LoadState().locId, QString("U"));
}

void TestSettingsStore::failedWriteIsReportedAndKeepsOldValue()
{
    auto dir = scratchDir();
    const QString path = dir->filePath("FormVorneth.ini");
    // Stores a complete set first, so it can be seen which values the failing save replaces and
    // which it leaves.
    SettingsStore(dir->path(), dir->filePath("user")).SaveState("2", 1, 0, QString("OLD"));

    // A prefix with a line break cannot be stored without breaking the file.
    QByteArray err;
    // The save runs in a child because the report goes to stderr, which can be captured there in
    // full. The prefix holds a line break, which IniFile refuses.
    runHelper({"as-user", "self", "save", dir->path(), dir->filePath("user"), "3", "2", "1", "A\nB"}, &err);
    QVERIFY2(err.startsWith("vorneth: the dialog's settings were not saved: "), err.constData());
    // One line break means one line: the failure is told once, and the break inside the prefix is
    // not carried into the message.
    QCOMPARE(err.count('\n'), 1);
    // The values are written one after the other. The three before the prefix are in the file, and
    // the refused LOCID keeps OLD.
    QCOMPARE(readBytes(path),
             QByteArray("[FormVorneth]\nFLENGTH=3\nFieldindex1=2\nFieldindex2=1\nLOCID=OLD\n"));
}

void TestSettingsStore::directoryInPlaceOfTheFileIsReported()
{
    // The one thing in the file's place that a save cannot replace: one
    // line says so, and the directory stays.
    auto dir = scratchDir();
    // The directory is given something inside, so that its survival can be checked by its
    // contents.
    QVERIFY(QDir().mkpath(dir->filePath("FormVorneth.ini/inside")));
    QByteArray err;
    runHelper({"as-user", "self", "save", dir->path(), dir->filePath("user"), "3", "2", "1", "P"}, &err);
    QVERIFY2(err.startsWith("vorneth: the dialog's settings were not saved: "), err.constData());
    // The message has to name the cause, not just say that saving failed.
    QVERIFY2(err.contains("is a directory"), err.constData());
    QCOMPARE(err.count('\n'), 1);
    QVERIFY(QFileInfo(dir->filePath("FormVorneth.ini/inside")).isDir());
    // Loading from the same place raises no error and gives the defaults.
    const StoredState s = SettingsStore(dir->path(), dir->filePath("user")).LoadState();
    QCOMPARE(s.fieldIndex1, 0);
}

void TestSettingsStore::defaultLocations()
{
    auto dir = scratchDir();
    // Set before the store is built, which keeps the test away from the real user's settings.
    qputenv("XDG_CONFIG_HOME", dir->path().toUtf8());
    const SettingsStore store;
    // The variable goes away before the paths are compared, so the store must have settled on its
    // user directory when it was constructed.
    qunsetenv("XDG_CONFIG_HOME");
    // applicationDirPath() needs an application object, which the test main at the end of the file
    // creates.
    QCOMPARE(store.exeFilePath(), QCoreApplication::applicationDirPath() + "/FormVorneth.ini");
    QCOMPARE(store.userFilePath(), dir->path() + "/vorneth/FormVorneth.ini");
}

void TestSettingsStore::noKnownDirectoryStoresNothing()
{
    // An unknown program directory must not become "/FormVorneth.ini".
    const bool existedBefore = QFileInfo::exists("/FormVorneth.ini");
    // Both directories are unknown. Joining an empty directory with the file name would give a
    // path in the root directory, where a test run as root could really write.
    SettingsStore store{QString(), QString()};
    QVERIFY(store.exeFilePath().isEmpty());
    store.SaveState("4", 1, 1, QString("X"));
    // Compared with the state before, so that a file of that name already on the machine does not
    // fail the test.
    QCOMPARE(QFileInfo::exists("/FormVorneth.ini"), existedBefore);
    // With nowhere to read from, the load must give the same defaults as a first run.
    const StoredState s = store.LoadState();
    QVERIFY(s.length.isEmpty());
    QCOMPARE(s.fieldIndex1, 0);
    QVERIFY(s.locId.isEmpty());
}

QTEST_GUILESS_MAIN(TestSettingsStore)
#include "tst_settings_store.moc"
