#include "server/service/server_config.h"

#include "wire/vorneth_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <utility>
#include <vector>

#ifndef BRESSOLAN_DEFAULT_DATABASE
#define BRESSOLAN_DEFAULT_DATABASE ""
#endif

namespace bressolan
{

namespace
{

using vorneth::VornethError;

struct Setting {
    QString key;
    QString value;
    QString origin; // for error messages: "--database" or "FILE line N"
};

int nonNegative(const Setting &s)
{
    bool ok = false;
    const int n = s.value.trimmed().toInt(&ok);
    if (!ok || n < 0)
        throw VornethError(
            QStringLiteral("%1: '%2' is not a whole number of 0 or more").arg(s.origin, s.value));
    return n;
}

bool flag(const Setting &s)
{
    const QString v = s.value.trimmed().toLower();
    if (v == u"1" || v == u"true" || v == u"yes" || v == u"on")
        return true;
    if (v == u"0" || v == u"false" || v == u"no" || v == u"off")
        return false;
    throw VornethError(QStringLiteral("%1: '%2' is not true or false").arg(s.origin, s.value));
}

void apply(ServerConfig &config, const Setting &s)
{
    if (s.key == u"database")
        config.database = s.value;
    else if (s.key == u"backend")
        config.backend = s.value.trimmed().toLower();
    else if (s.key == u"query_timeout_ms")
        config.queryTimeoutMs = nonNegative(s);
    else if (s.key == u"idle_timeout_s")
        config.idleTimeoutS = nonNegative(s);
    else if (s.key == u"trace")
        config.trace = flag(s);
    else if (s.key == u"trace_file")
        config.traceFile = s.value;
    else if (s.key == u"trace_file_max_mb")
        config.traceFileMaxMb = nonNegative(s);
    else if (s.key == u"max_result_mb")
        config.maxResultMb = nonNegative(s);
    else
        throw VornethError(QStringLiteral("%1: unknown setting '%2'").arg(s.origin, s.key));
}

std::vector<Setting> readConfigFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        throw VornethError(
            QStringLiteral("Cannot read the config file %1: %2").arg(path, file.errorString()));
    std::vector<Setting> out;
    int lineNumber = 0;
    while (!file.atEnd()) {
        ++lineNumber;
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(u'#') || line.startsWith(u';') || line.startsWith(u'['))
            continue;
        const QString origin = QStringLiteral("%1 line %2").arg(path).arg(lineNumber);
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0)
            throw VornethError(QStringLiteral("%1: expected key=value").arg(origin));
        out.push_back({line.left(eq).trimmed().toLower(), line.mid(eq + 1).trimmed(), origin});
    }
    return out;
}

// The command line as settings; --config and --help are taken out.
std::vector<Setting> parseArguments(const QStringList &arguments, QString &configFile, bool &help)
{
    static const std::pair<const char *, const char *> valued[] = {
        {"--database", "database"},
        {"--backend", "backend"},
        {"--query-timeout-ms", "query_timeout_ms"},
        {"--idle-timeout-s", "idle_timeout_s"},
        {"--trace-file", "trace_file"},
        {"--trace-file-max-mb", "trace_file_max_mb"},
        {"--max-result-mb", "max_result_mb"},
        {"--config", nullptr},
    };
    std::vector<Setting> out;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        QString option = arguments[i];
        QString value;
        bool inlineValue = false;
        const qsizetype eq = option.indexOf(u'=');
        if (option.startsWith(QLatin1String("--")) && eq > 0) {
            value = option.mid(eq + 1);
            option = option.left(eq);
            inlineValue = true;
        }
        if (option == u"--help" || option == u"-h") {
            help = true;
            continue;
        }
        if (option == u"--trace" && !inlineValue) {
            out.push_back({QStringLiteral("trace"), QStringLiteral("true"), option});
            continue;
        }
        bool known = false;
        for (const auto &[name, key] : valued) {
            if (option != QLatin1String(name))
                continue;
            known = true;
            if (!inlineValue) {
                if (i + 1 >= arguments.size())
                    throw VornethError(QStringLiteral("%1 needs a value").arg(option));
                value = arguments[++i];
            }
            if (key)
                out.push_back({QLatin1String(key), value, option});
            else
                configFile = value;
        }
        if (!known)
            throw VornethError(QStringLiteral("Unknown option '%1' (see --help)").arg(arguments[i]));
    }
    return out;
}

} // namespace

QString defaultDatabasePath()
{
    return QStringLiteral(BRESSOLAN_DEFAULT_DATABASE);
}

QString userConfigFile()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/tarniq-bressolan.conf");
}

ServerConfig loadServerConfig(const QStringList &arguments, const QString &userConfig)
{
    QString configFile;
    ServerConfig config;
    const std::vector<Setting> commandLine = parseArguments(arguments, configFile, config.help);
    config.database = defaultDatabasePath();

    if (configFile.isEmpty() && !userConfig.isEmpty() && QFileInfo::exists(userConfig))
        configFile = userConfig;
    bool databaseFromFile = false;
    if (!configFile.isEmpty()) {
        for (const Setting &s : readConfigFile(configFile)) {
            apply(config, s);
            databaseFromFile = databaseFromFile || s.key == u"database";
        }
    }
    for (const Setting &s : commandLine) {
        apply(config, s);
        if (s.key == u"database")
            databaseFromFile = false;
    }

    if (config.backend != u"sqlite" && config.backend != u"postgresql")
        throw VornethError(
            QStringLiteral("Unknown backend '%1': use sqlite or postgresql").arg(config.backend));
    if (config.database.trimmed().isEmpty())
        throw VornethError(QStringLiteral("No database is configured (use --database)"));
    if (databaseFromFile && config.backend == u"sqlite" && QFileInfo(config.database).isRelative())
        config.database = QFileInfo(configFile).absoluteDir().absoluteFilePath(config.database);
    return config;
}

QString serverUsage()
{
    return QStringLiteral(
        "Usage: tarniq-bressolan [options]\n"
        "The Tarniq.Bressolan application server on the D-Bus session bus.\n"
        "\n"
        "  --database PATH         database to serve (default: the bundled sample)\n"
        "  --backend NAME          sqlite (default) or postgresql\n"
        "  --config FILE           read settings from FILE (key=value lines); without it\n"
        "                          $XDG_CONFIG_HOME/tarniq-bressolan.conf is read if present\n"
        "  --trace                 log every request on stderr\n"
        "  --trace-file PATH       append the request log to PATH\n"
        "  --trace-file-max-mb N   move the log to PATH.1 when it reaches N MB (default 100,\n"
        "                          0 = never)\n"
        "  --max-result-mb N       refuse a result larger than N MB (default 1024, 0 = no limit)\n"
        "  --query-timeout-ms N    stop a query after N ms (default 10000, 0 = never)\n"
        "  --idle-timeout-s N      exit after N s without requests (default 300, 0 = never)\n"
        "  --help                  show this text\n");
}

} // namespace bressolan
