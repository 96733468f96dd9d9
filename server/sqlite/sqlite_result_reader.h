#pragma once

// Turns the rows of a prepared SQLite statement into a wire result.
//
// SQLite is dynamically typed, so a column's wire type and width come from
// its declared type where that settles them (INTEGER, REAL, VARCHAR(n)) and
// from the values otherwise (expressions such as SUBSTR(...) or COUNT(*),
// NUMERIC or untyped columns, TEXT without a width): the widest storage class
// seen wins (Integer < Real < Text), and a text column's width is its longest
// value in characters. The statement runs once: the cells of a column learned
// from its values are kept as they come, and used as they are when they all
// have the class the column turns out to be (the text of SUBSTR(...), the
// integers of COUNT(*)). Only a learned column whose values need converting
// (integers among reals, numbers in a text column) makes the reader run the
// statement a second time to convert them as SQLite does. A value that does
// not fit its declared type (text in a REAL column) makes the reader learn
// every column from the values and start again, so no cell is ever silently
// converted. BLOB values travel as Text holding their bytes in upper-case
// hexadecimal. All passes read one snapshot of the database: the reader
// holds the connection's read transaction from the first row to its end, so
// a commit from another connection in between cannot give one pass's rows
// the types another pass decided.

#include "server/result/sealed_result_writer.h"
#include "wire/result_set.h"

#include <functional>
#include <vector>

struct sqlite3_stmt;

namespace bressolan
{

// Called with the result code of a failed sqlite3_step; must throw.
using StepFailure = std::function<void(int resultCode)>;

struct SqliteResult {
    std::vector<vorneth::ColumnInfo> columns;
    SealedResultWriter rows;
};

// The writer takes its buffers from pool, and hands its full chunks to
// writeBehind, when they are given. A result whose encoding would pass
// maxResultBytes (0 = no limit) is refused with resultTooLarge()
// (server_error.h).
SqliteResult readSqliteResult(sqlite3_stmt *statement, const StepFailure &stepFailed,
                              PageBufferPool *pool = nullptr, uint64_t maxResultBytes = 0,
                              WriteBehind *writeBehind = nullptr);

} // namespace bressolan
