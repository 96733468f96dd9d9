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
// mode). Each cell goes into the memfd that is sealed and sent as it comes
// (server/result/sealed_result_writer.h), so the server holds a row of
// libpq's and the writer's staging, never the whole result beside its file;
// a result larger than the configured limit is refused while it comes.

#include "server/result/sealed_result_writer.h"
#include "wire/result_set.h"

#include <optional>
#include <vector>

struct pg_result;

namespace bressolan
{

struct PgResult {
    std::vector<vorneth::ColumnInfo> columns;
    SealedResultWriter rows;
};

class PgResultReader
{
public:
    // maxResultBytes 0 = no limit. The writer takes its staging chunks from
    // pool, and hands its full chunks to writeBehind, when they are given.
    explicit PgResultReader(uint64_t maxResultBytes = 0, PageBufferPool *pool = nullptr,
                            WriteBehind *writeBehind = nullptr)
        : m_maxBytes(maxResultBytes), m_pool(pool), m_writeBehind(writeBehind)
    {
    }

    // Each result of the query: PGRES_SINGLE_TUPLE results and the final
    // PGRES_TUPLES_OK, or one whole PGRES_TUPLES_OK. Throws ServerError
    // (Internal) for a numeric cell PostgreSQL printed in a form that is not
    // a number, and resultTooLarge() past the limit.
    void add(const pg_result *result);
    // The whole result, its widths settled, ready to seal; no columns when
    // no result came (a command). Call after the last add(), once.
    PgResult finish();

private:
    void start(const pg_result *result);

    uint64_t m_maxBytes;
    PageBufferPool *m_pool;
    WriteBehind *m_writeBehind;
    std::vector<vorneth::ColumnInfo> m_columns;
    std::vector<bool> m_widthFromValues;
    std::optional<SealedResultWriter> m_rows;
};

} // namespace bressolan
