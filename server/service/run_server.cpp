#include "server/service/run_server.h"

#include "provider_adaptor.h"
#include "server/service/backend_factory.h"
#include "server/service/provider_service.h"
#include "server/service/request_trace.h"
#include "server/service/secret_redaction.h"
#include "server/service/server_config.h"
#include "server/service/server_lifetime.h"
#include "vorneth_version.h"
#include "wire/vorneth_error.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <memory>

#include <unistd.h>

namespace bressolan
{

namespace
{

const QString kServiceName = QStringLiteral("Tarniq.Bressolan");
const QString kObjectPath = QStringLiteral("/Tarniq/Bressolan");

void complain(const QString &message)
{
    std::fprintf(stderr, "tarniq-bressolan: %s\n", message.toUtf8().constData());
    std::fflush(stderr);
}

// Test seam, off unless VORNETH_TEST_HOLD_DIR names a folder (docs/server.md):
// while DIR/hold-<point> exists, the server waits at that point, so a test
// can act there as long as it needs: "start", before it takes its name on
// the bus; "exit", when its event loop has ended, before it gives the name
// up. DIR/held-<point> tells the test it is waiting; removing DIR lets it go
// too.
void holdForTest(const QString &point)
{
    const QString dir = qEnvironmentVariable("VORNETH_TEST_HOLD_DIR");
    const QString hold = dir + QStringLiteral("/hold-") + point;
    if (dir.isEmpty() || !QFileInfo::exists(hold))
        return;
    QFile(dir + QStringLiteral("/held-") + point).open(QIODevice::WriteOnly);
    while (QFileInfo::exists(hold))
        ::usleep(2000);
}

int serve(QCoreApplication &app, const QString &defaultDatabase)
{
    ServerConfig config;
    try {
        config = loadServerConfig(app.arguments().mid(1), defaultConfigFiles(), defaultDatabase);
    } catch (const vorneth::VornethError &e) {
        complain(e.message());
        return 2;
    }
    if (config.help || config.version) {
        const QString text =
            config.help ? serverUsage() : QStringLiteral("tarniq-bressolan " VORNETH_VERSION "\n");
        std::fputs(text.toUtf8().constData(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    // It still runs, so that a client that activates it learns why nothing
    // can be served (every request is answered with this text).
    if (config.database.isEmpty())
        complain(noDatabaseMessage(config));
    std::unique_ptr<RequestTrace> trace;
    std::unique_ptr<Backend> backend;
    try {
        trace = std::make_unique<RequestTrace>(config.trace, config.traceFile,
                                               qint64(config.traceFileMaxMb) << 20);
        backend = createBackend(config);
    } catch (const SettingError &e) {
        complain(e.message());
        return 2;
    } catch (const vorneth::VornethError &e) {
        complain(e.message());
        return 1;
    }

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        complain(
            QStringLiteral("Cannot connect to the D-Bus session bus: %1").arg(bus.lastError().message()));
        return 1;
    }
    const QString description = redactSecrets(backend->describe());
    auto *service =
        new ProviderService(std::move(backend), *trace, uint64_t(config.resultCacheMb) << 20, &app);
    new ProviderAdaptor(service);
    // The object is in place before the name is taken, so the first caller
    // that sees the name also finds the object.
    if (!bus.registerObject(kObjectPath, service, QDBusConnection::ExportAdaptors)) {
        complain(QStringLiteral("Cannot register the object %1 on the session bus").arg(kObjectPath));
        return 1;
    }
    holdForTest(QStringLiteral("start"));
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> owned =
        bus.interface()->registerService(kServiceName, QDBusConnectionInterface::DontQueueService,
                                         QDBusConnectionInterface::DontAllowReplacement);
    if (!owned.isValid() || owned.value() != QDBusConnectionInterface::ServiceRegistered) {
        complain(QStringLiteral("Another application server already owns the name %1 on this session bus")
                     .arg(kServiceName));
        return 1;
    }

    ServerLifetime lifetime(bus, config.idleTimeoutS, *trace);
    QObject::connect(service, &ProviderService::requestHandled, &lifetime, &ServerLifetime::noteActivity);
    trace->note(QStringLiteral("serving %1 as %2").arg(description, kServiceName));
    const int code = app.exec();
    // Requests that reached a channel are answered; from now on a client's
    // request fails to arrive at once, and goes through the bus instead.
    service->drainChannels();
    holdForTest(QStringLiteral("exit"));
    if (bus.isConnected()) {
        // The name goes first, so a request sent from now on starts a new
        // server. Requests the bus passed to this one before are waiting
        // in its queue (the loop ended on the idle time or a signal with
        // them there): they are answered, and one more round trip to the
        // bus sends those answers out before the process ends, instead of
        // their callers being told the server stopped.
        bus.interface()->unregisterService(kServiceName);
        QCoreApplication::processEvents();
        bus.interface()->isServiceRegistered(kServiceName);
    }
    return code;
}

} // namespace

// QCoreApplication keeps a reference to argc, which lives as long as this function. Both handlers
// fall through to exit code 1.
int runServer(int argc, char **argv, const char *defaultDatabase)
{
    try {
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("tarniq-bressolan"));
        QCoreApplication::setApplicationVersion(QStringLiteral(VORNETH_VERSION));
        return serve(app, QString::fromLocal8Bit(defaultDatabase));
    } catch (const std::exception &e) {
        complain(QStringLiteral("stopped by an internal error: %1").arg(QString::fromLocal8Bit(e.what())));
    } catch (...) {
        complain(QStringLiteral("stopped by an internal error"));
    }
    return 1;
}

} // namespace bressolan
