// When the server stops on its own, and how the bus starts it: it must never
// outlive its bus, stops after the idle time and on signals, refuses a taken
// name, and is activated through the build tree's service file.

#include "tests/common/server_process.h"
#include "tests/server/backend_fixture.h"
#include "tests/server/server_call.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <csignal>

using namespace vorneth::test;

namespace
{
const QString kName = QStringLiteral("Tarniq.Bressolan");

// Asks the server for its providers, the cheapest request there is.
bool ping(const QDBusConnection &bus = QDBusConnection::sessionBus())
{
    const QDBusMessage reply = bus.call(
        QDBusMessage::createMethodCall(kName, "/Tarniq/Bressolan", "Tarniq.Bressolan.Provider", "Providers"),
        QDBus::Block, 5000);
    return reply.type() == QDBusMessage::ReplyMessage;
}
} // namespace

class ServerLifetimeTest : public QObject
{
    Q_OBJECT
    QString m_db;

    // A server process of the test's own, on the session bus unless env says otherwise.
    void startServer(QProcess &server, const QStringList &extra,
                     const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
    {
        server.setProcessEnvironment(env);
        server.setProcessChannelMode(QProcess::MergedChannels);
        server.start(ServerProcess::serverBinary(), QStringList{"--database", m_db} + extra);
        QVERIFY(server.waitForStarted(5000));
    }
    static void expectCleanExit(QProcess &server, int withinMs)
    {
        QVERIFY2(server.waitForFinished(withinMs), "the server is still running");
        QCOMPARE(server.exitStatus(), QProcess::NormalExit);
        QCOMPARE(server.exitCode(), 0);
    }

private slots:
    void initTestCase()
    {
        qDBusRegisterMetaType<QMap<QString, QString>>();
        m_db = ServerProcess::scratchDir() + "/lifetime.db";
        SqliteFixture fixture(m_db);
        createProviderTables(fixture);
    }

    void exitsWhenItsBusGoesAway()
    {
        QProcess daemon;
        daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        QVERIFY(daemon.waitForStarted(5000));
        QVERIFY(daemon.waitForReadyRead(5000));
        const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
        QVERIFY(!address.isEmpty());

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DBUS_SESSION_BUS_ADDRESS", address);
        QProcess server;
        startServer(server, {"--idle-timeout-s", "0"}, env);
        {
            QDBusConnection bus = QDBusConnection::connectToBus(address, "lifetime-bus");
            QElapsedTimer clock;
            clock.start();
            while (!bus.interface()->isServiceRegistered(kName).value() && clock.elapsed() < 10000)
                QTest::qWait(20);
            QVERIFY2(ping(bus), qPrintable(QString::fromUtf8(server.readAll())));
        }
        QDBusConnection::disconnectFromBus("lifetime-bus");

        daemon.kill();
        QVERIFY(daemon.waitForFinished(5000));
        expectCleanExit(server, 5000);
    }

    void exitsAfterTheIdleTime()
    {
        // An idle time of three seconds against requests 0.3 s apart for one
        // and a half of it. If this process is not scheduled for most of an
        // idle time between two requests, the server rightly goes: such an
        // attempt proves nothing and is made again. It fails only when the
        // server went although no two requests were more than 2 s apart
        // (each measured from the earlier one's sending to the later one's
        // answer, which bounds the gap the server saw).
        for (int attempt = 1;; ++attempt) {
            QProcess server;
            QElapsedTimer clock, sincePrevious;
            clock.start();
            sincePrevious.start();
            startServer(server, {"--idle-timeout-s", "3"});
            QVERIFY(waitForBusName(kName, true));
            bool answered = true, stalled = false;
            while (answered && clock.elapsed() < 4500) {
                const qint64 sent = sincePrevious.restart();
                answered = ping();
                stalled = stalled || sent + sincePrevious.elapsed() > 2000;
                QTest::qWait(300);
            }
            if (!answered && stalled && attempt < 5) {
                expectCleanExit(server, 30000);
                QVERIFY(waitForBusName(kName, false));
                continue;
            }
            // Requests kept it alive past one idle period...
            QVERIFY2(answered, "the server went while requests kept coming");
            // ...and without them it goes.
            expectCleanExit(server, 30000);
            QVERIFY(waitForBusName(kName, false));
            return;
        }
    }

    // A request that reached the server as its idle time ended is answered
    // before the server exits. The exit is held (test seam) with the loop
    // ended and the name still the server's, while the request goes out.
    void answersWhatReachedItBeforeItExits()
    {
        const QString dir = ServerProcess::scratchDir() + QStringLiteral("/hold-exit");
        QDir().mkpath(dir);
        QVERIFY(QFile(dir + QStringLiteral("/hold-exit")).open(QIODevice::WriteOnly));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VORNETH_TEST_HOLD_DIR"), dir);
        QProcess server;
        startServer(server, {"--idle-timeout-s", "1"}, env);
        QVERIFY(waitForBusName(kName, true));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dir + QStringLiteral("/held-exit")), 30000);

        QDBusConnection bus = QDBusConnection::sessionBus();
        const QDBusPendingCall call = bus.asyncCall(QDBusMessage::createMethodCall(
            kName, "/Tarniq/Bressolan", "Tarniq.Bressolan.Provider", "Providers"));
        // A request channel asked for now would never be read: refused, so
        // the client stays on the bus.
        const QDBusPendingCall channel = bus.asyncCall(QDBusMessage::createMethodCall(
            kName, "/Tarniq/Bressolan", "Tarniq.Bressolan.Provider", "OpenChannel"));
        // The bus takes this connection's messages in order: once it has
        // answered this one, it has passed the requests to the server.
        QVERIFY(bus.interface()->isServiceRegistered(kName).value());
        QVERIFY(QFile::remove(dir + QStringLiteral("/hold-exit")));
        QDBusPendingCall waited = call;
        waited.waitForFinished();
        QVERIFY2(!waited.isError(), qPrintable(waited.error().message()));
        QDBusPendingCall refused = channel;
        refused.waitForFinished();
        QCOMPARE(refused.error().message(),
                 QStringLiteral("The application server is ending and opens no request channel"));
        expectCleanExit(server, 30000);
        QVERIFY(waitForBusName(kName, false));
    }

    void exitsCleanlyOnSignals_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void exitsCleanlyOnSignals()
    {
        QFETCH(int, signal);
        QProcess server;
        startServer(server, {});
        QVERIFY(waitForBusName(kName, true));
        QVERIFY(ping());
        ::kill(pid_t(server.processId()), signal);
        expectCleanExit(server, 5000);
        QVERIFY(waitForBusName(kName, false));
    }

    void refusesATakenName()
    {
        ServerProcess first;
        QVERIFY(first.start(m_db));
        QProcess second;
        startServer(second, {});
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitCode(), 1);
        QVERIFY(QString::fromUtf8(second.readAll()).contains("already owns the name Tarniq.Bressolan"));
        QVERIFY(ping()); // the first one still serves
    }

    void busActivationStartsTheServer()
    {
        QVERIFY(waitForBusName(kName, false));
        // The activated server inherits the bus daemon's environment: point
        // its config home at a folder of this test's own.
        const QString configHome = ServerProcess::scratchDir() + "/config-home";
        QDir().mkpath(configHome);
        QFile::remove(configHome + "/tarniq-bressolan.conf");
        if (!QFile::exists(ServerProcess::sampleDatabase())) {
            QFile conf(configHome + "/tarniq-bressolan.conf");
            QVERIFY(conf.open(QIODevice::WriteOnly));
            conf.write("database=" + QFile::encodeName(m_db) + "\n");
        }
        QDBusMessage update =
            QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                           "org.freedesktop.DBus", "UpdateActivationEnvironment");
        update << QVariant::fromValue(QMap<QString, QString>{{"XDG_CONFIG_HOME", configHome}});
        QCOMPARE(QDBusConnection::sessionBus().call(update).type(), QDBusMessage::ReplyMessage);

        const ExecuteReply reply = callExecute("DataSetProvider1", "SELECT First 10 Skip 0 * FROM PROVIDER");
        QVERIFY2(reply.ok(), qPrintable(reply.errorName + ": " + reply.errorMessage));
        QVERIFY(reply.result->columnCount() > 0);
        QVERIFY(reply.result->rowCount() <= 10);

        // Stop the activated server: no process may outlive the test.
        const QDBusReply<uint> pid = QDBusConnection::sessionBus().interface()->servicePid(kName);
        QVERIFY(pid.isValid());
        QCOMPARE(::kill(pid_t(pid.value()), SIGTERM), 0);
        QVERIFY(waitForBusName(kName, false));
    }
};

QTEST_GUILESS_MAIN(ServerLifetimeTest)
#include "tst_server_lifetime.moc"
