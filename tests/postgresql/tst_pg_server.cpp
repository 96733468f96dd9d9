// The application server process on PostgreSQL, configured the way an
// administrator would: a connection service naming the SELECT-only role, its
// password in libpq's password file. What the dialog's SQL gives is checked
// on both backends by the server's conformance table; this test covers the
// set-up around it.

#include "tests/common/server_process.h"
#include "tests/postgresql/pg_test_cluster.h"
#include "tests/server/server_call.h"

#include <QFile>
#include <QProcess>
#include <QTest>

#include <libpq-fe.h>

using vorneth::test::callExecute;
using vorneth::test::ServerProcess;

namespace
{

// key -> value of every setting the connection string holds.
QList<std::pair<QString, QString>> conninfoSettings(const QString &conninfo)
{
    QList<std::pair<QString, QString>> out;
    PQconninfoOption *options = PQconninfoParse(conninfo.toUtf8().constData(), nullptr);
    for (PQconninfoOption *o = options; o && o->keyword; ++o)
        if (o->val && *o->val)
            out.append({QString::fromUtf8(o->keyword), QString::fromUtf8(o->val)});
    PQconninfoFree(options);
    return out;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestPgServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { VORNETH_REQUIRE_PG_CLUSTER(); }

    void servesTheDialogThroughAConnectionService()
    {
        // The test cluster's reader as a service, password file included.
        QByteArray service = "[vorneth]\n";
        QString passfile;
        for (const auto &[key, value] : conninfoSettings(vorneth::test::pgReaderConninfo())) {
            service += (key + u'=' + value + u'\n').toUtf8();
            if (key == u"passfile")
                passfile = value;
        }
        const QString serviceFile = ServerProcess::scratchDir() + QStringLiteral("/pg_service.conf");
        QFile f(serviceFile);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(service) == service.size());
        f.close();
        qputenv("PGSERVICEFILE", QFile::encodeName(serviceFile));

        ServerProcess server;
        QVERIFY(server.start(QStringLiteral("service=vorneth"),
                             {QStringLiteral("--backend"), QStringLiteral("postgresql")}));

        // The catalogue query of the dialog's start-up.
        const auto catalogue = callExecute(QStringLiteral("DataSetProvider1"),
                                           QStringLiteral("SELECT First 10 Skip 0 * FROM PROVIDER"));
        QVERIFY2(catalogue.ok(), qPrintable(catalogue.errorMessage));
        QCOMPARE(catalogue.result->columnCount(), 50);
        QCOMPARE(catalogue.result->rowCount(), 10);
        QCOMPARE(catalogue.result->columnIndex(QStringLiteral("PROVIDER_ID")), 0);
        QCOMPARE(catalogue.result->column(0).width, 10);

        // The prefix list counts every vendor once.
        const auto total =
            callExecute(QStringLiteral("DataSetProvider2"), QStringLiteral("SELECT COUNT(*) FROM PROVIDER"));
        const auto prefixes =
            callExecute(QStringLiteral("DataSetProvider2"),
                        QStringLiteral("SELECT SUBSTR(PROVIDER_ID,1,3) AS ID,COUNT(*) FROM PROVIDER "
                                       "GROUP BY SUBSTR(PROVIDER_ID,1,3) ORDER BY 1"));
        QVERIFY2(total.ok() && prefixes.ok(), qPrintable(total.errorMessage + prefixes.errorMessage));
        int64_t sum = 0;
        for (int64_t r = 0; r < prefixes.result->rowCount(); ++r)
            sum += prefixes.result->integer(r, 1);
        QCOMPARE(sum, total.result->integer(0, 0));
        QCOMPARE(prefixes.result->column(0).width, 3);

        // The reader's password shows nowhere the server writes.
        const QList<QByteArray> lines = readFile(passfile).split('\n');
        QByteArray password;
        for (const QByteArray &line : lines)
            if (line.contains(":vorneth_reader:"))
                password = line.mid(line.lastIndexOf(':') + 1);
        QVERIFY(password.size() >= 16);
        server.stop();
        QVERIFY(!server.serverOutput().toUtf8().contains(password));
        QVERIFY(!readFile(server.traceFile()).contains(password));
        qunsetenv("PGSERVICEFILE");
    }

    // A connection string the server cannot use is a bad setting: exit code
    // 2, a message on stderr that names the problem and not the secret.
    void badConnectionStringExitsWithCode2_data()
    {
        QTest::addColumn<QString>("conninfo");
        QTest::addColumn<QString>("message");
        QTest::newRow("password=") << vorneth::test::pgReaderConninfo() + QStringLiteral(" password=Sekr1t")
                                   << "must not contain a password (password=...)";
        QTest::newRow("URI user:password@") << "postgresql://vorneth_reader:Sekr1t@localhost/vorneth"
                                            << "must not contain a password (password=...)";
        QTest::newRow("sslpassword=") << "service=vorneth sslpassword=Sekr1t"
                                      << "must not contain a password (sslpassword=...)";
        QTest::newRow("unreadable") << "host=db dbname='Sekr1t"
                                    << "The PostgreSQL connection string cannot be read";
        QTest::newRow("unreadable, with a password") << "host=db password='Sekr1t"
                                                     << "must not contain a password";
        // libpq's own words on a text it cannot read quote the text.
        QTest::newRow("URI password with a bad escape") << "postgresql://u:Sekr1t%zz@127.0.0.1/x"
                                                        << "must not contain a password";
        QTest::newRow("URI with an unclosed [ and a password") << "postgresql://u:Sekr1t@[::1/x"
                                                               << "must not contain a password";
        QTest::newRow("URI query password, unreadable") << "postgresql://db/x?password=Sekr1t&sslmode=%zz"
                                                        << "must not contain a password";
    }
    void badConnectionStringExitsWithCode2()
    {
        QFETCH(QString, conninfo);
        QFETCH(QString, message);
        QProcess server;
        server.setProcessChannelMode(QProcess::MergedChannels);
        server.start(ServerProcess::serverBinary(),
                     {QStringLiteral("--backend"), QStringLiteral("postgresql"), QStringLiteral("--database"),
                      conninfo});
        QVERIFY(server.waitForFinished(10000));
        const QString output = QString::fromUtf8(server.readAll());
        QCOMPARE(server.exitStatus(), QProcess::NormalExit);
        QCOMPARE(server.exitCode(), 2);
        QVERIFY2(output.contains(message), qPrintable(output));
        QVERIFY2(!output.contains(u"Sekr1t"), qPrintable(output));
    }
};

QTEST_GUILESS_MAIN(TestPgServer)
#include "tst_pg_server.moc"
