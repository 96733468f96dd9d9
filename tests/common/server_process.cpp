/*
 * Starts and stops the application server as a child process, and treats the service name on the
 * session bus as the sign of its state. Both ways of starting first stop the previous server, then
 * go through one launch step that polls until the name is owned, the process exits or 15 seconds
 * pass. Stopping waits for the name to be released, since the launch step asks whether it is
 * owned, not by whom. One process object is reused between starts, and the trace is read back from
 * the file named at the last start.
 */
#include "tests/common/server_process.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTest>
#include <QThread>

#include <sys/prctl.h>

#include <csignal>
#include <unistd.h>

namespace vorneth::test
{

namespace
{
const QString kServiceName = QStringLiteral("Tarniq.Bressolan");
}

bool waitForBusName(const QString &name, bool owned, int timeoutMs)
{
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    if (!bus)
        return false;
    QDeadlineTimer deadline(timeoutMs);
    // The loop pumps events while it waits. The check after it decides once the time is up, so
    // even a timeout of 0 gets one real answer.
    while (!deadline.hasExpired()) {
        if (bus->isServiceRegistered(name).value() == owned)
            return true;
        QCoreApplication::processEvents();
        QThread::msleep(20);
    }
    return bus->isServiceRegistered(name).value() == owned;
}

QString ServerProcess::serverBinary()
{
    return qEnvironmentVariable("VORNETH_SERVER_BIN");
}
QString ServerProcess::installedServerBinary()
{
    return qEnvironmentVariable("VORNETH_INSTALLED_SERVER_BIN");
}
QString ServerProcess::sampleDatabase()
{
    return qEnvironmentVariable("VORNETH_SAMPLE_DB");
}

QString ServerProcess::scratchDir()
{
    // Built on the first call: a folder left by an earlier process with the same name and pid is
    // emptied then, and later calls return the same path with its contents kept.
    static const QString dir = [] {
        QString base = qEnvironmentVariable("VORNETH_TEST_TMP");
        if (base.isEmpty())
            base = QDir::tempPath();
        const QString d = QStringLiteral("%1/%2-%3")
                              .arg(base, QCoreApplication::applicationName())
                              .arg(QCoreApplication::applicationPid());
        QDir(d).removeRecursively();
        QDir().mkpath(d);
        return d;
    }();
    return dir;
}

ServerProcess::~ServerProcess()
{
    stop();
}

bool ServerProcess::start(const QString &databasePath, const QStringList &extraArguments)
{
    stop();
    // Shared by all objects in the process, so a second start writes trace-2.jsonl and leaves
    // trace-1.jsonl readable.
    static int counter = 0;
    m_traceFile = QStringLiteral("%1/trace-%2.jsonl").arg(scratchDir()).arg(++counter);
    QFile::remove(m_traceFile);
    QStringList args{QStringLiteral("--database"), databasePath, QStringLiteral("--trace-file"), m_traceFile};
    args += extraArguments;
    return launch(serverBinary(), args, QProcessEnvironment::systemEnvironment());
}

bool ServerProcess::startInstalled(const QString &systemConfigDirs, const QString &userConfigDir)
{
    stop();
    // With no file name, trace() cannot open anything and returns an empty list instead of the
    // previous server's requests.
    m_traceFile.clear();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_DIRS"), systemConfigDirs);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), userConfigDir);
    return launch(installedServerBinary(), {}, env);
}

bool ServerProcess::launch(const QString &program, const QStringList &args, const QProcessEnvironment &env)
{
    m_output.clear();
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // Set on each launch, so the XDG folders of an installed start do not carry over to the next
    // one.
    m_process.setProcessEnvironment(env);
    // A test that dies (a crash, its watchdog, ctest's timeout) takes its
    // server with it, even one it had stopped with SIGSTOP, which would
    // otherwise never notice that its bus is gone. The signal comes when the
    // thread that started the server ends, so only the main thread may.
    Q_ASSERT(::gettid() == ::getpid());
    const pid_t parent = ::getpid();
    m_process.setChildProcessModifier([parent] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
    });
    m_process.start(program, args);
    if (!m_process.waitForStarted(10000)) {
        qWarning("server did not start: %s", qPrintable(m_process.errorString()));
        return false;
    }
    QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired()) {
        if (QDBusConnection::sessionBus().interface()->isServiceRegistered(kServiceName).value())
            return true;
        if (m_process.state() == QProcess::NotRunning) {
            qWarning("server exited: %s", serverOutput().toUtf8().constData());
            return false;
        }
        // Serves as the pause between checks, and lets QProcess notice output and an exit without
        // an event loop.
        m_process.waitForReadyRead(20);
    }
    qWarning("server did not take its bus name: %s", serverOutput().toUtf8().constData());
    return false;
}

void ServerProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    // A server held by SIGSTOP does not act on SIGTERM, but SIGKILL ends it all the same.
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    waitForBusName(kServiceName, false, 5000);
}

QString ServerProcess::serverOutput()
{
    // readAll empties the process's buffer, so the text is gathered here and repeated calls return
    // everything since launch.
    m_output += m_process.readAll();
    return QString::fromUtf8(m_output);
}

std::vector<QJsonObject> ServerProcess::trace() const
{
    std::vector<QJsonObject> out;
    QFile f(m_traceFile);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    // The newline ending the last record yields an empty piece, which is skipped. A line that does
    // not parse still counts, as an empty object.
    for (const QByteArray &line : f.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            out.push_back(QJsonDocument::fromJson(line).object());
    return out;
}

QStringList ServerProcess::tracedTexts() const
{
    QStringList texts;
    for (const QJsonObject &o : trace())
        texts << o.value(QStringLiteral("text")).toString();
    return texts;
}

void ServerProcess::clearTrace()
{
    QFile f(m_traceFile);
    if (f.exists())
        f.resize(0);
}

} // namespace vorneth::test
