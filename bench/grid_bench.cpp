// Grid: the vendor grid scrolled page by page from its first to its last
// row over 125,000 loaded vendors, painted after every step (offscreen). The
// grid wears the dialog's skin (style sheet and font), as the dialog's does.
// Each step is timed on the wall clock and, to show it waits for nothing
// (no frame timer, no event), on the process's CPU clock as well.

#include "bench/bench_context.h"
#include "bench/client_loader.h"
#include "bench/measure.h"

#include "widgets/db_grid.h"
#include "widgets/skin_style.h"

#include <QApplication>
#include <QScrollBar>


namespace vorneth::bench
{

namespace
{


} // namespace

void benchGrid(BenchContext &ctx)
{
    ClientLoader client(true);
    TDataSource source(QStringLiteral("DataSource1"));
    source.SetDataSet(&client.dataSet());
    TDBGrid grid(&source, TDBGrid::Options{});
    grid.setFont(SkinFont());
    grid.setStyleSheet(SkinStyleSheet());
    grid.resize(1000, 700);
    grid.show();
    QApplication::processEvents();

    const double t0 = nowMs();
    const int64_t loaded = client.load(QStringLiteral("SELECT First 125000 Skip 0 * FROM PROVIDER"));
    QApplication::processEvents();
    grid.viewport()->repaint();
    const double openMs = nowMs() - t0;

    QScrollBar *bar = grid.verticalScrollBar();
    Samples steps, cpu;
    int blocking = 0;
    const double start = nowMs();
    while (bar->value() < bar->maximum()) {
        const double s0 = nowMs(), c0 = processCpuMs();
        bar->setValue(bar->value() + bar->pageStep());
        // Synchronous paint of everything the step made dirty (the rows now
        // shown, the indicator column, the scroll bar), then whatever the
        // step posted.
        grid.viewport()->repaint();
        QApplication::processEvents();
        const double step = nowMs() - s0;
        steps.ms.push_back(step);
        cpu.ms.push_back(processCpuMs() - c0);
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
    ctx.report->table({QStringLiteral("steps"), QStringLiteral("median step"),
                       QStringLiteral("median step CPU"), QStringLiteral("worst step"),
                       QStringLiteral("steps over 16.7 ms"), QStringLiteral("all steps"),
                       QStringLiteral("jump to an end"), QStringLiteral("load + first paint")},
                      {{QString::number(steps.ms.size()), Report::ms(steps.median()),
                        Report::ms(cpu.median()), Report::ms(steps.max()), QString::number(blocking),
                        Report::ms(totalMs), Report::ms(jumpMs), Report::ms(openMs)}});
}

} // namespace vorneth::bench
