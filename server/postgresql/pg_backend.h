#pragma once

// The application server's PostgreSQL backend, over libpq.
//
// Connection: a libpq connection string, URI or "service=NAME". It must not
// hold a password: libpq finds that in its password file (PGPASSFILE or
// ~/.pgpass) or the service file. TLS and every other libpq setting pass
// through unchanged. The client encoding is always UTF-8.
//
// Each request runs one statement with the extended query protocol (which
// refuses a second statement), inside its own BEGIN READ ONLY transaction
// with SET LOCAL standard_conforming_strings = on (a backslash in a literal
// is a backslash) and SET LOCAL statement_timeout when a limit is
// configured, and leaves the
// session as it found it: the transaction always ends with ROLLBACK (which
// also undoes set_config(..., false)), and session advisory locks, the one
// thing a query can leave behind that a rollback keeps, are released. A
// session that cannot be reset is closed, and the next request opens a new
// one. Rows come one at a time (libpq's single-row mode), so a result larger
// than the configured limit is refused while it comes; the query is then
// abandoned with its session. Only queries are run: a text starting with a statement of another kind (INSERT,
// SET, COPY, DO, COMMIT, ...) is refused as a write before it reaches the database; a query that would write
// fails in the read-only transaction and gets the same refusal. A lost connection is reset and the request
// tried once more; otherwise the request fails with libpq's reason and the next one connects again.
//
// Result columns keep the names PostgreSQL reports (unquoted names folded
// to lower case). Types: int2/int4/int8 give Integer, float4/float8/numeric
// give Real, everything else Text, NULL kept apart from ''. A text column's
// width is its declared n for varchar(n) and char(n), otherwise its longest
// value in characters.

#include "server/result/page_buffer.h"
#include "server/result/write_behind.h"
#include "server/service/backend.h"

#include <QString>

#include <cstdint>
#include <optional>

struct pg_conn;

namespace bressolan
{

struct PgSettings {
    QString conninfo;            // libpq connection string, URI or "service=NAME"
    int queryTimeoutMs = 10000;  // statement_timeout of every request; 0 = the database's own
    uint64_t maxResultBytes = 0; // the largest result's encoded size; 0 = no limit
};

class PgBackend final : public Backend
{
public:
    // Throws vorneth::VornethError for a connection string libpq cannot read
    // or one that holds a password. Connects at once, but an unreachable
    // database is not fatal here: execute() reports it and tries again.
    explicit PgBackend(PgSettings settings);
    ~PgBackend() override;
    PgBackend(const PgBackend &) = delete;
    PgBackend &operator=(const PgBackend &) = delete;

    SealedResult executeSealed(const Command &command) override;
    QString describe() const override;
    Dialect dialect() const override { return Dialect::postgresql(); }

    bool isConnected() const;

private:
    void connect();
    void ensureConnected();
    // Ends the request's transaction and undoes what it left in the session;
    // closes the session when that fails.
    void endRequest();
    void dropConnection();
    // nullopt when the connection was lost on the way; throws for every
    // other failure.
    std::optional<SealedResult> runOnce(const QByteArray &sql);

    PgSettings m_settings;
    QString m_description;
    pg_conn *m_conn = nullptr;
    // The staging chunks and the write-behind thread of the result writer,
    // as the SQLite backend has them: the last results' chunks are kept
    // warm, and a large result's full chunks are written while its rows
    // still come. The pool is declared first, as the thread gives the
    // chunks back to it.
    PageBufferPool m_buffers{size_t(32) << 20};
    WriteBehind m_writeBehind{&m_buffers, size_t(8) << 20};
};

struct ServerConfig;
// backend=postgresql: the configuration's database setting is the connection
// string and its query timeout the statement timeout.
std::unique_ptr<Backend> createPostgresqlBackend(const ServerConfig &config);

} // namespace bressolan
