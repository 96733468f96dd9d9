#pragma once

// The command texts of the key-prefix search: the prefix list with its counts
// and the vendor list under one prefix.
//
// The application server recognises the vendor query character for character
// and answers it from an index on the key (server/sql/vendor_query_fast_path.h).
// A change to vendorPrefixQuery's text must go with a change there, or the
// dialog silently loses the index; tests/server/tst_fast_path_contract.cpp
// fails when the two part.

#include <QString>

namespace vorneth
{

// The three forms of the prefix list's query: at start-up, after a key field
// change and after a length change.
enum class PrefixForm { StartUp, FieldChange, LengthChange };

// "SELECT SUBSTR(K,1,L) AS ID,COUNT(*) FROM T GROUP BY SUBSTR(K,1,L)" and the
// form's ORDER BY; L is the length text as it stands.
QString prefixQuery(PrefixForm form, const QString &table, const QString &keyField, const QString &length);

// "SELECT * FROM T WHERE substr(K,1,L) = 'P' ORDER BY K", P quoted as an SQL
// literal.
QString vendorPrefixQuery(const QString &table, const QString &keyField, const QString &length,
                          const QString &prefix);

// "SELECT * FROM T WHERE K IS NULL ORDER BY K": the vendors under a null
// prefix, which no comparison of SUBSTR with a literal finds.
QString vendorNullKeyQuery(const QString &table, const QString &keyField);

} // namespace vorneth
