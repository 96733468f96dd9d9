/*
 * Runs SQL text in-process by two routes, each a class that opens the database in its constructor
 * and closes it in its destructor. RawSqlite holds one SQLite handle, and run, pairs and
 * serverText all work through it. QtModelAnchor holds just a connection name and looks the
 * connection up in Qt's registry when needed. Since run executes its text as given, a caller
 * wanting the rewritten query passes it serverText's result.
 */
#include "bench/inprocess_baselines.h"

#include "server/sql/vendor_query_fast_path.h"

#include <sqlite3.h>

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQueryModel>

#include <cstring>
#include <optional>
#include <stdexcept>

namespace vorneth::bench
{

namespace
{
// What the anchor read goes somewhere, so no read can be left out.
volatile int64_t g_sink = 0;
} // namespace

RawSqlite::RawSqlite(const QString &databasePath)
{
    // Without the mutex SQLite does no locking on this connection, so two threads must not use one
    // object at once.
    if (sqlite3_open_v2(QFile::encodeName(databasePath).constData(), &m_db,
                        SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot open " + databasePath.toStdString());
}

RawSqlite::~RawSqlite()
{
    sqlite3_close(m_db);
}

RawResult RawSqlite::run(const QString &sql) const
{
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(m_db, text.constData(), int(text.size()), &stmt, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(m_db));
    RawResult r;
    int64_t sink = 0;
    const int columns = sqlite3_column_count(stmt);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        ++r.rows;
        for (int c = 0; c < columns; ++c) {
            switch (sqlite3_column_type(stmt, c)) {
            case SQLITE_INTEGER:
                sink ^= sqlite3_column_int64(stmt, c);
                ++r.numberCells;
                break;
            case SQLITE_FLOAT: {
                const double v = sqlite3_column_double(stmt, c);
                int64_t bits;
                // XOR needs an integer, and copying the bytes avoids the aliasing breach of a
                // pointer cast.
                std::memcpy(&bits, &v, sizeof bits);
                sink ^= bits;
                ++r.numberCells;
                break;
            }
            case SQLITE_TEXT:
                if (const unsigned char *text = sqlite3_column_text(stmt, c)) {
                    // Asked after sqlite3_column_text, so the length is that of the UTF-8 form
                    // just returned.
                    const int n = sqlite3_column_bytes(stmt, c);
                    r.textBytes += n;
                    sink ^= n ? text[0] : 0;
                }
                break;
            case SQLITE_BLOB:
                if (sqlite3_column_blob(stmt, c))
                    r.textBytes += sqlite3_column_bytes(stmt, c);
                break;
            // NULL cells count as neither text nor number: a row of 7, 2.5, 'abc' and NULL gives
            // numberCells 2 and textBytes 3, so cellBytes is 19.
            default:
                break;
            }
        }
    }
    sqlite3_finalize(stmt);
    // A single volatile store after the loop keeps the reads alive without a memory write per
    // cell.
    g_sink = sink;
    return r;
}

QString RawSqlite::serverText(const QString &sql) const
{
    if (std::optional<QByteArray> fast = bressolan::vendorQueryFastPath(m_db, sql.toUtf8()))
        return QString::fromUtf8(*fast);
    return sql;
}

// Rows whose first column is NULL are dropped, while a NULL second column reads as 0.
std::vector<std::pair<QString, int64_t>> RawSqlite::pairs(const QString &sql) const
{
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(m_db, text.constData(), int(text.size()), &stmt, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(m_db));
    std::vector<std::pair<QString, int64_t>> out;
    while (sqlite3_step(stmt) == SQLITE_ROW)
        if (sqlite3_column_type(stmt, 0) != SQLITE_NULL)
            out.emplace_back(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0))),
                             sqlite3_column_int64(stmt, 1));
    sqlite3_finalize(stmt);
    return out;
}

// The object's address makes the connection name unique among live anchors.
QtModelAnchor::QtModelAnchor(const QString &databasePath)
    : m_connection(QStringLiteral("bench-anchor-%1").arg(quintptr(this)))
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(databasePath);
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    if (!db.open())
        throw std::runtime_error("QSQLITE: " + db.lastError().text().toStdString());
}

QtModelAnchor::~QtModelAnchor()
{
    // The temporary handle dies with this statement; one still held would make removeDatabase warn
    // that the connection is in use.
    QSqlDatabase::database(m_connection).close();
    QSqlDatabase::removeDatabase(m_connection);
}

int64_t QtModelAnchor::run(const QString &sql) const
{
    QSqlQueryModel model;
    model.setQuery(sql, QSqlDatabase::database(m_connection));
    // The SQLite driver reports no result size, so the model loads in batches and rowCount covers
    // just those fetched so far.
    while (model.canFetchMore())
        model.fetchMore();
    return model.rowCount();
}

} // namespace vorneth::bench
