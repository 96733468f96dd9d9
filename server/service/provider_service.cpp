#include "server/service/provider_service.h"

#include "server/service/request_trace.h"
#include "server/service/server_error.h"
#include "server/sql/canonical_text.h"
#include "server/sql/sql_dialect.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <new>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

namespace bressolan
{

namespace
{

struct Failure {
    ErrorKind kind;
    QString message;
};

// Test seam, off unless VORNETH_TEST_HOLD_DIR names a folder (docs/server.md):
// while DIR/hold exists, request n (counted from 1) is held before it runs
// until DIR/release-<n> appears, so a test can act while a client waits.
// DIR/held-<n> tells the test it is held; removing DIR lets it go too.
void holdForTest()
{
    static const QString dir = qEnvironmentVariable("VORNETH_TEST_HOLD_DIR");
    static int request = 0;
    if (dir.isEmpty())
        return;
    const int n = ++request;
    if (!QFileInfo::exists(dir + QStringLiteral("/hold")))
        return;
    QFile(dir + QStringLiteral("/held-%1").arg(n)).open(QIODevice::WriteOnly);
    const QString release = dir + QStringLiteral("/release-%1").arg(n);
    while (!QFileInfo::exists(release) && QFileInfo::exists(dir))
        ::usleep(2000);
}

// A name longer than every provider's is not repeated back: it is no typing
// slip, and the reply and the trace would carry all of it.
ServerError unknownProvider(const QString &provider)
{
    qsizetype longest = 0;
    for (const QString &name : ProviderService::providerNames())
        longest = std::max(longest, name.size());
    if (provider.size() > longest)
        return ServerError(ErrorKind::UnknownProvider,
                           QStringLiteral("Unknown provider: the name given is %1 characters long, longer "
                                          "than any provider of this server")
                               .arg(provider.size()));
    return ServerError(ErrorKind::UnknownProvider, QStringLiteral("Unknown provider '%1'").arg(provider));
}

// A second descriptor of a result's memfd, for one reply; the cache keeps
// the first.
UniqueFd duplicate(const UniqueFd &fd)
{
    UniqueFd copy(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
    if (copy.get() < 0)
        throw ServerError(
            ErrorKind::Internal,
            QStringLiteral("The application server cannot hand out the result: no file descriptor is left"));
    return copy;
}

QStringList namesOf(const std::vector<vorneth::ColumnInfo> &columns)
{
    QStringList names;
    for (const vorneth::ColumnInfo &c : columns)
        names << c.name;
    return names;
}

} // namespace

ProviderService::ProviderService(std::unique_ptr<Backend> backend, RequestTrace &trace,
                                 uint64_t resultCacheBytes, QObject *parent)
    : QObject(parent), m_backend(std::move(backend)), m_trace(trace), m_cache(resultCacheBytes),
      m_channels([this](const vorneth::channel::Request &request) { return answerOnChannel(request); })
{
}

ProviderService::~ProviderService() = default;

QStringList ProviderService::providerNames()
{
    return {QStringLiteral("DataSetProvider1"), QStringLiteral("DataSetProvider2")};
}

QStringList ProviderService::Providers()
{
    Q_EMIT requestHandled();
    return providerNames();
}

QStringList ProviderService::Execute(const QString &provider, const QString &commandText,
                                     QList<int> &columnTypes, QList<int> &columnWidths,
                                     QDBusUnixFileDescriptor &rows)
{
    Answer a = run(provider, commandText, false);
    if (a.failed) {
        sendErrorReply(dbusErrorName(a.kind), a.message);
        return {};
    }
    rows.giveFileDescriptor(a.rows.release()); // the reply owns it and closes it once sent
    columnTypes = std::move(a.types);
    columnWidths = std::move(a.widths);
    return a.names;
}

QDBusUnixFileDescriptor ProviderService::OpenChannel()
{
    QDBusUnixFileDescriptor end;
    try {
        end.giveFileDescriptor(m_channels.open().release());
    } catch (const ServerError &e) {
        sendErrorReply(dbusErrorName(e.kind()), e.message());
    } catch (const std::exception &) {
        sendErrorReply(dbusErrorName(ErrorKind::Internal),
                       QStringLiteral("The application server could not open a request channel"));
    }
    Q_EMIT requestHandled();
    return end;
}

RequestChannels::Outgoing ProviderService::answerOnChannel(const vorneth::channel::Request &request)
{
    try {
        Answer a = run(request.provider, request.commandText, true);
        if (a.failed)
            return {vorneth::channel::encodeError(dbusErrorName(a.kind), a.message), {}};
        if (std::optional<QByteArray> frame = vorneth::channel::encodeResult(a.names, a.types, a.widths))
            return {std::move(*frame), std::move(a.rows)};
        // Column names too long for a frame: the bus carries any length.
        return {vorneth::channel::encodeUseBus(), {}};
    } catch (...) {
        return {}; // no memory even for the frame: the channel closes
    }
}

ProviderService::Answer ProviderService::run(const QString &provider, const QString &commandText,
                                             bool viaChannel)
{
    holdForTest();
    QElapsedTimer clock;
    clock.start();
    Answer a;
    qint64 rowCount = 0;
    bool fromCache = false;
    std::optional<Failure> failure;
    try {
        if (!providerNames().contains(provider))
            throw unknownProvider(provider);
        // Refused before it is parsed: the scan of a text costs in proportion to its length.
        if (commandText.size() > kMaxCommandTextBytes || commandText.toUtf8().size() > kMaxCommandTextBytes)
            throw commandTooLong();
        SealedResult result = answer(provider, parseCommand(commandText, m_backend->dialect()), fromCache);
        for (const vorneth::ColumnInfo &c : result.columns) {
            a.names << c.name;
            a.types << int(c.type);
            a.widths << c.width;
        }
        a.rows = std::move(result.rows);
        rowCount = result.rowCount;
    } catch (const ServerError &e) {
        failure = Failure{e.kind(), e.message()};
    } catch (const vorneth::VornethError &e) {
        failure = Failure{ErrorKind::Database, e.message()};
    } catch (const std::bad_alloc &) {
        failure = Failure{ErrorKind::Internal, QStringLiteral("The application server ran out of memory")};
    } catch (const std::exception &e) {
        failure = Failure{ErrorKind::Internal,
                          QStringLiteral("Internal error of the application server: %1").arg(e.what())};
    } catch (...) {
        failure = Failure{ErrorKind::Internal, QStringLiteral("Internal error of the application server")};
    }
    // Traced before the reply leaves, so a client that has its answer also
    // finds the request in the trace.
    m_trace.record(provider, commandText, rowCount, double(clock.nsecsElapsed()) / 1e6,
                   failure ? failure->message : QString(), fromCache && !failure, viaChannel);
    if (failure) {
        a = Answer{};
        a.failed = true;
        a.kind = failure->kind;
        a.message = failure->message;
    }
    Q_EMIT requestHandled();
    return a;
}

SealedResult ProviderService::answer(const QString &provider, const Command &command, bool &fromCache)
{
    fromCache = false;
    // Taken before anything runs: data that changes after it makes the stamp
    // older than what the query reads, so a result is never kept under a
    // stamp newer than its rows.
    const std::optional<DataStamp> stamp = m_cache.enabled() ? m_backend->dataStamp() : std::nullopt;
    if (!stamp)
        return m_backend->executeSealed(command);
    const QString key = provider + u'\n' + sql::canonicalText(command.text);
    if (ResultCache::Entry *entry = m_cache.find(key, *stamp)) {
        bool same = entry->spellings.contains(command.text);
        if (!same) {
            const std::optional<QStringList> names = m_backend->columnNames(command);
            same = names && *names == namesOf(entry->columns);
            if (same)
                m_cache.addSpelling(*entry, command.text);
        }
        if (same) {
            fromCache = true;
            return SealedResult{entry->columns, entry->rowCount, duplicate(entry->rows), true};
        }
    }
    SealedResult result = m_backend->executeSealed(command);
    if (!result.repeatable)
        return result;
    UniqueFd reply = duplicate(result.rows);
    m_cache.store(key, *stamp, command.text, result.columns, result.rowCount, std::move(result.rows));
    result.rows = std::move(reply);
    return result;
}

} // namespace bressolan
