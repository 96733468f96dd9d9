#pragma once

// The object behind "/Tarniq/Bressolan": the Tarniq.Bressolan.Provider
// interface (dbus/Tarniq.Bressolan.Provider.xml; the adaptor generated from
// it calls these slots). Execute translates the command text into the
// backend's dialect, runs it and returns the column structure in the reply
// and the rows in a sealed memfd. Every failure becomes a D-Bus error reply
// named Tarniq.Bressolan.Error.<Kind>; no exception leaves a slot.
//
// A repeatable result is kept in the result cache (result_cache.h) and a
// later request for the same text on unchanged data is answered with the
// same memfd, without a query; the trace marks such a reply.
//
// OpenChannel hands out a request channel (request_channels.h): requests
// that come through it are answered exactly as Execute answers them.

#include "server/service/backend.h"
#include "server/service/request_channels.h"
#include "server/service/result_cache.h"
#include "server/service/server_error.h"

#include <QDBusContext>
#include <QDBusUnixFileDescriptor>
#include <QList>
#include <QObject>
#include <QStringList>

#include <memory>

namespace bressolan
{

class RequestTrace;

class ProviderService : public QObject, protected QDBusContext
{
    Q_OBJECT
public:
    // resultCacheBytes bounds the result cache; 0 turns it off.
    ProviderService(std::unique_ptr<Backend> backend, RequestTrace &trace, uint64_t resultCacheBytes,
                    QObject *parent = nullptr);
    ~ProviderService() override;

    // "DataSetProvider1" and "DataSetProvider2": both run their texts on the
    // configured database.
    static QStringList providerNames();

public Q_SLOTS:
    QStringList Execute(const QString &provider, const QString &commandText, QList<int> &columnTypes,
                        QList<int> &columnWidths, QDBusUnixFileDescriptor &rows);
    QStringList Providers();
    QDBusUnixFileDescriptor OpenChannel();

public:
    // For the server's exit (RequestChannels::drain).
    void drainChannels() { m_channels.drain(); }

Q_SIGNALS:
    // After every request, answered or failed (resets the idle timer).
    void requestHandled();

private:
    // One request's answer, for the bus's reply or a channel's frame.
    struct Answer {
        QStringList names;
        QList<int> types;
        QList<int> widths;
        UniqueFd rows;
        bool failed = false;
        ErrorKind kind = ErrorKind::Internal;
        QString message;
    };
    // Runs, traces and answers one request; never throws.
    Answer run(const QString &provider, const QString &commandText, bool viaChannel);
    RequestChannels::Outgoing answerOnChannel(const vorneth::channel::Request &request);

    // The result for command, from the cache when it holds it for the data
    // as it is now; fromCache says which.
    SealedResult answer(const QString &provider, const Command &command, bool &fromCache);

    std::unique_ptr<Backend> m_backend;
    RequestTrace &m_trace;
    ResultCache m_cache;
    RequestChannels m_channels;
};

} // namespace bressolan
