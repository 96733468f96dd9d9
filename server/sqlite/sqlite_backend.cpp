#include "server/sqlite/sqlite_backend.h"

#include "server/service/server_error.h"
#include "server/sql/vendor_query_fast_path.h"
#include "server/sqlite/prefix_counts.h"
#include "server/sqlite/sqlite_result_reader.h"

#include <sqlite3.h>

#include <QFile>
#include <QFileInfo>

#include <memory>
#include <optional>

namespace bressolan
{

namespace
{

using namespace sqlite_limits;

// The vendor query's fast path writes the prefix into its range up to four
// times over, so SQLite takes texts four times as long as the server does.
constexpr int kMaxPreparedSqlBytes = 4 * kMaxCommandTextBytes;
static_assert(kMaxPreparedSqlBytes <= kValueBytes, "a literal of a text must fit in a value");

// Functions that reach outside the query: a library address or a tokenizer
// to replace (fts3_tokenizer), the FTS5 interface pointer, code from a file
// (load_extension), the error log, decoders of raw R-tree nodes that exist
// for testing, and the files and editor of the sqlite3 shell's functions,
// should any build register them. Compared ignoring case, as SQLite does.
constexpr const char *kRefusedFunctions[] = {
    "fts3_tokenizer", "fts5",      "load_extension", "sqlite_log", "rtreenode", "rtreedepth",
    "readfile",       "writefile", "edit",           "fsdir",      "zipfile",   "sqlar_uncompress",
};

// Built-in functions whose value does not follow from the data and the text:
// chance, the clock (the date functions read it for 'now' and the CURRENT_*
// keywords, which SQLite calls as functions) and the connection's own
// counters. A result that used one is never reused.
constexpr const char *kVolatileFunctions[] = {
    "random",    "randomblob", "changes",      "total_changes", "last_insert_rowid",
    "date",      "time",       "datetime",     "julianday",     "strftime",
    "unixepoch", "timediff",   "current_date", "current_time",  "current_timestamp",
};
// Tables whose rows are the connection's state rather than the file's: the
// prepared statements of the connection itself.
constexpr const char *kVolatileTables[] = {"sqlite_stmt"};

template <size_t N> bool isOneOf(const char *name, const char *const (&names)[N])
{
    if (!name)
        return false;
    for (const char *candidate : names)
        if (sqlite3_stricmp(name, candidate) == 0)
            return true;
    return false;
}

bool isRefusedFunction(const char *name)
{
    return isOneOf(name, kRefusedFunctions);
}

// A damaged, vanished or unreadable database: the next request opens the
// file again rather than trust this connection.
bool meansReopen(int resultCode)
{
    switch (resultCode & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_SCHEMA:
        return true;
    default:
        return false;
    }
}

struct StatementCloser {
    void operator()(sqlite3_stmt *s) const { sqlite3_finalize(s); }
};

QString text(const char *s)
{
    return s ? QString::fromUtf8(s) : QString();
}

// A readable name for what the authorizer refused.
QString describeAction(int action, const char *a, const char *b)
{
    switch (action) {
    case SQLITE_INSERT:
        return QStringLiteral("INSERT into %1").arg(text(a));
    case SQLITE_UPDATE:
        return QStringLiteral("UPDATE of %1").arg(text(a));
    case SQLITE_DELETE:
        return QStringLiteral("DELETE from %1").arg(text(a));
    case SQLITE_PRAGMA:
        return QStringLiteral("PRAGMA %1").arg(text(a));
    case SQLITE_TRANSACTION:
        return QStringLiteral("%1 TRANSACTION").arg(text(a));
    case SQLITE_SAVEPOINT:
        return QStringLiteral("SAVEPOINT");
    case SQLITE_ATTACH:
        return QStringLiteral("ATTACH");
    case SQLITE_DETACH:
        return QStringLiteral("DETACH");
    case SQLITE_ALTER_TABLE:
        return QStringLiteral("ALTER TABLE %1").arg(text(b));
    case SQLITE_REINDEX:
        return QStringLiteral("REINDEX");
    case SQLITE_ANALYZE:
        return QStringLiteral("ANALYZE");
    case SQLITE_FUNCTION:
        return QStringLiteral("the function %1").arg(text(b));
    case SQLITE_CREATE_INDEX:
    case SQLITE_CREATE_TABLE:
    case SQLITE_CREATE_TEMP_INDEX:
    case SQLITE_CREATE_TEMP_TABLE:
    case SQLITE_CREATE_TEMP_TRIGGER:
    case SQLITE_CREATE_TEMP_VIEW:
    case SQLITE_CREATE_TRIGGER:
    case SQLITE_CREATE_VIEW:
    case SQLITE_CREATE_VTABLE:
        return QStringLiteral("CREATE %1").arg(text(a));
    case SQLITE_DROP_INDEX:
    case SQLITE_DROP_TABLE:
    case SQLITE_DROP_TEMP_INDEX:
    case SQLITE_DROP_TEMP_TABLE:
    case SQLITE_DROP_TEMP_TRIGGER:
    case SQLITE_DROP_TEMP_VIEW:
    case SQLITE_DROP_TRIGGER:
    case SQLITE_DROP_VIEW:
    case SQLITE_DROP_VTABLE:
        return QStringLiteral("DROP %1").arg(text(a));
    default:
        return QStringLiteral("operation %1").arg(action);
    }
}

// Disarms the query deadline however execute() leaves.
class DeadlineScope
{
public:
    DeadlineScope(bool &armed, std::chrono::steady_clock::time_point &deadline, int timeoutMs)
        : m_armed(armed)
    {
        m_armed = timeoutMs > 0;
        deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    }
    ~DeadlineScope() { m_armed = false; }

private:
    bool &m_armed;
};

} // namespace

// An absolute path never starts with "file:", so it is never read as a URI.
SqliteBackend::SqliteBackend(SqliteSettings settings)
    : m_settings(std::move(settings)), m_path(QFileInfo(m_settings.databasePath).absoluteFilePath())
{
}

SqliteBackend::~SqliteBackend()
{
    if (m_db)
        close();
}

QString SqliteBackend::describe() const
{
    return QStringLiteral("SQLite database %1").arg(m_settings.databasePath);
}

bool SqliteBackend::FileIdentity::operator==(const FileIdentity &o) const
{
    return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
           modified.tv_nsec == o.modified.tv_nsec && changed.tv_sec == o.changed.tv_sec &&
           changed.tv_nsec == o.changed.tv_nsec;
}

std::optional<SqliteBackend::FileIdentity> SqliteBackend::fileAt(const QByteArray &path)
{
    struct stat st {
    };
    if (::stat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return FileIdentity{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

void SqliteBackend::ensureOpen()
{
    if (m_db && (m_reopen || fileAt(QFile::encodeName(m_path)) != m_opened))
        close();
    if (!m_db)
        open();
}

void SqliteBackend::close()
{
    sqlite3_finalize(m_dataVersion); // an unfinalized statement would keep the connection open
    m_dataVersion = nullptr;
    sqlite3_close(m_db);
    m_db = nullptr;
    m_reopen = false;
}

void SqliteBackend::open()
{
    const QByteArray encoded = QFile::encodeName(m_path);
    // Taken before the open: should the file be replaced in between, the
    // next request sees a file other than this one and opens it again.
    const std::optional<FileIdentity> identity = fileAt(encoded);
    if (!identity)
        throw ServerError(ErrorKind::Database,
                          QStringLiteral("The database file %1 does not exist").arg(m_path));
    sqlite3 *db = nullptr;
    // Only the server's main thread uses the connection, so it needs no
    // mutex; with one, every sqlite3_column_* call of every cell would take
    // and drop it.
    const int rc =
        sqlite3_open_v2(encoded.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString why = db ? text(sqlite3_errmsg(db)) : text(sqlite3_errstr(rc));
        sqlite3_close(db);
        throw ServerError(ErrorKind::Database,
                          QStringLiteral("Cannot open the database %1: %2").arg(m_path, why));
    }
    std::unique_ptr<sqlite3, int (*)(sqlite3 *)> guard(db, sqlite3_close);

    // SQLite's own advice for SQL from outside: each setting is read back, and
    // a library that does not take one leaves the server without a database
    // rather than with a weaker one.
    const std::pair<int, int> settings[] = {
        {SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0},
        {SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0},
        {SQLITE_DBCONFIG_DEFENSIVE, 1},
        {SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0},
    };
    for (const auto &[option, wanted] : settings) {
        int now = -1;
        if (sqlite3_db_config(db, option, wanted, &now) != SQLITE_OK || now != wanted)
            throw ServerError(
                ErrorKind::Internal,
                QStringLiteral("Cannot apply the SQLite setting %1 to the database").arg(option));
    }
    const std::pair<int, int> limits[] = {
        {SQLITE_LIMIT_ATTACHED, 0},
        {SQLITE_LIMIT_SQL_LENGTH, kMaxPreparedSqlBytes},
        {SQLITE_LIMIT_LENGTH, kValueBytes},
        {SQLITE_LIMIT_COLUMN, kColumns},
        {SQLITE_LIMIT_EXPR_DEPTH, kExpressionDepth},
        {SQLITE_LIMIT_COMPOUND_SELECT, kCompoundSelect},
        {SQLITE_LIMIT_LIKE_PATTERN_LENGTH, kLikePatternBytes},
        {SQLITE_LIMIT_VARIABLE_NUMBER, kVariables},
    };
    for (const auto &[limit, value] : limits)
        sqlite3_limit(db, limit, value);
    // Process-wide; this server has one connection.
    sqlite3_hard_heap_limit64(kHeapBytes);
    // A writer holding a lock is waited for, within the query's own time.
    sqlite3_busy_timeout(db, m_settings.queryTimeoutMs > 0 ? m_settings.queryTimeoutMs : 10000);
    char *error = nullptr;
    if (sqlite3_exec(db, "PRAGMA query_only=ON", nullptr, nullptr, &error) != SQLITE_OK) {
        const QString why = text(error);
        sqlite3_free(error);
        throw ServerError(ErrorKind::Internal,
                          QStringLiteral("Cannot make the database read-only: %1").arg(why));
    }
    // Installed last: from here on no PRAGMA runs but the server's own
    // data_version, prepared under the authorizer like every statement.
    sqlite3_set_authorizer(db, &SqliteBackend::authorize, this);
    sqlite3_progress_handler(db, 1000, &SqliteBackend::progress, this);
    sqlite3_stmt *dataVersion = nullptr;
    m_ownStatement = true;
    const int prepared =
        sqlite3_prepare_v3(db, "PRAGMA data_version", -1, SQLITE_PREPARE_PERSISTENT, &dataVersion, nullptr);
    m_ownStatement = false;
    if (prepared != SQLITE_OK) {
        sqlite3_finalize(dataVersion);
        throw ServerError(
            ErrorKind::Internal,
            QStringLiteral("Cannot prepare the data version check: %1").arg(text(sqlite3_errmsg(db))));
    }
    m_db = guard.release();
    m_dataVersion = dataVersion;
    m_opened = *identity;
    m_reopen = false;
    ++m_generation;
}

int SqliteBackend::authorize(void *self, int action, const char *a, const char *b, const char *, const char *)
{
    auto *backend = static_cast<SqliteBackend *>(self);
    switch (action) {
    case SQLITE_SELECT:
    case SQLITE_RECURSIVE:
        return SQLITE_OK;
    case SQLITE_READ:
        backend->m_volatile = backend->m_volatile || isOneOf(a, kVolatileTables);
        return SQLITE_OK;
    case SQLITE_FUNCTION:
        if (!isRefusedFunction(b)) {
            backend->m_volatile = backend->m_volatile || isOneOf(b, kVolatileFunctions);
            return SQLITE_OK;
        }
        break;
    case SQLITE_PRAGMA:
        // Only while the server prepares its own statement (SQLite may
        // prepare it again after a schema change, while it steps).
        if (backend->m_ownStatement && a && sqlite3_stricmp(a, "data_version") == 0 && !b)
            return SQLITE_OK;
        break;
    default:
        break;
    }
    if (backend->m_refused.isEmpty())
        backend->m_refused = describeAction(action, a, b);
    return SQLITE_DENY;
}

int SqliteBackend::progress(void *self)
{
    auto *backend = static_cast<SqliteBackend *>(self);
    if (backend->m_deadlineArmed && std::chrono::steady_clock::now() >= backend->m_deadline) {
        backend->m_timedOut = true;
        return 1; // interrupts the statement with SQLITE_INTERRUPT
    }
    return 0;
}

void SqliteBackend::stepFailed(int resultCode)
{
    m_reopen = m_reopen || meansReopen(resultCode);
    if (m_timedOut)
        throw ServerError(
            ErrorKind::Timeout,
            QStringLiteral("The query ran longer than %1 ms and was stopped").arg(m_settings.queryTimeoutMs));
    const QString message = text(sqlite3_errmsg(m_db));
    // A denied function is reported as a plain error, so what the authorizer
    // refused decides, not the result code alone.
    if (!m_refused.isEmpty())
        throw readOnlyRefusal(m_refused);
    switch (resultCode & 0xff) {
    case SQLITE_AUTH:
    case SQLITE_READONLY:
        throw readOnlyRefusal(message);
    case SQLITE_NOMEM:
        throw ServerError(ErrorKind::Internal,
                          QStringLiteral("The query needs more memory than the application server gives "
                                         "SQLite (%1 MiB) and was stopped")
                              .arg(kHeapBytes >> 20));
    default:
        throw ServerError(ErrorKind::Database, message);
    }
}

std::optional<DataStamp> SqliteBackend::dataStamp()
{
    ensureOpen();
    m_ownStatement = true;
    const int rc = sqlite3_step(m_dataVersion);
    const uint64_t version = rc == SQLITE_ROW ? uint64_t(sqlite3_column_int64(m_dataVersion, 0)) : 0;
    sqlite3_reset(m_dataVersion); // ends its read transaction: no lock is kept
    m_ownStatement = false;
    if (rc != SQLITE_ROW) {
        m_reopen = m_reopen || meansReopen(rc);
        return std::nullopt;
    }
    // Read through the connection's own file handle, so it is the file the
    // connection reads, whatever the path names by now.
    sqlite3_file *file = nullptr;
    unsigned char counter[4] = {};
    if (sqlite3_file_control(m_db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file ||
        !file->pMethods || file->pMethods->xRead(file, counter, 4, 24) != SQLITE_OK)
        return std::nullopt;
    return DataStamp{m_generation, version,
                     uint64_t(counter[0]) << 24 | uint64_t(counter[1]) << 16 | uint64_t(counter[2]) << 8 |
                         uint64_t(counter[3])};
}

std::optional<QStringList> SqliteBackend::columnNames(const Command &command)
{
    ensureOpen();
    m_refused.clear();
    const QByteArray sql = command.text.toUtf8();
    sqlite3_stmt *raw = nullptr;
    const int rc = sqlite3_prepare_v2(m_db, sql.constData(), int(sql.size()), &raw, nullptr);
    std::unique_ptr<sqlite3_stmt, StatementCloser> statement(raw);
    if (rc != SQLITE_OK || !statement)
        return std::nullopt;
    QStringList names;
    for (int c = 0; c < sqlite3_column_count(statement.get()); ++c)
        names << text(sqlite3_column_name(statement.get(), c));
    return names;
}

SealedResult SqliteBackend::executeSealed(const Command &command)
{
    ensureOpen();
    m_refused.clear();
    m_volatile = false;
    m_timedOut = false;
    DeadlineScope deadline(m_deadlineArmed, m_deadline, m_settings.queryTimeoutMs);

    QByteArray sql = command.text.toUtf8();
    if (sql.size() > kMaxCommandTextBytes)
        throw commandTooLong();
    // The prefix list counted in one ordered pass over the key's index.
    if (std::optional<SqliteResult> counted = prefixCountsFromIndex(
            m_db, sql, [this](int code) { stepFailed(code); }, &m_buffers, m_settings.maxResultBytes)) {
        UniqueFd rows = counted->rows.seal();
        const int64_t rowCount = counted->rows.rowCount();
        return SealedResult{std::move(counted->columns), rowCount, std::move(rows), !m_volatile};
    }
    // The vendor list's prefix query as a range an index on the key can serve.
    if (std::optional<QByteArray> fast = vendorQueryFastPath(m_db, sql))
        sql = std::move(*fast);
    sqlite3_stmt *raw = nullptr;
    const char *tail = nullptr;
    const int rc = sqlite3_prepare_v2(m_db, sql.constData(), int(sql.size()), &raw, &tail);
    std::unique_ptr<sqlite3_stmt, StatementCloser> statement(raw);
    if (rc != SQLITE_OK)
        stepFailed(rc);
    if (!statement)
        throw ServerError(ErrorKind::InvalidCommand, QStringLiteral("The command text holds no statement"));
    const qsizetype used = tail ? qsizetype(tail - sql.constData()) : sql.size();
    if (!isOnlyStatementSeparators(QString::fromUtf8(sql.constData() + used, sql.size() - used),
                                   Dialect::sqlite()))
        throw multipleStatementsRefusal();
    // Only queries. Checked after preparing, so a misspelt keyword gets
    // SQLite's syntax error; some statements (a bare REINDEX, for one) pass
    // the authorizer, which is why the kind of statement is checked at all.
    const QString &keyword = command.leadingKeyword;
    if (keyword != u"SELECT" && keyword != u"WITH" && keyword != u"VALUES")
        throw readOnlyRefusal(keyword.isEmpty() ? QString() : QStringLiteral("%1 statement").arg(keyword));
    if (!sqlite3_stmt_readonly(statement.get()))
        throw readOnlyRefusal();
    SqliteResult result = readSqliteResult(
        statement.get(), [this](int code) { stepFailed(code); }, &m_buffers, m_settings.maxResultBytes,
        &m_writeBehind);
    UniqueFd rows = result.rows.seal();
    const int64_t rowCount = result.rows.rowCount();
    return SealedResult{std::move(result.columns), rowCount, std::move(rows), !m_volatile};
}

} // namespace bressolan
