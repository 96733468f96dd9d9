#pragma once

// The vendor list's prefix query, run so that an index on the key can serve
// it. The dialog asks for the vendors under a prefix with exactly
//     SELECT * FROM <T> WHERE substr(<K>,1,<L>) = '<P>' ORDER BY <K>
// which SQLite answers by computing substr on every row. When K is a column
// of table T with TEXT affinity and BINARY collation, the same rows follow
// from a range on K, and the text is rewritten to
//     SELECT * FROM <T> WHERE <K> >= '<P>' AND <K> < <next> AND
//            substr(<K>,1,<L>) = '<P>' ORDER BY <K>
// (or <K> >= '<P>' AND <K> < P || X'01' when P has fewer than L characters:
// then only K = P matches, or a K that goes on after a NUL byte, where substr
// stops). <next> is the smallest byte string above
// every string starting with P's bytes, written as CAST(X'..' AS TEXT) since
// it need not be valid UTF-8; without one (P all 0xFF bytes) the range has no
// upper end. The range is implied by the original condition (substr returns
// a byte prefix of K), and the original condition stays as a filter, so
// the rows are the same ones, whatever the keys hold: NULL, short or
// multi-byte keys, quotes, even invalid UTF-8.
//
// Order: ORDER BY K fixes the order of distinct keys only; rows with equal
// keys may come in any order the text allows. Both texts are answered in
// K order, and on an index on K rows with equal keys come in that index's
// order (rowid order) either way. No tiebreak is added.
//
// Any other text, a key that is not such a column, a view or an unknown table
// is left alone: it runs as written and fails as written.
//
// The recognised text is the dialog's own, character for character
// (vendorPrefixQuery in FrmVorneth/prefix_queries.h): a change to either
// side must go with the other, or the dialog silently loses the index.
// tests/server/tst_fast_path_contract.cpp builds the text with the dialog's
// function and fails when the fast path no longer takes it.

#include <QByteArray>

#include <optional>

struct sqlite3;

namespace bressolan
{

// The equivalent text for the dialog's vendor query on db, or nothing when
// sql is not that query or its key does not qualify. sql is UTF-8.
std::optional<QByteArray> vendorQueryFastPath(sqlite3 *db, const QByteArray &sql);

} // namespace bressolan
