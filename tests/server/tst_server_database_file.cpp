// The SQLite file behind a running server changes the way an administrator
// changes it: replaced by rename, truncated and restored, removed and put
// back, damaged and repaired. Each next request answers from what the path
// holds now.

#include "tests/common/server_process.h"
#include "tests/server/backend_fixture.h"
#include "tests/server/server_call.h"

#include <QFile>
#include <QTest>

#include <cstdio>

using namespace vorneth::test;

namespace
{

enum class Change { ReplacedByRename, Truncated, Removed, Damaged };

const QString kQuery = QStringLiteral("SELECT PROVIDER_ID FROM PROVIDER ORDER BY PROVIDER_ID");
const QStringList kOriginal{"ABC001", "ABC002", "Q1", "XYZ100", "XYZ200", "ZZ'Q01"};

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Writes bytes into the file that is there, keeping its inode.
bool overwrite(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::ReadWrite | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QStringList ids(const ExecuteReply &reply)
{
    return reply.ok() ? renderRows(*reply.result) : QStringList{reply.errorName + ": " + reply.errorMessage};
}

} // namespace

Q_DECLARE_METATYPE(Change)

class ServerDatabaseFile : public QObject
{
    Q_OBJECT

private slots:
    void nextRequestSeesTheFileAsItIsNow_data()
    {
        QTest::addColumn<Change>("change");
        QTest::addColumn<QString>("errorWhileChanged"); // part of the message; empty: no request then
        QTest::newRow("replaced by rename") << Change::ReplacedByRename << QString();
        QTest::newRow("truncated, then restored") << Change::Truncated << "no such table: PROVIDER";
        QTest::newRow("removed, then put back") << Change::Removed << "does not exist";
        QTest::newRow("damaged, then repaired") << Change::Damaged << "not a database";
    }
    void nextRequestSeesTheFileAsItIsNow()
    {
        QFETCH(Change, change);
        QFETCH(QString, errorWhileChanged);
        const QString path = ServerProcess::scratchDir() +
                             QStringLiteral("/%1.db").arg(QTest::currentDataTag()).replace(' ', '_');
        SqliteFixture original(path);
        createProviderTables(original);
        const QByteArray bytes = contents(path);
        ServerProcess server;
        QVERIFY(server.start(path));
        QCOMPARE(ids(callExecute("DataSetProvider1", kQuery)), kOriginal);

        QStringList expected = kOriginal;
        switch (change) {
        case Change::ReplacedByRename: {
            // A rebuilt table, moved into place as tools that rebuild do.
            SqliteFixture rebuilt(path + ".new");
            rebuilt.createTable("PROVIDER", {{"PROVIDER_ID", TestColumn::Text, 10}},
                                {{"NEW001"}, {"NEW002"}});
            QCOMPARE(std::rename(qPrintable(path + ".new"), qPrintable(path)), 0);
            expected = QStringList{"NEW001", "NEW002"};
            break;
        }
        case Change::Truncated:
            QVERIFY(QFile::resize(path, 0));
            break;
        case Change::Removed:
            QVERIFY(QFile::remove(path));
            break;
        case Change::Damaged: {
            QByteArray damaged = bytes;
            damaged.replace(0, 16, QByteArray(16, 'X')); // the file's magic header
            QVERIFY(overwrite(path, damaged));
            break;
        }
        }
        if (!errorWhileChanged.isEmpty()) {
            const ExecuteReply reply = callExecute("DataSetProvider1", kQuery);
            QCOMPARE(reply.errorName, QString("Tarniq.Bressolan.Error.Database"));
            QVERIFY2(reply.errorMessage.contains(errorWhileChanged), qPrintable(reply.errorMessage));
            QVERIFY(overwrite(path, bytes)); // restored in place, or put back as a new file
        }
        QCOMPARE(ids(callExecute("DataSetProvider1", kQuery)), expected);
        QVERIFY(server.running());
    }
};

QTEST_GUILESS_MAIN(ServerDatabaseFile)
#include "tst_server_database_file.moc"
