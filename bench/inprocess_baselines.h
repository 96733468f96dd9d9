#pragma once

// What a developer would write instead of the application server, run
// in-process on the same database file and the same SQL text: the anchors
// every client figure is compared with.

#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

struct sqlite3;

namespace vorneth::bench
{

struct RawResult {
    int64_t rows = 0;
    int64_t textBytes = 0; // sqlite3_column_bytes of every cell read as text
};

// SQLite's C interface: prepare, step, sqlite3_column_text of every column.
class RawSqlite
{
public:
    explicit RawSqlite(const QString &databasePath); // read-only; throws std::runtime_error
    ~RawSqlite();
    RawSqlite(const RawSqlite &) = delete;
    RawSqlite &operator=(const RawSqlite &) = delete;

    RawResult run(const QString &sql) const;
    // Rows of a two-column query as (text of column 0, integer of column 1);
    // for choosing prefixes from the data.
    std::vector<std::pair<QString, int64_t>> pairs(const QString &sql) const;

private:
    sqlite3 *m_db = nullptr;
};

// The same query loaded completely into a QSqlQueryModel over the QSQLITE
// driver (fetchMore until nothing is left).
class QtModelAnchor
{
public:
    explicit QtModelAnchor(const QString &databasePath);
    ~QtModelAnchor();
    QtModelAnchor(const QtModelAnchor &) = delete;
    QtModelAnchor &operator=(const QtModelAnchor &) = delete;

    int64_t run(const QString &sql) const; // rows loaded

private:
    QString m_connection;
};

} // namespace vorneth::bench
