#include "server/sql/vendor_query_fast_path.h"

#include "server/sql/text_cursor.h"

#include <sqlite3.h>

#include <string_view>

namespace bressolan
{

namespace
{

using Cursor = sql::TextCursor;

// Characters as substr counts them: one per byte, and a byte of 0xC0 or
// more takes the continuation bytes after it along. Same as UTF-8 characters
// for valid UTF-8, and SQLite's own count for anything else.
size_t sqliteCharacters(std::string_view s)
{
    size_t n = 0;
    for (size_t i = 0; i < s.size(); ++n)
        if (static_cast<unsigned char>(s[i++]) >= 0xC0)
            while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80)
                ++i;
    return n;
}

// The range compares UTF-8 bytes, which is what BINARY compares only in a
// UTF-8 database: there a blob cast to text keeps its bytes.
bool databaseIsUtf8(sqlite3 *db)
{
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT CAST(X'C3A9' AS TEXT) = 'é'", -1, &stmt, nullptr) != SQLITE_OK)
        return false;
    const bool utf8 = sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_int(stmt, 0) == 1;
    sqlite3_finalize(stmt);
    return utf8;
}

// The smallest byte string greater than every string that starts with
// prefix: drop trailing 0xFF bytes, then raise the last byte by one. Empty
// when there is none.
std::string nextAfterPrefix(std::string prefix)
{
    while (!prefix.empty() && static_cast<unsigned char>(prefix.back()) == 0xFF)
        prefix.pop_back();
    if (!prefix.empty())
        prefix.back() = char(static_cast<unsigned char>(prefix.back()) + 1);
    return prefix;
}

QByteArray hexText(const std::string &bytes)
{
    return "CAST(X'" + QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size())).toHex().toUpper() +
           "' AS TEXT)";
}

// K is a column of table T (not a view) that compares as text, bytewise.
bool keyQualifies(sqlite3 *db, const std::string &table, const std::string &key)
{
    const char *declared = nullptr, *collation = nullptr;
    int notNull = 0, primaryKey = 0, autoIncrement = 0;
    if (sqlite3_table_column_metadata(db, "main", table.c_str(), key.c_str(), &declared, &collation, &notNull,
                                      &primaryKey, &autoIncrement) != SQLITE_OK)
        return false;
    if (!collation || sqlite3_stricmp(collation, "BINARY") != 0 || !declared)
        return false;
    // SQLite's affinity rules: INT first, then CHAR, CLOB or TEXT.
    const QByteArray type = QByteArray(declared).toUpper();
    return !type.contains("INT") && (type.contains("CHAR") || type.contains("CLOB") || type.contains("TEXT"));
}

} // namespace

std::optional<QByteArray> vendorQueryFastPath(sqlite3 *db, const QByteArray &sql)
{
    Cursor in(std::string_view(sql.constData(), size_t(sql.size())));
    std::string prefix;
    std::string_view spelledPrefix;
    if (!in.literal("SELECT * FROM "))
        return std::nullopt;
    const std::string_view table = in.name();
    if (table.empty() || !in.literal(" WHERE substr("))
        return std::nullopt;
    const std::string_view key = in.name();
    if (key.empty() || !in.literal(",1,"))
        return std::nullopt;
    const long long length = in.length();
    if (length <= 0 || !in.literal(") = ") || !in.quoted(prefix, spelledPrefix) ||
        !in.literal(" ORDER BY ") || in.name() != key || !in.atEnd())
        return std::nullopt;
    if (!keyQualifies(db, std::string(table), std::string(key)) || !databaseIsUtf8(db))
        return std::nullopt;

    const QByteArray k = QByteArray(key.data(), qsizetype(key.size()));
    const QByteArray p = QByteArray(spelledPrefix.data(), qsizetype(spelledPrefix.size()));
    QByteArray range;
    if (sqliteCharacters(prefix) < size_t(length)) {
        // Shorter than L: the key ends after P, or goes on after a NUL byte,
        // where substr stops. Both lie in [P, P || X'01').
        range = k + " >= " + p + " AND " + k + " < " + hexText(prefix + '\x01');
    } else {
        range = k + " >= " + p;
        const std::string next = nextAfterPrefix(prefix);
        if (!next.empty())
            range += " AND " + k + " < " + hexText(next);
    }
    return "SELECT * FROM " + QByteArray(table.data(), qsizetype(table.size())) + " WHERE " + range +
           " AND substr(" + k + ",1," + QByteArray::number(length) + ") = " + p + " ORDER BY " + k;
}

} // namespace bressolan
