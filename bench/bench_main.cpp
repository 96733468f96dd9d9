// vorneth-bench: the performance figures of one sample database, each beside
// its anchor, as Markdown tables. Runs inside a session bus (scripts/bench.sh
// provides one) and starts its own application server on the database.
//
//   vorneth-bench --database PATH --label 1M --sections prefix,list,transfer,...
//                 [--report FILE] [--quick] [--extra-server "LABEL;DATABASE;ARG..."]

#include "bench/bench_context.h"
#include "bench/measure.h"

#include "wire/vorneth_error.h"

#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>

using namespace vorneth::bench;

// Exits with 0 when the requested sections have run, 2 when a section needs a database and none
// was named, and 1 when an exception ended the run.
int main(int argc, char *argv[])
{
    // Must come before the parsing: QApplication takes Qt's own options, such as -platform, out of
    // the arguments, and the parser would reject them as unknown.
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption databaseOpt(QStringLiteral("database"), QStringLiteral("Sample SQLite file."),
                                         QStringLiteral("PATH"));
    const QCommandLineOption labelOpt(QStringLiteral("label"), QStringLiteral("Size label for headings."),
                                      QStringLiteral("TEXT"), QStringLiteral("?"));
    const QCommandLineOption sectionsOpt(
        QStringLiteral("sections"),
        QStringLiteral("Comma list of prefix, list, transfer, writer, typeahead, grid, open, machine."),
        QStringLiteral("LIST"), QStringLiteral("prefix,list,transfer"));
    const QCommandLineOption reportOpt(QStringLiteral("report"), QStringLiteral("Append the tables to FILE."),
                                       QStringLiteral("FILE"));
    const QCommandLineOption quickOpt(QStringLiteral("quick"),
                                      QStringLiteral("One round per figure (smoke run)."));
    const QCommandLineOption extraOpt(
        QStringLiteral("extra-server"),
        QStringLiteral("Another prefix-move column: \"LABEL;DATABASE;server args...\" separated by ';', e.g. "
                       "\"PostgreSQL;CONNINFO;--backend;postgresql\"."),
        QStringLiteral("SERVER"));
    parser.addOptions({databaseOpt, labelOpt, sectionsOpt, reportOpt, quickOpt, extraOpt});
    // Ends the process itself on --help or an unknown option, so nothing below runs then.
    parser.process(app);

    // Names must match exactly and unknown ones are ignored. The order in the list has no effect:
    // "grid,prefix" still runs prefix first, as the tests below are in a fixed order.
    const QStringList sections = parser.value(sectionsOpt).split(QLatin1Char(','), Qt::SkipEmptyParts);
    Report report(parser.value(reportOpt));
    // Handled ahead of the database check because it needs none: "machine" alone ends here with 0,
    // while "machine,grid" goes on and requires --database.
    if (sections.contains(u"machine")) {
        report.line(QStringLiteral("Machine: ") + machineDescription());
        if (sections.size() == 1)
            return 0;
    }
    if (!parser.isSet(databaseOpt)) {
        std::fprintf(stderr, "vorneth-bench: --database PATH is needed\n");
        return 2;
    }
    // The option may be repeated, one entry for each server. The example in its help text splits
    // into four strings: the label, the database, then "--backend" and "postgresql" as server
    // arguments.
    QList<QStringList> extraServers;
    for (const QString &server : parser.values(extraOpt))
        extraServers << server.split(QLatin1Char(';'));

    try {
        BenchContext ctx;
        ctx.database = parser.value(databaseOpt);
        ctx.label = parser.value(labelOpt);
        ctx.quick = parser.isSet(quickOpt);
        // The context only borrows pointers to these locals, so they have to outlive the section
        // calls. Leaving the block, also by an exception, destroys the server first and the two
        // anchors after it.
        RawSqlite raw(ctx.database);
        QtModelAnchor qt(ctx.database);
        vorneth::test::ServerProcess server;
        // Its result cache off: every figure repeats its texts round after
        // round, and only the cached-repeat figures may be served from it.
        if (!server.start(ctx.database, {QStringLiteral("--result-cache-mb"), QStringLiteral("0")}))
            throw std::runtime_error("the application server did not start");
        ctx.raw = &raw;
        ctx.qt = &qt;
        ctx.server = &server;
        ctx.report = &report;
        // The constant 'all' fills the first half of the pair; the row count is the second half of
        // the single row returned.
        ctx.tableRows = raw.pairs(QStringLiteral("SELECT 'all', COUNT(*) FROM PROVIDER")).at(0).second;

        // Only this section receives the extra servers; the others work from the context alone.
        if (sections.contains(u"prefix"))
            benchPrefixMove(ctx, extraServers);
        if (sections.contains(u"list"))
            benchPrefixList(ctx);
        if (sections.contains(u"transfer"))
            benchTransferAndMemory(ctx);
        if (sections.contains(u"typeahead"))
            benchTypeAhead(ctx);
        if (sections.contains(u"grid"))
            benchGrid(ctx);
        if (sections.contains(u"writer"))
            benchServerWriter(ctx);
        if (sections.contains(u"open"))
            benchOpenToReady(ctx);
    } catch (const vorneth::VornethError &e) {
        std::fprintf(stderr, "vorneth-bench: %s\n", qPrintable(e.message()));
        return 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "vorneth-bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
