/*
 * Turns a handled request into one line of compact JSON and sends it to a log file, stderr or
 * both. record checks that a target is on and shields its caller from exceptions; write builds the
 * line and hands it to writeToFile, which first moves a full file aside. Whether m_file is open
 * doubles as the switch for file logging, and m_fileBytes tracks its size from line to line.
 */
#include "server/service/request_trace.h"

#include "wire/vorneth_error.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace bressolan
{

namespace
{

// value, or its first kMaxTracedCharacters (never half a surrogate pair)
// with its full length beside it under key_length.
void insertCapped(QJsonObject &o, const QString &key, const QString &value)
{
    const qsizetype max = RequestTrace::kMaxTracedCharacters;
    if (value.size() <= max) {
        o.insert(key, value);
        return;
    }
    // A value of 5000 characters is cut to 4096 and gets a length of 5000; if its 4096th character
    // opens a surrogate pair, 4095 are kept.
    const qsizetype cut = value[max - 1].isHighSurrogate() ? max - 1 : max;
    o.insert(key, value.left(cut));
    o.insert(key + QStringLiteral("_length"), value.size());
}

} // namespace

RequestTrace::RequestTrace(bool toStderr, const QString &filePath, qint64 maxFileBytes)
    : m_stderr(toStderr), m_maxFileBytes(maxFileBytes)
{
    if (filePath.isEmpty())
        return;
    m_file.setFileName(filePath);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append))
        throw vorneth::VornethError(
            QStringLiteral("Cannot open the trace file %1: %2").arg(filePath, m_file.errorString()));
    // Lines left by earlier runs count towards the limit, because the file is opened for
    // appending.
    m_fileBytes = m_file.size();
}

void RequestTrace::record(const QString &provider, const QString &text, qint64 rows, double ms,
                          const QString &error, bool fromCache, bool viaChannel) noexcept
{
    if (!m_stderr && !m_file.isOpen())
        return;
    try {
        write(provider, text, rows, ms, error, fromCache, viaChannel);
    } catch (...) {
        // A lost log line must not fail the request it describes.
    }
}

void RequestTrace::write(const QString &provider, const QString &text, qint64 rows, double ms,
                         const QString &error, bool fromCache, bool viaChannel)
{
    // Rounds to three decimals: 1.23456 ms becomes 1235 / 1000 = 1.235.
    QJsonObject o{{QStringLiteral("rows"), rows}, {QStringLiteral("ms"), std::round(ms * 1000) / 1000}};
    insertCapped(o, QStringLiteral("provider"), provider);
    insertCapped(o, QStringLiteral("text"), text);
    if (!error.isEmpty())
        insertCapped(o, QStringLiteral("error"), error);
    if (fromCache)
        o.insert(QStringLiteral("cache"), QStringLiteral("hit"));
    if (viaChannel)
        o.insert(QStringLiteral("via"), QStringLiteral("channel"));
    const QByteArray line = QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
    if (m_file.isOpen())
        writeToFile(line);
    if (m_stderr) {
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
        std::fflush(stderr);
    }
}

void RequestTrace::writeToFile(const QByteArray &line)
{
    // An empty file is not moved, so a line longer than the limit is still written. With a limit
    // of 1000 and 900 bytes used, a line of 100 stays and one of 101 causes the move.
    if (m_maxFileBytes > 0 && m_fileBytes > 0 && m_fileBytes + line.size() > m_maxFileBytes) {
        const QString path = m_file.fileName(), older = path + QStringLiteral(".1");
        m_file.close();
        // QFile::rename does not overwrite, so the older copy has to go first.
        QFile::remove(older);
        if (!QFile::rename(path, older) || !m_file.open(QIODevice::WriteOnly | QIODevice::Append)) {
            std::fprintf(stderr,
                         "tarniq-bressolan: cannot move the trace file %s to %s; the trace file "
                         "is no longer written\n",
                         QFile::encodeName(path).constData(), QFile::encodeName(older).constData());
            std::fflush(stderr);
            // Leaves m_file closed, which makes write skip it for later requests.
            m_file.close();
            return;
        }
        m_fileBytes = 0;
    }
    const qint64 written = m_file.write(line);
    // A failed write returns -1, which must not lower the count.
    m_fileBytes += std::max<qint64>(written, 0);
    m_file.flush();
}

void RequestTrace::note(const QString &message) noexcept
{
    if (!m_stderr)
        return;
    try {
        std::fprintf(stderr, "tarniq-bressolan: %s\n", message.toUtf8().constData());
        std::fflush(stderr);
    } catch (...) {
    }
}

} // namespace bressolan
