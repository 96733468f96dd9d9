#pragma once

// Calls the application server the way any client does, with plain
// QDBusMessage calls, and decodes the result from its memfd.

#include "wire/result_set.h"

#include <QDBusConnection>
#include <QString>
#include <QStringList>

#include <memory>

namespace vorneth::test
{

struct ExecuteReply {
    QString errorName; // empty when the call succeeded
    QString errorMessage;
    std::shared_ptr<const vorneth::ResultSet> result;

    bool ok() const { return errorName.isEmpty(); }
};

ExecuteReply callExecute(const QString &provider, const QString &commandText,
                         const QDBusConnection &bus = QDBusConnection::sessionBus(), int timeoutMs = 60000);

// Every row as its cells joined by '|', NULL written as "<null>".
QStringList renderRows(const vorneth::ResultSet &result);

// Column names, for comparing structures.
QStringList columnNames(const vorneth::ResultSet &result);

} // namespace vorneth::test
