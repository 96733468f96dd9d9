// vorneth-gensample: writes the deterministic sample vendor table into a
// SQLite file or a PostgreSQL database.
//
//   vorneth-gensample --rows N [--seed S] --sqlite PATH
//   vorneth-gensample --rows N [--seed S] --postgres CONNINFO [--replace]
//   vorneth-gensample --help | --version

#include "tools/sample/sample_data.h"
#include "wire/vorneth_error.h"

#include "vorneth_version.h"
#ifdef VORNETH_SAMPLE_WITH_POSTGRESQL
#include "tools/sample/postgres_writer.h"
#endif

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace
{

// The temporary SQLite file, kept as a plain C string so the signal handler
// can delete it without allocating.
QByteArray g_tempFile;

// Runs in signal context, so it makes only the system calls unlink and _exit. exit() would run
// destructors and exit handlers, which may take locks or allocate while the interrupted code is
// halfway through. The status follows the shell convention: SIGINT, signal 2, gives 130.
extern "C" void removeTempAndExit(int sig)
{
    if (!g_tempFile.isEmpty())
        ::unlink(g_tempFile.constData());
    ::_exit(128 + sig);
}

// Ends the process itself, so the checks in main need no return after a call. Message and help go
// to stderr, which leaves stdout to the text that was asked for.
[[noreturn]] void usageError(const QCommandLineParser &parser, const QString &message)
{
    std::fprintf(stderr, "vorneth-gensample: %s\n\n%s", qPrintable(message), qPrintable(parser.helpText()));
    std::exit(2);
}

} // namespace

// Settles all arguments before either writer runs, so a usage error changes nothing. Status 1
// means that a writer threw, 2 that the arguments were wrong.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vorneth-gensample"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VORNETH_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Writes the sample PROVIDER vendor table."));
    const QCommandLineOption helpOpt = parser.addHelpOption();
    const QCommandLineOption versionOpt = parser.addVersionOption();
    const QCommandLineOption rowsOpt(QStringLiteral("rows"), QStringLiteral("Number of vendors."),
                                     QStringLiteral("N"));
    // The default is stored as text and goes through the same number parsing below as a seed from
    // the user, so leaving out --seed is not an error.
    const QCommandLineOption seedOpt(QStringLiteral("seed"), QStringLiteral("Seed of the generator."),
                                     QStringLiteral("S"), QString::number(vorneth::sample::kDefaultSeed));
    const QCommandLineOption sqliteOpt(QStringLiteral("sqlite"), QStringLiteral("SQLite file to (re)create."),
                                       QStringLiteral("PATH"));
    const QCommandLineOption pgOpt(
        QStringLiteral("postgres"),
        QStringLiteral("libpq connection string; put the password in PGPASSFILE or a "
                       "service file, never here."),
        QStringLiteral("CONNINFO"));
    const QCommandLineOption replaceOpt(QStringLiteral("replace"),
                                        QStringLiteral("PostgreSQL: drop an existing PROVIDER table first."));
    parser.addOptions({rowsOpt, seedOpt, sqliteOpt, pgOpt, replaceOpt});
    // parse rather than process: a bad argument exits with 2, like the
    // checks below, and --help and --version print on stdout and exit 0.
    if (!parser.parse(app.arguments()))
        usageError(parser, parser.errorText());
    // Both calls end the process. They come before the checks on --rows and the target, so --help
    // and --version work on their own.
    if (parser.isSet(versionOpt))
        parser.showVersion();
    // addHelpOption registers help-all as well, but the option it returns is the one for help, so
    // this one is looked up by name.
    if (parser.isSet(helpOpt) || parser.isSet(QStringLiteral("help-all")))
        parser.showHelp(0);

    bool ok = false;
    // ok turns false for text such as "abc" or "1.5". A negative number does parse, so it needs
    // its own test; 0 is accepted.
    const qlonglong rows = parser.value(rowsOpt).toLongLong(&ok);
    if (!parser.isSet(rowsOpt) || !ok || rows < 0)
        usageError(parser, QStringLiteral("--rows needs a whole number of vendors (0 or more)."));
    const qulonglong seed = parser.value(seedOpt).toULongLong(&ok);
    if (!ok)
        usageError(parser, QStringLiteral("--seed needs a whole number."));
    // The two are equal when both options are given and when neither is, so one comparison rejects
    // both cases.
    if (parser.isSet(sqliteOpt) == parser.isSet(pgOpt))
        usageError(parser, QStringLiteral("Give exactly one of --sqlite PATH and --postgres CONNINFO."));

    QElapsedTimer timer;
    timer.start();
    try {
        if (parser.isSet(sqliteOpt)) {
            const QString path = parser.value(sqliteOpt);
            // Must be filled before the handlers are installed: a signal in between would find the
            // path empty and leave the file behind. encodeName gives the bytes that unlink
            // expects.
            g_tempFile = QFile::encodeName(vorneth::sample::sqliteTempPath(path));
            // Only the SQLite branch replaces the default signal actions, since only it has a
            // temporary file to delete.
            std::signal(SIGINT, removeTempAndExit);
            std::signal(SIGTERM, removeTempAndExit);
            std::signal(SIGHUP, removeTempAndExit);
            vorneth::sample::writeSampleSqlite(path, rows, seed);
            std::printf("vorneth-gensample: %lld vendors written to %s in %.1f s\n", rows, qPrintable(path),
                        double(timer.elapsed()) / 1000.0);
        } else {
#ifdef VORNETH_SAMPLE_WITH_POSTGRESQL
            // Interrupting is safe: the whole fill is one transaction.
            const QString where = vorneth::sample::writeSamplePostgres(parser.value(pgOpt), rows, seed,
                                                                       parser.isSet(replaceOpt));
            // Prints the description that the writer returned, not the connection string, which
            // could hold a password.
            std::printf("vorneth-gensample: %lld vendors written to %s in %.1f s\n", rows, qPrintable(where),
                        double(timer.elapsed()) / 1000.0);
#else
            // --postgres is declared in every build, so a build without support can answer with
            // this message instead of calling the option unknown.
            usageError(parser, QStringLiteral("This build has no PostgreSQL support."));
#endif
        }
    } catch (const vorneth::VornethError &e) {
        // By now the exception has unwound the writer, so its local objects are already destroyed.
        // Other exception types are not caught here.
        std::fprintf(stderr, "vorneth-gensample: %s\n", qPrintable(e.message()));
        return 1;
    }
    return 0;
}
