#pragma once

// The prefix list counted from the key's index.
//
// The dialog asks for the distinct leading characters of a key and their
// counts with exactly
//     SELECT SUBSTR(<K>,1,<L>) AS ID,COUNT(*) FROM <T> GROUP BY SUBSTR(<K>,1,<L>)
// followed by " ORDER BY 1", " Order by 1" or nothing (FrmVorneth/
// prefix_queries.h builds it). SQLite answers it with a temporary sort over
// every key. When an index serves ORDER BY K (the plan of
//     SELECT SUBSTR(<K>,1,<L>) FROM <T> ORDER BY <K>
// needs no temporary b-tree) and K compares bytewise (BINARY collation), the
// keys come in byte order, SUBSTR(K,1,L) is a byte prefix of K, so every run
// of equal prefixes is contiguous and the runs come in the order of their
// prefixes, NULL first: one ordered pass over the index counts them, in the
// order the dialog's text gives (with or without ORDER BY 1; SQLite's GROUP
// BY hands its groups out in the same ascending order).
//
// The result has the columns SQLite's own reader gives the dialog's text:
// the names as the statement spells them, ID as text as wide as its longest
// prefix, COUNT(*) as integers (as text of width 0 when there is no row).
// A key value that is neither text nor NULL (a BLOB stored in a text
// column) makes the pass give up and the text run as written, as does any
// other text, a key that does not qualify, or a length that is not a positive
// integer. tests/server/tst_prefix_counts.cpp checks the result equals
// SQLite's for the dialog's text on a table of keys, lengths and forms.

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
