#include "server/service/request_trace.h"

#include "wire/vorneth_error.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <cstdio>

namespace bressolan
{

RequestTrace::RequestTrace(bool toStderr, const QString &filePath) : m_stderr(toStderr)
{
    if (filePath.isEmpty())
        return;
    m_file.setFileName(filePath);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append))
        throw vorneth::VornethError(
            QStringLiteral("Cannot open the trace file %1: %2").arg(filePath, m_file.errorString()));
}

void RequestTrace::record(const QString &provider, const QString &text, qint64 rows, double ms,
                          const QString &error) noexcept
{
    if (!m_stderr && !m_file.isOpen())
        return;
    try {
        write(provider, text, rows, ms, error);
    } catch (...) {
        // A lost log line must not fail the request it describes.
    }
}

void RequestTrace::write(const QString &provider, const QString &text, qint64 rows, double ms,
                         const QString &error)
{
    QJsonObject o{{QStringLiteral("provider"), provider},
                  {QStringLiteral("text"), text},
                  {QStringLiteral("rows"), rows},
                  {QStringLiteral("ms"), std::round(ms * 10) / 10}};
    if (!error.isEmpty())
        o.insert(QStringLiteral("error"), error);
    const QByteArray line = QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
    if (m_file.isOpen()) {
        m_file.write(line);
        m_file.flush();
    }
    if (m_stderr) {
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
        std::fflush(stderr);
    }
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
