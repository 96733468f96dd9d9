#pragma once

// The SQLite backend: runs command texts on one database file, read-only.
//
// Read-only is enforced by SQLite itself, in layers: the file is opened with
// SQLITE_OPEN_READONLY, PRAGMA query_only is on, an authorizer allows nothing
// but reading (SELECT, reads, functions other than load_extension, recursive
// CTEs) and denies every write, schema change, ATTACH, PRAGMA and transaction
// statement, a statement that is not sqlite3_stmt_readonly() is refused,
// attaching is limited to zero databases, and only one statement runs per
// text. A query that runs longer than the configured time is interrupted.

#include "server/result/page_buffer.h"
#include "server/service/backend.h"

#include <QString>

#include <chrono>

struct sqlite3;

namespace bressolan
{

struct SqliteSettings {
    QString databasePath;
    int queryTimeoutMs = 10000; // 0 = no limit
};

class SqliteBackend final : public Backend
{
public:
    explicit SqliteBackend(SqliteSettings settings);
    ~SqliteBackend() override;
    SqliteBackend(const SqliteBackend &) = delete;
    SqliteBackend &operator=(const SqliteBackend &) = delete;

    // Opens the database on the first call (and again after a failed open,
    // so a database that appears later is found).
    // Writes the rows straight into the sealed memfd.
    SealedResult executeSealed(const Command &command) override;
    // The same result as a builder, decoded from that memfd.
    vorneth::ResultBuilder execute(const Command &command) override;
    QString describe() const override;
    Dialect dialect() const override { return Dialect::sqlite(); }

private:
    void open();
    [[noreturn]] void stepFailed(int resultCode) const;
    static int authorize(void *self, int action, const char *a, const char *b, const char *, const char *);
    static int progress(void *self);

    SqliteSettings m_settings;
    sqlite3 *m_db = nullptr;
    QString m_refused; // what the authorizer denied during the last prepare
    bool m_deadlineArmed = false;
    bool m_timedOut = false;
    std::chrono::steady_clock::time_point m_deadline;
    // The last results' column buffers, kept so that the next large result
    // writes into pages that are already there.
    PageBufferPool m_buffers{size_t(256) << 20};
};

} // namespace bressolan
