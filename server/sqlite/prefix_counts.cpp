#include "server/sqlite/prefix_counts.h"

#include "server/sql/text_cursor.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

bool containsIgnoringCase(std::string_view haystack, std::string_view upperNeedle)
{
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; };
    return std::search(haystack.begin(), haystack.end(), upperNeedle.begin(), upperNeedle.end(),
                       [&](char a, char b) { return upper(a) == b; }) != haystack.end();
}

// K is a column of T that compares bytewise and has TEXT affinity, so every
// value it holds is NULL, text or a BLOB (a number written to it is stored as
// its text). SQLite's affinity rule: a declared type containing INT is
// INTEGER; else one containing CHAR, CLOB or TEXT is TEXT.
bool keyQualifies(sqlite3 *db, const PrefixQuery &q)
{
    const char *declared = nullptr, *collation = nullptr;
    int notNull = 0, primaryKey = 0, autoIncrement = 0;
    if (sqlite3_table_column_metadata(db, "main", q.table.c_str(), q.key.c_str(), &declared, &collation,
                                      &notNull, &primaryKey, &autoIncrement) != SQLITE_OK ||
        !collation || sqlite3_stricmp(collation, "BINARY") != 0 || !declared)
        return false;
    const std::string_view type(declared);
    return !containsIgnoringCase(type, "INT") &&
           (containsIgnoringCase(type, "CHAR") || containsIgnoringCase(type, "CLOB") ||
            containsIgnoringCase(type, "TEXT"));
}

// The database stores text as UTF-8, so the index's byte order is the order
// of the UTF-8 bytes the bounds below are built from. (A BLOB cast to text
// is read in the database's encoding: X'C3A9' is 'é' only in UTF-8.)
bool textIsUtf8(sqlite3 *db)
{
    const Statement probe = prepare(db, "SELECT CAST(X'C3A9' AS TEXT) = '\xC3\xA9'");
    return probe && sqlite3_step(probe.get()) == SQLITE_ROW && sqlite3_column_int(probe.get(), 0) == 1;
}

// True when statement's plan searches an index (a range, not a full scan)
// and sorts nothing.
bool searchesIndex(sqlite3 *db, const std::string &statement)
{
    const Statement plan = prepare(db, "EXPLAIN QUERY PLAN " + statement);
    if (!plan)
        return false;
    bool search = false;
    while (sqlite3_step(plan.get()) == SQLITE_ROW) {
        const auto *detail = reinterpret_cast<const char *>(sqlite3_column_text(plan.get(), 3));
        const std::string_view d = detail ? detail : "";
        if (d.find("TEMP B-TREE") != std::string_view::npos || d.rfind("SCAN", 0) == 0)
            return false;
        search = search || (d.rfind("SEARCH", 0) == 0 && d.find("INDEX") != std::string_view::npos);
    }
    return search;
}

int utf8Characters(const std::string &s)
{
    int n = 0;
    for (const char c : s)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// How SUBSTR(K,1,L) reads a prefix it returned: characters as SQLite counts
// them (a byte from 0xC0 up takes every continuation byte 0x80-0xBF after it;
// any other byte is one character), and whether the last character would also
// take a continuation byte that followed it in a key.
struct PrefixShape {
    int characters = 0;
    bool lastTakesContinuation = false;
};

PrefixShape shapeOf(const std::string &prefix)
{
    PrefixShape shape;
    for (size_t i = 0; i < prefix.size();) {
        const auto lead = static_cast<unsigned char>(prefix[i++]);
        shape.lastTakesContinuation = lead >= 0xC0;
        if (shape.lastTakesContinuation)
            while (i < prefix.size() && (static_cast<unsigned char>(prefix[i]) & 0xC0) == 0x80)
                ++i;
        ++shape.characters;
    }
    return shape;
}

// The least text above every text that starts with prefix, or nothing when
// there is none (the prefix is all 0xFF bytes): the end of the text keys.
std::optional<std::string> pastPrefix(std::string prefix)
{
    while (!prefix.empty() && static_cast<unsigned char>(prefix.back()) == 0xFF)
        prefix.pop_back();
    if (prefix.empty())
        return std::nullopt;
    prefix.back() = char(static_cast<unsigned char>(prefix.back()) + 1);
    return prefix;
}

// A range of key texts [from, to); no `to` is the end of the text keys.
struct KeyRange {
    std::string from;
    std::optional<std::string> to;
};

// Binds a range to parameters 1 and 2. The end of the text keys is bound as
// an empty BLOB: every text sorts below every BLOB.
void bindRange(sqlite3_stmt *s, const KeyRange &range)
{
    sqlite3_reset(s);
    sqlite3_bind_text(s, 1, range.from.data(), int(range.from.size()), SQLITE_TRANSIENT);
    if (range.to)
        sqlite3_bind_text(s, 2, range.to->data(), int(range.to->size()), SQLITE_TRANSIENT);
    else
        sqlite3_bind_zeroblob(s, 2, 0);
}

} // namespace

std::optional<SqliteResult> prefixCountsFromIndex(sqlite3 *db, const QByteArray &sql,
                                                  const StepFailure &stepFailed, PageBufferPool *pool,
                                                  uint64_t maxResultBytes)
{
    const std::optional<PrefixQuery> q = parse(std::string_view(sql.constData(), size_t(sql.size())));
    if (!q || !keyQualifies(db, *q) || !textIsUtf8(db))
        return std::nullopt;
    // SUBSTR reads its length as a 32-bit int; a length past that is left to
    // SQLite rather than read differently here.
    int length = 0;
    if (const auto [end, ec] = std::from_chars(q->length.data(), q->length.data() + q->length.size(), length);
        ec != std::errc() || end != q->length.data() + q->length.size() || length > 1'000'000)
        return std::nullopt;
    const std::string &k = q->key, &t = q->table;
    const std::string inRange = " WHERE " + k + " >= ?1 AND " + k + " < ?2";
    const std::string walkText =
        "SELECT " + k + ",SUBSTR(" + k + ",1," + q->length + ") FROM " + t + inRange + " ORDER BY " + k;
    const std::string countText = "SELECT COUNT(*) FROM " + t + inRange;
    if (!searchesIndex(db, walkText) || !searchesIndex(db, countText))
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
    const Statement hold = prepare(db, "SELECT 1 FROM " + t + " LIMIT 1");
    const Statement blobs = prepare(db, "SELECT 1 FROM " + t + " WHERE " + k + " >= X'' LIMIT 1");
    const Statement nulls = prepare(db, "SELECT COUNT(*) FROM " + t + " WHERE " + k + " IS NULL");
    const Statement first = prepare(db, walkText);
    const Statement count = prepare(db, countText);
    if (!hold || !blobs || !nulls || !first || !count)
        return std::nullopt;

    SqliteResult result{std::move(columns), SealedResultWriter(2, pool, maxResultBytes)};
    SealedResultWriter &out = result.rows;
    // Every statement below reads the snapshot this one opened: SQLite keeps
    // a connection's read transaction while one of its statements is part
    // way through, so the counts add up even while others write.
    int rc = sqlite3_step(hold.get());
    if (rc == SQLITE_DONE)
        return result; // no rows, no groups
    if (rc != SQLITE_ROW)
        stepFailed(rc);
    auto single = [&](sqlite3_stmt *s) {
        const int code = sqlite3_step(s);
        if (code != SQLITE_ROW && code != SQLITE_DONE)
            stepFailed(code);
        return code == SQLITE_ROW;
    };
    if (single(blobs.get()))
        return std::nullopt; // a BLOB key: SQLite's own grouping decides
    auto rowsIn = [&](const KeyRange &range) {
        bindRange(count.get(), range);
        single(count.get());
        return sqlite3_column_int64(count.get(), 0);
    };

    int longest = 0;
    if (single(nulls.get())) {
        if (const int64_t n = sqlite3_column_int64(nulls.get(), 0); n > 0) {
            out.addNull(0);
            out.addInteger(1, n);
            out.endRow();
        }
    }
    // The keys are walked in index order as segments of equal prefix. From a
    // segment's first key k, with P = SUBSTR(k,1,L), the segment runs up to
    //  - P || X'01', when P has fewer than L characters (k is P, or P and a
    //    NUL byte, where SUBSTR stops);
    //  - P || X'80', when P has L characters, its last would take a
    //    continuation byte, and k is P or goes on below 0x80; the keys that go
    //    on with a continuation byte have longer prefixes, so the walk goes
    //    on there;
    //  - past P otherwise: every key that starts with P has prefix P.
    // A short segment is counted by stepping through it, which also finds the
    // next segment's first key; one still going after kStepsBeforeCounting
    // keys is counted as a range of the index and the walk seeks past it, so a
    // large segment costs two searches instead of a step per key.
    // Invalid UTF-8 can give one prefix two segments, and the order of the
    // keys can differ from the order of their prefixes, so the counts are
    // added up by prefix and handed out in byte order, as SQLite's GROUP BY
    // gives them.
    constexpr int kStepsBeforeCounting = 32;
    std::map<std::string, int64_t> groups;
    sqlite3_stmt *walk = first.get();
    auto seek = [&](const std::optional<std::string> &from) {
        if (!from)
            return false; // past the last text key
        bindRange(walk, KeyRange{*from, std::nullopt});
        return single(walk);
    };
    auto column = [&](int c) {
        const auto *bytes = static_cast<const char *>(sqlite3_column_blob(walk, c));
        return std::string_view(bytes ? bytes : "", size_t(sqlite3_column_bytes(walk, c)));
    };
    std::string prefix, previous;
    bool onKey = seek(std::string());
    while (onKey) {
        prefix.assign(column(1));
        const std::string_view key = column(0);
        const PrefixShape shape = shapeOf(prefix);
        std::optional<std::string> end;
        if (shape.characters < length)
            end = prefix + '\x01';
        else if (shape.lastTakesContinuation &&
                 (key.size() == prefix.size() || static_cast<unsigned char>(key[prefix.size()]) < 0x80))
            end = prefix + '\x80';
        else
            end = pastPrefix(prefix);
        int64_t &n = groups[prefix];
        // Keys repeat in an index that is not unique: `repeats` counts the
        // keys already stepped over that equal the one under the walk, which
        // the range from it would count again.
        int64_t repeats = 0;
        for (int steps = 0;; ++steps) {
            if (steps == kStepsBeforeCounting) {
                n += rowsIn(KeyRange{std::string(column(0)), end}) - repeats;
                onKey = seek(end);
                break;
            }
            ++n;
            previous.assign(column(0));
            onKey = single(walk);
            if (!onKey || (end && column(0) >= *end))
                break;
            repeats = column(0) == previous ? repeats + 1 : 0;
        }
    }
    for (const auto &[value, n] : groups) {
        out.addBytes(0, value.data(), value.size());
        out.addInteger(1, n);
        out.endRow();
        longest = std::max(longest, utf8Characters(value));
    }
    result.columns[0].width = longest;
    if (out.rowCount() > 0)
        result.columns[1].type = vorneth::FieldType::Integer;
    return result;
}

} // namespace bressolan
