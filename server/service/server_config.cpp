/*
 * Builds the server's configuration from config files and the command line. Both sources are
 * reduced to lists of Setting records, and apply writes these one by one into a ServerConfig, so a
 * later record overrides an earlier one. loadServerConfig fixes that order: default database,
 * files from least to most important, then command-line options. Checks that depend on the merged
 * result, such as the backend name and a relative database path, come last. Bad input is reported
 * by throwing VornethError.
 */
#include "server/service/server_config.h"

#include "wire/vorneth_error.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <limits>
#include <utility>
#include <vector>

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

// Blank text, trailing letters and numbers too big for an int clear ok and are refused. The flag
// is needed because toInt returns 0 on failure, which is a valid setting here.
int nonNegative(const Setting &s)
{
    bool ok = false;
    const int n = s.value.trimmed().toInt(&ok);
    if (!ok || n < 0)
        throw VornethError(
            QStringLiteral("%1: '%2' is not a whole number of 0 or more").arg(s.origin, s.value));
    return n;
}

// A number of seconds the server turns into milliseconds for a timer, which
// takes an int.
int seconds(const Setting &s)
{
    // 2147483647 / 1000 gives 2147483: that many seconds is 2147483000 ms and fits an int, while
    // 2147484 seconds would overflow.
    constexpr int kLongest = std::numeric_limits<int>::max() / 1000;
    const int n = nonNegative(s);
    if (n > kLongest)
        throw VornethError(QStringLiteral("%1: '%2' is more than %3 seconds, the longest this setting takes")
                               .arg(s.origin, s.value)
                               .arg(kLongest));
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

// Keys are compared exactly, so callers pass them in lower case. An unknown key throws, so a
// misspelt line in a config file stops the loading instead of being ignored.
void apply(ServerConfig &config, const Setting &s)
{
    if (s.key == u"database")
        config.database = s.value;
    else if (s.key == u"backend")
        config.backend = s.value.trimmed().toLower();
    else if (s.key == u"query_timeout_ms")
        config.queryTimeoutMs = nonNegative(s);
    else if (s.key == u"idle_timeout_s")
        config.idleTimeoutS = seconds(s);
    else if (s.key == u"trace")
        config.trace = flag(s);
    else if (s.key == u"trace_file")
        config.traceFile = s.value;
    else if (s.key == u"trace_file_max_mb")
        config.traceFileMaxMb = nonNegative(s);
    else if (s.key == u"max_result_mb")
        config.maxResultMb = nonNegative(s);
    else if (s.key == u"result_cache_mb")
        config.resultCacheMb = nonNegative(s);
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
        // Counted before the skip below, so blank and comment lines keep the numbers in messages
        // equal to those in an editor.
        ++lineNumber;
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(u'#') || line.startsWith(u';') || line.startsWith(u'['))
            continue;
        const QString origin = QStringLiteral("%1 line %2").arg(path).arg(lineNumber);
        const qsizetype eq = line.indexOf(u'=');
        // -1 means there is no '=' at all, 0 an empty key; both are refused.
        if (eq <= 0)
            throw VornethError(QStringLiteral("%1: expected key=value").arg(origin));
        // The first '=' separates, so database=host=db dbname=x yields the key database and the
        // value host=db dbname=x.
        out.push_back({line.left(eq).trimmed().toLower(), line.mid(eq + 1).trimmed(), origin});
    }
    return out;
}

// The command line's options, each with its config key (none for --config,
// --help and --version).
struct CommandLine {
    QCommandLineParser parser;
    std::vector<std::pair<QCommandLineOption, const char *>> valued;
    QCommandLineOption trace{QStringLiteral("trace"), QStringLiteral("Log every request on stderr.")};
    QCommandLineOption config{QStringLiteral("config"),
                              QStringLiteral("Read settings from FILE only (key=value lines), instead of "
                                             "the config files named above."),
                              QStringLiteral("FILE")};
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")},
                            QStringLiteral("Show this text and exit.")};
    QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")},
                               QStringLiteral("Show the version and exit.")};

    CommandLine()
    {
        const auto option = [](const char *name, const char *description, const char *valueName) {
            return QCommandLineOption(QLatin1String(name), QLatin1String(description),
                                      QLatin1String(valueName));
        };
        // Each key here must be one that apply knows, since parseArguments passes it on unchanged.
        // The defaults in the descriptions are plain text and do not set anything.
        valued = {
            {option("database", "SQLite file or PostgreSQL connection string to serve.", "PATH"), "database"},
            {option("backend", "sqlite (default) or postgresql.", "NAME"), "backend"},
            {option("query-timeout-ms", "Stop a query after N ms (default 10000, 0 = never).", "N"),
             "query_timeout_ms"},
            {option("idle-timeout-s", "Exit after N s without a request (default 300, 0 = never).", "N"),
             "idle_timeout_s"},
            {option("trace-file", "Append the request log to PATH.", "PATH"), "trace_file"},
            {option("trace-file-max-mb",
                    "Move the request log to PATH.1 when it reaches N MB (default 100, "
                    "0 = never).",
                    "N"),
             "trace_file_max_mb"},
            {option("max-result-mb", "Refuse a result larger than N MB (default 1024, 0 = no limit).", "N"),
             "max_result_mb"},
            {option("result-cache-mb",
                    "Keep answered results for repeats on unchanged data, up to N MB "
                    "(default 256, 0 = off).",
                    "N"),
             "result_cache_mb"},
        };
        parser.setApplicationDescription(
            QStringLiteral("The Tarniq.Bressolan application server on the D-Bus session bus: runs the "
                           "Vorneth dialog's read-only queries on a database.\n"
                           "Without --config it reads tarniq-bressolan.conf in each folder of "
                           "$XDG_CONFIG_DIRS (default /etc/xdg), then "
                           "$XDG_CONFIG_HOME/tarniq-bressolan.conf (default ~/.config), the user's file "
                           "overriding; the command line overrides them all."));
        for (const auto &[opt, key] : valued)
            parser.addOption(opt);
        parser.addOptions({trace, config, help, version});
    }
};

QString dashed(const QString &name)
{
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

// The command line as settings; --config, --help and --version are taken out.
std::vector<Setting> parseArguments(const QStringList &arguments, QString &configFile, ServerConfig &config)
{
    CommandLine line;
    // parse reports failure by its result, where process would exit. It skips the first entry as
    // the program's name, so one is put in front; arguments must come without it.
    if (!line.parser.parse(QStringList(QStringLiteral("tarniq-bressolan")) + arguments)) {
        const QStringList unknown = line.parser.unknownOptionNames();
        if (!unknown.isEmpty())
            throw VornethError(
                QStringLiteral("Unknown option '%1' (see --help)").arg(dashed(unknown.first())));
        QString text = line.parser.errorText();
        if (text.endsWith(u'.'))
            text.chop(1);
        throw VornethError(text + QStringLiteral(" (see --help)"));
    }
    if (!line.parser.positionalArguments().isEmpty())
        throw VornethError(QStringLiteral("Unexpected argument '%1' (see --help)")
                               .arg(line.parser.positionalArguments().first()));
    config.help = line.parser.isSet(line.help);
    config.version = line.parser.isSet(line.version);
    configFile = line.parser.value(line.config);
    std::vector<Setting> out;
    for (const auto &[opt, key] : line.valued) {
        // Options not given produce no setting, so values from the config files stand. When one is
        // repeated, value returns the last.
        if (line.parser.isSet(opt))
            out.push_back({QLatin1String(key), line.parser.value(opt), dashed(opt.names().first())});
    }
    // The option takes no value and can only switch tracing on; without it, trace=true from a file
    // still holds.
    if (line.parser.isSet(line.trace))
        out.push_back({QStringLiteral("trace"), QStringLiteral("true"), QStringLiteral("--trace")});
    return out;
}

// An XDG base directory variable's value, when it is a usable (absolute) one.
QString xdgDirectory(const QString &dir)
{
    return QDir::isAbsolutePath(dir) ? dir : QString();
}

const QString kConfigName = QStringLiteral("tarniq-bressolan.conf");

} // namespace

QString userConfigFile()
{
    // An unset or relative value falls back to .config in the home folder. The file itself need
    // not exist.
    QString base = xdgDirectory(qEnvironmentVariable("XDG_CONFIG_HOME"));
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QLatin1Char('/') + kConfigName;
}

QStringList defaultConfigFiles()
{
    QStringList dirs = qEnvironmentVariable("XDG_CONFIG_DIRS").split(u':', Qt::SkipEmptyParts);
    // Runs before the empty check, so a variable with nothing but relative folders also falls back
    // to /etc/xdg.
    dirs.removeIf([](const QString &dir) { return xdgDirectory(dir).isEmpty(); });
    if (dirs.isEmpty())
        dirs = QStringList{QStringLiteral("/etc/xdg")};
    // XDG_CONFIG_DIRS=/a:/b yields the file in /b, then the one in /a, then the user's.
    QStringList files;
    // The first folder is the most important one, so it is read last.
    for (auto dir = dirs.crbegin(); dir != dirs.crend(); ++dir)
        files << *dir + QLatin1Char('/') + kConfigName;
    files << userConfigFile();
    return files;
}

ServerConfig loadServerConfig(const QStringList &arguments, const QStringList &configFiles,
                              const QString &defaultDatabase)
{
    QString configFile;
    ServerConfig config;
    // Parsed first because --config decides which files are read, but applied after them so that
    // its options win.
    const std::vector<Setting> commandLine = parseArguments(arguments, configFile, config);
    config.database = defaultDatabase;
    // Help and version skip the config files, so a broken one cannot keep them from being shown.
    // The options are still applied, so a bad value among them throws.
    if (config.help || config.version) {
        for (const Setting &s : commandLine)
            apply(config, s);
        return config;
    }

    // A given --config must exist; the XDG files are read where they exist.
    config.configFiles = configFile.isEmpty() ? configFiles : QStringList{configFile};
    QString databaseFile; // the config file the database setting came from
    for (const QString &file : std::as_const(config.configFiles)) {
        if (configFile.isEmpty() && !QFileInfo::exists(file))
            continue;
        for (const Setting &s : readConfigFile(file)) {
            apply(config, s);
            if (s.key == u"database")
                databaseFile = file;
        }
    }
    for (const Setting &s : commandLine) {
        apply(config, s);
        if (s.key == u"database") {
            // A path typed on the command line is relative to the working directory, not to a
            // config file. A blank one is an error here, whereas a blank one in a file means no
            // database.
            databaseFile.clear();
            if (config.database.trimmed().isEmpty())
                throw VornethError(QStringLiteral(
                    "No database given: --database needs a SQLite file or a connection string"));
        }
    }

    // Checked on the merged value, so a wrong name in one file does no harm when a later source
    // replaces it. Numbers and flags differ: apply refuses a bad one at once, even if it would be
    // overridden.
    if (config.backend != u"sqlite" && config.backend != u"postgresql")
        throw VornethError(
            QStringLiteral("Unknown backend '%1': use sqlite or postgresql").arg(config.backend));
    // Text of blanks alone becomes empty, so callers can test with isEmpty. A relative SQLite path
    // is taken from the folder of the file that set it: data/app.db in
    // /etc/xdg/tarniq-bressolan.conf becomes /etc/xdg/data/app.db. PostgreSQL connection strings
    // are not paths and stay as they are, and so does a relative defaultDatabase, which came from
    // no file.
    if (config.database.trimmed().isEmpty())
        config.database.clear();
    else if (!databaseFile.isEmpty() && config.backend == u"sqlite" &&
             QFileInfo(config.database).isRelative())
        config.database = QFileInfo(databaseFile).absoluteDir().absoluteFilePath(config.database);
    return config;
}

QString noDatabaseMessage(const ServerConfig &config)
{
    return QStringLiteral("No database is configured for the application server: none of its config files "
                          "sets 'database' (looked for %1) and it was started without --database")
        .arg(config.configFiles.isEmpty() ? QStringLiteral("none")
                                          : config.configFiles.join(QStringLiteral(", ")));
}

QString serverUsage()
{
    // Built from the same option table as the parsing, so the help text lists the options that are
    // accepted.
    return CommandLine().parser.helpText();
}

} // namespace bressolan
