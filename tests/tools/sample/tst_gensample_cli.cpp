// The vorneth-gensample command line: usage errors and a real run.

#include "tests/tools/sample/sample_test_support.h"

#include <QFile>
#include <QProcess>
#include <QTest>

using vorneth::sample::test::DbReader;

// Runs the real program as a child process and judges it by exit code, error text and the file it
// leaves. The cases tell apart 0 for success, 1 for a target that cannot be written and 2 for
// wrong usage.
class TestGensampleCli : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<QTemporaryDir> m_dir = vorneth::sample::test::scratchDir();

    // Returns the exit code, or -1 when the program does not start, takes longer than 60 seconds
    // or crashes. No test expects -1, so each of these shows up as a failed comparison.
    static int run(const QStringList &args, QByteArray *err = nullptr)
    {
        QProcess p;
        p.start(QStringLiteral(VORNETH_GENSAMPLE_BIN), args);
        if (!p.waitForFinished(60'000))
            return -1;
        if (err)
            *err = p.readAllStandardError();
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

private slots:
    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("no rows") << QStringList{"--sqlite", "x.db"} << "--rows";
        QTest::newRow("rows not a number") << QStringList{"--rows", "ten", "--sqlite", "x.db"} << "--rows";
        QTest::newRow("negative rows") << QStringList{"--rows", "-5", "--sqlite", "x.db"} << "--rows";
        QTest::newRow("bad seed") << QStringList{"--rows", "5", "--seed", "x", "--sqlite", "x.db"}
                                  << "--seed";
        QTest::newRow("no target") << QStringList{"--rows", "5"} << "exactly one";
        QTest::newRow("two targets") << QStringList{"--rows", "5",          "--sqlite",
                                                    "x.db",   "--postgres", "dbname=x"}
                                     << "exactly one";
    }
    void usageErrors()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        QByteArray err;
        QCOMPARE(run(args, &err), 2);
        QVERIFY2(QString::fromUtf8(err).contains(message), err.constData());
        // The relative name would land in the working directory, so this shows that arguments are
        // rejected before any output is created.
        QVERIFY(!QFile::exists(QStringLiteral("x.db")));
    }

    void writesTheSample()
    {
        const QString file = m_dir->filePath(QStringLiteral("cli.db"));
        QCOMPARE(run({"--rows", "250", "--seed", "7", "--sqlite", file}), 0);
        // The partial file must be gone once the program reports success.
        QVERIFY(!QFile::exists(file + QStringLiteral(".part")));
        QCOMPARE(DbReader(file).value(QStringLiteral("SELECT count(*) FROM PROVIDER")).toInt(), 250);
    }

    void unwritableTargetFailsCleanly()
    {
        QByteArray err;
        // /proc is provided by the kernel and takes no new folders, even from root, so the write
        // must fail.
        QCOMPARE(run({"--rows", "5", "--sqlite", "/proc/no-such/vendors.db"}, &err), 1);
        QVERIFY2(err.contains("/proc/no-such"), err.constData());
    }
};

QTEST_GUILESS_MAIN(TestGensampleCli)
#include "tst_gensample_cli.moc"
