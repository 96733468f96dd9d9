// Prefix move: one vendor-list reload per prefix, through the client data
// set, D-Bus and the server, against SQLite in-process on the dialog's text
// and on the text the server really runs (its fast path's rewrite), and
// against QSqlQueryModel on the dialog's text. Extra servers (another
// backend) add a column each. These figures are uncached: the bench's server
// runs with its result cache off.
//
// A second table gives the repeat of the same prefix move (and of the
// prefix list) served by the server's result cache: a server with the cache
// on, each text loaded once to fill it, then the repeats against the same raw
// anchor, beside the uncached figure of the first table.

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

// The arguments of the bench's own server: every figure but the cached ones
// is taken with the result cache off, so no repeat of a round is a cache hit.
const QStringList kCacheOff{QStringLiteral("--result-cache-mb"), QStringLiteral("0")};

void restartServer(BenchContext &ctx, const QStringList &arguments)
{
    ctx.server->stop();
    if (!ctx.server->start(ctx.database, arguments))
        throw std::runtime_error("the SQLite server did not start again");
}

// One text of the cached-repeat table, with its uncached figure and the raw
// anchor measured in the same rounds.
struct Uncached {
    QString what;
    QString text;
    bool vendorList;
    double clientMs;
    double rawMs;
};

void benchCachedRepeat(BenchContext &ctx, const std::vector<Uncached> &texts)
{
    // The default bound, as an installed server has it.
    restartServer(ctx, {});
    QList<QStringList> rows;
    for (const Uncached &u : texts) {
        ClientLoader client(u.vendorList);
        client.load(u.text); // fills the cache
        ctx.server->clearTrace();
        // Against the text the server runs, as the uncached figure's anchor.
        const QString plan = ctx.raw->serverText(u.text);
        const auto s = interleaved({[&] { client.load(u.text); }, [&] { ctx.raw->run(plan); }},
                                   ctx.quick ? Rounds{1, 1, 0} : Rounds{});
        // Every repeat must have been a hit, and the server's own share of
        // it is what its trace says.
        Samples server;
        bool hit = true;
        for (const QJsonObject &request : ctx.server->trace()) {
            hit = hit && request.value(QLatin1String("cache")).toString() == u"hit";
            server.ms.push_back(request.value(QLatin1String("ms")).toDouble());
        }
        const double cached = s[0].median(), raw = s[1].median();
        // The same ratio with each figure taken over the raw anchor of its
        // own rounds, so a change of the machine's load between the two
        // measurements does not enter it.
        const double steady = (cached / raw) / (u.clientMs / u.rawMs);
        rows << QStringList{u.what,
                            Report::ms(u.clientMs),
                            hit ? Report::ms(cached) : QStringLiteral("not kept: ") + Report::ms(cached),
                            Report::ms(server.median()),
                            Report::ratio(cached, u.clientMs),
                            QStringLiteral("%1×").arg(steady, 0, 'f', 3),
                            Report::ms(raw),
                            Report::ratio(cached, raw)};
    }
    restartServer(ctx, kCacheOff);
    ctx.report->heading(QStringLiteral("Cached repeat, %1 vendors (median)").arg(ctx.label));
    ctx.report->table({QStringLiteral("text"), QStringLiteral("Vorneth, uncached"),
                       QStringLiteral("Vorneth, from the cache"), QStringLiteral("of which server (trace)"),
                       QStringLiteral("cached ÷ uncached"), QStringLiteral("the same over raw"),
                       QStringLiteral("raw SQLite, server's text"), QStringLiteral("cached ÷ raw")},
                      rows);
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
    std::vector<Uncached> repeats;
    for (const Case &c : cases) {
        const QString sql = vendorQuery(c.key, c.length, c.prefix);
        const QString plan = ctx.raw->serverText(sql);
        int64_t loaded = 0;
        const auto s = interleaved({[&] { loaded = client.load(sql); }, [&] { ctx.raw->run(sql); },
                                    [&] { ctx.raw->run(plan); }, [&] { ctx.qt->run(sql); }},
                                   ctx.quick ? Rounds{1, 1, 0} : Rounds{});
        loadedRows.push_back(loaded);
        repeats.push_back({QStringLiteral("prefix move, %1 `%2` (L=%3), %4 rows")
                               .arg(c.key, c.prefix)
                               .arg(c.length)
                               .arg(loaded),
                           sql, true, s[0].median(), plan == sql ? s[1].median() : s[2].median()});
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
                            Report::ratio(s[0].median(), s[3].median()),
                            QString::number(s[0].ms.size())};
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
                       QStringLiteral("÷ Qt model"),
                       QStringLiteral("rounds")};

    // Another backend behind the same server: the client figure again, with
    // the raw SQLite anchor re-measured in the same rounds. Its table must
    // hold the same vendors (the generator's rows for this size): a case
    // that loads another number of rows stops the run rather than compare
    // unlike work.
    for (const QStringList &extra : extraServers) {
        const QString label = extra.value(0);
        ctx.server->stop();
        if (!ctx.server->start(extra.value(1), extra.mid(2) + kCacheOff))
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
    if (!extraServers.isEmpty())
        restartServer(ctx, kCacheOff);
    ctx.report->heading(QStringLiteral("Prefix move, %1 vendors (median)").arg(ctx.label));
    ctx.report->table(header, rows);

    // The prefix list's start-up form, uncached, for the cached table.
    ClientLoader lists(false);
    for (int length : {1, 3}) {
        const QString sql =
            QStringLiteral("SELECT SUBSTR(PROVIDER_ID,1,%1) AS ID,COUNT(*) FROM PROVIDER GROUP BY "
                           "SUBSTR(PROVIDER_ID,1,%1) ORDER BY 1")
                .arg(length);
        int64_t loaded = 0;
        const auto s = interleaved({[&] { loaded = lists.load(sql); }, [&] { ctx.raw->run(sql); }},
                                   ctx.quick ? Rounds{1, 1, 0} : Rounds{});
        repeats.push_back(
            {QStringLiteral("prefix list, PROVIDER_ID L=%1, %2 prefixes").arg(length).arg(loaded), sql, false,
             s[0].median(), s[1].median()});
    }
    benchCachedRepeat(ctx, repeats);
}

} // namespace vorneth::bench
