#pragma once

// The prefix list counted from the key's index.
//
// The dialog asks for the distinct leading characters of a key and their
// counts with exactly
//     SELECT SUBSTR(<K>,1,<L>) AS ID,COUNT(*) FROM <T> GROUP BY SUBSTR(<K>,1,<L>)
// followed by " ORDER BY 1", " Order by 1" or nothing (FrmVorneth/
// prefix_queries.h builds it). SQLite answers it by reading every key and
// sorting the prefixes. When K has TEXT affinity and compares bytewise, the
// database stores UTF-8 and an index on K serves range searches, a run of
// keys with one prefix is a range of the index: the keys are walked in index
// order, a short run is stepped through, and a long one is counted as a
// range and skipped with one search, so a large table costs a few searches
// per prefix instead of a read of every key. Every statement reads one
// snapshot, so the counts add up while others write. The groups come in the
// order SQLite's GROUP BY gives them (ascending, NULL first, with or without
// ORDER BY 1).
//
// The result has the columns SQLite's own reader gives the dialog's text:
// the names as the statement spells them, ID as text as wide as its longest
// prefix, COUNT(*) as integers (as text of width 0 when there is no row).
// A key value that is a BLOB makes the walk give up and the text run as
// written, as does any other text, a key or database that does not qualify,
// or a length that is not a positive integer up to 1000000.
// tests/server/tst_prefix_counts.cpp checks the result equals SQLite's for
// the dialog's text on a table of keys (NULL, empty, NUL bytes, multi-byte
// and invalid UTF-8, repeats), lengths and forms.

#include "server/result/page_buffer.h"
#include "server/sqlite/sqlite_result_reader.h"

#include <QByteArray>

#include <optional>

struct sqlite3;

namespace bressolan
{

// The result of the dialog's prefix query sql (UTF-8) on db counted from the
// key's index, or nothing when sql is not that query or the key does not
// qualify. stepFailed is called (and must throw) when a step fails; a result
// past maxResultBytes (0 = no limit) is refused as the reader refuses one.
std::optional<SqliteResult> prefixCountsFromIndex(sqlite3 *db, const QByteArray &sql,
                                                  const StepFailure &stepFailed,
                                                  PageBufferPool *pool = nullptr,
                                                  uint64_t maxResultBytes = 0);

} // namespace bressolan
