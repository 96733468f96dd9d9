// Prefix move: one vendor-list reload per prefix, through the client data
// set, D-Bus and the server, against SQLite in-process on the dialog's text
// and on the text the server really runs (its fast path's rewrite), and
// against QSqlQueryModel on the dialog's text. Extra servers (another
// backend) add a column each.

#include "bench/bench_context.h"
#include "bench/client_loader.h"
#include "bench/measure.h"

#include <cmath>

namespace vorneth::bench
{

namespace
{

struct Case {
    QString what;
    QString key;
    int length;
    QString prefix;
};

// The prefix of a column whose share of the table is nearest to share: the
// data decide, not a constant.
Case nearestShare(const BenchContext &ctx, const QString &key, int length, double share)
{
    const auto groups = ctx.raw->pairs(
        QStringLiteral("SELECT substr(%1,1,%2), COUNT(*) FROM PROVIDER GROUP BY 1").arg(key).arg(length));
    Case c{QStringLiteral("%1, no index").arg(key), key, length, {}};
    double best = 1e300;
    for (const auto &[prefix, count] : groups) {
        const double distance = std::abs(double(count) - share * double(ctx.tableRows));
        if (distance < best) {
            best = distance;
            c.prefix = prefix;
        }
    }
    return c;
}

QString share(int64_t rows, int64_t table)
{
    return QStringLiteral("%1 %").arg(100.0 * double(rows) / double(std::max<int64_t>(table, 1)), 0, 'f', 2);
}

} // namespace

void benchPrefixMove(BenchContext &ctx, const QList<QStringList> &extraServers)
{
    std::vector<Case> cases{
        {QStringLiteral("PROVIDER_ID"), QStringLiteral("PROVIDER_ID"), 3, QStringLiteral("A43")},
        {QStringLiteral("PROVIDER_ID"), QStringLiteral("PROVIDER_ID"), 2, QStringLiteral("A4")},
        {QStringLiteral("PROVIDER_ID"), QStringLiteral("PROVIDER_ID"), 1, QStringLiteral("A")},
        {QStringLiteral("PROVIDER_NAME"), QStringLiteral("PROVIDER_NAME"), 1, QString()},
        {},
    };
    cases[3] = nearestShare(ctx, QStringLiteral("PROVIDER_NAME"), 2, 0.01);
    cases[3].what = QStringLiteral("PROVIDER_NAME");
    cases[4] = nearestShare(ctx, QStringLiteral("PROVIDER_BOSS"), 1, 0.01);

    ClientLoader client(true);
    QList<QStringList> rows;
    std::vector<int64_t> loadedRows;
    for (const Case &c : cases) {
        const QString sql = vendorQuery(c.key, c.length, c.prefix);
        const QString plan = ctx.raw->serverText(sql);
        int64_t loaded = 0;
        const auto s = interleaved({[&] { loaded = client.load(sql); }, [&] { ctx.raw->run(sql); },
                                    [&] { ctx.raw->run(plan); }, [&] { ctx.qt->run(sql); }},
                                   ctx.quick ? Rounds{1, 1, 0} : Rounds{});
        loadedRows.push_back(loaded);
        rows << QStringList{c.what,
                            QStringLiteral("`%1` (L=%2)").arg(c.prefix).arg(c.length),
                            QString::number(loaded) + QStringLiteral(" (") + share(loaded, ctx.tableRows) +
                                u')',
                            Report::ms(s[0].median()),
                            Report::ms(s[1].median()),
                            plan == sql ? QStringLiteral("(same text)") : Report::ms(s[2].median()),
                            Report::ms(s[3].median()),
                            Report::ratio(s[0].median(), s[1].median()),
                            Report::ratio(s[0].median(), s[2].median()),
                            Report::ratio(s[0].median(), s[3].median())};
    }
    QStringList header{QStringLiteral("key"),
                       QStringLiteral("prefix"),
                       QStringLiteral("rows"),
                       QStringLiteral("Vorneth"),
                       QStringLiteral("raw SQLite, dialog's text"),
                       QStringLiteral("raw SQLite, server's text"),
                       QStringLiteral("QSqlQueryModel"),
                       QStringLiteral("÷ raw, dialog's text"),
                       QStringLiteral("÷ raw, server's text"),
                       QStringLiteral("÷ Qt model")};

    // Another backend behind the same server: the client figure again, with
    // the raw SQLite anchor re-measured in the same rounds. Its table must
    // hold the same vendors (the generator's rows for this size): a case
    // that loads another number of rows stops the run rather than compare
    // unlike work.
    for (const QStringList &extra : extraServers) {
        const QString label = extra.value(0);
        ctx.server->stop();
        if (!ctx.server->start(extra.value(1), extra.mid(2)))
            throw std::runtime_error("the server for " + label.toStdString() + " did not start");
        ClientLoader other(true);
        header << label << QStringLiteral("%1 ÷ raw").arg(label);
        for (size_t i = 0; i < cases.size(); ++i) {
            const QString sql = vendorQuery(cases[i].key, cases[i].length, cases[i].prefix);
            const int64_t loaded = other.load(sql);
            if (loaded != loadedRows[i])
                throw std::runtime_error(QStringLiteral("%1 loads %2 rows for %3, SQLite %4: its table does "
                                                        "not hold this sample")
                                             .arg(label)
                                             .arg(loaded)
                                             .arg(sql)
                                             .arg(loadedRows[i])
                                             .toStdString());
            const auto s = interleaved({[&] { other.load(sql); }, [&] { ctx.raw->run(sql); }},
                                       ctx.quick ? Rounds{1, 1, 0} : Rounds{});
            rows[qsizetype(i)] << Report::ms(s[0].median()) << Report::ratio(s[0].median(), s[1].median());
        }
    }
    if (!extraServers.isEmpty()) {
        ctx.server->stop();
        if (!ctx.server->start(ctx.database))
            throw std::runtime_error("the SQLite server did not start again");
    }
    ctx.report->heading(QStringLiteral("Prefix move, %1 vendors (median)").arg(ctx.label));
    ctx.report->table(header, rows);
}

} // namespace vorneth::bench
