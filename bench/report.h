#pragma once

// Markdown tables of results, printed to stdout and appended to the report
// file when one was given.

#include <QString>
#include <QStringList>

namespace vorneth::bench
{

class Report
{
public:
    explicit Report(const QString &path = {}) : m_path(path) {}

    void heading(const QString &text);
    void line(const QString &text);
    void table(const QStringList &header, const QList<QStringList> &rows);

    static QString ms(double v);                   // "12.3 ms"
    static QString ratio(double v, double anchor); // "0.25×"
    static QString bytes(double v);                // "1.2 MB"

private:
    void write(const QString &text);
    QString m_path;
};

} // namespace vorneth::bench
