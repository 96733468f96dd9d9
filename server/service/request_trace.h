#pragma once

// The request log: one JSON object per line,
//     {"provider":"...","text":"...","rows":N,"ms":T}
// with "error":"..." added when the request failed. Written to stderr and/or
// appended to a file, flushed line by line so a reader sees each request as
// soon as it is answered. Also carries the few plain notes of the server's
// life (start, stop), on stderr only, never into the JSON file.

#include <QFile>
#include <QString>

namespace bressolan
{

class RequestTrace
{
public:
    // Throws vorneth::VornethError when filePath cannot be opened.
    RequestTrace(bool toStderr, const QString &filePath);

    // Neither throws: a log line that cannot be written is dropped.
    void record(const QString &provider, const QString &text, qint64 rows, double ms,
                const QString &error = {}) noexcept;
    void note(const QString &message) noexcept;

private:
    void write(const QString &provider, const QString &text, qint64 rows, double ms, const QString &error);

    bool m_stderr;
    QFile m_file;
};

} // namespace bressolan
