#pragma once

// The SQLite backend: runs command texts on one database file, read-only.
//
// Read-only is enforced by SQLite itself, in layers: the file is opened with
// SQLITE_OPEN_READONLY, PRAGMA query_only is on, an authorizer allows nothing
// but reading (SELECT, reads, recursive CTEs, functions other than those that
// reach outside the query) and denies every write, schema change, ATTACH,
// PRAGMA and transaction statement, a statement that is not
// sqlite3_stmt_readonly() is refused, attaching is limited to zero databases,
// and only one statement runs per text. Every connection takes SQLite's
// settings for untrusted SQL (defensive mode, an untrusted schema, no
// two-argument fts3_tokenizer, no extension loading) and limits sized for the
// dialog's texts; SQLite's heap is capped. A query that runs longer than the
// configured time is interrupted, a result larger than the configured size
// is refused.
//
// The file is opened on the first request and again whenever the path names
// another file, or the file's size or change time moved (an administrator
// replaced it by rename, or rewrote it in place), or the last request met a
// damaged or missing database.
//
// Its data stamp (backend.h) is the connection's generation (counted up at
// every open), the connection's PRAGMA data_version (it moves whenever
// another connection commits, in rollback journal and WAL mode alike) and
// the file change counter (header bytes 24..27). The pragma is the server's
// own statement: the authorizer lets it, and only it, through, and request
// texts still cannot run a PRAGMA.

#include "server/result/page_buffer.h"
#include "server/result/write_behind.h"
#include "server/service/backend.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>

#include <sys/stat.h>

struct sqlite3;
struct sqlite3_stmt;

namespace bressolan
{

struct SqliteSettings {
    QString databasePath;
    int queryTimeoutMs = 10000;  // 0 = no limit
    uint64_t maxResultBytes = 0; // the largest result's encoded size; 0 = no limit
};

// The limits every connection gets. The dialog's texts are far inside them:
// 50 columns, a condition per line of the query page, no compound, no
// parameter, values of at most 200 characters.
namespace sqlite_limits
{
inline constexpr int kColumns = 500;           // result columns, and columns of any table in the file
inline constexpr int kExpressionDepth = 200;   // one level per condition line
inline constexpr int kCompoundSelect = 50;     // terms of a UNION/INTERSECT/EXCEPT chain
inline constexpr int kLikePatternBytes = 2000; // the widest field is 200 characters, 800 bytes
inline constexpr int kVariables = 100;         // ?NNN; the dialog binds none
inline constexpr int kValueBytes = 16 << 20;   // one text or blob, made or read
// SQLite's heap for the whole process (page cache, the parse, one
// statement's working values). Rows are kept outside it.
inline constexpr int64_t kHeapBytes = int64_t(256) << 20;
} // namespace sqlite_limits

class SqliteBackend final : public Backend
{
public:
    explicit SqliteBackend(SqliteSettings settings);
    ~SqliteBackend() override;
    SqliteBackend(const SqliteBackend &) = delete;
    SqliteBackend &operator=(const SqliteBackend &) = delete;

    // Opens the database on the first call, and again when the file changed
    // or the last request found it damaged (see above); a database that
    // appears later is found. Writes the rows into the sealed memfd.
    SealedResult executeSealed(const Command &command) override;
    // Opens the file as executeSealed() does, so the stamp is that of the
    // file the path names now.
    std::optional<DataStamp> dataStamp() override;
    std::optional<QStringList> columnNames(const Command &command) override;
    QString describe() const override;
    Dialect dialect() const override { return Dialect::sqlite(); }

private:
    // The file as stat() sees it; a change means the connection may be
    // serving what the path no longer holds.
    struct FileIdentity {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{};
        timespec changed{};
        bool operator==(const FileIdentity &other) const;
    };

    // The regular file path names; nothing when there is none.
    static std::optional<FileIdentity> fileAt(const QByteArray &path);
    void ensureOpen();
    void open();
    void close();
    [[noreturn]] void stepFailed(int resultCode);
    static int authorize(void *self, int action, const char *a, const char *b, const char *, const char *);
    static int progress(void *self);

    SqliteSettings m_settings;
    QString m_path; // the database's absolute path
    sqlite3 *m_db = nullptr;
    FileIdentity m_opened; // the file when m_db was opened
    bool m_reopen = false; // the last request met a damaged or missing database
    QString m_refused;     // what the authorizer denied during the last prepare
    // The last request used something besides the data (random(), the
    // clock): its result is not repeatable.
    bool m_volatile = false;
    uint64_t m_generation = 0;             // counted up at every open
    sqlite3_stmt *m_dataVersion = nullptr; // the server's own PRAGMA data_version
    bool m_ownStatement = false;           // the authorizer is asked about m_dataVersion
    bool m_deadlineArmed = false;
    bool m_timedOut = false;
    std::chrono::steady_clock::time_point m_deadline;
    // The last results' staging chunks, kept so that the next result
    // writes its cells into pages that are already there.
    PageBufferPool m_buffers{size_t(32) << 20};
    // Writes the full chunks of a large result while its rows are read on;
    // at most 8 MiB of chunks wait for it. Declared after the pool, which
    // its thread gives the chunks back to.
    WriteBehind m_writeBehind{&m_buffers, size_t(8) << 20};
};

} // namespace bressolan
