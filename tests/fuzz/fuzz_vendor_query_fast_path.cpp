// The vendor query's fast path on an in-memory table whose keys are built to
// break a range (NULL, short, multi-byte, quotes, 0xFF bytes, invalid UTF-8).
// Whenever it rewrites a text, the rewritten text must give the same rows as
// the text itself; any difference aborts.

#include "server/sql/vendor_query_fast_path.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

sqlite3 *database()
{
    static sqlite3 *db = [] {
        sqlite3 *d = nullptr;
        sqlite3_open(":memory:", &d);
        sqlite3_exec(
            d,
            "CREATE TABLE PROVIDER (PROVIDER_ID VARCHAR(10), PROVIDER_NAME VARCHAR(50), N INTEGER);"
            "CREATE INDEX PROVIDER_KEY ON PROVIDER (PROVIDER_ID);"
            "INSERT INTO PROVIDER VALUES ('A001', 'a', 1), ('A002', 'b', 2), ('AB', 'c', 3),"
            " ('A', 'd', 4), (NULL, 'e', 5), ('', 'f', 6), ('Z''Q', 'g', 7), ('\xC3\xA9t\xC3\xA9', 'h', 8),"
            " (CAST(X'FFFF41' AS TEXT), 'i', 9), (CAST(X'C3' AS TEXT), 'j', 10), ('a001', 'k', 11),"
            " ('A001', 'l', 12), ('\xE4\xB8\xAD\xE6\x96\x87', 'm', 13), (12, 'n', 14);",
            nullptr, nullptr, nullptr);
        return d;
    }();
    return db;
}

// Every row as text, sorted; empty with a marker when the text fails.
std::vector<std::string> rows(sqlite3 *db, const QByteArray &sql)
{
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &stmt, nullptr) != SQLITE_OK)
        return {"<error>"};
    std::vector<std::string> out;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        std::string row;
        for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
            const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(stmt, c));
            row += t ? "v" + std::string(t, size_t(sqlite3_column_bytes(stmt, c))) : "<null>";
            row += '\x1f';
        }
        out.push_back(std::move(row));
    }
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE)
        return {"<error>"};
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray sql(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<QByteArray> fast = bressolan::vendorQueryFastPath(database(), sql);
    if (fast && rows(database(), *fast) != rows(database(), sql))
        std::abort();
    return 0;
}
