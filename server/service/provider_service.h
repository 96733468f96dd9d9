#pragma once

// The object behind "/Tarniq/Bressolan": the Tarniq.Bressolan.Provider
// interface (dbus/Tarniq.Bressolan.Provider.xml; the adaptor generated from
// it calls these slots). Execute translates the command text into the
// backend's dialect, runs it and returns the column structure in the reply
// and the rows in a sealed memfd. Every failure becomes a D-Bus error reply
// named Tarniq.Bressolan.Error.<Kind>; no exception leaves a slot.

#include "server/service/backend.h"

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
    ProviderService(std::unique_ptr<Backend> backend, RequestTrace &trace, QObject *parent = nullptr);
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
    std::unique_ptr<Backend> m_backend;
    RequestTrace &m_trace;
};

} // namespace bressolan
