// The data layer through the real application server on a private session
// bus: data sets opened from real SQLite databases, the field catalogue, and
// what the user is told when the bus or the server fails.

#include "server/service/server_config.h"
#include "tests/common/server_process.h"
#include "tests/vendor_data/error_text.h"
#include "tests/vendor_data/event_recorder.h"
#include "tests/vendor_data/reply_hold.h"
#include "tests/vendor_data/vendor_database.h"
#include "vendor_data/client_data_set.h"
#include "vendor_data/field_catalogue.h"
#include "vendor_data/remote_connection.h"
#include "vendor_data/vendor_record.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <thread>

#include <unistd.h>

using namespace vorneth;
using vorneth::test::errorOf;
using vorneth::test::EventRecorder;
using vorneth::test::ReplyHold;
using vorneth::test::ServerProcess;

namespace
{

const QString kProvider1 = QStringLiteral("DataSetProvider1");
const QString kProvider2 = QStringLiteral("DataSetProvider2");
const QString kService = QStringLiteral("Tarniq.Bressolan");
const char *kNoBusChild = "--open-without-bus";

void makeVendorList(TClientDataSet &ds, TRemoteConnection &connection)
{
    ds.SetRemoteServer(&connection);
    ds.SetProviderName(kProvider1);
    ds.SetPersistentFields(vendorRecordFields());
}

// Run in a child without a session bus: opens a data set and prints what the
// user would be told.
int openWithoutBus(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TRemoteConnection connection;
    TClientDataSet ds(QStringLiteral("ClientDataSet1"));
    makeVendorList(ds, connection);
    ds.SetCommandText(QStringLiteral("SELECT * FROM PROVIDER"));
    std::fputs(qPrintable(errorOf([&] { ds.Open(); })), stdout);
    return ds.Active() ? 1 : 0;
}

// Sets variables of the environment the bus gives the servers it activates
// from now on (an empty value reads as unset to the server).
void setActivationEnvironment(const QMap<QString, QString> &variables)
{
    QDBusMessage m = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("UpdateActivationEnvironment"));
    using Environment = QMap<QString, QString>;
    qDBusRegisterMetaType<Environment>();
    m << QVariant::fromValue(variables);
    const QDBusMessage reply = QDBusConnection::sessionBus().call(m);
    QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
}

// Gives servers that the bus activates from now on this configuration file
// (found through XDG_CONFIG_HOME).
void setActivationConfig(const QString &content)
{
    const QString dir = ServerProcess::scratchDir() + QStringLiteral("/activation");
    QDir().mkpath(dir);
    QFile conf(dir + QStringLiteral("/tarniq-bressolan.conf"));
    QVERIFY(conf.open(QIODevice::WriteOnly | QIODevice::Truncate));
    conf.write(content.toUtf8());
    conf.close();
    setActivationEnvironment({{QStringLiteral("XDG_CONFIG_HOME"), dir}});
}

void setActivationDatabase(const QString &database)
{
    setActivationConfig(QStringLiteral("database=%1\n").arg(database));
}

// A wait guard that only tells whether a wait is under way.
struct GuardCount {
    int made = 0;
    int alive = 0;
    TRemoteConnection::WaitGuard make()
    {
        ++made;
        ++alive;
        auto guard = std::make_unique<QObject>();
        QObject::connect(guard.get(), &QObject::destroyed, [this] { --alive; });
        return guard;
    }
};

} // namespace

class TestRemoteData : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void openRaisesEventsOnRealResults();
    void missingFieldIsNamedByItsLabel();
    void serverErrorTextReachesTheUser_data();
    void serverErrorTextReachesTheUser();
    void catalogue_data();
    void catalogue();
    void noSessionBus();
    void openActivatesTheServer_data();
    void openActivatesTheServer();
    void failedActivationIsExplained_data();
    void failedActivationIsExplained();
    void callSentAheadOutlivesASlowStart();
    void serverKilledDuringCallThenReactivated();
    void hungServerTimesOut_data();
    void hungServerTimesOut();
    void defaultBoundCoversTheServersLimit();
    void boundFromTheEnvironment_data();
    void boundFromTheEnvironment();
    void guardedWaitHandlesEventsButNoTimers();
    void largeResultLoads();
    void workFillsTheWaitForAReply();
    void callSentAheadAnswersTheNextSameCall();
    void callsAheadWaitTheirTurn();
    void laterCallsTakeTheChannel();
    void closedConnectionLeavesItsChannelInStep();
    void aCallWaitsOnceBehindAnothersReply_data();
    void aCallWaitsOnceBehindAnothersReply();
    void callMadeWhileAnotherWaitsGetsItsOwnReply_data();
    void callMadeWhileAnotherWaitsGetsItsOwnReply();
    void replyOwedAtTheServersEndArrives_data();
    void replyOwedAtTheServersEndArrives();
    void replyOwedWhenAWaitsWorkReopensArrives();
    void channelClosedToCallsGoesOnceItsCallsAreDropped();
    void callEndedByItsGuardLeavesTheChannelInStep();
    void resultTooWideForTheChannelComesByTheBus();

private:
    // Calls until one goes by the request channel (the server's offer of it
    // comes after the first call's reply); false in a run that keeps every
    // call on the bus.
    bool reachTheChannel(TRemoteConnection &connection);
    QString lastVia() const;
    ReplyHold m_hold; // before the servers, so that they take part
    ServerProcess m_server;
    QString m_twelve, m_empty, m_missing, m_large;
};

void TestRemoteData::initTestCase()
{
    const QString dir = ServerProcess::scratchDir();
    m_twelve = dir + QStringLiteral("/twelve.db");
    m_empty = dir + QStringLiteral("/empty.db");
    m_missing = dir + QStringLiteral("/missing.db");
    m_large = dir + QStringLiteral("/large.db");
    // PROVIDER_NAME is declared wider than the record: the catalogue must
    // carry the server's width.
    test::createVendorDatabase(m_twelve, 12, {QString(), {{QStringLiteral("PROVIDER_NAME"), 80}}});
    test::createVendorDatabase(m_empty, 0);
    test::createVendorDatabase(m_missing, 3, {QStringLiteral("E_MAIL"), {}});
    test::createVendorDatabase(m_large, 125000);
}

void TestRemoteData::cleanup()
{
    m_hold.releaseAll();
    if (m_server.running()) {
        ::kill(pid_t(m_server.pid()), SIGCONT);
        m_server.stop();
    }
    // A server the bus activated during the test is not ours to keep.
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    if (bus->isServiceRegistered(kService).value()) {
        ::kill(pid_t(bus->servicePid(kService).value()), SIGTERM);
        QVERIFY(test::waitForBusName(kService, false));
    }
}

void TestRemoteData::openRaisesEventsOnRealResults()
{
    QVERIFY(m_server.start(m_twelve));
    TRemoteConnection connection;
    connection.Open();
    QVERIFY(connection.Connected());

    TClientDataSet vendors(QStringLiteral("ClientDataSet1"));
    makeVendorList(vendors, connection);
    EventRecorder rec(vendors);
    const QString text = QStringLiteral("select * from PROVIDER order by PROVIDER_ID desc");
    vendors.SetCommandText(text);
    vendors.Open();
    QCOMPARE(rec.take(), (QStringList{"Opened", "AfterOpen:0", "AfterScroll:0"}));
    QCOMPARE(m_server.tracedTexts().last(), text);
    QCOMPARE(vendors.RecordCount(), 12);
    QCOMPARE(vendors.FieldCount(), 50);
    QCOMPARE(vendors.Field(0).AsString(), test::vendorId(11));
    QCOMPARE(vendors.FieldByName(QStringLiteral("PROVIDER_NAME")).AsString(), test::vendorName(11));
    QVERIFY(vendors.FieldByName(QStringLiteral("ACC_UPPER")).IsNull()); // every fourth row
    QCOMPARE(vendors.FieldByName(QStringLiteral("ACC_UPPER")).AsStringAt(1), QStringLiteral("12.6"));
    QVERIFY(vendors.FieldByName(QStringLiteral("E_MAIL")).IsNull());
    QVERIFY(vendors.Locate(QStringLiteral("PROVIDER_NAME"), test::vendorName(3), {}));
    QCOMPARE(vendors.RecNo(), 8);
    QVERIFY(vendors.FieldByName(QStringLiteral("ACC_UPPER")).IsNull()); // every fourth row
    rec.take();

    vendors.Open(); // already open: no server call, no events
    QVERIFY(rec.take().isEmpty());
    vendors.Close();
    QCOMPARE(rec.take(), QStringList{"Closed"});
    vendors.SetCommandText(QStringLiteral("SELECT * FROM PROVIDER WHERE PROVIDER_ID = 'none'"));
    vendors.Open();
    QCOMPARE(rec.take(), (QStringList{"Opened", "AfterOpen:-1"}));
    QVERIFY(vendors.IsEmpty());

    // A data set without persistent fields takes the result's columns.
    TClientDataSet prefixes(QStringLiteral("ClientDataSet2"));
    prefixes.SetRemoteServer(&connection);
    prefixes.SetProviderName(kProvider2);
    prefixes.SetCommandText(
        QStringLiteral("SELECT SUBSTR(PROVIDER_ID,1,6) AS ID,COUNT(*) FROM PROVIDER GROUP BY "
                       "SUBSTR(PROVIDER_ID,1,6) ORDER BY 1"));
    EventRecorder prefixEvents(prefixes);
    prefixes.Open();
    QCOMPARE(prefixEvents.take(), (QStringList{"Opened", "AfterOpen:0", "AfterScroll:0"}));
    QCOMPARE(prefixes.FieldCount(), 2);
    QCOMPARE(prefixes.Field(0).FieldName(), QStringLiteral("ID"));
    QCOMPARE(prefixes.RecordCount(), 2);
    QCOMPARE(prefixes.Field(0).AsStringAt(1), QStringLiteral("V00001"));
    QCOMPARE(prefixes.Field(1).AsStringAt(0), QStringLiteral("10"));
    QCOMPARE(prefixes.Field(1).AsStringAt(1), QStringLiteral("2"));
}

void TestRemoteData::missingFieldIsNamedByItsLabel()
{
    QVERIFY(m_server.start(m_missing));
    TRemoteConnection connection;
    TClientDataSet vendors(QStringLiteral("ClientDataSet1"));
    makeVendorList(vendors, connection);
    EventRecorder rec(vendors);
    vendors.SetCommandText(QStringLiteral("SELECT * FROM PROVIDER"));
    QCOMPARE(errorOf([&] { vendors.Open(); }), QStringLiteral("ClientDataSet1: Field '電子信箱' not found"));
    QVERIFY(!vendors.Active());
    QVERIFY(rec.take().isEmpty());
}

void TestRemoteData::serverErrorTextReachesTheUser_data()
{
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected"); // part of the message
    QTest::newRow("unknown table") << kProvider1 << "SELECT * FROM NO_SUCH_TABLE"
                                   << "no such table";
    QTest::newRow("length not a number")
        << kProvider2
        << "SELECT SUBSTR(PROVIDER_ID,1,) AS ID,COUNT(*) FROM PROVIDER GROUP BY SUBSTR(PROVIDER_ID,1,)"
        << "syntax error";
    QTest::newRow("unknown provider") << "DataSetProvider9"
                                      << "SELECT * FROM PROVIDER"
                                      << "DataSetProvider9";
    // The bus would cut the text at the NUL: all vendors instead of none.
    QTest::newRow("a NUL in the text")
        << kProvider1
        << QStringLiteral("SELECT * FROM PROVIDER") + QChar(u'\0') + QStringLiteral(" WHERE 1 = 0")
        << "holds a NUL character";
}

void TestRemoteData::serverErrorTextReachesTheUser()
{
    QFETCH(QString, provider);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QVERIFY(m_server.start(m_twelve));
    TRemoteConnection connection;
    TClientDataSet ds(QStringLiteral("ClientDataSet2"));
    ds.SetRemoteServer(&connection);
    ds.SetProviderName(provider);
    ds.SetCommandText(text);
    EventRecorder rec(ds);
    const QString message = errorOf([&] { ds.Open(); });
    QVERIFY2(message.contains(expected, Qt::CaseInsensitive), qPrintable(message));
    QVERIFY2(!message.contains(QLatin1String("org.freedesktop")) &&
                 !message.contains(QLatin1String(".Error.")),
             qPrintable(message));
    QVERIFY(!ds.Active());
    QVERIFY(rec.take().isEmpty());
    if (text.contains(QChar(u'\0')))
        QVERIFY(m_server.tracedTexts().isEmpty()); // nothing reached the server
    // The connection is still good for the next query.
    ds.SetProviderName(kProvider1);
    ds.SetCommandText(QStringLiteral("SELECT PROVIDER_ID FROM PROVIDER"));
    ds.Open();
    QCOMPARE(ds.RecordCount(), 12);
}

void TestRemoteData::catalogue_data()
{
    QTest::addColumn<bool>("emptyTable");
    QTest::newRow("twelve vendors") << false;
    QTest::newRow("no vendors") << true;
}

void TestRemoteData::catalogue()
{
    QFETCH(bool, emptyTable);
    QVERIFY(m_server.start(emptyTable ? m_empty : m_twelve));
    TRemoteConnection connection;
    TClientDataSet vendors(QStringLiteral("ClientDataSet1"));
    TClientDataSet catalogue(QStringLiteral("CDS_Field"));
    makeVendorList(vendors, connection);
    QString tableName;
    int firstCount = 0, skipCount = -1;
    BuildFieldCatalogue(vendors, catalogue, {tableName, firstCount, skipCount});

    QCOMPARE(tableName, QStringLiteral("PROVIDER"));
    QCOMPARE(firstCount, 10);
    QCOMPARE(skipCount, 0);
    QCOMPARE(m_server.tracedTexts(), QStringList{"SELECT First 10 Skip 0 * FROM PROVIDER"});
    QVERIFY(!vendors.Active());
    QVERIFY(catalogue.Active());
    QCOMPARE(catalogue.RecordCount(), emptyTable ? 0 : 10);
    QCOMPARE(catalogue.FieldCount(), 50);
    const std::vector<FieldDef> &record = vendorRecordFields();
    for (int i = 0; i < 50; ++i) {
        const TField &f = catalogue.Field(i);
        QCOMPARE(f.FieldName(), record[size_t(i)].name);
        QCOMPARE(f.DisplayLabel(), record[size_t(i)].displayLabel);
        const int width = emptyTable || i != 1 ? record[size_t(i)].size : 80;
        QCOMPARE(f.Size(), width);
    }
    QCOMPARE(vendors.Field(1).Size(), 50); // the vendor list keeps its record
}

void TestRemoteData::noSessionBus()
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "XDG_RUNTIME_DIR", "WAYLAND_DISPLAY"})
        env.remove(QString::fromLatin1(name));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kNoBusChild)});
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(
        QString::fromUtf8(child.readAllStandardOutput()),
        QStringLiteral("Cannot connect to the application server Tarniq.Bressolan: no D-Bus session bus is "
                       "available"));
}

// Open on its own, or after a call sent ahead on the connection not yet
// open: that call asks the bus whether the server runs without waiting, and
// Open takes the answer.
void TestRemoteData::openActivatesTheServer_data()
{
    QTest::addColumn<bool>("sentAhead");
    QTest::newRow("Open") << false;
    QTest::newRow("a call sent ahead, then Open") << true;
}

void TestRemoteData::openActivatesTheServer()
{
    QFETCH(bool, sentAhead);
    const QString text = QStringLiteral("SELECT * FROM PROVIDER");
    QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(kService).value());
    setActivationDatabase(m_twelve);
    TRemoteConnection connection;
    if (sentAhead) {
        connection.SendAhead(kProvider1, text);
        QVERIFY(!connection.Connected());
    }
    connection.Open();
    QVERIFY(connection.Connected());
    QVERIFY(QDBusConnection::sessionBus().interface()->isServiceRegistered(kService).value());
    QCOMPARE(connection.Execute(kProvider1, text)->rowCount(), 12);
}

void TestRemoteData::failedActivationIsExplained_data()
{
    openActivatesTheServer_data();
}

void TestRemoteData::failedActivationIsExplained()
{
    QFETCH(bool, sentAhead);
    setActivationConfig(QStringLiteral("no_such_setting=1\n")); // the server refuses to start
    TRemoteConnection connection;
    if (sentAhead)
        connection.SendAhead(kProvider1, QStringLiteral("SELECT * FROM PROVIDER"));
    const QString message = errorOf([&] { connection.Open(); });
    QVERIFY2(message.startsWith(QLatin1String("Cannot start the application server Tarniq.Bressolan: ")),
             qPrintable(message));
    QVERIFY(!connection.Connected());
}

// A server slower to start than a call may wait: the call sent ahead went
// out before the server ran, so Open, which had to start it, drops that call,
// and the Execute after it asks again, with a timeout of its own. The start
// is held until the call's timeout has passed three times over.
void TestRemoteData::callSentAheadOutlivesASlowStart()
{
    QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(kService).value());
    const QString hold = ServerProcess::scratchDir() + QStringLiteral("/start-hold");
    QDir(hold).removeRecursively();
    QVERIFY(QDir().mkpath(hold));
    QVERIFY(QFile(hold + QStringLiteral("/hold-start")).open(QIODevice::WriteOnly));
    setActivationDatabase(m_twelve);
    setActivationEnvironment({{QStringLiteral("VORNETH_TEST_HOLD_DIR"), hold}});
    const int timeoutMs = 1000;
    const QString text = QStringLiteral("SELECT * FROM PROVIDER");
    TRemoteConnection connection;
    connection.SetCallTimeout(timeoutMs);
    connection.SendAhead(kProvider1, text);
    QString error;
    {
        std::jthread release([&] {
            for (int i = 0; i < 15000 && !QFileInfo::exists(hold + QStringLiteral("/held-start")); ++i)
                ::usleep(2000);
            std::this_thread::sleep_for(std::chrono::milliseconds(3 * timeoutMs));
            QFile::remove(hold + QStringLiteral("/hold-start"));
        });
        error = errorOf([&] { connection.Open(); });
    }
    setActivationEnvironment({{QStringLiteral("VORNETH_TEST_HOLD_DIR"), QString()}});
    QVERIFY2(error.isEmpty(), qPrintable(error));
    std::shared_ptr<const ResultSet> rows;
    QCOMPARE(errorOf([&] { rows = connection.Execute(kProvider1, text); }), QString());
    QCOMPARE(rows->rowCount(), 12);
}

void TestRemoteData::serverKilledDuringCallThenReactivated()
{
    QVERIFY(m_server.start(m_twelve));
    TRemoteConnection connection;
    TClientDataSet vendors(QStringLiteral("ClientDataSet1"));
    makeVendorList(vendors, connection);
    vendors.SetCommandText(QStringLiteral("SELECT * FROM PROVIDER"));
    vendors.Open();
    vendors.Close();

    // Stopped, the server cannot answer; it is killed while the call waits.
    // The kill waits for a round trip to the bus on the same connection:
    // the bus answers it only after it took the call sent before, so the
    // call is on its way to the server whatever the scheduler does.
    const pid_t pid = pid_t(m_server.pid());
    ::kill(pid, SIGSTOP);
    bool killed = false;
    connection.SetWaitWork([&] {
        QDBusConnection::sessionBus().interface()->isServiceRegistered(kService);
        ::kill(pid, SIGKILL);
        killed = true;
        return false;
    });
    const QString message = errorOf([&] { vendors.Open(); });
    connection.SetWaitWork({});
    QVERIFY(killed);
    QVERIFY2(
        message.startsWith(QLatin1String("The application server Tarniq.Bressolan stopped unexpectedly")),
        qPrintable(message));
    QVERIFY(!vendors.Active());
    m_server.stop();

    // The next call reaches a server the bus starts afresh.
    setActivationDatabase(m_missing);
    TClientDataSet ids(QStringLiteral("ClientDataSet2"));
    ids.SetRemoteServer(&connection);
    ids.SetProviderName(kProvider2);
    ids.SetCommandText(QStringLiteral("SELECT PROVIDER_ID FROM PROVIDER ORDER BY PROVIDER_ID"));
    ids.Open();
    QCOMPARE(ids.RecordCount(), 3); // served from the activation database
    QCOMPARE(ids.Field(0).AsStringAt(2), test::vendorId(2));
}

void TestRemoteData::hungServerTimesOut_data()
{
    QTest::addColumn<bool>("guarded");
    QTest::addColumn<bool>("endlessWork");
    QTest::newRow("blocking wait") << false << false;
    QTest::newRow("wait in an event loop") << true << false;
    QTest::newRow("work that never runs out") << false << true;
}

void TestRemoteData::hungServerTimesOut()
{
    QFETCH(bool, guarded);
    QFETCH(bool, endlessWork);
    QVERIFY(m_server.start(m_twelve));
    TRemoteConnection connection;
    reachTheChannel(connection);
    GuardCount guards;
    if (guarded)
        connection.SetWaitGuard([&guards] { return guards.make(); });
    QElapsedTimer worked;
    worked.start();
    // The timeout still ends the call (this work gives up only long after).
    if (endlessWork)
        connection.SetWaitWork([&worked] {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return worked.elapsed() < 120000;
        });
    connection.SetCallTimeout(1500);
    connection.Open();
    ::kill(pid_t(m_server.pid()), SIGSTOP);
    QElapsedTimer clock;
    clock.start();
    const QString message =
        errorOf([&] { connection.Execute(kProvider1, QStringLiteral("SELECT * FROM PROVIDER")); });
    QCOMPARE(message, QStringLiteral("The application server Tarniq.Bressolan did not answer within 1.5 s"));
    // The timeout set, not the default: a bound no load comes near.
    QVERIFY2(clock.elapsed() < TRemoteConnection::DefaultCallTimeoutMs,
             qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(guards.made, guarded ? 1 : 0);
    QCOMPARE(guards.alive, 0); // the wait is over, also after a failure
    connection.SetWaitWork({});
    ::kill(pid_t(m_server.pid()), SIGCONT);
    // Once it runs again, the same connection works.
    QCOMPARE(connection.Execute(kProvider1, QStringLiteral("SELECT * FROM PROVIDER"))->rowCount(), 12);
}

// The client's bound is meant to be the server's own query limit plus a
// margin: a server that stops a long query itself must be heard before the
// client gives up on it.
void TestRemoteData::defaultBoundCoversTheServersLimit()
{
    const int serverLimit = bressolan::loadServerConfig({}, {}).queryTimeoutMs;
    QCOMPARE(TRemoteConnection::DefaultServerQueryLimitMs, serverLimit);
    QVERIFY(TRemoteConnection::DefaultCallMarginMs > 0);
    QCOMPARE(TRemoteConnection().CallTimeout(),
             TRemoteConnection::DefaultServerQueryLimitMs + TRemoteConnection::DefaultCallMarginMs);
}

// A host whose server runs with a raised query limit names the client's
// bound in VORNETH_CALL_TIMEOUT_MS; anything but a positive number of
// milliseconds leaves the default.
void TestRemoteData::boundFromTheEnvironment_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("bound");
    const int fallback = TRemoteConnection::DefaultCallTimeoutMs;
    QTest::newRow("raised") << QByteArray("65000") << 65000;
    QTest::newRow("zero") << QByteArray("0") << fallback;
    QTest::newRow("negative") << QByteArray("-5") << fallback;
    QTest::newRow("not a number") << QByteArray("15s") << fallback;
    QTest::newRow("empty") << QByteArray("") << fallback;
}
void TestRemoteData::boundFromTheEnvironment()
{
    QFETCH(QByteArray, value);
    QFETCH(int, bound);
    qputenv("VORNETH_CALL_TIMEOUT_MS", value);
    const int got = TRemoteConnection().CallTimeout();
    qunsetenv("VORNETH_CALL_TIMEOUT_MS");
    QCOMPARE(got, bound);
}

// With a guard, a call waits in a local event loop: posted events are
// handled while the server holds the reply, timers are not, and the guard
// lives exactly as long as the wait. Without one, nothing runs meanwhile.
void TestRemoteData::guardedWaitHandlesEventsButNoTimers()
{
    QVERIFY(m_server.start(m_twelve));
    TRemoteConnection connection;
    reachTheChannel(connection);
    const QString count = QStringLiteral("SELECT COUNT(*) FROM PROVIDER");
    bool posted = false;
    QMetaObject::invokeMethod(
        qApp, [&posted] { posted = true; }, Qt::QueuedConnection);
    QCOMPARE(connection.Execute(kProvider1, count)->text(0, 0), QStringLiteral("12"));
    QVERIFY(!posted);
    QCoreApplication::processEvents();
    QVERIFY(posted);

    GuardCount guards;
    connection.SetWaitGuard([&guards] { return guards.make(); });
    // Due at once, so a wait that ran timers would run it.
    bool timerFired = false, timerFiredInWait = false;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, [&] {
        timerFired = true;
        timerFiredInWait = guards.alive > 0;
    });
    timer.start(0);
    int guardsDuringHold = -1;
    m_hold.holdRequests(true);
    // Runs inside the wait: the server holds the reply until it is released.
    QMetaObject::invokeMethod(
        qApp,
        [&] {
            const int n = m_hold.waitHeld();
            guardsDuringHold = guards.alive;
            m_hold.holdRequests(false);
            m_hold.release(n);
        },
        Qt::QueuedConnection);
    QCOMPARE(connection.Execute(kProvider1, count)->text(0, 0), QStringLiteral("12"));
    QCOMPARE(guardsDuringHold, 1);
    QVERIFY(!timerFiredInWait);
    QCOMPARE(guards.made, 1);
    QCOMPARE(guards.alive, 0);
    QTRY_VERIFY(timerFired); // once the call is over

    // An error ends the wait the same way.
    const QString message =
        errorOf([&] { connection.Execute(kProvider1, QStringLiteral("SELECT * FROM NO_SUCH_TABLE")); });
    QVERIFY2(message.contains(QLatin1String("no such table")), qPrintable(message));
    QCOMPARE(guards.alive, 0);
}

void TestRemoteData::largeResultLoads()
{
    QVERIFY(m_server.start(m_large));
    TRemoteConnection connection;
    TClientDataSet vendors(QStringLiteral("ClientDataSet1"));
    makeVendorList(vendors, connection);
    vendors.SetCommandText(QStringLiteral("SELECT * FROM PROVIDER ORDER BY PROVIDER_ID"));
    vendors.Open();
    QCOMPARE(vendors.RecordCount(), 125000);
    const TField &id = vendors.FieldByName(QStringLiteral("PROVIDER_ID"));
    const TField &name = vendors.FieldByName(QStringLiteral("PROVIDER_NAME"));
    const TField &limit = vendors.FieldByName(QStringLiteral("ACC_UPPER"));
    const TField &user = vendors.FieldByName(QStringLiteral("CHG_USER"));
    for (int row : {0, 1, 62499, 124998, 124999}) {
        QCOMPARE(id.AsStringAt(row), test::vendorId(row));
        QCOMPARE(name.AsStringAt(row), test::vendorName(row));
        QCOMPARE(limit.AsStringAt(row),
                 row % 4 == 3 ? QString() : QString::number(test::creditLimit(row), 'g', 15));
        QCOMPARE(user.AsStringAt(row), QStringLiteral("user%1").arg(row % 7));
    }
    QVERIFY(vendors.Locate(QStringLiteral("provider_id"), QStringLiteral("v124990"),
                           LocateOption::CaseInsensitive));
    QCOMPARE(vendors.RecNo(), 124990);
}

void TestRemoteData::workFillsTheWaitForAReply()
{
    QVERIFY(m_server.start(m_twelve));
    TRemoteConnection connection;
    reachTheChannel(connection);
    const QString count = QStringLiteral("SELECT COUNT(*) FROM PROVIDER");
    // Each call is sent to a stopped server, so its reply cannot be there
    // before the work is first asked, however the scheduler runs the two
    // processes; that first step lets the server go on.
    const pid_t pid = pid_t(m_server.pid());
    const auto holdServer = [pid] { ::kill(pid, SIGSTOP); };
    const auto releaseServer = [pid] { ::kill(pid, SIGCONT); };
    const auto countHeld = [&] {
        holdServer();
        return connection.Execute(kProvider1, count)->text(0, 0);
    };

    // Work that never runs out: the call still ends, with its result, once
    // the reply is there.
    int steps = 0;
    connection.SetWaitWork([&] {
        if (steps++ == 0)
            releaseServer();
        std::this_thread::sleep_for(std::chrono::microseconds(100)); // leaves the server the CPU
        return true;
    });
    QCOMPARE(countHeld(), QStringLiteral("12"));
    QVERIFY(steps > 0);

    // Work with nothing left is asked once, then the call waits as usual.
    int asked = 0;
    connection.SetWaitWork([&] {
        ++asked;
        releaseServer();
        return false;
    });
    QCOMPARE(countHeld(), QStringLiteral("12"));
    QCOMPARE(asked, 1);

    // Work that reaches the server itself does not start itself over.
    int nested = 0;
    connection.SetWaitWork([&] {
        if (nested++ == 0)
            releaseServer();
        connection.Execute(kProvider1, QStringLiteral("SELECT 1"));
        return nested < 3;
    });
    QCOMPARE(countHeld(), QStringLiteral("12"));
    QVERIFY(nested >= 1 && nested <= 3);

    // The wait for a call sent ahead runs no work. Nothing in the work lets
    // the server go on here: a call queued to the event loop does, which the
    // wait runs (a wait guard is set) after any work it would run.
    asked = 0;
    connection.SetWaitWork([&] {
        ++asked;
        releaseServer();
        return false;
    });
    connection.SetWaitGuard([] { return TRemoteConnection::WaitGuard(); });
    holdServer();
    connection.SendAhead(kProvider1, count);
    QMetaObject::invokeMethod(qApp, releaseServer, Qt::QueuedConnection);
    QCOMPARE(connection.Execute(kProvider1, count)->text(0, 0), QStringLiteral("12"));
    connection.SetWaitGuard({});
    QCOMPARE(asked, 0);

    // The server's errors come through as they do without work.
    connection.SetWaitWork([] { return true; });
    const QString message =
        errorOf([&] { connection.Execute(kProvider1, QStringLiteral("SELECT * FROM NO_SUCH_TABLE")); });
    QVERIFY2(message.contains(QLatin1String("no such table")), qPrintable(message));
}

void TestRemoteData::callSentAheadAnswersTheNextSameCall()
{
    QVERIFY(m_server.start(m_twelve));
    TRemoteConnection connection;
    const QString count = QStringLiteral("SELECT COUNT(*) FROM PROVIDER");
    const QString first = QStringLiteral("SELECT MIN(PROVIDER_ID) FROM PROVIDER");
    const QString wrong = QStringLiteral("SELECT * FROM NO_SUCH_TABLE");

    // Taken by the next Execute of the same provider and text: one request.
    m_server.clearTrace();
    connection.SendAhead(kProvider1, count);
    QCOMPARE(connection.Execute(kProvider1, count)->text(0, 0), QStringLiteral("12"));
    QCOMPARE(m_server.tracedTexts(), QStringList{count});

    // Another text or another provider calls as usual, and the reply sent
    // ahead is not taken later either.
    const struct {
        QString provider, text;
    } others[] = {{kProvider1, first}, {kProvider2, count}};
    for (const auto &other : others) {
        m_server.clearTrace();
        connection.SendAhead(kProvider1, count);
        QCOMPARE(connection.Execute(other.provider, other.text)->rowCount(), 1);
        QCOMPARE(connection.Execute(kProvider1, count)->text(0, 0), QStringLiteral("12"));
        QCOMPARE(m_server.tracedTexts(), (QStringList{count, other.text, count}));
    }

    // Several sent ahead are taken in their order, each by its own Execute.
    m_server.clearTrace();
    connection.SendAhead(kProvider1, count);
    connection.SendAhead(kProvider2, first);
    QCOMPARE(connection.Execute(kProvider1, count)->text(0, 0), QStringLiteral("12"));
    QCOMPARE(connection.Execute(kProvider2, first)->rowCount(), 1);
    QCOMPARE(m_server.tracedTexts(), (QStringList{count, first}));

    // An Execute that is not the first of them drops them all, also one
    // further down that it matches.
    m_server.clearTrace();
    connection.SendAhead(kProvider1, count);
    connection.SendAhead(kProvider1, first);
    QCOMPARE(connection.Execute(kProvider1, first)->rowCount(), 1);
    QCOMPARE(connection.Execute(kProvider1, count)->text(0, 0), QStringLiteral("12"));
    QCOMPARE(m_server.tracedTexts(), (QStringList{count, first, first, count}));

    // Close drops it too.
    m_server.clearTrace();
    connection.SendAhead(kProvider1, count);
    connection.Close();
    QCOMPARE(connection.Execute(kProvider1, count)->text(0, 0), QStringLiteral("12"));
    QCOMPARE(m_server.tracedTexts(), (QStringList{count, count}));

    // An error comes from the Execute that takes the reply.
    connection.SendAhead(kProvider1, wrong);
    const QString message = errorOf([&] { connection.Execute(kProvider1, wrong); });
    QVERIFY2(message.contains(QLatin1String("no such table")), qPrintable(message));
    QCOMPARE(connection.Execute(kProvider1, count)->text(0, 0), QStringLiteral("12"));
}

// The server answers one call after another, so a call sent ahead may wait
// behind the ones before it: the n-th of them gets n call timeouts, and a
// call made behind calls dropped unanswered one more for each. A stopped
// server answers nothing, so each call fails after the timeout it was given.
void TestRemoteData::callsAheadWaitTheirTurn()
{
    QVERIFY(m_server.start(m_twelve));
    TRemoteConnection connection;
    connection.SetCallTimeout(1000);
    const QString count = QStringLiteral("SELECT COUNT(*) FROM PROVIDER");
    const QString first = QStringLiteral("SELECT MIN(PROVIDER_ID) FROM PROVIDER");
    const pid_t pid = pid_t(m_server.pid());
    const QString hung = QStringLiteral("The application server Tarniq.Bressolan did not answer within %1 s");

    ::kill(pid, SIGSTOP);
    connection.SendAhead(kProvider1, count);
    connection.SendAhead(kProvider1, first);
    const QString firstError = errorOf([&] { connection.Execute(kProvider1, count); });
    const QString secondError = errorOf([&] { connection.Execute(kProvider1, first); });
    connection.SendAhead(kProvider1, count);
    connection.SendAhead(kProvider1, first);
    const QString behindError = errorOf([&] { connection.Execute(kProvider2, count); });
    ::kill(pid, SIGCONT);
    QCOMPARE(firstError, hung.arg(1));
    QCOMPARE(secondError, hung.arg(2));
    QCOMPARE(behindError, hung.arg(3));

    // The server goes on with what it was sent, and calls work as before.
    QCOMPARE(connection.Execute(kProvider1, count)->text(0, 0), QStringLiteral("12"));
}

QString TestRemoteData::lastVia() const
{
    const std::vector<QJsonObject> trace = m_server.trace();
    return trace.empty() ? QStringLiteral("<none>") : trace.back().value(QLatin1String("via")).toString();
}

bool TestRemoteData::reachTheChannel(TRemoteConnection &connection)
{
    if (qEnvironmentVariable("VORNETH_REQUEST_CHANNEL") == u"off")
        return false;
    QElapsedTimer clock;
    clock.start();
    do {
        connection.Execute(kProvider1, QStringLiteral("SELECT 1"));
        if (lastVia() == u"channel")
            return true;
        QTest::qWait(1);
    } while (clock.elapsed() < 30000);
    return false;
}

void TestRemoteData::laterCallsTakeTheChannel()
{
    QVERIFY(m_server.start(m_twelve));
    TRemoteConnection connection;
    const QString count = QStringLiteral("SELECT COUNT(*) FROM PROVIDER");
    // The first call goes by the bus and asks for the channel.
    QCOMPARE(connection.Execute(kProvider1, count)->text(0, 0), QStringLiteral("12"));
    QCOMPARE(lastVia(), QString());
    if (!reachTheChannel(connection)) {
        QVERIFY(qEnvironmentVariable("VORNETH_REQUEST_CHANNEL") == u"off");
        QSKIP("every call of this run stays on the bus");
    }

    // A call sent ahead takes it too, and is one request.
    m_server.clearTrace();
    connection.SendAhead(kProvider1, count);
    QCOMPARE(connection.Execute(kProvider1, count)->text(0, 0), QStringLiteral("12"));
    QCOMPARE(m_server.trace().size(), size_t(1));
    QCOMPARE(lastVia(), QStringLiteral("channel"));

    // The server's errors come as they do on the bus.
    QString message =
        errorOf([&] { connection.Execute(kProvider1, QStringLiteral("SELECT * FROM NO_SUCH")); });
    QVERIFY2(message.contains(QLatin1String("no such table")), qPrintable(message));
    QCOMPARE(lastVia(), QStringLiteral("channel"));

    // A text too long for the channel's frames goes by the bus.
    QCOMPARE(
        connection.Execute(kProvider1, count + QStringLiteral(" -- ") + QString(70000, u'x'))->text(0, 0),
        QStringLiteral("12"));
    QCOMPARE(lastVia(), QString());

    // A call that gets no reply in time fails as on the bus; its reply,
    // late, answers no other call.
    connection.SetCallTimeout(1000);
    ::kill(pid_t(m_server.pid()), SIGSTOP);
    message = errorOf(
        [&] { connection.Execute(kProvider1, QStringLiteral("SELECT MIN(PROVIDER_ID) FROM PROVIDER")); });
    ::kill(pid_t(m_server.pid()), SIGCONT);
    QCOMPARE(message, QStringLiteral("The application server Tarniq.Bressolan did not answer within 1 s"));
    connection.SetCallTimeout(TRemoteConnection::DefaultCallTimeoutMs);
    QCOMPARE(connection.Execute(kProvider1, count)->text(0, 0), QStringLiteral("12"));
    QCOMPARE(lastVia(), QStringLiteral("channel"));

    // The server ends: the next call finds the channel closed before it
    // arrived, and goes by the bus, which starts a new server.
    m_server.stop();
    setActivationDatabase(m_missing);
    QCOMPARE(connection.Execute(kProvider1, count)->text(0, 0), QStringLiteral("3"));
}

// A dialog opened again takes the channel the last one left, from its first
// call on, but only one left in step, and only while its server is there.
void TestRemoteData::closedConnectionLeavesItsChannelInStep()
{
    QVERIFY(m_server.start(m_twelve));
    const QString count = QStringLiteral("SELECT COUNT(*) FROM PROVIDER");
    {
        TRemoteConnection first;
        if (!reachTheChannel(first))
            QSKIP("every call of this run stays on the bus");
    }
    m_server.clearTrace();
    {
        TRemoteConnection next;
        next.SendAhead(kProvider1, count);
        next.Open();
        QVERIFY(next.Connected());
        QCOMPARE(next.Execute(kProvider1, count)->text(0, 0), QStringLiteral("12"));
        QCOMPARE(m_server.trace().size(), size_t(1));
        QCOMPARE(lastVia(), QStringLiteral("channel"));

        // Closed with a reply on its way, it leaves nothing.
        next.SendAhead(kProvider1, count);
    }
    m_server.clearTrace();
    {
        TRemoteConnection after;
        QCOMPARE(after.Execute(kProvider1, count)->text(0, 0), QStringLiteral("12"));
        QCOMPARE(lastVia(), QString());
        QVERIFY(reachTheChannel(after));
    }

    // Left by a server that has ended since: the next connection opens by
    // the bus, which starts a new server.
    m_server.stop();
    setActivationDatabase(m_missing);
    TRemoteConnection last;
    last.Open();
    QCOMPARE(last.Execute(kProvider1, count)->text(0, 0), QStringLiteral("3"));
}

void TestRemoteData::aCallWaitsOnceBehindAnothersReply_data()
{
    QTest::addColumn<bool>("guarded");
    QTest::newRow("wait in an event loop") << true;
    QTest::newRow("wait with work") << false;
}

// The reply of a call dropped unread comes first; the call that waits
// behind it still waits once: one guard, its work asked as on the bus.
void TestRemoteData::aCallWaitsOnceBehindAnothersReply()
{
    QFETCH(bool, guarded);
    QVERIFY(m_server.start(m_twelve));
    TRemoteConnection connection;
    reachTheChannel(connection);
    const pid_t pid = pid_t(m_server.pid());
    GuardCount guards;
    int asked = 0;
    if (guarded) {
        connection.SetWaitGuard([&guards] { return guards.make(); });
        QMetaObject::invokeMethod(
            qApp, [pid] { ::kill(pid, SIGCONT); }, Qt::QueuedConnection);
    } else {
        connection.SetWaitWork([&] {
            ++asked;
            ::kill(pid, SIGCONT);
            return false;
        });
    }
    // Stopped, the server cannot answer either call before the wait begins.
    ::kill(pid, SIGSTOP);
    connection.SendAhead(kProvider1, QStringLiteral("SELECT MIN(PROVIDER_ID) FROM PROVIDER"));
    QCOMPARE(connection.Execute(kProvider1, QStringLiteral("SELECT COUNT(*) FROM PROVIDER"))->text(0, 0),
             QStringLiteral("12"));
    QCOMPARE(guards.made, guarded ? 1 : 0);
    QCOMPARE(asked, guarded ? 0 : 1);
}

void TestRemoteData::callMadeWhileAnotherWaitsGetsItsOwnReply_data()
{
    QTest::addColumn<bool>("guarded");
    QTest::newRow("from the wait's work") << false;
    QTest::newRow("from the wait's event loop") << true;
}

// Replies come in the order of the calls, so a call made while another
// waits reads the other's reply first; each must still get its own.
void TestRemoteData::callMadeWhileAnotherWaitsGetsItsOwnReply()
{
    QFETCH(bool, guarded);
    QVERIFY(m_server.start(m_twelve));
    TRemoteConnection connection;
    if (!reachTheChannel(connection))
        QSKIP("every call of this run stays on the bus");
    const pid_t pid = pid_t(m_server.pid());
    QString inner;
    // The server is stopped as the outer call is sent, so its reply cannot
    // be there before the inner call is made.
    const auto innerCall = [&] {
        ::kill(pid, SIGCONT);
        inner = connection.Execute(kProvider1, QStringLiteral("SELECT 'inner'"))->text(0, 0);
    };
    GuardCount guards;
    if (guarded) {
        connection.SetWaitGuard([&guards] { return guards.make(); });
        QMetaObject::invokeMethod(qApp, innerCall, Qt::QueuedConnection);
    } else {
        connection.SetWaitWork([&] {
            innerCall();
            return false;
        });
    }
    m_server.clearTrace();
    ::kill(pid, SIGSTOP);
    const QString outer =
        connection.Execute(kProvider1, QStringLiteral("SELECT COUNT(*) FROM PROVIDER"))->text(0, 0);
    connection.SetWaitGuard({});
    connection.SetWaitWork({});
    QCOMPARE(outer, QStringLiteral("12"));
    QCOMPARE(inner, QStringLiteral("inner"));
    // At most one wait for each of the two calls.
    QVERIFY(guards.made <= (guarded ? 2 : 0));
    const std::vector<QJsonObject> trace = m_server.trace();
    QCOMPARE(trace.size(), size_t(2));
    for (const QJsonObject &request : trace)
        QCOMPARE(request.value(QLatin1String("via")).toString(), QStringLiteral("channel"));
}

void TestRemoteData::replyOwedAtTheServersEndArrives_data()
{
    QTest::addColumn<bool>("stoppedFirst");
    QTest::newRow("asked to end after the call went out") << false;
    QTest::newRow("asked to end before it read the call") << true;
}

// A call sent ahead on the channel, and the server ends: answered before it
// ended or by its exit's drain, the reply is there for the call's Execute,
// also though the channel closed meanwhile, as it would be on the bus.
void TestRemoteData::replyOwedAtTheServersEndArrives()
{
    QFETCH(bool, stoppedFirst);
    QVERIFY(m_server.start(m_twelve));
    TRemoteConnection connection;
    if (!reachTheChannel(connection))
        QSKIP("every call of this run stays on the bus");
    const pid_t pid = pid_t(m_server.pid());
    const QString count = QStringLiteral("SELECT COUNT(*) FROM PROVIDER");
    if (stoppedFirst)
        ::kill(pid, SIGSTOP);
    connection.SendAhead(kProvider1, count);
    ::kill(pid, SIGTERM);
    if (stoppedFirst)
        ::kill(pid, SIGCONT);
    m_server.stop(); // waits for its end
    QString rows;
    QCOMPARE(errorOf([&] { rows = connection.Execute(kProvider1, count)->text(0, 0); }), QString());
    QCOMPARE(rows, QStringLiteral("12"));
}

// The server ends while a call waits; the wait's work closes and opens the
// connection again, which starts a new server: the reply the old one sent
// before its end still reaches the call.
void TestRemoteData::replyOwedWhenAWaitsWorkReopensArrives()
{
    QVERIFY(m_server.start(m_twelve));
    TRemoteConnection connection;
    if (!reachTheChannel(connection))
        QSKIP("every call of this run stays on the bus");
    setActivationDatabase(m_twelve);
    const pid_t pid = pid_t(m_server.pid());
    connection.SetWaitWork([&] {
        ::kill(pid, SIGTERM);
        ::kill(pid, SIGCONT);
        m_server.stop(); // its exit answered the call, then closed the channel
        connection.Close();
        connection.Open();
        return false;
    });
    ::kill(pid, SIGSTOP);
    QString rows;
    QCOMPARE(
        errorOf([&] {
            rows =
                connection.Execute(kProvider1, QStringLiteral("SELECT COUNT(*) FROM PROVIDER"))->text(0, 0);
        }),
        QString());
    connection.SetWaitWork({});
    QCOMPARE(rows, QStringLiteral("12"));
}

// A call sent ahead on the channel, the server gone, the next one sent
// ahead by the bus: once the first is dropped, the channel goes, and a new
// server's channel serves the calls after.
void TestRemoteData::channelClosedToCallsGoesOnceItsCallsAreDropped()
{
    QVERIFY(m_server.start(m_twelve));
    TRemoteConnection connection;
    if (!reachTheChannel(connection))
        QSKIP("every call of this run stays on the bus");
    const QString count = QStringLiteral("SELECT COUNT(*) FROM PROVIDER");
    ::kill(pid_t(m_server.pid()), SIGSTOP);
    connection.SendAhead(kProvider1, count);
    ::kill(pid_t(m_server.pid()), SIGKILL);
    m_server.stop();
    QVERIFY(m_server.start(m_twelve));
    connection.SendAhead(kProvider1, QStringLiteral("SELECT 2"));
    QCOMPARE(connection.Execute(kProvider1, QStringLiteral("SELECT 3"))->text(0, 0), QStringLiteral("3"));
    QVERIFY(reachTheChannel(connection));
}

// A guard that throws ends its call; the call leaves nothing behind that
// keeps the connection from its channel after Close.
void TestRemoteData::callEndedByItsGuardLeavesTheChannelInStep()
{
    QVERIFY(m_server.start(m_twelve));
    TRemoteConnection connection;
    if (!reachTheChannel(connection))
        QSKIP("every call of this run stays on the bus");
    const pid_t pid = pid_t(m_server.pid());
    connection.SetWaitGuard([]() -> TRemoteConnection::WaitGuard { throw std::runtime_error("no guard"); });
    ::kill(pid, SIGSTOP);
    QString thrown;
    try {
        connection.Execute(kProvider1, QStringLiteral("SELECT COUNT(*) FROM PROVIDER"));
    } catch (const std::runtime_error &e) {
        thrown = QString::fromLatin1(e.what());
    }
    ::kill(pid, SIGCONT);
    connection.SetWaitGuard({});
    QCOMPARE(thrown, QStringLiteral("no guard"));
    connection.Close();
    QVERIFY(reachTheChannel(connection));
}

// Column names longer than a reply frame: the server answers "use the bus"
// on the channel, and the call is made there, with the same result.
void TestRemoteData::resultTooWideForTheChannelComesByTheBus()
{
    QVERIFY(m_server.start(m_twelve));
    TRemoteConnection connection;
    if (!reachTheChannel(connection))
        QSKIP("every call of this run stays on the bus");
    // Twenty columns of one 5000-character name: 100 kB of names from a
    // text of 5 kB.
    QString text =
        QStringLiteral("WITH t AS (SELECT 1 AS \"%1\") SELECT * FROM t AS a0").arg(QString(5000, u'N'));
    for (int i = 1; i < 20; ++i)
        text += QStringLiteral(", t AS a%1").arg(i);
    m_server.clearTrace();
    const std::shared_ptr<const ResultSet> rows = connection.Execute(kProvider1, text);
    QCOMPARE(rows->columnCount(), 20);
    QCOMPARE(rows->rowCount(), 1);
    QCOMPARE(rows->column(19).name, QString(5000, u'N'));
    const std::vector<QJsonObject> trace = m_server.trace();
    QCOMPARE(trace.size(), size_t(2));
    QCOMPARE(trace[0].value(QLatin1String("via")).toString(), QStringLiteral("channel"));
    QVERIFY(!trace[1].contains(QLatin1String("via")));
    // The channel goes on serving.
    QCOMPARE(connection.Execute(kProvider1, QStringLiteral("SELECT COUNT(*) FROM PROVIDER"))->text(0, 0),
             QStringLiteral("12"));
    QCOMPARE(lastVia(), QStringLiteral("channel"));
}

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], kNoBusChild) == 0)
        return openWithoutBus(argc, argv);
    QCoreApplication app(argc, argv);
    TestRemoteData test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_remote_data.moc"
