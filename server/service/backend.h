#pragma once

// The application server's view of a database: one small interface that each
// backend (SQLite, PostgreSQL) implements. The provider service knows nothing
// else about the database behind it.

#include "server/result/unique_fd.h"
#include "server/sql/sql_dialect.h"
#include "wire/result_set.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace bressolan
{

// A result ready for the reply: its columns and row count, and its rows in a
// sealed memfd (docs/wire-format.md).
struct SealedResult {
    std::vector<vorneth::ColumnInfo> columns;
    int64_t rowCount = 0;
    UniqueFd rows;
    // The same text on the same data always gives this result: it read
    // nothing but the database (no random(), no clock, no connection state).
    bool repeatable = false;
};

// What the database held when a request started, as far as a backend can
// prove it: two requests with equal stamps read the same data. The
// connection's generation (a new one at every open), the database's own
// version of its data, and the file's change counter.
struct DataStamp {
    uint64_t generation = 0;
    uint64_t dataVersion = 0;
    uint64_t changeCounter = 0;
    bool operator==(const DataStamp &) const = default;
};

class Backend
{
public:
    virtual ~Backend() = default;

    // Runs one read-only command (parsed and translated into the backend's
    // dialect by parseCommand) and returns the whole result, its rows
    // written straight into the sealed memfd of the reply; what the provider
    // service calls. Throws vorneth::VornethError whose message is the
    // database's own error text, or a clear refusal for a text that would
    // change anything or that ran longer than the configured time; a
    // bressolan::ServerError (server_error.h) also says which of these it is.
    virtual SealedResult executeSealed(const Command &command) = 0;

    // The same result as a builder, read back from that memfd, for callers
    // that want the cells rather than the file. Throws as executeSealed().
    vorneth::ResultBuilder execute(const Command &command);

    // The stamp of the data the next request would read, or nothing when the
    // backend cannot prove data unchanged (then no result is reused). Taken
    // before a request runs: a change that comes after it makes the stamp
    // older than the result, never newer. May throw as execute() does.
    virtual std::optional<DataStamp> dataStamp() { return std::nullopt; }

    // The column names command would give, without running it (a result's
    // names may follow the text as written, spacing and letter case
    // included); nothing when that cannot be told.
    virtual std::optional<QStringList> columnNames(const Command &) { return std::nullopt; }

    // A short description for logs (never including a password).
    virtual QString describe() const = 0;

    // The dialect the provider service parses command texts into before
    // calling execute().
    virtual Dialect dialect() const = 0;
};

} // namespace bressolan
