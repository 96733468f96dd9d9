// Settings from defaults, config files and command line; where the config
// files are looked for; secret redaction.

#include "server/service/secret_redaction.h"
#include "server/service/server_config.h"
#include "wire/vorneth_error.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace bressolan;

// Checks how server settings are put together: each test feeds loadServerConfig arguments, a list
// of config files and sometimes a fallback database, then compares the returned fields or the
// error text. The order of precedence under test is built-in default, then config files from first
// to last, then command line. Separate tests cover the search list of config files, the manual
// page's agreement with the usage text, and the masking of passwords. Qt Test runs each _data slot
// first and its namesake once per row. Every test shares one temporary folder, so file names
// matter across tests: absent.conf must never be created.
class ServerConfigTest : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

    // Stops the whole run with qFatal when the file can't be opened, since QVERIFY returns no
    // value and so can't be used in a function returning QString. The QFile closes on return, so
    // the content is on disk before the caller loads it.
    QString writeFile(const QString &name, const QByteArray &content)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("cannot write %s", qPrintable(path));
        f.write(content);
        return path;
    }

private slots:
    void defaults()
    {
        ServerConfig c = loadServerConfig({}, {}, "/built/in.db");
        QCOMPARE(c.database, QString("/built/in.db"));
        QCOMPARE(c.backend, QString("sqlite"));
        QCOMPARE(c.queryTimeoutMs, 10000);
        QCOMPARE(c.idleTimeoutS, 300);
        QVERIFY(!c.trace);
        QVERIFY(c.traceFile.isEmpty());
        QCOMPARE(c.traceFileMaxMb, 100);
        QCOMPARE(c.maxResultMb, 1024);
        QCOMPARE(c.resultCacheMb, 256);
        QVERIFY(!c.help);
        QVERIFY(!c.version);

        // No database named anywhere is no error here: the server runs and
        // says what to set, naming the files it looked for.
        c = loadServerConfig({}, {"/etc/xdg/x.conf", m_dir.filePath("absent.conf")});
        QVERIFY(c.database.isEmpty());
        const QString message = noDatabaseMessage(c);
        for (const QString &part : {QString("'database'"), QString("/etc/xdg/x.conf"),
                                    m_dir.filePath("absent.conf"), QString("--database")})
            QVERIFY2(message.contains(part), qPrintable(message));
        // A key that is present but empty still counts as set: it replaces the fallback
        // /built/in.db, and it must stay empty instead of being resolved to the config file's
        // folder.
        const QString empty = writeFile("empty-database.conf", "database =\n");
        QVERIFY(loadServerConfig({"--config", empty}, {}, "/built/in.db").database.isEmpty());
    }

    void commandLine()
    {
        // Mixes the two spellings, "--name value" and "--name=value". The options after --help
        // must still be read, and 0 has to be accepted for the idle timeout, the trace file limit
        // and the result cache.
        const ServerConfig c =
            loadServerConfig({"--database", "/d.db", "--trace", "--trace-file=/t.jsonl", "--query-timeout-ms",
                              "250", "--idle-timeout-s=0", "--help", "--max-result-mb", "64",
                              "--trace-file-max-mb=0", "--result-cache-mb", "0"},
                             {});
        QCOMPARE(c.database, QString("/d.db"));
        QVERIFY(c.trace);
        QCOMPARE(c.traceFile, QString("/t.jsonl"));
        QCOMPARE(c.queryTimeoutMs, 250);
        QCOMPARE(c.idleTimeoutS, 0);
        QVERIFY(c.help);
        QCOMPARE(c.maxResultMb, 64);
        QCOMPARE(c.traceFileMaxMb, 0);
        QCOMPARE(c.resultCacheMb, 0);
    }

    void configFileThenCommandLine()
    {
        // Covers the file syntax in one go: a section header, comments starting with # or ;,
        // blanks around keys and values, and yes as a true flag.
        const QString file =
            writeFile("a.conf", "# comment\n[server]\n database = vendors.db \n"
                                "query_timeout_ms=500\nidle_timeout_s = 7\ntrace=yes\n"
                                "; other comment\ntrace_file=/x.jsonl\n"
                                "max_result_mb = 2048\ntrace_file_max_mb=5\nresult_cache_mb = 64\n");
        ServerConfig c = loadServerConfig({"--config", file}, {});
        QCOMPARE(c.database, m_dir.filePath("vendors.db")); // relative to the file
        QCOMPARE(c.queryTimeoutMs, 500);
        QCOMPARE(c.idleTimeoutS, 7);
        QVERIFY(c.trace);
        QCOMPARE(c.traceFile, QString("/x.jsonl"));
        QCOMPARE(c.maxResultMb, 2048);
        QCOMPARE(c.traceFileMaxMb, 5);
        QCOMPARE(c.resultCacheMb, 64);
        // --idle-timeout-s stands before --config here and still beats the file's 7, so precedence
        // doesn't depend on the order of the arguments.
        c = loadServerConfig({"--idle-timeout-s", "9", "--config", file, "--database", "rel.db"}, {});
        QCOMPARE(c.idleTimeoutS, 9);             // the command line wins,
        QCOMPARE(c.database, QString("rel.db")); // and its paths are the caller's
    }

    void configFilesOnlyWithoutConfigOption()
    {
        const QString user = writeFile("user.conf", "idle_timeout_s=11\n");
        const QString given = writeFile("given.conf", "query_timeout_ms=12\n");
        ServerConfig c = loadServerConfig({}, {user});
        QCOMPARE(c.idleTimeoutS, 11);
        // --config replaces the default list instead of adding to it: user.conf's 11 is not seen
        // and the idle timeout falls back to 300.
        c = loadServerConfig({"--config", given}, {user});
        QCOMPARE(c.idleTimeoutS, 300);
        QCOMPARE(c.queryTimeoutMs, 12);
        QCOMPARE(c.configFiles, QStringList{given});
        c = loadServerConfig({}, {m_dir.filePath("absent.conf")}); // a missing file is fine
        QCOMPARE(c.idleTimeoutS, 300);
    }

    void laterConfigFileOverridesKeyByKey()
    {
        // QFile doesn't create missing folders, so this must come before writeFile. The subfolder
        // gives the two config files different parents, which shows whose folder a relative path
        // is resolved against.
        QDir(m_dir.path()).mkpath("system");
        const QString system = writeFile("system/tarniq-bressolan.conf",
                                         "database=vendors.db\nidle_timeout_s=20\nquery_timeout_ms=30\n");
        const QString user = writeFile("user-override.conf", "idle_timeout_s=21\n");
        // The absent file in the middle must not end the reading: the last file still changes 20
        // to 21, while the 30 it doesn't mention survives from the first.
        ServerConfig c = loadServerConfig({}, {system, m_dir.filePath("absent.conf"), user});
        QCOMPARE(c.database, m_dir.filePath("system/vendors.db")); // relative to the file that set it
        QCOMPARE(c.idleTimeoutS, 21);
        QCOMPARE(c.queryTimeoutMs, 30);
        const QString userDb = writeFile("user-db.conf", "database=mine.db\n");
        c = loadServerConfig({}, {system, userDb});
        QCOMPARE(c.database, m_dir.filePath("mine.db"));
        c = loadServerConfig({"--idle-timeout-s", "22"}, {system, user});
        QCOMPARE(c.idleTimeoutS, 22);
    }

    void configFileLocations_data()
    {
        QTest::addColumn<QByteArray>("configDirs");
        QTest::addColumn<QByteArray>("configHome");
        QTest::addColumn<QStringList>("files");
        const QString home = QDir::homePath();
        // An empty value in the first two columns means that the variable is unset during the
        // call.
        QTest::newRow("unset") << QByteArray() << QByteArray()
                               << QStringList{"/etc/xdg/tarniq-bressolan.conf",
                                              home + "/.config/tarniq-bressolan.conf"};
        // XDG_CONFIG_DIRS names its most important folder first, but here a later file overrides
        // an earlier one. So /a:/b comes out as /b, then /a, and the user's own folder last.
        QTest::newRow("first folder read last")
            << QByteArray("/a:/b") << QByteArray("/h")
            << QStringList{"/b/tarniq-bressolan.conf", "/a/tarniq-bressolan.conf",
                           "/h/tarniq-bressolan.conf"};
        // "rel::/a" splits into a relative folder, an empty one and /a, of which only /a is kept.
        // A relative XDG_CONFIG_HOME is dropped for ~/.config.
        QTest::newRow("relative folders ignored")
            << QByteArray("rel::/a") << QByteArray("rel-home")
            << QStringList{"/a/tarniq-bressolan.conf", home + "/.config/tarniq-bressolan.conf"};
    }
    void configFileLocations()
    {
        QFETCH(QByteArray, configDirs);
        QFETCH(QByteArray, configHome);
        QFETCH(QStringList, files);
        // qgetenv gives an empty array for an unset variable, so the same helper also puts an
        // unset variable back to unset.
        const auto set = [](const char *name, const QByteArray &value) {
            if (value.isEmpty())
                qunsetenv(name);
            else
                qputenv(name, value);
        };
        const QByteArray oldDirs = qgetenv("XDG_CONFIG_DIRS");
        const QByteArray oldHome = qgetenv("XDG_CONFIG_HOME");
        set("XDG_CONFIG_DIRS", configDirs);
        set("XDG_CONFIG_HOME", configHome);
        // The result is stored and the environment restored before the comparison, because a
        // failing QCOMPARE returns at once and would leave the changed variables to later rows.
        const QStringList found = defaultConfigFiles();
        set("XDG_CONFIG_DIRS", oldDirs);
        set("XDG_CONFIG_HOME", oldHome);
        QCOMPARE(found, files);
    }

    void postgresqlConnectionIsNotAPath()
    {
        // The value itself contains '=', so a line may be split only at its first one. With this
        // backend the value must also come back without the config file's folder in front.
        const QString file = writeFile("pg.conf", "backend=postgresql\ndatabase=host=db dbname=vendors\n");
        const ServerConfig c = loadServerConfig({"--config", file}, {});
        QCOMPARE(c.backend, QString("postgresql"));
        QCOMPARE(c.database, QString("host=db dbname=vendors"));
    }

    void badInput_data()
    {
        // An empty file column means no config file is passed. The message column holds just a
        // part of the expected text.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("messagePart");
        QTest::newRow("unknown option") << QStringList{"--nope"} << QByteArray() << "Unknown option '--nope'";
        QTest::newRow("missing value")
            << QStringList{"--database"} << QByteArray() << "Missing value after '--database'";
        QTest::newRow("value for a flag")
            << QStringList{"--trace=yes"} << QByteArray() << "Unexpected value after '--trace'";
        QTest::newRow("argument") << QStringList{"vendors.db"} << QByteArray()
                                  << "Unexpected argument 'vendors.db'";
        QTest::newRow("negative timeout")
            << QStringList{"--query-timeout-ms", "-1"} << QByteArray() << "'-1' is not a whole number";
        QTest::newRow("word for a number")
            << QStringList{"--idle-timeout-s", "ten"} << QByteArray() << "'ten' is not a whole number";
        // In milliseconds these pass an int: the server exited at once, or never.
        QTest::newRow("idle timeout past a timer's range")
            << QStringList{"--idle-timeout-s", "2147484"} << QByteArray()
            << "'2147484' is more than 2147483 seconds";
        // 4294968 s is 4294968000 ms, which wraps in 32 bits to 704 ms, a positive value that a
        // check for negative results would let through. The row also shows that values from files
        // are range-checked and reported with their line.
        QTest::newRow("idle timeout that wraps to under a second")
            << QStringList{} << QByteArray("idle_timeout_s=4294968\n") << "line 1: '4294968' is more than";
        QTest::newRow("unknown backend")
            << QStringList{"--backend", "oracle"} << QByteArray() << "Unknown backend 'oracle'";
        QTest::newRow("missing config file") << QStringList{"--config", "/no/such/file.conf"} << QByteArray()
                                             << "Cannot read the config file /no/such/file.conf";
        QTest::newRow("unknown key") << QStringList{} << QByteArray("colour=blue\n")
                                     << "line 1: unknown setting 'colour'";
        QTest::newRow("line without =")
            << QStringList{} << QByteArray("\ntrace\n") << "line 2: expected key=value";
        QTest::newRow("bad flag") << QStringList{} << QByteArray("trace=maybe\n")
                                  << "'maybe' is not true or false";
        // An empty database on the command line is an error, unlike an empty one in a config file,
        // which defaults() expects to load.
        QTest::newRow("empty database") << QStringList{"--database", ""} << QByteArray() << "No database";
    }
    void badInput()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, file);
        QFETCH(QString, messagePart);
        if (!file.isEmpty())
            arguments << "--config" << writeFile("bad.conf", file);
        // QFAIL marks the test failed and returns. Just VornethError counts as a rejection;
        // another exception type isn't handled here.
        try {
            loadServerConfig(arguments, {});
            QFAIL("accepted");
        } catch (const vorneth::VornethError &e) {
            QVERIFY2(e.message().contains(messagePart), qPrintable(e.message()));
        }
    }

    // The manual page describes every option --help gives, and the config
    // key of each that takes a value (the option's name with underscores).
    void manualPageHasEveryOption()
    {
        QFile page(QStringLiteral(VORNETH_SERVER_MAN_PAGE));
        QVERIFY2(page.open(QIODevice::ReadOnly), qPrintable(page.fileName()));
        const QString manual = QString::fromUtf8(page.readAll());
        const QString usage = serverUsage();
        QStringList options;
        for (const QRegularExpressionMatch &m :
             QRegularExpression(QStringLiteral("--([a-z][a-z-]*)")).globalMatch(usage))
            options << m.captured(1);
        options.removeDuplicates();
        // Guards against a pattern that no longer fits the usage text: with no options found, the
        // loop below would pass without checking anything.
        QVERIFY(options.size() >= 10);
        for (const QString &option : options) {
            // The manual's source writes each hyphen as \-, so idle-timeout-s is looked up as
            // \-\-idle\-timeout\-s. The copy is needed because replace changes the string in
            // place.
            const QString written =
                QStringLiteral("\\-\\-") + QString(option).replace(u'-', QStringLiteral("\\-"));
            QVERIFY2(manual.contains(written), qPrintable(option));
            // These three have no config key. trace is not exempt: it is a flag, but config files
            // can set it too.
            if (option == u"config" || option == u"help" || option == u"version")
                continue;
            const QString key = QString(option).replace(u'-', u'_');
            QVERIFY2(manual.contains(QStringLiteral(".BR ") + key), qPrintable(key));
        }
    }

    void redaction_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("sqlite path") << "/var/lib/vendors.db"
                                     << "/var/lib/vendors.db";
        QTest::newRow("no password") << "host=db dbname=x"
                                     << "host=db dbname=x";
        // The mask has a fixed width, so it doesn't give away the password's length: six
        // characters here and one in the upper-case row both become ***.
        QTest::newRow("bare password") << "host=db password=s3cr3t dbname=x"
                                       << "host=db password=*** dbname=x";
        // The quoted value holds blanks and an escaped quote. Stopping at either would leave the
        // tail of the password in the output.
        QTest::newRow("spaced, quoted password") << "password = 'a b\\' c' user=u"
                                                 << "password = *** user=u";
        QTest::newRow("upper-case key") << "PASSWORD=x"
                                        << "PASSWORD=***";
        QTest::newRow("uri user and password") << "postgresql://u:s3cr3t@db:5432/x"
                                               << "postgresql://u:***@db:5432/x";
        QTest::newRow("uri user only") << "postgres://u@db/x"
                                       << "postgres://u@db/x";
        // The password ends at the next &, so the parameters after it stay readable.
        QTest::newRow("uri query password") << "postgresql://db/x?user=u&password=s3cr3t&sslmode=require"
                                            << "postgresql://db/x?user=u&password=***&sslmode=require";
    }
    void redaction()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(redactSecrets(text), expected);
    }
};

// Runs the tests on a QCoreApplication, so no display is needed. The moc include below is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(ServerConfigTest)
#include "tst_server_config.moc"
