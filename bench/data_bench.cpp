// Prefix list, transfer, client memory and type-ahead: the data layer's
// figures, each beside its anchor.

#include "FrmVorneth/prefix_queries.h"
#include "bench/bench_context.h"
#include "bench/client_loader.h"
#include "bench/measure.h"
#include "wire/page_worker.h"

#include "vendor_data/remote_connection.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QJsonObject>
#include <QThread>

#include <malloc.h>

namespace vorneth::bench
{

QString vendorQuery(const QString &key, int length, const QString &prefix)
{
    return vendorPrefixQuery(QStringLiteral("PROVIDER"), key, QString::number(length), prefix);
}

double lastServerMs(const test::ServerProcess &server)
{
    const auto trace = server.trace();
    return trace.empty() ? 0 : trace.back().value(QLatin1String("ms")).toDouble();
}

namespace
{

// The prefix list on key k in the dialog's three forms, beside raw SQLite.
void benchPrefixListOn(BenchContext &ctx, const QString &k, const QList<int> &lengths)
{
    struct Form {
        const char *name;
        const char *tail;
    };
    const Form forms[] = {
        {"start-up", " ORDER BY 1"}, {"field change", " Order by 1"}, {"length change", ""}};
    ClientLoader client(false);
    QList<QStringList> rows;
    for (int length : lengths) {
        for (const Form &f : forms) {
            const QString l = QString::number(length);
            const QString sql =
                QStringLiteral("SELECT SUBSTR(%1,1,%2) AS ID,COUNT(*) FROM PROVIDER GROUP BY SUBSTR(%1,1,%2)")
                    .arg(k, l) +
                QLatin1String(f.tail);
            int64_t loaded = 0;
            const auto s = interleaved({[&] { loaded = client.load(sql); }, [&] { ctx.raw->run(sql); }},
                                       ctx.quick ? Rounds{1, 1, 0} : Rounds{});
            rows << QStringList{QString::fromLatin1(f.name), l,
                                QString::number(loaded),     Report::ms(s[0].median()),
                                Report::ms(s[1].median()),   Report::ratio(s[0].median(), s[1].median())};
        }
    }
    ctx.report->heading(QStringLiteral("Prefix list on %1, %2 vendors (median)").arg(k, ctx.label));
    ctx.report->table({QStringLiteral("form"), QStringLiteral("L"), QStringLiteral("prefixes"),
                       QStringLiteral("Vorneth"), QStringLiteral("raw SQLite"), QStringLiteral("÷ raw")},
                      rows);
}

} // namespace

void benchPrefixList(BenchContext &ctx)
{
    // The key with an index (counted from it) and one without (SQLite's own
    // statement as written).
    benchPrefixListOn(ctx, QStringLiteral("PROVIDER_ID"), {1, 3});
    benchPrefixListOn(ctx, QStringLiteral("PROVIDER_BOSS"), {1});
}

namespace
{

// What a pause before a request adds to it. A user's click comes after a
// pause, and a request after one wakes threads of three processes (this
// client, the bus daemon, the server) from idle, where the anchor, in this
// process, wakes none. The 0.1 % move, the raw anchor on the server's plan
// and a request with no work (the provider list) each run once right after
// the same run, and once after 50 ms with nothing running; the two ways
// alternate round by round.
void benchRoundTripAfterIdle(BenchContext &ctx)
{
    const QString text = vendorQuery(QStringLiteral("PROVIDER_ID"), 3, QStringLiteral("A43"));
    const QString plan = ctx.raw->serverText(text);
    ClientLoader client(true);
    const QDBusMessage providers = QDBusMessage::createMethodCall(
        QString::fromLatin1(TRemoteConnection::ServiceName),
        QString::fromLatin1(TRemoteConnection::ObjectPath), QStringLiteral("Tarniq.Bressolan.Provider"),
        QStringLiteral("Providers"));
    const auto callProviders = [&] {
        const QDBusMessage reply = QDBusConnection::sessionBus().call(providers);
        if (reply.type() != QDBusMessage::ReplyMessage)
            throw std::runtime_error("the provider list failed: " + reply.errorMessage().toStdString());
    };
    int64_t loaded = client.load(text);
    callProviders();

    struct Way {
        QString name;
        int pauseMs;
        std::vector<double> load, server, raw, call;
    };
    Way ways[] = {{QStringLiteral("right after the same run"), 0, {}, {}, {}, {}},
                  {QStringLiteral("after 50 ms idle"), 50, {}, {}, {}, {}}};
    // pauseMs 0: the run goes once untimed, then timed at once (the heap
    // trimmed before both, so nothing comes between them).
    const auto timed = [](const Way &way, const std::function<void()> &run) {
        malloc_trim(0);
        if (way.pauseMs == 0)
            run();
        else
            QThread::msleep(way.pauseMs);
        const double t0 = nowMs();
        run();
        return nowMs() - t0;
    };
    const int rounds = ctx.quick ? 1 : 15;
    for (int round = 0; round < rounds; ++round) {
        for (Way &way : ways) {
            way.load.push_back(timed(way, [&] { loaded = client.load(text); }));
            way.server.push_back(lastServerMs(*ctx.server));
            way.raw.push_back(timed(way, [&] { ctx.raw->run(plan); }));
            way.call.push_back(timed(way, callProviders));
        }
    }
    QList<QStringList> rows;
    for (const Way &way : ways) {
        const double load = Samples{way.load}.median(), raw = Samples{way.raw}.median();
        rows << QStringList{way.name,        Report::ms(load),       Report::ms(Samples{way.server}.median()),
                            Report::ms(raw), Report::ms(load - raw), Report::ms(Samples{way.call}.median())};
    }
    ctx.report->heading(
        QStringLiteral("Round trip after a pause, 0.1 % prefix (%1 rows), %2 vendors (median of %3)")
            .arg(loaded)
            .arg(ctx.label)
            .arg(rounds));
    ctx.report->table({QStringLiteral("run"), QStringLiteral("Vorneth"),
                       QStringLiteral("of which server (its trace)"),
                       QStringLiteral("raw SQLite, server's plan"), QStringLiteral("Vorneth − raw"),
                       QStringLiteral("provider list (no work)")},
                      rows);
}

} // namespace

void benchTransferAndMemory(BenchContext &ctx)
{
    // The 12 % prefix, the largest result the dialog loads on a click, and
    // the 1 % and 0.1 % ones, where the fixed part of a round trip shows.
    struct TransferCase {
        QString what;
        int length;
        QString prefix;
        int rounds;
    };
    const std::vector<TransferCase> cases{{QStringLiteral("12 % prefix"), 1, QStringLiteral("A"), 5},
                                          {QStringLiteral("1 % prefix"), 2, QStringLiteral("A4"), 11},
                                          {QStringLiteral("0.1 % prefix"), 3, QStringLiteral("A43"), 21}};
    const QString sql = vendorQuery(QStringLiteral("PROVIDER_ID"), 1, QStringLiteral("A"));
    const RawResult raw = ctx.raw->run(sql);

    QList<QStringList> rows;
    for (const TransferCase &c : cases) {
        const QString text = vendorQuery(QStringLiteral("PROVIDER_ID"), c.length, c.prefix);
        ClientLoader client(true);
        std::vector<double> total, server, transfer, settled, moved;
        size_t bytes = 0;
        int64_t loaded = 0;
        // A warm-up load, then each round's own split: the transfer figure is
        // the median of the rounds' (client time - that request's server
        // time), not the difference of two medians taken from other rounds.
        client.load(text);
        for (int r = 0; r < (ctx.quick ? 1 : c.rounds); ++r) {
            const double t0 = nowMs();
            loaded = client.load(text);
            total.push_back(nowMs() - t0);
            // The old result's pages freed and the new one's faulted in, which
            // the page worker does after Open has returned.
            page_worker::drain();
            settled.push_back(nowMs() - t0);
            server.push_back(lastServerMs(*ctx.server));
            transfer.push_back(total.back() - server.back());
            moved.push_back(settled.back() - server.back());
            bytes = client.dataSet().result()->byteSize();
        }
        Samples t{total}, q{server};
        const double transferMs = Samples{transfer}.median();
        rows << QStringList{QStringLiteral("%1, %2 rows").arg(c.what).arg(loaded),
                            Report::bytes(double(bytes)),
                            Report::ms(t.median()),
                            Report::ms(q.median()),
                            Report::ms(transferMs),
                            Report::ms(Samples{settled}.median()),
                            Report::bytes(double(bytes) / (t.median() / 1000)) + QStringLiteral("/s"),
                            Report::bytes(double(bytes) / (Samples{moved}.median() / 1000)) +
                                QStringLiteral("/s")};
    }
    ctx.report->heading(QStringLiteral("Transfer, %1 vendors (medians of 5, 11 and 21)").arg(ctx.label));
    ctx.report->line(QStringLiteral(
        "Server time is the server's own trace of the request (query, encoding, memfd); the rest of Open is "
        "D-Bus, mapping and binding on the client. A result from 1 MB up has its pages faulted in, and the "
        "result before it freed, by the client's page worker after Open returns; the rate to the client "
        "data set counts that work too."));
    ctx.report->table({QStringLiteral("result"), QStringLiteral("bytes"), QStringLiteral("client Open"),
                       QStringLiteral("of which server"), QStringLiteral("client Open − server"),
                       QStringLiteral("Open and the page worker's work"), QStringLiteral("end to end"),
                       QStringLiteral("server → client data set")},
                      rows);

    benchRoundTripAfterIdle(ctx);

    // Memory: what loading the result adds to this process, once just
    // opened and once every cell was read (as a grid scrolled to the end).
    ClientLoader client(true);
    client.dataSet().Close();
    page_worker::drain(); // the pages of the results before freed
    const int64_t before = residentBytes();
    const int64_t serverBefore = processMemory(ctx.server->pid(), "VmRSS");
    // The server's peak is measured over this one request: writing 5 to
    // clear_refs sets VmHWM back to the current resident size.
    const bool peakReset = resetPeakMemory(ctx.server->pid());
    client.load(sql);
    page_worker::drain(); // the new result's pages faulted in
    const int64_t opened = residentBytes();
    const int64_t serverPeak = processMemory(ctx.server->pid(), "VmHWM");
    const ResultSet *result = client.dataSet().result();
    size_t sink = 0;
    for (int c = 0; c < result->columnCount(); ++c)
        for (int64_t r = 0; r < result->rowCount(); ++r)
            sink += result->raw(r, c).size();
    const int64_t touched = residentBytes();
    const double perRowText = double(raw.cellBytes()) / double(std::max<int64_t>(raw.rows, 1));
    const auto perRow = [&](int64_t bytes) {
        return double(bytes - before) / double(std::max<int64_t>(raw.rows, 1));
    };
    ctx.report->heading(QStringLiteral("Client memory, %1 vendors, 12 % prefix").arg(ctx.label));
    ctx.report->table(
        {QStringLiteral("state"), QStringLiteral("resident added"), QStringLiteral("per row"),
         QStringLiteral("row's cells (text bytes, numbers 8 bytes)"), QStringLiteral("÷ cells")},
        {{QStringLiteral("after Open"), Report::bytes(double(opened - before)), Report::bytes(perRow(opened)),
          Report::bytes(perRowText), Report::ratio(perRow(opened), perRowText)},
         {QStringLiteral("every cell read (%1 bytes)").arg(sink), Report::bytes(double(touched - before)),
          Report::bytes(perRow(touched)), Report::bytes(perRowText),
          Report::ratio(perRow(touched), perRowText)}});

    // The memory file is shared memory: it is not in the server's resident
    // size unless mapped, so the peak shows what the server held beside it.
    const double file = double(result->byteSize());
    ctx.report->heading(QStringLiteral("Server memory, %1 vendors, 12 % prefix").arg(ctx.label));
    ctx.report->table({QStringLiteral("result's memory file"), QStringLiteral("server resident before"),
                       peakReset ? QStringLiteral("server peak during the request")
                                 : QStringLiteral("server peak since it started (peak not resettable)"),
                       QStringLiteral("peak − before"), QStringLiteral("peak ≤ file + 40 MB")},
                      {{Report::bytes(file), Report::bytes(double(serverBefore)),
                        Report::bytes(double(serverPeak)), Report::bytes(double(serverPeak - serverBefore)),
                        double(serverPeak) <= file + 40e6 ? QStringLiteral("yes") : QStringLiteral("no")}});
}

void benchTypeAhead(BenchContext &ctx)
{
    ClientLoader client(true);
    const int64_t loaded = client.load(QStringLiteral("SELECT First 100000 Skip 0 * FROM PROVIDER"));
    TClientDataSet &ds = client.dataSet();
    ds.Last();
    const QString lastId = ds.FieldByName(QStringLiteral("PROVIDER_ID")).AsString();
    const QString lastName = ds.FieldByName(QStringLiteral("PROVIDER_NAME")).AsString();
    struct LocateCase {
        QString what, field, value;
        LocateOptions options;
    };
    const LocateCase cases[] = {
        {QStringLiteral("ID, partial key, last row"), QStringLiteral("PROVIDER_ID"), lastId.left(5),
         LocateOption::PartialKey},
        {QStringLiteral("ID, whole value, last row"), QStringLiteral("PROVIDER_ID"), lastId, {}},
        {QStringLiteral("name, case-insensitive partial, last row"), QStringLiteral("PROVIDER_NAME"),
         lastName, LocateOption::PartialKey | LocateOption::CaseInsensitive},
        {QStringLiteral("name, case-insensitive partial, no match"), QStringLiteral("PROVIDER_NAME"),
         QStringLiteral("zzzz-none"), LocateOption::PartialKey | LocateOption::CaseInsensitive},
        // Numbers are compared as they are shown, so each row is formatted.
        {QStringLiteral("amount (real), partial, no match"), QStringLiteral("ACC_UPPER"),
         QStringLiteral("-1"), LocateOption::PartialKey | LocateOption::CaseInsensitive},
    };
    QList<QStringList> rows;
    for (const LocateCase &c : cases) {
        Samples s;
        for (int i = 0; i < 200; ++i) {
            ds.First();
            const double t0 = nowMs();
            ds.Locate(c.field, c.value, c.options);
            s.ms.push_back(nowMs() - t0);
        }
        rows << QStringList{c.what, Report::ms(s.median()), Report::ms(s.max())};
    }
    ctx.report->heading(QStringLiteral("Type-ahead: one Locate at %1 loaded rows (200 runs)").arg(loaded));
    ctx.report->table({QStringLiteral("locate"), QStringLiteral("median"), QStringLiteral("worst")}, rows);
}

} // namespace vorneth::bench
