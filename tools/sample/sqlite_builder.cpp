/*
 * Builds a PROVIDER database in a temporary file and renames it to its final path once it is
 * complete. The constructor opens the file, starts one transaction, creates the table and prepares
 * the insert. The caller then binds values and calls insert() per row, and finishes with commit().
 * An open handle in m_db marks unfinished work: discard(), also run by the destructor, deletes the
 * temporary file only in that state.
 */
#include "tools/sample/sqlite_builder.h"

#include "tools/sample/sample_data.h"
#include "wire/vorneth_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <cstdio>

namespace vorneth::sample
{

QString sqliteTempPath(const QString &path)
{
    return path + QStringLiteral(".part");
}

SqliteBuilder::SqliteBuilder(const QString &path, IdConstraint id)
    : m_path(path), m_temp(sqliteTempPath(path)), m_id(id)
{
    if (path.isEmpty())
        throw VornethError(QStringLiteral("No database file name was given."));
    const QString dir = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(dir))
        throw VornethError(QStringLiteral("Cannot create the folder %1 for the database.").arg(dir));
    QFile::remove(m_temp); // left over from an interrupted run
    // A destructor does not run for an object whose constructor throws, so the handle and the
    // partial file are released here.
    try {
        open();
    } catch (...) {
        discard();
        throw;
    }
}

void SqliteBuilder::open()
{
    // SQLite usually hands back a handle even when opening fails; fail() reads the message from it
    // and discard() closes it.
    if (sqlite3_open_v2(QFile::encodeName(m_temp).constData(), &m_db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
        fail(QStringLiteral("Cannot create %1").arg(m_temp));
    // The file only becomes the database once complete, so durability while
    // building buys nothing: no journal, no syncs, a large page cache.
    exec("PRAGMA journal_mode=OFF");
    exec("PRAGMA synchronous=OFF");
    exec("PRAGMA cache_size=-262144");
    exec("PRAGMA temp_store=MEMORY");
    exec("BEGIN");
    exec(providerTableDdl(Dialect::Sqlite, m_id).toUtf8().constData());

    QString sql = QStringLiteral("INSERT INTO PROVIDER VALUES (?");
    for (int i = 1; i < kProviderColumnCount; ++i)
        sql += QStringLiteral(",?");
    sql += QLatin1Char(')');
    if (sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &m_insert, nullptr) != SQLITE_OK)
        fail(QStringLiteral("Cannot prepare the insert"));
}

SqliteBuilder::~SqliteBuilder()
{
    discard();
}

void SqliteBuilder::discard()
{
    // The statement goes first, because sqlite3_close refuses to close a connection with
    // unfinalized statements. Finalizing a null pointer does nothing.
    sqlite3_finalize(m_insert);
    m_insert = nullptr;
    if (m_db) {
        sqlite3_close(m_db);
        m_db = nullptr;
        QFile::remove(m_temp); // never committed
    }
}

void SqliteBuilder::insert()
{
    if (sqlite3_step(m_insert) != SQLITE_DONE)
        fail(QStringLiteral("Cannot insert a vendor row"));
    // Resetting makes the statement ready to bind again but keeps the old values; clearing them as
    // well stops a skipped column from repeating the previous row's value.
    sqlite3_reset(m_insert);
    sqlite3_clear_bindings(m_insert);
}

void SqliteBuilder::commit()
{
    // Indexes built once over the full table are much faster than ones kept up per row.
    for (const QString &ddl : providerIndexDdl(Dialect::Sqlite, m_id))
        exec(ddl.toUtf8().constData());
    exec("COMMIT");
    sqlite3_finalize(m_insert);
    m_insert = nullptr;
    if (sqlite3_close(m_db) != SQLITE_OK)
        fail(QStringLiteral("Cannot close %1").arg(m_temp));
    // From here the destructor leaves the files alone, so a failed rename has to remove the
    // temporary file itself.
    m_db = nullptr;
    // rename(2) replaces an existing target atomically.
    if (std::rename(QFile::encodeName(m_temp).constData(), QFile::encodeName(m_path).constData()) != 0) {
        QFile::remove(m_temp);
        throw VornethError(QStringLiteral("Cannot move the finished database onto %1.").arg(m_path));
    }
}

void SqliteBuilder::exec(const char *sql)
{
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        fail(QStringLiteral("Cannot build the database %1").arg(m_path));
}

void SqliteBuilder::fail(const QString &what)
{
    // The message belongs to the connection, so it is copied before the exception unwinds and the
    // handle is closed.
    const QString reason = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("out of memory");
    throw VornethError(QStringLiteral("%1: %2").arg(what, reason));
}

} // namespace vorneth::sample
