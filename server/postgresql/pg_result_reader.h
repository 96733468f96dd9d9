#pragma once

// Turns a PostgreSQL query result (text format) into a wire result.
//
// PostgreSQL types every result column, so a column's wire type follows its
// type OID: int2, int4 and int8 are Integer; float4, float8 and numeric are
// Real; everything else (text, varchar, char, dates, booleans, ...) is Text
// as PostgreSQL prints it. A text column's width is the declared n of
// varchar(n) or char(n); without one (text, SUBSTR(...), other types) it is
// the longest value in characters, as on SQLite. NULL stays NULL.

#include "wire/result_set.h"

struct pg_result;

namespace bressolan
{

// result must hold tuples (PGRES_TUPLES_OK). Throws ServerError (Internal)
// for a numeric cell PostgreSQL printed in a form that is not a number.
vorneth::ResultBuilder readPgResult(const pg_result *result);

} // namespace bressolan
