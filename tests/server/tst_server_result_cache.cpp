// The server's result cache, through the real server on a real SQLite file:
// a repeat on unchanged data comes from the cache (the trace says so) in the
// very memfd of the first answer; a write from another connection (rollback
// journal and WAL), a file replaced by rename, or a text that is not the
// same statement gets a fresh answer; keyword case and spacing share one
// entry; the bound evicts the least recently used; 0 turns it off; results
// that used the clock or chance, failed requests and PostgreSQL are never
// served from it; request texts still cannot run a PRAGMA.

#include "FrmVorneth/prefix_queries.h"
#include "tests/common/server_process.h"
#include "tests/server/backend_fixture.h"
#include "tests/server/server_call.h"

#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QFile>
#include <QTest>

#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>

using namespace vorneth::test;

namespace
{

const QString kQuery = QStringLiteral("SELECT PROVIDER_ID FROM PROVIDER ORDER BY PROVIDER_ID");
const QStringList kOriginal{"ABC001", "ABC002", "Q1", "XYZ100", "XYZ200", "ZZ'Q01"};

QStringList ids(const ExecuteReply &reply)
{
    return reply.ok() ? renderRows(*reply.result) : QStringList{reply.errorName + ": " + reply.errorMessage};
}

// Whether the server answered its last traced request from the cache.
bool lastWasHit(const ServerProcess &server)
{
    const std::vector<QJsonObject> trace = server.trace();
    return !trace.empty() && trace.back().value(QLatin1String("cache")).toString() == u"hit";
}

QString freshDatabase(const QString &name)
{
    const QString path = ServerProcess::scratchDir() + u'/' + name + QStringLiteral(".db");
    QFile::remove(path);
    QFile::remove(path + QStringLiteral("-wal"));
    QFile::remove(path + QStringLiteral("-shm"));
    SqliteFixture fixture(path);
    createProviderTables(fixture);
    return path;
}

// A writer of its own, as another program would be: its connection stays
// open (and in WAL mode never checkpoints) until it is dropped, so nothing
// but the database's own version tells the server that data changed.
class Writer
{
public:
    explicit Writer(const QString &path)
    {
        if (sqlite3_open(QFile::encodeName(path).constData(), &m_db) != SQLITE_OK)
            qFatal("cannot open %s", qPrintable(path));
        run("PRAGMA wal_autocheckpoint=0");
    }
    ~Writer() { sqlite3_close(m_db); }
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;
    bool run(const char *sql)
    {
        char *error = nullptr;
        const bool ok = sqlite3_exec(m_db, sql, nullptr, nullptr, &error) == SQLITE_OK;
        if (!ok)
            qWarning("%s: %s", sql, error);
        sqlite3_free(error);
        return ok;
    }

private:
    sqlite3 *m_db = nullptr;
};

// The inode of the memfd a reply carries, or 0.
ino_t replyFileInode(const QString &commandText)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("Tarniq.Bressolan"), QStringLiteral("/Tarniq/Bressolan"),
        QStringLiteral("Tarniq.Bressolan.Provider"), QStringLiteral("Execute"));
    call << QStringLiteral("DataSetProvider1") << commandText;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 60000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 4)
        return 0;
    const auto fd = qvariant_cast<QDBusUnixFileDescriptor>(reply.arguments().at(3));
    struct stat st {
    };
    return fd.isValid() && ::fstat(fd.fileDescriptor(), &st) == 0 ? st.st_ino : 0;
}

QStringList argumentsWithCache(int megabytes)
{
    return {QStringLiteral("--result-cache-mb"), QString::number(megabytes)};
}

} // namespace

class ServerResultCache : public QObject
{
    Q_OBJECT

private slots:
    void repeatComesFromTheCacheInTheSameFile()
    {
        const QString path = freshDatabase(QStringLiteral("same_file"));
        ServerProcess server;
        QVERIFY(server.start(path));
        const ino_t first = replyFileInode(kQuery);
        QVERIFY(first != 0);
        QVERIFY(!lastWasHit(server));
        QCOMPARE(replyFileInode(kQuery), first);
        QVERIFY(lastWasHit(server));
        QCOMPARE(ids(callExecute("DataSetProvider1", kQuery)), kOriginal);
        QVERIFY(lastWasHit(server));
    }

    void writeFromAnotherConnectionGivesTheNewRows_data()
    {
        QTest::addColumn<QString>("journalMode");
        QTest::newRow("rollback journal") << "DELETE";
        QTest::newRow("WAL") << "WAL";
    }
    void writeFromAnotherConnectionGivesTheNewRows()
    {
        QFETCH(QString, journalMode);
        const QString path = freshDatabase(QStringLiteral("write_") + journalMode);
        Writer writer(path);
        QVERIFY(writer.run(qPrintable(QStringLiteral("PRAGMA journal_mode=") + journalMode)));
        ServerProcess server;
        QVERIFY(server.start(path));
        QCOMPARE(ids(callExecute("DataSetProvider1", kQuery)), kOriginal);
        QCOMPARE(ids(callExecute("DataSetProvider1", kQuery)), kOriginal);
        QVERIFY(lastWasHit(server));

        QVERIFY(writer.run("INSERT INTO PROVIDER (PROVIDER_ID) VALUES ('NEW001')"));
        QStringList expected = kOriginal;
        expected.insert(2, "NEW001");
        QCOMPARE(ids(callExecute("DataSetProvider1", kQuery)), expected);
        QVERIFY(!lastWasHit(server));
        // Unchanged again: the new answer is the one kept.
        QCOMPARE(ids(callExecute("DataSetProvider1", kQuery)), expected);
        QVERIFY(lastWasHit(server));

        // A change the query's rows do not show still counts: no stale
        // judgement of what a write touched.
        QVERIFY(writer.run("UPDATE PROVIDER SET REMARK = 'changed' WHERE PROVIDER_ID = 'Q1'"));
        QCOMPARE(ids(callExecute("DataSetProvider1", kQuery)), expected);
        QVERIFY(!lastWasHit(server));
        QVERIFY(server.running());
    }

    void fileReplacedByRenameGivesTheNewRows()
    {
        const QString path = freshDatabase(QStringLiteral("renamed"));
        ServerProcess server;
        QVERIFY(server.start(path));
        QCOMPARE(ids(callExecute("DataSetProvider1", kQuery)), kOriginal);
        QCOMPARE(ids(callExecute("DataSetProvider1", kQuery)), kOriginal);
        QVERIFY(lastWasHit(server));
        SqliteFixture rebuilt(path + ".new");
        rebuilt.createTable("PROVIDER", {{"PROVIDER_ID", TestColumn::Text, 10}}, {{"NEW001"}, {"NEW002"}});
        QCOMPARE(std::rename(qPrintable(path + ".new"), qPrintable(path)), 0);
        QCOMPARE(ids(callExecute("DataSetProvider1", kQuery)), QStringList({"NEW001", "NEW002"}));
        QVERIFY(!lastWasHit(server));
    }

    void spellingsOfOneTextShareAnEntry_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("secondProvider");
        QTest::addColumn<bool>("shared");
        QTest::addColumn<QStringList>("secondColumns"); // the names the second reply must carry
        const QString p1 = QStringLiteral("DataSetProvider1");
        const QStringList id{"PROVIDER_ID"};
        // The dialog's own two forms of the prefix list.
        const QString startUp =
            vorneth::prefixQuery(vorneth::PrefixForm::StartUp, "PROVIDER", "PROVIDER_ID", "2");
        const QString fieldChange =
            vorneth::prefixQuery(vorneth::PrefixForm::FieldChange, "PROVIDER", "PROVIDER_ID", "2");
        QTest::newRow("prefix list, start-up and field-change forms")
            << startUp << fieldChange << p1 << true << QStringList{"ID", "COUNT(*)"};
        QTest::newRow("keyword case, spacing, line breaks")
            << kQuery << "select PROVIDER_ID\r\n  From PROVIDER   order BY PROVIDER_ID" << p1 << true << id;
        QTest::newRow("a comment for a space")
            << kQuery << "SELECT PROVIDER_ID /* the key */ FROM PROVIDER ORDER BY PROVIDER_ID -- sorted" << p1
            << true << id;
        QTest::newRow("FIRST/SKIP and the LIMIT it becomes")
            << "SELECT First 2 Skip 1 PROVIDER_ID FROM PROVIDER ORDER BY PROVIDER_ID"
            << "SELECT PROVIDER_ID FROM PROVIDER ORDER BY PROVIDER_ID LIMIT 2 OFFSET 1" << p1 << true << id;
        QTest::newRow("a literal's letter case")
            << "SELECT PROVIDER_ID FROM PROVIDER WHERE PROVIDER_ID = 'ABC001'"
            << "SELECT PROVIDER_ID FROM PROVIDER WHERE PROVIDER_ID = 'abc001'" << p1 << false << id;
        QTest::newRow("spacing inside a literal")
            << "SELECT PROVIDER_ID FROM PROVIDER WHERE PROVIDER_NAME = 'Gamma'"
            << "SELECT PROVIDER_ID FROM PROVIDER WHERE PROVIDER_NAME = 'Gamma '" << p1 << false << id;
        QTest::newRow("a quoted name")
            << "SELECT PROVIDER_ID AS \"Key\" FROM PROVIDER"
            << "SELECT PROVIDER_ID AS \"KEY\" FROM PROVIDER" << p1 << false << QStringList{"KEY"};
        QTest::newRow("an identifier's letter case")
            << kQuery << "SELECT provider_id FROM PROVIDER ORDER BY PROVIDER_ID" << p1 << false << id;
        // One statement, but SQLite names the column by the text as written.
        QTest::newRow("an unnamed expression column") << "SELECT PROVIDER_ID IS NULL FROM PROVIDER"
                                                      << "SELECT PROVIDER_ID is  null FROM PROVIDER" << p1
                                                      << false << QStringList{"PROVIDER_ID is  null"};
        QTest::newRow("the other provider") << kQuery << kQuery << "DataSetProvider2" << false << id;
    }
    void spellingsOfOneTextShareAnEntry()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, secondProvider);
        QFETCH(bool, shared);
        QFETCH(QStringList, secondColumns);
        static const QString path = freshDatabase(QStringLiteral("spellings"));
        ServerProcess server;
        QVERIFY(server.start(path));
        const ExecuteReply a = callExecute("DataSetProvider1", first);
        QVERIFY2(a.ok(), qPrintable(a.errorMessage));
        const ExecuteReply b = callExecute(secondProvider, second);
        QVERIFY2(b.ok(), qPrintable(b.errorMessage));
        QCOMPARE(lastWasHit(server), shared);
        QCOMPARE(columnNames(*b.result), secondColumns);
        if (shared)
            QCOMPARE(renderRows(*b.result), renderRows(*a.result));
        // The second spelling, now known, is answered from the cache too.
        callExecute(secondProvider, second);
        QVERIFY(lastWasHit(server));
    }

    // Each kept result holds a descriptor: under a small open-file limit the
    // cache keeps fewer, and every answer still carries its rows, the ones
    // evicted answered afresh.
    void manyDistinctTextsUnderASmallFileLimit()
    {
        const QString path = freshDatabase(QStringLiteral("descriptors"));
        ServerProcess server;
        rlimit limit{};
        QVERIFY(::getrlimit(RLIMIT_NOFILE, &limit) == 0);
        const rlimit small{64, limit.rlim_max};
        QVERIFY(::setrlimit(RLIMIT_NOFILE, &small) == 0); // the server inherits it
        const bool started = server.start(path, argumentsWithCache(256));
        QVERIFY(::setrlimit(RLIMIT_NOFILE, &limit) == 0);
        QVERIFY(started);
        const auto text = [](int n) { return QStringLiteral("SELECT PROVIDER_ID, %1 FROM PROVIDER").arg(n); };
        for (int n = 0; n < 200; ++n) {
            const ExecuteReply reply = callExecute("DataSetProvider1", text(n));
            QVERIFY2(reply.ok(), qPrintable(QStringLiteral("%1: %2").arg(n).arg(reply.errorMessage)));
            QCOMPARE(reply.result->rowCount(), int64_t(kOriginal.size()));
        }
        for (const int n : {0, 199}) {
            const ExecuteReply again = callExecute("DataSetProvider1", text(n));
            QVERIFY2(again.ok(), qPrintable(again.errorMessage));
            QCOMPARE(again.result->rowCount(), int64_t(kOriginal.size()));
            QCOMPARE(lastWasHit(server), n == 199); // the first was evicted long ago
        }
    }

    void boundEvictsTheLeastRecentlyUsed()
    {
        const QString path = freshDatabase(QStringLiteral("bound"));
        ServerProcess server;
        QVERIFY(server.start(path, argumentsWithCache(1)));
        // About 400 kB each: two fit into 1 MB, three do not.
        const auto text = [](int n) { return QStringLiteral("SELECT hex(zeroblob(%1))").arg(200000 + n); };
        const auto hit = [&](int n) {
            const ExecuteReply reply = callExecute("DataSetProvider1", text(n));
            if (!reply.ok() || reply.result->rowCount() != 1)
                qWarning("%s", qPrintable(reply.errorMessage));
            return lastWasHit(server);
        };
        QVERIFY(!hit(1));
        QVERIFY(!hit(2));
        QVERIFY(hit(1));  // 1 is now used more recently than 2
        QVERIFY(!hit(3)); // makes room by dropping 2
        QVERIFY(hit(1));
        QVERIFY(hit(3));
        QVERIFY(!hit(2));
        // A result larger than the bound is answered but not kept.
        const QString large = QStringLiteral("SELECT hex(zeroblob(600000))");
        QCOMPARE(callExecute("DataSetProvider1", large).result->rowCount(), 1);
        QCOMPARE(callExecute("DataSetProvider1", large).result->rowCount(), 1);
        QVERIFY(!lastWasHit(server));
    }

    void neverFromTheCache_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("fails");
        QTest::newRow("cache off") << argumentsWithCache(0) << kQuery << false;
        QTest::newRow("random()") << QStringList() << "SELECT random(), PROVIDER_ID FROM PROVIDER" << false;
        QTest::newRow("randomblob()") << QStringList() << "SELECT hex(RANDOMBLOB(8))" << false;
        QTest::newRow("the clock") << QStringList() << "SELECT datetime('now')" << false;
        QTest::newRow("CURRENT_TIMESTAMP") << QStringList() << "SELECT CURRENT_TIMESTAMP" << false;
        QTest::newRow("a failed request") << QStringList() << "SELECT NO_SUCH FROM PROVIDER" << true;
        QTest::newRow("a refused request") << QStringList() << "DELETE FROM PROVIDER" << true;
    }
    void neverFromTheCache()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, text);
        QFETCH(bool, fails);
        static const QString path = freshDatabase(QStringLiteral("never"));
        ServerProcess server;
        QVERIFY(server.start(path, arguments));
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(callExecute("DataSetProvider1", text).ok(), !fails);
            QVERIFY(!lastWasHit(server));
        }
    }

    // The cache's own PRAGMA data_version runs on the same connection; a
    // request's still does not.
    void requestTextsStillCannotRunPragmas()
    {
        const QString path = freshDatabase(QStringLiteral("pragma"));
        ServerProcess server;
        QVERIFY(server.start(path));
        QVERIFY(callExecute("DataSetProvider1", kQuery).ok());
        QVERIFY(callExecute("DataSetProvider1", kQuery).ok());
        QVERIFY(lastWasHit(server));
        for (const char *text :
             {"PRAGMA data_version", "pragma DATA_VERSION", "SELECT * FROM pragma_data_version",
              "SELECT data_version FROM pragma_data_version()"}) {
            const ExecuteReply reply = callExecute("DataSetProvider1", QString::fromLatin1(text));
            QVERIFY2(reply.errorName == u"Tarniq.Bressolan.Error.ReadOnly", text);
        }
    }

    void postgresqlNeverServesFromTheCache()
    {
        std::unique_ptr<BackendFixture> pg;
        for (auto &fixture : fixturesFromEnvironment())
            if (fixture->name() == u"postgresql")
                pg = std::move(fixture);
        if (!pg)
            QSKIP("no PostgreSQL cluster (VORNETH_SKIP_PG=1)");
        // The fixture's own schema: the table is made again with another row.
        const QList<TestColumn> columns{{"PROVIDER_ID", TestColumn::Text, 10}};
        pg->createTable("PROVIDER", columns, {{"ABC001"}});
        ServerProcess server;
        QVERIFY(server.start(pg->databaseArgument(), pg->backendArguments()));
        const QString count = QStringLiteral("SELECT COUNT(*) FROM PROVIDER");
        QCOMPARE(ids(callExecute("DataSetProvider1", count)), QStringList{"1"});
        QCOMPARE(ids(callExecute("DataSetProvider1", count)), QStringList{"1"});
        QVERIFY(!lastWasHit(server));
        pg->createTable("PROVIDER", columns, {{"ABC001"}, {"NEW001"}});
        QCOMPARE(ids(callExecute("DataSetProvider1", count)), QStringList{"2"});
        QVERIFY(!lastWasHit(server));
    }
};

QTEST_GUILESS_MAIN(ServerResultCache)
#include "tst_server_result_cache.moc"
