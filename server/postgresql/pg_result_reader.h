#pragma once

// Turns a PostgreSQL query result (text format) into a wire result.
//
// PostgreSQL types every result column, so a column's wire type follows its
// type OID: int2, int4 and int8 are Integer; float4, float8 and numeric are
// Real; everything else (text, varchar, char, dates, booleans, ...) is Text
// as PostgreSQL prints it. A text column's width is the declared n of
// varchar(n) or char(n); without one (text, SUBSTR(...), other types) it is
// the longest value in characters, as on SQLite. NULL stays NULL.
//
// The rows may come as one result or one row at a time (libpq's single-row
// mode), so a result larger than the configured limit is refused while it
// comes, before libpq or the builder holds all of it.

#include "server/result/result_budget.h"
#include "wire/result_set.h"

#include <optional>
#include <vector>

struct pg_result;

namespace bressolan
{

class PgResultReader
{
public:
    // maxResultBytes 0 = no limit.
    explicit PgResultReader(uint64_t maxResultBytes = 0) : m_maxBytes(maxResultBytes) {}

    // Each result of the query: PGRES_SINGLE_TUPLE results and the final
    // PGRES_TUPLES_OK, or one whole PGRES_TUPLES_OK. Throws ServerError
    // (Internal) for a numeric cell PostgreSQL printed in a form that is not
    // a number, and resultTooLarge() past the limit.
    void add(const pg_result *result);
    // The whole result, its widths settled. Call after the last add().
    vorneth::ResultBuilder finish();

private:
    void start(const pg_result *result);

    uint64_t m_maxBytes;
    std::vector<vorneth::ColumnInfo> m_columns;
    std::vector<bool> m_widthFromValues;
    std::optional<vorneth::ResultBuilder> m_builder;
    std::optional<ResultBudget> m_budget;
};

// result must hold tuples (PGRES_TUPLES_OK): all of it at once.
vorneth::ResultBuilder readPgResult(const pg_result *result, uint64_t maxResultBytes = 0);

} // namespace bressolan
