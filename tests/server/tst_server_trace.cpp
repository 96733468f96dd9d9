// The request trace through the real server stays small whatever a request
// holds: long texts are cut with their length noted, a provider name longer
// than any real one is refused without being repeated, and the trace file
// moves to PATH.1 when it reaches its size.

#include "tests/common/server_process.h"
#include "tests/server/backend_fixture.h"
#include "tests/server/server_call.h"

#include <QFile>
#include <QJsonDocument>
#include <QTest>

using namespace vorneth::test;

namespace
{

const QString kProvider = QStringLiteral("DataSetProvider1");

QList<QByteArray> lines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> out = f.readAll().split('\n');
    out.removeAll(QByteArray());
    return out;
}

} // namespace

class ServerTrace : public QObject
{
    Q_OBJECT
    QString m_db;
    ServerProcess m_server;

private slots:
    void initTestCase()
    {
        m_db = ServerProcess::scratchDir() + QStringLiteral("/trace.db");
        SqliteFixture fixture(m_db);
        createProviderTables(fixture);
        QVERIFY(m_server.start(m_db));
    }
    void cleanupTestCase() { m_server.stop(); }

    void longFieldsAreCutWithTheirLength_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("field"); // the traced field that is cut
        // Runs: the text itself is long.
        QTest::newRow("text") << "SELECT COUNT(*) FROM PROVIDER -- " + QString(100000, u'x') << "text";
        // Fails: the database's message repeats a long name.
        QTest::newRow("error") << "SELECT " + QString(20000, u'Q') + " FROM PROVIDER"
                               << "error";
    }
    void longFieldsAreCutWithTheirLength()
    {
        QFETCH(QString, text);
        QFETCH(QString, field);
        m_server.clearTrace();
        const ExecuteReply reply = callExecute(kProvider, text);
        QCOMPARE(reply.ok(), field != u"error");
        const std::vector<QJsonObject> trace = m_server.trace();
        QCOMPARE(trace.size(), size_t(1));
        const QString full = field == u"text" ? text : reply.errorMessage;
        const QString traced = trace[0].value(field).toString();
        QVERIFY2(traced.size() <= 4096, qPrintable(QString::number(traced.size())));
        QVERIFY(full.startsWith(traced));
        QCOMPARE(trace[0].value(field + "_length").toInteger(), full.size());
        QVERIFY(QFile(m_server.traceFile()).size() < 20000);
    }

    // A name longer than every provider's: refused as unknown, neither the
    // reply nor the trace carries it.
    void overlongProviderIsRefusedWithoutItsName()
    {
        m_server.clearTrace();
        const QString name = QStringLiteral("DataSetProvider1") + QString(2'000'000, u'p');
        const ExecuteReply reply = callExecute(name, "SELECT 1");
        QCOMPARE(reply.errorName, QString("Tarniq.Bressolan.Error.UnknownProvider"));
        QVERIFY2(reply.errorMessage.size() < 200, qPrintable(reply.errorMessage.left(200)));
        QVERIFY2(reply.errorMessage.contains(QString::number(name.size())), qPrintable(reply.errorMessage));
        QVERIFY(QFile(m_server.traceFile()).size() < 20000);
        QCOMPARE(m_server.trace().at(0).value("provider_length").toInteger(), name.size());
        // A short unknown name is still shown as it was given.
        QCOMPARE(callExecute("DataSetProvider3", "SELECT 1").errorMessage,
                 QString("Unknown provider 'DataSetProvider3'"));
    }

    // Last: it takes the bus name with a server of its own.
    void traceFileMovesAsideAtItsSize()
    {
        m_server.stop();
        ServerProcess server;
        QVERIFY(server.start(m_db, {"--trace-file-max-mb", "1"}));
        // About 4 KB a line, so 300 requests make 1.2 MB.
        const QString text = "SELECT COUNT(*) FROM PROVIDER -- " + QString(4000, u'y');
        for (int i = 0; i < 300; ++i)
            QVERIFY(callExecute(kProvider, text + QString::number(i)).ok());
        const QString path = server.traceFile(), older = path + ".1";
        QVERIFY(QFile::exists(older));
        QVERIFY(QFile(path).size() <= 1 << 20);
        QVERIFY(QFile(older).size() <= 1 << 20);
        // Between them the latest requests, every line whole, the last one last.
        const QList<QByteArray> recent = lines(older) + lines(path);
        QVERIFY(recent.size() >= 250);
        for (const QByteArray &line : recent)
            QVERIFY(QJsonDocument::fromJson(line).isObject());
        QCOMPARE(QJsonDocument::fromJson(recent.back()).object().value("text").toString(), text + "299");
        QVERIFY(server.running());
    }
};

QTEST_GUILESS_MAIN(ServerTrace)
#include "tst_server_trace.moc"
