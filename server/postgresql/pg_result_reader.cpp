/*
 * Copies libpq text results cell by cell into a sealed result writer. The first result passed to
 * add() fixes the columns, their types and the writer, and later results only append rows to it.
 * Each cell is parsed or passed on according to its column's type, and text widths with no
 * declared limit grow as values come. finish() then moves the columns and the writer out, so the
 * reader is spent afterwards.
 */
#include "server/postgresql/pg_result_reader.h"

#include "server/service/server_error.h"

#include <libpq-fe.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string_view>

namespace bressolan
{

namespace
{

using vorneth::ColumnInfo;
using vorneth::FieldType;

// Built-in type OIDs (pg_type.oid); stable across PostgreSQL releases.
constexpr Oid kInt8 = 20, kInt2 = 21, kInt4 = 23;
constexpr Oid kFloat4 = 700, kFloat8 = 701, kNumeric = 1700;
constexpr Oid kBpchar = 1042, kVarchar = 1043;

FieldType wireType(Oid type)
{
    switch (type) {
    case kInt2:
    case kInt4:
    case kInt8:
        return FieldType::Integer;
    case kFloat4:
    case kFloat8:
    // An exact numeric travels as a double, so digits beyond a double's precision are rounded.
    case kNumeric:
        return FieldType::Real;
    default:
        return FieldType::Text;
    }
}

// varchar(n) and char(n) carry n + 4 in their type modifier; -1 means none.
int declaredWidth(Oid type, int typmod)
{
    // For example, varchar(40) reports 44 and gives 40. The lower bound keeps a real width from
    // ever being mistaken for the -1.
    if ((type == kVarchar || type == kBpchar) && typmod >= 4)
        return typmod - 4;
    return -1;
}

int utf8Length(std::string_view s)
{
    // Counts the bytes that are not continuation bytes (10xxxxxx): "é" is C3 A9, where only C3
    // counts, so its length is 1.
    return int(std::count_if(s.begin(), s.end(), [](char c) { return (uint8_t(c) & 0xC0) != 0x80; }));
}

[[noreturn]] void notANumber(const ColumnInfo &column, std::string_view cell)
{
    throw ServerError(ErrorKind::Internal,
                      QStringLiteral("PostgreSQL returned \"%1\" in the numeric column %2, which is not a "
                                     "number the server can pass on")
                          .arg(QString::fromUtf8(cell.data(), qsizetype(cell.size())), column.name));
}

template <typename T> T parseNumber(const ColumnInfo &column, std::string_view cell)
{
    T value{};
    const char *end = cell.data() + cell.size();
    const auto [ptr, ec] = std::from_chars(cell.data(), end, value);
    // The whole cell must be consumed: "12x" stops at the x and is refused, as are an empty cell
    // and a number outside T's range.
    if (ec != std::errc() || ptr != end)
        notANumber(column, cell);
    return value;
}

} // namespace

void PgResultReader::start(const pg_result *constResult)
{
    // libpq's accessors take a non-const PGresult but never change it.
    PGresult *result = const_cast<PGresult *>(constResult);
    const int columnCount = PQnfields(result);
    m_columns.assign(size_t(columnCount), ColumnInfo{});
    m_widthFromValues.assign(size_t(columnCount), false);
    for (int c = 0; c < columnCount; ++c) {
        ColumnInfo &info = m_columns[size_t(c)];
        info.name = QString::fromUtf8(PQfname(result, c));
        info.type = wireType(PQftype(result, c));
        if (info.type == FieldType::Text) {
            const int declared = declaredWidth(PQftype(result, c), PQfmod(result, c));
            // Such a width starts at 0 and is raised by add(), so a column with only NULLs or no
            // rows ends with 0.
            m_widthFromValues[size_t(c)] = declared < 0;
            info.width = std::max(declared, 0);
        }
    }
    m_rows.emplace(columnCount, m_pool, m_maxBytes, m_writeBehind);
}

void PgResultReader::add(const pg_result *constResult)
{
    PGresult *result = const_cast<PGresult *>(constResult);
    // A result without rows still gets here, so a query that matches nothing keeps its column
    // names and types.
    if (!m_rows)
        start(result);
    SealedResultWriter &out = *m_rows;
    const int columnCount = int(m_columns.size());
    const int rowCount = PQntuples(result);
    for (int r = 0; r < rowCount; ++r) {
        for (int c = 0; c < columnCount; ++c) {
            // Must come before the value is read: libpq gives an empty string for NULL, which
            // would turn into '' in a text column and be refused in a numeric one.
            if (PQgetisnull(result, r, c)) {
                out.addNull(c);
                continue;
            }
            const std::string_view cell(PQgetvalue(result, r, c), size_t(PQgetlength(result, r, c)));
            ColumnInfo &info = m_columns[size_t(c)];
            switch (info.type) {
            case FieldType::Integer:
                out.addInteger(c, parseNumber<int64_t>(info, cell));
                break;
            case FieldType::Real:
                out.addReal(c, parseNumber<double>(info, cell));
                break;
            case FieldType::Text:
                if (m_widthFromValues[size_t(c)])
                    info.width = std::max(info.width, utf8Length(cell));
                out.addText(c, cell);
                break;
            }
        }
        out.endRow();
    }
}

PgResult PgResultReader::finish()
{
    if (!m_rows)
        return PgResult{{}, SealedResultWriter(0, m_pool, m_maxBytes, m_writeBehind)};
    return PgResult{std::move(m_columns), std::move(*m_rows)};
}

} // namespace bressolan
