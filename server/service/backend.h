#pragma once

// The application server's view of a database: one small interface that each
// backend (SQLite, PostgreSQL) implements. The provider service knows nothing
// else about the database behind it.

#include "server/result/unique_fd.h"
#include "server/sql/sql_dialect.h"
#include "wire/result_set.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace bressolan
{

// A result ready for the reply: its columns and row count, and its rows in a
// sealed memfd (docs/wire-format.md).
struct SealedResult {
    std::vector<vorneth::ColumnInfo> columns;
    int64_t rowCount = 0;
    UniqueFd rows;
};

class Backend
{
public:
    virtual ~Backend() = default;

    // Runs one read-only command (parsed and translated into the backend's
    // dialect by parseCommand) and returns the whole result. Throws vorneth::VornethError whose message is
    // the database's own error text, or a clear refusal for a text that would
    // change anything or that ran longer than the configured time; a
    // bressolan::ServerError (server_error.h) also says which of these it is.
    virtual vorneth::ResultBuilder execute(const Command &command) = 0;

    // The same, encoded and sealed for the reply; what the provider service
    // calls. By default it seals what execute() returns; a backend that can
    // write the encoding directly does so here.
    virtual SealedResult executeSealed(const Command &command)
    {
        const vorneth::ResultBuilder result = execute(command);
        UniqueFd rows(result.toSealedMemfd());
        return SealedResult{result.columns(), result.rowCount(), std::move(rows)};
    }

    // A short description for logs (never including a password).
    virtual QString describe() const = 0;

    // The dialect the provider service parses command texts into before
    // calling execute().
    virtual Dialect dialect() const = 0;
};

} // namespace bressolan
