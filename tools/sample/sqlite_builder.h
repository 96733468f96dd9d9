#pragma once

// Builds one SQLite vendor database in a temporary file beside its target and
// renames it into place on commit(); destroyed without commit() it deletes
// the temporary file, so the target is never left half-written.

#include "tools/sample/provider_schema.h"

#include <QString>

struct sqlite3;
struct sqlite3_stmt;

namespace vorneth::sample
{

class SqliteBuilder
{
public:
    // Creates the temporary file with the PROVIDER table (no indexes yet) and
    // a prepared INSERT of all 50 columns, inside one transaction.
    SqliteBuilder(const QString &path, IdConstraint id);
    ~SqliteBuilder();
    SqliteBuilder(const SqliteBuilder &) = delete;
    SqliteBuilder &operator=(const SqliteBuilder &) = delete;

    // The INSERT statement; bind parameters 1..50, then call insert().
    sqlite3_stmt *statement() const { return m_insert; }
    void insert();

    // Creates the indexes, commits, closes and renames onto the target.
    void commit();

private:
    void open();
    void discard(); // closes and deletes the temporary file unless committed
    void exec(const char *sql);
    [[noreturn]] void fail(const QString &what);

    QString m_path;
    QString m_temp;
    IdConstraint m_id;
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_insert = nullptr;
};

} // namespace vorneth::sample
