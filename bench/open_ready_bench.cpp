// Open to ready: ShowSearch until the catalogue, the prefix list and the
// vendor list are loaded and the vendor grid painted rows, against the raw
// SQLite time of the queries the dialog sent (read from the server trace).
// A second table splits the figure by request: what the server took for
// each (its own trace) beside the raw time of the same text, so the
// dialog's own share is the rest.
//
// Two openings: a first run (no settings file), and one whose stored state
// names the 12 % prefix (length 1 on PROVIDER_ID, prefix "A"), counted
// against the raw time of the distinct queries too: texts that differ only
// in the letter case of their words outside literals and in spacing (the
// prefix list's start-up and field-change forms) count once. These run with
// the server's result cache off.
//
// Then each opening twice on a fresh server with the cache on: the second
// opening on unchanged data against the first.

#include "bench/bench_context.h"
#include "bench/client_loader.h"
#include "bench/measure.h"

#include "Vorneth/vorneth.h"
#include "server/sql/sql_dialect.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QWidget>

namespace vorneth::bench
{

namespace
{

// Watches every event of the application while armed: the first paint of
// the vendor grid with rows marks the opening ready. The time is taken by a
// queued call, which runs once that paint and the rest of the window's repaint
// have finished, and the dialog is then cancelled.
class ReadyProbe : public QObject
{
public:
    double readyAt = 0;
    bool gaveUp = false;

    // Cancels the dialog after timeoutMs without rows, so a broken dialog
    // fails the figure instead of hanging the run.
    void arm(double timeoutMs)
    {
        readyAt = 0;
        gaveUp = false;
        m_seen = false;
        qApp->installEventFilter(this);
        m_deadline.setSingleShot(true);
        m_deadline.setInterval(int(timeoutMs));
        connect(&m_deadline, &QTimer::timeout, this, &ReadyProbe::giveUp, Qt::UniqueConnection);
        m_deadline.start();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (m_seen || event->type() != QEvent::Paint)
            return false;
        auto *grid = qobject_cast<QAbstractItemView *>(watched->parent());
        if (grid && watched == grid->viewport() && grid->objectName() == u"bsSkinDBGrid1" && grid->model() &&
            grid->model()->rowCount() > 0) {
            m_seen = true;
            QMetaObject::invokeMethod(
                this,
                [this, form = QPointer<QWidget>(grid->window())] {
                    readyAt = nowMs();
                    disarm();
                    if (form)
                        form->close(); // the caption's close button: ends the run like Cancel
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    void disarm()
    {
        m_deadline.stop();
        qApp->removeEventFilter(this);
    }
    void giveUp()
    {
        gaveUp = true;
        disarm();
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->objectName() == u"FormVorneth")
                w->close();
    }

    QTimer m_deadline;
    bool m_seen = false;
};

// One request of the opening, over the rounds.
struct RequestFigures {
    QString provider;
    QString text;
    int64_t rows = 0;
    bool repeated = false;     // the same query as an earlier request of the opening
    Samples server, raw, plan; // plan: the raw time of the text the server runs (its fast path's rewrite)
};

// Provider and text, the letter case outside string literals and quoted
// names folded and every run of spaces made one: requests with the same
// identity ask for the same rows.
QString queryIdentity(const QString &provider, const QString &text)
{
    QString out = provider + u'\n';
    QChar quote;
    bool space = false;
    for (const QChar c : text) {
        if (!quote.isNull()) {
            out += c;
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c.isSpace()) {
            space = true;
            continue;
        }
        if (space)
            out += u' ';
        space = false;
        if (c == u'\'' || c == u'"')
            quote = c;
        out += c.toUpper();
    }
    return out;
}

// The settings file the dialog reads beside this executable.
QString settingsFile()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("FormVorneth.ini"));
}

// An opening to measure: its name and the settings file written before each
// round (none when empty).
struct Opening {
    QString name;
    QByteArray settings;
};

// One opening, from ShowSearch until the vendor grid painted rows, in ms.
double openOnce(ReadyProbe &probe, const Opening &opening)
{
    // Each opening saves its state when it closes: write it afresh.
    const QString settings = settingsFile();
    QFile::remove(settings);
    if (!opening.settings.isEmpty()) {
        QFile file(settings);
        if (!file.open(QIODevice::WriteOnly) || file.write(opening.settings) != opening.settings.size())
            throw std::runtime_error("cannot write " + settings.toStdString());
    }
    probe.arm(30000);
    const double t0 = nowMs();
    ShowSearch();
    if (probe.gaveUp || probe.readyAt == 0)
        throw std::runtime_error("the dialog showed no vendor rows within 30 s");
    return probe.readyAt - t0;
}

// The raw SQLite time of the distinct queries of an opening's trace: texts
// that differ only in letter case outside literals and in spacing count once.
double distinctRawMs(BenchContext &ctx, const std::vector<QJsonObject> &trace)
{
    double sum = 0;
    QSet<QString> seen;
    for (const QJsonObject &request : trace) {
        const QString text = request.value(QLatin1String("text")).toString();
        const QString identity = queryIdentity(request.value(QLatin1String("provider")).toString(), text);
        if (seen.contains(identity))
            continue;
        seen.insert(identity);
        const QString sql = bressolan::translateCommand(text, bressolan::Dialect::sqlite());
        const double t0 = nowMs();
        ctx.raw->run(sql);
        sum += nowMs() - t0;
    }
    return sum;
}

// The openings above run on a server with its result cache off. Here the
// server has it on (its default bound), and each round starts a fresh server,
// so its first opening finds the cache empty and the second, on unchanged
// data, is answered from it. Before the first opening a text of its own
// opens the server's connection, so the first opening does not pay for that.
void measureSecondOpening(BenchContext &ctx, const Opening &opening)
{
    ReadyProbe probe;
    Samples first, second, ratio, distinctRaw, firstOverRaw;
    int hits = 0, requests = 0;
    const int rounds = ctx.quick ? 1 : 10;
    for (int r = 0; r < rounds; ++r) {
        ctx.server->stop();
        if (!ctx.server->start(ctx.database))
            throw std::runtime_error("the server with its result cache did not start");
        ctx.raw->run(QStringLiteral("SELECT COUNT(*) FROM PROVIDER WHERE 0")); // the file in the OS cache
        ClientLoader(false).load(QStringLiteral("SELECT 1 FROM PROVIDER WHERE 0"));
        ctx.server->clearTrace();
        first.ms.push_back(openOnce(probe, opening));
        // The first opening against the raw time of its distinct queries, in
        // the same round: the product's own default, cache on, from empty.
        distinctRaw.ms.push_back(distinctRawMs(ctx, ctx.server->trace()));
        firstOverRaw.ms.push_back(first.ms.back() / distinctRaw.ms.back());
        ctx.server->clearTrace();
        second.ms.push_back(openOnce(probe, opening));
        ratio.ms.push_back(second.ms.back() / first.ms.back());
        for (const QJsonObject &request : ctx.server->trace()) {
            ++requests;
            hits += request.value(QLatin1String("cache")).toString() == u"hit";
        }
    }
    QFile::remove(settingsFile());
    ctx.server->stop();
    if (!ctx.server->start(ctx.database, {QStringLiteral("--result-cache-mb"), QStringLiteral("0")}))
        throw std::runtime_error("the SQLite server did not start again");
    ctx.report->heading(QStringLiteral("Second opening on unchanged data, %1, %2 vendors (median of %3)")
                            .arg(opening.name, ctx.label)
                            .arg(first.ms.size()));
    ctx.report->table({QStringLiteral("first opening"), QStringLiteral("raw SQLite, its distinct queries"),
                       QStringLiteral("first ÷ distinct (median of the rounds' ratios)"),
                       QStringLiteral("second opening"),
                       QStringLiteral("second ÷ first (median of the rounds' ratios)"),
                       QStringLiteral("requests of the second answered from the cache")},
                      {{Report::ms(first.median()), Report::ms(distinctRaw.median()),
                        QStringLiteral("%1×").arg(firstOverRaw.median(), 0, 'f', 2),
                        Report::ms(second.median()), QStringLiteral("%1×").arg(ratio.median(), 0, 'f', 3),
                        QStringLiteral("%1 of %2").arg(hits).arg(requests)}});
}

void measureOpening(BenchContext &ctx, const Opening &opening)
{
    const QString settings = settingsFile();
    ReadyProbe probe;
    Samples open, raw, distinctRaw, server, plan;
    std::vector<RequestFigures> requests;
    // Twenty rounds: an opening at 10k is a few milliseconds, and the
    // wake-ups between the dialog, the bus and the server vary from run to run.
    const int rounds = ctx.quick ? 1 : 20;
    // One opening before the counted rounds, and each of its queries once
    // raw, as their warm-up. The process's first opening of its kind meets
    // Qt's first-use costs (and the first of all sends only the field
    // catalogue ahead: no catalogue of a run before is known); its time is
    // given apart.
    ctx.server->clearTrace();
    const double warmUpMs = openOnce(probe, opening);
    for (const QJsonObject &request : ctx.server->trace()) {
        const QString sql = bressolan::translateCommand(request.value(QLatin1String("text")).toString(),
                                                        bressolan::Dialect::sqlite());
        ctx.raw->run(sql);
        ctx.raw->run(ctx.raw->serverText(sql));
    }
    for (int r = 0; r < rounds; ++r) {
        ctx.server->clearTrace();
        open.ms.push_back(openOnce(probe, opening));

        const auto trace = ctx.server->trace();
        if (r == 0)
            requests.resize(trace.size());
        if (trace.size() != requests.size())
            throw std::runtime_error("the dialog sent a different number of requests on another opening");
        double rawSum = 0, distinctRawSum = 0, serverSum = 0, planSum = 0;
        QSet<QString> seen;
        for (size_t i = 0; i < trace.size(); ++i) {
            const QJsonObject &request = trace[i];
            RequestFigures &figures = requests[i];
            figures.provider = request.value(QLatin1String("provider")).toString();
            figures.text = request.value(QLatin1String("text")).toString();
            const QString identity = queryIdentity(figures.provider, figures.text);
            figures.repeated = seen.contains(identity);
            seen.insert(identity);
            const QString sql = bressolan::translateCommand(figures.text, bressolan::Dialect::sqlite());
            const double s0 = nowMs();
            const RawResult result = ctx.raw->run(sql);
            const double rawMs = nowMs() - s0;
            // The same rows on the plan the server runs (the vendor list's
            // range on the key's index), so the server's plan is not counted
            // as the dialog's gain.
            const QString serverText = ctx.raw->serverText(sql);
            double planMs = rawMs;
            if (serverText != sql) {
                const double p0 = nowMs();
                ctx.raw->run(serverText);
                planMs = nowMs() - p0;
            }
            figures.rows = result.rows;
            figures.raw.ms.push_back(rawMs);
            figures.plan.ms.push_back(planMs);
            planSum += planMs;
            figures.server.ms.push_back(request.value(QLatin1String("ms")).toDouble());
            rawSum += rawMs;
            if (!figures.repeated)
                distinctRawSum += rawMs;
            serverSum += figures.server.ms.back();
        }
        raw.ms.push_back(rawSum);
        distinctRaw.ms.push_back(distinctRawSum);
        server.ms.push_back(serverSum);
        plan.ms.push_back(planSum);
    }
    QFile::remove(settings);
    int64_t vendorRows = 0;
    for (const RequestFigures &figures : requests)
        if (figures.provider == u"DataSetProvider1")
            vendorRows = figures.rows;
    ctx.report->heading(QStringLiteral("Open to ready, %1, %2 vendors (median of %3)")
                            .arg(opening.name, ctx.label)
                            .arg(open.ms.size()));
    ctx.report->table(
        {QStringLiteral("requests"), QStringLiteral("last vendor list rows"),
         QStringLiteral("ShowSearch → rows painted"), QStringLiteral("of which server"),
         QStringLiteral("raw SQLite, its queries"), QStringLiteral("÷ raw"),
         QStringLiteral("raw SQLite, distinct queries"), QStringLiteral("÷ distinct"),
         QStringLiteral("raw SQLite, its queries on the server's plan"),
         QStringLiteral("÷ raw, server's plan")},
        {{QString::number(requests.size()), QString::number(vendorRows), Report::ms(open.median()),
          Report::ms(server.median()), Report::ms(raw.median()), Report::ratio(open.median(), raw.median()),
          Report::ms(distinctRaw.median()), Report::ratio(open.median(), distinctRaw.median()),
          Report::ms(plan.median()), Report::ratio(open.median(), plan.median())}});
    ctx.report->line(
        QStringLiteral("The warm-up opening before these (not counted): %1.").arg(Report::ms(warmUpMs)));

    QList<QStringList> rows;
    for (size_t i = 0; i < requests.size(); ++i) {
        const RequestFigures &figures = requests[i];
        rows << QStringList{QString::number(i + 1) +
                                (figures.repeated ? QStringLiteral(" (again)") : QString()),
                            figures.provider,
                            u'`' + figures.text + u'`',
                            QString::number(figures.rows),
                            Report::ms(figures.server.median()),
                            Report::ms(figures.raw.median()),
                            Report::ratio(figures.server.median(), figures.raw.median()),
                            Report::ms(figures.plan.median())};
    }
    ctx.report->line(QStringLiteral("The requests of one opening, in order (median of the rounds):"));
    ctx.report->table({QStringLiteral("#"), QStringLiteral("provider"), QStringLiteral("text"),
                       QStringLiteral("rows"), QStringLiteral("server"), QStringLiteral("raw SQLite"),
                       QStringLiteral("÷ raw"), QStringLiteral("raw SQLite, server's plan")},
                      rows);
}

} // namespace

void benchOpenToReady(BenchContext &ctx)
{
    const Opening firstRun{QStringLiteral("first run"), {}};
    const Opening stored{QStringLiteral("stored 12 % prefix"),
                         "[FormVorneth]\r\nFLENGTH=1\r\nFieldindex1=0\r\nFieldindex2=0\r\nLOCID=A\r\n"};
    measureOpening(ctx, firstRun);
    measureOpening(ctx, stored);
    measureSecondOpening(ctx, firstRun);
    measureSecondOpening(ctx, stored);
}

} // namespace vorneth::bench
