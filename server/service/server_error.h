#pragma once

// The errors the application server reports to its clients. Each kind maps to
// one D-Bus error name; the message is the text the client shows the user.

#include "wire/vorneth_error.h"

#include <QString>

#include <cstdint>

namespace bressolan
{

enum class ErrorKind {
    UnknownProvider, // the provider name is not one this server offers
    InvalidCommand,  // the command text is empty or holds no statement
    Database,        // the database refused the text; message is its own
    ReadOnly,        // the text would change something, or holds more than one statement
    Timeout,         // the query ran longer than the configured time
    Internal,        // anything else (out of memory, result too large, ...)
};

class ServerError : public vorneth::VornethError
{
public:
    ServerError(ErrorKind kind, const QString &message) : VornethError(message), m_kind(kind) {}
    ErrorKind kind() const { return m_kind; }

private:
    ErrorKind m_kind;
};

// "Tarniq.Bressolan.Error.<Kind>".
QString dbusErrorName(ErrorKind kind);

// The standard refusal for a text that would change the database; detail
// names what was refused when known.
ServerError readOnlyRefusal(const QString &detail = {});
// The refusal of a text that holds a second statement after a ';'.
ServerError multipleStatementsRefusal();
// The refusal of a text longer than kMaxCommandTextBytes (sql_dialect.h).
ServerError commandTooLong();
// The refusal of a result whose encoded size would pass maxBytes, the
// configured max_result_mb.
ServerError resultTooLarge(uint64_t maxBytes);

} // namespace bressolan
