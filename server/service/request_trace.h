#pragma once

// The request log: one JSON object per line,
//     {"provider":"...","text":"...","rows":N,"ms":T}
// with "error":"..." added when the request failed, and "cache":"hit" when
// the result came from the result cache (no query ran), and "via":"channel"
// when the request came through a request channel rather than the bus. Written to stderr and/or
// appended to a file, flushed line by line so a reader sees each request as
// soon as it is answered. Also carries the few plain notes of the server's
// life (start, stop), on stderr only, never into the JSON file.
//
// A line stays small whatever a request holds: provider, text and error are
// each cut to kMaxTracedCharacters, and a cut one is followed by its full
// length ("text_length":N). The file stays within its size: a line that
// would take it past maxFileBytes first moves it to PATH.1 (replacing an
// older one) and starts PATH afresh, so the two hold the latest requests.
// When the file cannot be moved, the trace stops writing it, with one
// warning on stderr.

#include <QFile>
#include <QString>

namespace bressolan
{

class RequestTrace
{
public:
    static constexpr qsizetype kMaxTracedCharacters = 4096;

    // Throws vorneth::VornethError when filePath cannot be opened.
    // maxFileBytes 0 = the file grows without a limit.
    RequestTrace(bool toStderr, const QString &filePath, qint64 maxFileBytes = 0);

    // Neither throws: a log line that cannot be written is dropped.
    void record(const QString &provider, const QString &text, qint64 rows, double ms,
                const QString &error = {}, bool fromCache = false, bool viaChannel = false) noexcept;
    void note(const QString &message) noexcept;

private:
    void write(const QString &provider, const QString &text, qint64 rows, double ms, const QString &error,
               bool fromCache, bool viaChannel);
    void writeToFile(const QByteArray &line);

    bool m_stderr;
    QFile m_file;
    qint64 m_maxFileBytes;
    qint64 m_fileBytes = 0;
};

} // namespace bressolan
