#pragma once

// The application server's view of a database: one small interface that each
// backend (SQLite, PostgreSQL) implements. The provider service knows nothing
// else about the database behind it.

#include "result_set.h"
#include "sql_dialect.h"

#include <QString>

#include <memory>

namespace bressolan
{

class Backend
{
public:
    virtual ~Backend() = default;

    // Runs one read-only command text (already in the backend's dialect) and
    // returns the whole result. Throws vorneth::VornethError whose message is
    // the database's own error text, or a clear refusal for a text that would
    // change anything or that ran longer than the configured time; a
    // bressolan::ServerError (server_error.h) also says which of these it is.
    virtual vorneth::ResultBuilder execute(const QString &commandText) = 0;

    // A short description for logs (never including a password).
    virtual QString describe() const = 0;

    // The dialect the provider service translates command texts into before
    // calling execute().
    virtual Dialect dialect() const = 0;
};

} // namespace bressolan
