#include "server/sqlite/prefix_counts.h"

#include "server/sql/text_cursor.h"

#include <sqlite3.h>

#include <memory>
#include <string>
#include <string_view>

namespace bressolan
{

namespace
{

struct StatementCloser {
    void operator()(sqlite3_stmt *s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementCloser>;

Statement prepare(sqlite3 *db, const std::string &sql)
{
    sqlite3_stmt *raw = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), int(sql.size()), &raw, nullptr) != SQLITE_OK)
        sqlite3_finalize(raw), raw = nullptr;
    return Statement(raw);
}

struct PrefixQuery {
    std::string table, key, length;
};

std::optional<PrefixQuery> parse(std::string_view sql)
{
    sql::TextCursor in(sql);
    PrefixQuery q;
    if (!in.literal("SELECT SUBSTR("))
        return std::nullopt;
    q.key = std::string(in.name());
    if (q.key.empty() || !in.literal(",1,"))
        return std::nullopt;
    q.length = std::string(in.positiveInteger());
    if (q.length.empty() || !in.literal(") AS ID,COUNT(*) FROM "))
        return std::nullopt;
    q.table = std::string(in.name());
    if (q.table.empty() || !in.literal(" GROUP BY SUBSTR(") || !in.literal(q.key) || !in.literal(",1,") ||
        !in.literal(q.length) || !in.literal(")"))
        return std::nullopt;
    if (!in.atEnd() && !in.literal(" ORDER BY 1") && !in.literal(" Order by 1"))
        return std::nullopt;
    if (!in.atEnd())
        return std::nullopt;
    return q;
}

// K is a column of T that compares bytewise.
bool keyIsBinary(sqlite3 *db, const PrefixQuery &q)
{
    const char *declared = nullptr, *collation = nullptr;
    int notNull = 0, primaryKey = 0, autoIncrement = 0;
    return sqlite3_table_column_metadata(db, "main", q.table.c_str(), q.key.c_str(), &declared, &collation,
                                         &notNull, &primaryKey, &autoIncrement) == SQLITE_OK &&
           collation && sqlite3_stricmp(collation, "BINARY") == 0;
}

// True when the plan of scan reads an index in order: no temporary b-tree.
bool servedByIndex(sqlite3 *db, const std::string &scan)
{
    const Statement plan = prepare(db, "EXPLAIN QUERY PLAN " + scan);
    if (!plan)
        return false;
    bool index = false;
    while (sqlite3_step(plan.get()) == SQLITE_ROW) {
        const auto *detail = reinterpret_cast<const char *>(sqlite3_column_text(plan.get(), 3));
        const std::string_view d = detail ? detail : "";
        if (d.find("TEMP B-TREE") != std::string_view::npos)
            return false;
        index = index || d.find("INDEX") != std::string_view::npos;
    }
    return index;
}

int utf8Characters(const unsigned char *s, int bytes)
{
    int n = 0;
    for (int i = 0; i < bytes; ++i)
        n += (s[i] & 0xC0) != 0x80;
    return n;
}

} // namespace

std::optional<SqliteResult> prefixCountsFromIndex(sqlite3 *db, const QByteArray &sql,
                                                  const StepFailure &stepFailed, PageBufferPool *pool,
                                                  uint64_t maxResultBytes)
{
    const std::optional<PrefixQuery> q = parse(std::string_view(sql.constData(), size_t(sql.size())));
    if (!q || !keyIsBinary(db, *q))
        return std::nullopt;
    const std::string scanText =
        "SELECT SUBSTR(" + q->key + ",1," + q->length + ") FROM " + q->table + " ORDER BY " + q->key;
    if (!servedByIndex(db, scanText))
        return std::nullopt;
    // The column names exactly as SQLite names the dialog's statement's.
    std::vector<vorneth::ColumnInfo> columns;
    {
        const Statement original = prepare(db, sql.toStdString());
        if (!original || sqlite3_column_count(original.get()) != 2)
            return std::nullopt;
        for (int c = 0; c < 2; ++c)
            columns.push_back(
                {QString::fromUtf8(sqlite3_column_name(original.get(), c)), vorneth::FieldType::Text, 0});
    }
    const Statement scan = prepare(db, scanText);
    if (!scan)
        return std::nullopt;

    SqliteResult result{std::move(columns), SealedResultWriter(2, pool, maxResultBytes)};
    SealedResultWriter &out = result.rows;
    std::string run; // the current run's prefix
    bool runIsNull = false;
    int64_t count = 0; // rows in the current run; 0 before the first
    int longest = 0;
    auto endRun = [&] {
        if (runIsNull) {
            out.addNull(0);
        } else {
            out.addBytes(0, run.data(), run.size());
            longest = std::max(longest, utf8Characters(reinterpret_cast<const unsigned char *>(run.data()),
                                                       int(run.size())));
        }
        out.addInteger(1, count);
        out.endRow();
    };
    int rc;
    while ((rc = sqlite3_step(scan.get())) == SQLITE_ROW) {
        const int storage = sqlite3_column_type(scan.get(), 0);
        if (storage != SQLITE_NULL && storage != SQLITE_TEXT)
            return std::nullopt; // a BLOB key: SQLite's own grouping decides
        const bool isNull = storage == SQLITE_NULL;
        // As UTF-8, whatever the database's encoding, as the reader sends text.
        const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(scan.get(), 0));
        const std::string_view value(bytes ? bytes : "", size_t(sqlite3_column_bytes(scan.get(), 0)));
        if (count > 0 && isNull == runIsNull && (isNull || value == run)) {
            ++count;
            continue;
        }
        if (count > 0)
            endRun();
        runIsNull = isNull;
        run.assign(value);
        count = 1;
    }
    if (rc != SQLITE_DONE)
        stepFailed(rc);
    if (count > 0)
        endRun();
    result.columns[0].width = longest;
    if (out.rowCount() > 0)
        result.columns[1].type = vorneth::FieldType::Integer;
    return result;
}

} // namespace bressolan
