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

#include "server/service/backend.h"
#include "server/service/result_cache.h"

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

Q_SIGNALS:
    // After every request, answered or failed (resets the idle timer).
    void requestHandled();

private:
    // The result for command, from the cache when it holds it for the data
    // as it is now; fromCache says which.
    SealedResult answer(const QString &provider, const Command &command, bool &fromCache);

    std::unique_ptr<Backend> m_backend;
    RequestTrace &m_trace;
    ResultCache m_cache;
};

} // namespace bressolan
