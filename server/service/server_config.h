#pragma once

// The application server's settings: built-in defaults, then config files,
// then the command line, each overriding the one before.
//
// A config file holds key=value lines (blank lines, '#' and ';' comments and
// [section] headers are ignored) with the keys database, backend,
// query_timeout_ms, idle_timeout_s, trace, trace_file, trace_file_max_mb,
// max_result_mb and result_cache_mb. With --config only
// that file is read. Without it, the XDG configuration files are read, as far
// as they exist: tarniq-bressolan.conf in each folder of $XDG_CONFIG_DIRS
// (default /etc/xdg; an earlier folder overrides a later one), then the
// user's $XDG_CONFIG_HOME/tarniq-bressolan.conf (default ~/.config), which
// overrides them all. So a server started by bus activation, without
// arguments, can be configured for the whole system and per user. A relative
// SQLite database path in a config file is taken relative to the file's
// folder.
//
// No database configured anywhere is not an error here: the server then runs
// and answers every request with noDatabaseMessage(), so a client can show
// the user what to set.

#include "wire/vorneth_error.h"

#include <QString>
#include <QStringList>

namespace bressolan
{

// A setting the server cannot use, found after the settings were read: a
// backend throws it for a value only it can judge (a password in a
// PostgreSQL connection string). The server exits with code 2 for it, as for
// every other bad setting.
class SettingError : public vorneth::VornethError
{
public:
    using VornethError::VornethError;
};

struct ServerConfig {
    QString database;                           // SQLite file, or a PostgreSQL connection string
    QString backend = QStringLiteral("sqlite"); // "sqlite" or "postgresql"
    int queryTimeoutMs = 10000;                 // 0 = no limit
    int idleTimeoutS = 300;                     // 0 = never stop for idleness
    bool trace = false;                         // request trace on stderr
    QString traceFile;                          // request trace appended to this file
    int traceFileMaxMb = 100;                   // the trace file is rotated to .1 past this; 0 = never
    int maxResultMb = 1024;                     // a larger result is refused; 0 = no limit
    int resultCacheMb = 256;                    // the result cache's bound; 0 = no cache
    bool help = false;                          // --help: print usage and exit
    bool version = false;                       // --version: print the version and exit
    QStringList configFiles;                    // the config files looked for, in reading order
};

// $XDG_CONFIG_HOME/tarniq-bressolan.conf, or ~/.config/tarniq-bressolan.conf.
QString userConfigFile();

// The files read when no --config is given, in reading order (a later one
// overrides an earlier one): the $XDG_CONFIG_DIRS ones from the last folder
// to the first, then userConfigFile().
QStringList defaultConfigFiles();

// arguments are the command line without the program name. Of configFiles
// (reading order), those that exist are read when no --config is given.
// defaultDatabase is the database when nothing names one (empty: none).
// With --help or --version only the command line is read. Throws
// vorneth::VornethError naming the bad option, key or value.
ServerConfig loadServerConfig(const QStringList &arguments,
                              const QStringList &configFiles = defaultConfigFiles(),
                              const QString &defaultDatabase = QString());

// What each request is answered with when config.database is empty: names
// the setting, the files looked in and the option.
QString noDatabaseMessage(const ServerConfig &config);

QString serverUsage();

} // namespace bressolan
