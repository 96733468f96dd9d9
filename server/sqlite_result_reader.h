#pragma once

// Turns the rows of a prepared SQLite statement into a wire result.
//
// SQLite is dynamically typed, so a column's wire type and width come from
// its declared type where that settles them (INTEGER, REAL, VARCHAR(n)) and
// from the values otherwise (expressions such as SUBSTR(...) or COUNT(*),
// NUMERIC or untyped columns, TEXT without a width). Values are then learned
// in a first pass over the statement: the widest storage class seen wins
// (Integer < Real < Text), and a text column's width is its longest value in
// characters. A value that does not fit its declared type (text in a REAL
// column) makes the reader learn every column from the values and start again,
// so no cell is ever silently converted. BLOB values travel as Text holding
// their bytes in upper-case hexadecimal.

#include "result_set.h"

#include <functional>

struct sqlite3_stmt;

namespace bressolan
{

// Called with the result code of a failed sqlite3_step; must throw.
using StepFailure = std::function<void(int resultCode)>;

vorneth::ResultBuilder readSqliteResult(sqlite3_stmt *statement, const StepFailure &stepFailed);

} // namespace bressolan
