// Grid: the vendor grid scrolled page by page from its first to its last
// row over 125,000 loaded vendors, painted after every step (offscreen).

#include "bench_context.h"
#include "client_loader.h"
#include "measure.h"

#include "db_grid.h"

#include <QApplication>
#include <QScrollBar>

namespace vorneth::bench
{

void benchGrid(BenchContext &ctx)
{
    ClientLoader client(true);
    TDataSource source(QStringLiteral("DataSource1"));
    source.SetDataSet(&client.dataSet());
    TDBGrid grid(&source, TDBGrid::Options{});
    grid.resize(1000, 700);
    grid.show();
    QApplication::processEvents();

    const double t0 = nowMs();
    const int64_t loaded = client.load(QStringLiteral("SELECT First 125000 Skip 0 * FROM PROVIDER"));
    QApplication::processEvents();
    grid.viewport()->repaint();
    const double openMs = nowMs() - t0;

    QScrollBar *bar = grid.verticalScrollBar();
    Samples steps;
    int blocking = 0;
    const double start = nowMs();
    while (bar->value() < bar->maximum()) {
        const double s0 = nowMs();
        bar->setValue(bar->value() + bar->pageStep());
        grid.viewport()->repaint(); // synchronous paint of the rows now shown
        QApplication::processEvents();
        const double step = nowMs() - s0;
        steps.ms.push_back(step);
        blocking += step > 16.7; // longer than one frame at 60 Hz
    }
    const double totalMs = nowMs() - start;

    // A jump to the last row and back, as Ctrl+End and Ctrl+Home do.
    double jumpMs = nowMs();
    bar->setValue(bar->minimum());
    grid.viewport()->repaint();
    bar->setValue(bar->maximum());
    grid.viewport()->repaint();
    jumpMs = (nowMs() - jumpMs) / 2;

    ctx.report->heading(
        QStringLiteral("Grid: %1 rows scrolled first to last, a page a step (offscreen)").arg(loaded));
    ctx.report->table(
        {QStringLiteral("steps"), QStringLiteral("median step"), QStringLiteral("worst step"),
         QStringLiteral("steps over 16.7 ms"), QStringLiteral("all steps"), QStringLiteral("jump to an end"),
         QStringLiteral("load + first paint")},
        {{QString::number(steps.ms.size()), Report::ms(steps.median()), Report::ms(steps.max()),
          QString::number(blocking), Report::ms(totalMs), Report::ms(jumpMs), Report::ms(openMs)}});
}

} // namespace vorneth::bench
