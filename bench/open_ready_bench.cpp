// Open to ready: ShowSearch until the catalogue, the prefix list and the
// vendor list are loaded and the vendor grid painted rows, against the raw
// SQLite time of the queries the dialog sent (read from the server trace).

#include "bench_context.h"
#include "measure.h"

#include "sql_dialect.h"
#include "vorneth.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace vorneth::bench
{

namespace
{

// Watches the modal loop: once the vendor grid has rows and has painted,
// records the time and cancels the dialog.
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
        m_deadline = nowMs() + timeoutMs;
        m_painted = false;
        m_grid = nullptr;
        m_timer.setInterval(1);
        connect(&m_timer, &QTimer::timeout, this, &ReadyProbe::poll, Qt::UniqueConnection);
        m_timer.start();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && m_grid && watched == m_grid->viewport() && m_grid->model() &&
            m_grid->model()->rowCount() > 0)
            m_painted = true;
        return false;
    }

private:
    void poll()
    {
        QDialog *form = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->objectName() == u"FormVorneth")
                form = qobject_cast<QDialog *>(w);
        if (!form)
            return;
        if (nowMs() > m_deadline) {
            gaveUp = true;
            m_timer.stop();
            form->close(); // the caption's close button: ends the run like Cancel
            return;
        }
        if (!m_grid) {
            m_grid = form->findChild<QAbstractItemView *>(QStringLiteral("bsSkinDBGrid1"));
            if (m_grid)
                m_grid->viewport()->installEventFilter(this);
            return;
        }
        if (!m_painted)
            return;
        readyAt = nowMs();
        m_timer.stop();
        m_grid->viewport()->removeEventFilter(this);
        form->close(); // the caption's close button: ends the run like Cancel
    }

    QTimer m_timer;
    QPointer<QAbstractItemView> m_grid;
    bool m_painted = false;
    double m_deadline = 0;
};

} // namespace

void benchOpenToReady(BenchContext &ctx)
{
    // A fresh dialog state: no settings file beside this executable.
    QFile::remove(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("FormVorneth.ini")));
    ReadyProbe probe;
    Samples open, raw;
    int requests = 0;
    int64_t vendorRows = 0;
    for (int r = 0; r < (ctx.quick ? 1 : 5); ++r) {
        QFile::remove(
            QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("FormVorneth.ini")));
        ctx.server->clearTrace();
        probe.arm(30000);
        const double t0 = nowMs();
        ShowSearch();
        if (probe.gaveUp || probe.readyAt == 0)
            throw std::runtime_error("the dialog showed no vendor rows within 30 s");
        open.ms.push_back(probe.readyAt - t0);

        double sum = 0;
        const auto trace = ctx.server->trace();
        requests = int(trace.size());
        for (const QJsonObject &request : trace) {
            const QString sql = bressolan::translateCommand(request.value(QLatin1String("text")).toString(),
                                                            bressolan::Dialect::sqlite());
            const double s0 = nowMs();
            const RawResult result = ctx.raw->run(sql);
            sum += nowMs() - s0;
            if (request.value(QLatin1String("provider")).toString() == u"DataSetProvider1")
                vendorRows = result.rows;
        }
        raw.ms.push_back(sum);
    }
    ctx.report->heading(
        QStringLiteral("Open to ready, %1 vendors (median of %2)").arg(ctx.label).arg(open.ms.size()));
    ctx.report->table({QStringLiteral("requests"), QStringLiteral("last vendor list rows"),
                       QStringLiteral("ShowSearch → rows painted"), QStringLiteral("raw SQLite, its queries"),
                       QStringLiteral("÷ raw")},
                      {{QString::number(requests), QString::number(vendorRows), Report::ms(open.median()),
                        Report::ms(raw.median()), Report::ratio(open.median(), raw.median())}});
}

} // namespace vorneth::bench
