/*
 * Formats benchmark figures as text and lays them out as Markdown, where headings, lines and
 * tables all leave through one write that feeds stdout and then the optional report file.
 */
#include "bench/report.h"

#include <QFile>

#include <cstdio>

namespace vorneth::bench
{

void Report::write(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), stdout);
    std::fflush(stdout);
    if (m_path.isEmpty())
        return;
    // Opened for each call and in append mode, so successive pieces follow one another and earlier
    // content of the file stays.
    QFile f(m_path);
    if (f.open(QIODevice::Append))
        f.write(utf8);
}

void Report::heading(const QString &text)
{
    write(QStringLiteral("\n#### %1\n\n").arg(text));
}

void Report::line(const QString &text)
{
    write(text + QLatin1Char('\n'));
}

void Report::table(const QStringList &header, const QList<QStringList> &rows)
{
    // The trailing bar opens the separator row, which the loop completes: three columns give
    // `|---|---|---|`. Cells go in unescaped, so a bar inside one would split it.
    QString out = QStringLiteral("| %1 |\n|").arg(header.join(QStringLiteral(" | ")));
    for (qsizetype i = 0; i < header.size(); ++i)
        out += QStringLiteral("---|");
    out += QLatin1Char('\n');
    for (const QStringList &r : rows)
        out += QStringLiteral("| %1 |\n").arg(r.join(QStringLiteral(" | ")));
    // The extra newline leaves a blank line, which ends the Markdown table before whatever is
    // written next.
    write(out + QLatin1Char('\n'));
}

QString Report::ms(double v)
{
    if (v < 0.1)
        return QStringLiteral("%1 µs").arg(v * 1000, 0, 'f', 1);
    if (v < 10)
        return QStringLiteral("%1 ms").arg(v, 0, 'f', 2);
    return QStringLiteral("%1 ms").arg(v, 0, 'f', 1);
}

QString Report::ratio(double v, double anchor)
{
    // A zero, negative or NaN anchor gives a dash instead of a division.
    return anchor > 0 ? QStringLiteral("%1×").arg(v / anchor, 0, 'f', 2) : QStringLiteral("–");
}

QString Report::bytes(double v)
{
    // The unit is chosen before rounding, so 999999 prints as "1000.0 kB", not "1.0 MB".
    if (v >= 1e9)
        return QStringLiteral("%1 GB").arg(v / 1e9, 0, 'f', 2);
    if (v >= 1e6)
        return QStringLiteral("%1 MB").arg(v / 1e6, 0, 'f', 1);
    if (v >= 1e3)
        return QStringLiteral("%1 kB").arg(v / 1e3, 0, 'f', 1);
    return QStringLiteral("%1 B").arg(v, 0, 'f', 0);
}

} // namespace vorneth::bench
