#pragma once

// What a developer would write instead of the application server, run
// in-process on the same database file: the anchors every client figure is
// compared with. The raw SQLite anchor reads as cheaply as the server does
// (opened without SQLite's mutex, each cell in its stored type), and can run
// either the dialog's text or the text the server really runs after its
// vendor-query fast path, so a figure can be set against the same plan.

#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

struct sqlite3;

namespace vorneth::bench
{

struct RawResult {
    int64_t rows = 0;
    int64_t textBytes = 0;   // bytes of the TEXT (and BLOB) cells
    int64_t numberCells = 0; // INTEGER and REAL cells, read as numbers
    // The result's own size: text as bytes, each number as its 8 bytes.
    int64_t cellBytes() const { return textBytes + 8 * numberCells; }
};

// SQLite's C interface: prepare, step, and each cell read in its stored type
// (sqlite3_column_text / _blob for text and blobs, _int64 / _double for
// numbers), on a read-only connection without SQLite's mutex, as the server
// opens its own.
class RawSqlite
{
public:
    explicit RawSqlite(const QString &databasePath); // read-only; throws std::runtime_error
    ~RawSqlite();
    RawSqlite(const RawSqlite &) = delete;
    RawSqlite &operator=(const RawSqlite &) = delete;

    RawResult run(const QString &sql) const;
    // The text the application server runs for sql: the vendor-query fast
    // path's rewrite where it applies, else sql itself.
    QString serverText(const QString &sql) const;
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
