#pragma once

// Runs a real application server process for one test: it owns
// "Tarniq.Bressolan" on the test's private session bus, serves the given
// database and writes its request trace to a file the test can read.

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <vector>

namespace vorneth::test {

class ServerProcess {
public:
    ServerProcess() = default;
    ~ServerProcess(); // stops the server
    ServerProcess(const ServerProcess &) = delete;
    ServerProcess &operator=(const ServerProcess &) = delete;

    // Starts the server on databasePath with tracing into a fresh file and
    // waits until it owns its bus name. Extra arguments are passed on.
    // Returns false (with a QWARN of the reason) when it did not come up.
    bool start(const QString &databasePath, const QStringList &extraArguments = {});
    // Starts the server as it is installed (no compiled-in database) the way
    // bus activation does, without arguments, its config files looked for
    // in the folders systemConfigDirs (XDG_CONFIG_DIRS) and userConfigDir
    // (XDG_CONFIG_HOME). No trace file.
    bool startInstalled(const QString &systemConfigDirs, const QString &userConfigDir);
    void stop();
    qint64 pid() const { return m_process.processId(); }
    bool running() const { return m_process.state() != QProcess::NotRunning; }

    // The requests traced so far, one JSON object each
    // (provider, text, rows, ms, and error when it failed).
    std::vector<QJsonObject> trace() const;
    // Just the command texts of trace(), in order.
    QStringList tracedTexts() const;
    void clearTrace();

    QString traceFile() const { return m_traceFile; }
    QString serverOutput(); // what the server printed on stdout and stderr

    static QString serverBinary(); // from VORNETH_SERVER_BIN
    static QString installedServerBinary(); // from VORNETH_INSTALLED_SERVER_BIN
    static QString sampleDatabase(); // from VORNETH_SAMPLE_DB
    // A fresh scratch directory for this test process.
    static QString scratchDir();

private:
    bool launch(const QString &program, const QStringList &args, const QProcessEnvironment &env);

    QProcess m_process;
    QString m_traceFile;
    QByteArray m_output;
};

// Waits until name has an owner on the session bus (or not).
bool waitForBusName(const QString &name, bool owned, int timeoutMs = 10000);

} // namespace vorneth::test
