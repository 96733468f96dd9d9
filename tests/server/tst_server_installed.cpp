// The server as installed: it has no compiled-in database and is started
// without arguments, as bus activation does. It serves what its config files
// name (the system-wide ones in XDG_CONFIG_DIRS, the user's overriding), and
// with no database named anywhere it still runs and answers every request
// with an error naming the setting and the files it looked for.

#include "tests/common/server_process.h"
#include "tests/server/server_call.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <sqlite3.h>

using namespace vorneth::test;

namespace
{

// A PROVIDER table of `rows` rows, so each case can tell which file was served.
QString writeDatabase(const QString &path, int rows)
{
    QFile::remove(path);
    sqlite3 *db = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK)
        qFatal("cannot create %s", qPrintable(path));
    QByteArray sql = "CREATE TABLE PROVIDER (PROVIDER_ID VARCHAR(10));";
    for (int i = 0; i < rows; ++i)
        sql += "INSERT INTO PROVIDER VALUES ('P" + QByteArray::number(i) + "');";
    if (sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
        qFatal("cannot fill %s: %s", qPrintable(path), sqlite3_errmsg(db));
    sqlite3_close(db);
    return path;
}

void writeConfig(const QString &folder, const QString &database)
{
    QDir().mkpath(folder);
    QFile file(folder + QStringLiteral("/tarniq-bressolan.conf"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write the config in %s", qPrintable(folder));
    file.write("# written by the test\ndatabase = " + QFile::encodeName(database) + "\n");
}

} // namespace

class ServerInstalledTest : public QObject
{
    Q_OBJECT

private slots:
    void servesWhatTheConfigFilesName_data()
    {
        QTest::addColumn<QStringList>("systemDatabases"); // one per XDG_CONFIG_DIRS folder, "" for no file
        QTest::addColumn<QString>("userDatabase");        // "" for no user file
        QTest::addColumn<int>("rows");                    // -1: the "no database" error
        QTest::newRow("nothing configured") << QStringList{""} << QString() << -1;
        QTest::newRow("system file") << QStringList{"two.db"} << QString() << 2;
        QTest::newRow("user file overrides it") << QStringList{"two.db"} << QString("three.db") << 3;
        QTest::newRow("user file alone") << QStringList{""} << QString("three.db") << 3;
        QTest::newRow("first system folder wins") << QStringList{"three.db", "two.db"} << QString() << 3;
    }
    void servesWhatTheConfigFilesName()
    {
        QFETCH(QStringList, systemDatabases);
        QFETCH(QString, userDatabase);
        QFETCH(int, rows);
        const QString root = ServerProcess::scratchDir() + QLatin1Char('/') +
                             QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_');
        QDir(root).removeRecursively();
        QDir().mkpath(root);
        writeDatabase(root + QStringLiteral("/two.db"), 2);
        writeDatabase(root + QStringLiteral("/three.db"), 3);

        QStringList systemDirs;
        for (qsizetype i = 0; i < systemDatabases.size(); ++i) {
            const QString dir = root + QStringLiteral("/system%1").arg(i);
            QDir().mkpath(dir);
            if (!systemDatabases[i].isEmpty())
                writeConfig(dir, QStringLiteral("../") + systemDatabases[i]); // relative to the file
            systemDirs << dir;
        }
        const QString userDir = root + QStringLiteral("/home-config");
        QDir().mkpath(userDir);
        if (!userDatabase.isEmpty())
            writeConfig(userDir, root + QLatin1Char('/') + userDatabase);

        ServerProcess server;
        QVERIFY(server.startInstalled(systemDirs.join(u':'), userDir));
        const ExecuteReply reply = callExecute("DataSetProvider1", "SELECT COUNT(*) FROM PROVIDER");
        if (rows >= 0) {
            QVERIFY2(reply.ok(), qPrintable(reply.errorName + ": " + reply.errorMessage));
            QCOMPARE(renderRows(*reply.result), QStringList{QString::number(rows)});
            return;
        }
        QCOMPARE(reply.errorName, QString("Tarniq.Bressolan.Error.Database"));
        QStringList parts{"No database is configured", "'database'", "--database",
                          userDir + "/tarniq-bressolan.conf"};
        for (const QString &dir : std::as_const(systemDirs))
            parts << dir + "/tarniq-bressolan.conf";
        for (const QString &part : std::as_const(parts))
            QVERIFY2(reply.errorMessage.contains(part), qPrintable(reply.errorMessage));
        // Every request, on either provider, gets the same answer, and the
        // server says so once on stderr (the journal of an activated server).
        const ExecuteReply again = callExecute("DataSetProvider2", "SELECT First 10 Skip 0 * FROM PROVIDER");
        QCOMPARE(again.errorMessage, reply.errorMessage);
        QVERIFY(server.running());
        server.stop();
        QCOMPARE(server.serverOutput().count(QStringLiteral("No database is configured")), 1);
    }
};

QTEST_GUILESS_MAIN(ServerInstalledTest)
#include "tst_server_installed.moc"
