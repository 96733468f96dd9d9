#pragma once

// The application server's settings: built-in defaults, then a config file,
// then the command line, each overriding the one before.
//
// The config file holds key=value lines (blank lines, '#' and ';' comments and
// [section] headers are ignored) with the keys database, backend,
// query_timeout_ms, idle_timeout_s, trace, trace_file, trace_file_max_mb and
// max_result_mb. It is the file
// given by --config, else $XDG_CONFIG_HOME/tarniq-bressolan.conf (default
// ~/.config) when that exists, so a server started by bus activation, without
// arguments, can be configured too. A relative SQLite database path in a
// config file is taken relative to the file's folder.

#include <QString>
#include <QStringList>

namespace bressolan
{

struct ServerConfig {
    QString database;                           // SQLite file, or a PostgreSQL connection string
    QString backend = QStringLiteral("sqlite"); // "sqlite" or "postgresql"
    int queryTimeoutMs = 10000;                 // 0 = no limit
    int idleTimeoutS = 300;                     // 0 = never stop for idleness
    bool trace = false;                         // request trace on stderr
    QString traceFile;                          // request trace appended to this file
    int traceFileMaxMb = 100;                   // the trace file is rotated to .1 past this; 0 = never
    int maxResultMb = 1024;                     // a larger result is refused; 0 = no limit
    bool help = false;                          // --help: print usage and exit
};

// The database served when none is configured: the bundled sample.
QString defaultDatabasePath();

// $XDG_CONFIG_HOME/tarniq-bressolan.conf, or ~/.config/tarniq-bressolan.conf.
QString userConfigFile();

// arguments are the command line without the program name. userConfig is read
// when no --config is given and it exists. Throws vorneth::VornethError
// naming the bad option, key or value.
ServerConfig loadServerConfig(const QStringList &arguments, const QString &userConfig = userConfigFile());

QString serverUsage();

} // namespace bressolan
