/*
 * Runs a prepared SQLite statement up to four times to build a typed result from dynamically typed
 * cells. The builder takes its column list at construction, so the types must be settled before
 * the first cell is added. Declared types give a first plan, a learning pass settles the columns
 * they leave open, and a strict fill then writes the rows. If a value contradicts its declared
 * type, that builder is dropped and the learning and filling are repeated with all columns
 * learned. The passes share one statement, which is reset before each.
 */
#include "sqlite_result_reader.h"

#include <sqlite3.h>

#include <QByteArray>

#include <algorithm>

#include <string>

namespace bressolan
{

namespace
{

using vorneth::ColumnInfo;
using vorneth::FieldType;

// SQLite's column affinity rules, applied to a declared type.
enum class Affinity { Integer, Text, Blob, Real, Numeric };

Affinity affinityOf(const char *declared)
{
    if (!declared || !*declared)
        return Affinity::Blob;
    const QByteArray t = QByteArray(declared).toUpper();
    // The order of the tests decides when a name matches several: "FLOATING POINT" contains INT
    // and is Integer, although FLOA would make it Real.
    if (t.contains("INT"))
        return Affinity::Integer;
    if (t.contains("CHAR") || t.contains("CLOB") || t.contains("TEXT"))
        return Affinity::Text;
    if (t.contains("BLOB"))
        return Affinity::Blob;
    if (t.contains("REAL") || t.contains("FLOA") || t.contains("DOUB"))
        return Affinity::Real;
    return Affinity::Numeric;
}

// n of "VARCHAR(n)", "CHAR(n)", "TEXT(n)"; 0 when none is declared.
int declaredWidth(const char *declared)
{
    if (!declared)
        return 0;
    const QByteArray t(declared);
    // For "VARCHAR(40)" open is 7 and close is 10, so the two characters from index 8 give 40.
    // Text that is not a plain number, such as "10,2", fails toInt and counts as no width.
    const qsizetype open = t.indexOf('('), close = t.indexOf(')', open + 1);
    if (open < 0 || close < 0)
        return 0;
    bool ok = false;
    const int n = t.mid(open + 1, close - open - 1).trimmed().toInt(&ok);
    return ok && n > 0 ? n : 0;
}

enum Seen : unsigned { SeenInteger = 1, SeenFloat = 2, SeenText = 4, SeenBlob = 8 };

struct ColumnPlan {
    ColumnInfo info;
    Affinity affinity = Affinity::Blob;
    bool learned = false; // type/width come from the values (first pass)
    unsigned seen = 0;
    // In characters of the text form: two per byte for a BLOB, the printed length for a number.
    int longest = 0;
};

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so the two bytes C3 A9 count
// as one character.
qsizetype utf8Characters(const unsigned char *s, int bytes)
{
    qsizetype n = 0;
    for (int i = 0; i < bytes; ++i)
        n += (s[i] & 0xC0) != 0x80;
    return n;
}

// The byte 4F becomes the characters "4F". An empty BLOB, for which SQLite returns a null pointer,
// gives an empty string because the loop never reads it.
std::string hexOf(const void *blob, int bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    const auto *p = static_cast<const unsigned char *>(blob);
    std::string out(size_t(bytes) * 2, '0');
    for (int i = 0; i < bytes; ++i) {
        out[size_t(i) * 2] = digits[p[i] >> 4];
        out[size_t(i) * 2 + 1] = digits[p[i] & 15];
    }
    return out;
}

class Reader
{
public:
    Reader(sqlite3_stmt *statement, const StepFailure &stepFailed)
        : m_stmt(statement), m_stepFailed(stepFailed), m_columns(sqlite3_column_count(statement))
    {
    }

    vorneth::ResultBuilder read()
    {
        std::vector<ColumnPlan> plan = makePlan(false);
        if (std::any_of(plan.begin(), plan.end(), [](const ColumnPlan &p) { return p.learned; }))
            learn(plan);
        {
            // The strict attempt. A misfit can stop it in the middle of a row, so this builder is
            // usable only when fill() returns true.
            vorneth::ResultBuilder builder(infos(plan));
            if (fill(plan, builder, false))
                return builder;
        }
        // A fresh plan, so that no seen bits or lengths from the first learning pass remain.
        plan = makePlan(true);
        learn(plan);
        vorneth::ResultBuilder builder(infos(plan));
        // The return value can be ignored: a lenient fill has no path that returns false.
        fill(plan, builder, true);
        return builder;
    }

private:
    std::vector<ColumnPlan> makePlan(bool learnAll) const
    {
        std::vector<ColumnPlan> plan(static_cast<size_t>(m_columns));
        for (int c = 0; c < m_columns; ++c) {
            ColumnPlan &p = plan[size_t(c)];
            // Null for an expression, which then gets Blob affinity and is learned.
            const char *declared = sqlite3_column_decltype(m_stmt, c);
            p.info.name = QString::fromUtf8(sqlite3_column_name(m_stmt, c));
            p.affinity = affinityOf(declared);
            switch (p.affinity) {
            case Affinity::Integer:
                p.info.type = FieldType::Integer;
                break;
            case Affinity::Real:
                p.info.type = FieldType::Real;
                break;
            case Affinity::Text:
                p.info.type = FieldType::Text;
                p.info.width = declaredWidth(declared);
                p.learned = p.info.width == 0;
                break;
            case Affinity::Blob:
            case Affinity::Numeric:
                p.learned = true;
                break;
            }
            p.learned = p.learned || learnAll;
        }
        return plan;
    }

    static std::vector<ColumnInfo> infos(const std::vector<ColumnPlan> &plan)
    {
        std::vector<ColumnInfo> out;
        out.reserve(plan.size());
        for (const ColumnPlan &p : plan)
            out.push_back(p.info);
        return out;
    }

    template <typename RowFn> void eachRow(RowFn &&row)
    {
        // Rewinds the statement, also after a pass that its callback stopped early.
        sqlite3_reset(m_stmt);
        int rc;
        while ((rc = sqlite3_step(m_stmt)) == SQLITE_ROW)
            if (!row())
                return;
        if (rc != SQLITE_DONE)
            m_stepFailed(rc);
    }

    // First pass: the storage classes and longest text of each learned column.
    void learn(std::vector<ColumnPlan> &plan)
    {
        eachRow([&] {
            for (int c = 0; c < m_columns; ++c) {
                ColumnPlan &p = plan[size_t(c)];
                if (!p.learned)
                    continue;
                // The storage class is read before sqlite3_column_text(), whose conversion can
                // leave the reported type undefined.
                switch (sqlite3_column_type(m_stmt, c)) {
                case SQLITE_NULL:
                    continue;
                case SQLITE_INTEGER:
                    p.seen |= SeenInteger;
                    break;
                case SQLITE_FLOAT:
                    p.seen |= SeenFloat;
                    break;
                case SQLITE_TEXT:
                    p.seen |= SeenText;
                    break;
                case SQLITE_BLOB:
                    p.seen |= SeenBlob;
                    p.longest = std::max(p.longest, sqlite3_column_bytes(m_stmt, c) * 2);
                    continue;
                }
                // Numbers are measured as text too, since a later row may turn the column into
                // Text: 12345 and 'abc' give width 5. The byte count is taken after this call so
                // that it is the UTF-8 length.
                const unsigned char *s = sqlite3_column_text(m_stmt, c);
                p.longest = std::max(p.longest, int(utf8Characters(s, sqlite3_column_bytes(m_stmt, c))));
            }
            return true;
        });
        for (ColumnPlan &p : plan) {
            if (!p.learned)
                continue;
            // The values 1 and 2.5 in an expression make it Real. A NUMERIC column holding just
            // integers is Real as well, by its affinity, and an expression with nothing but NULLs
            // ends as Text of width 0. An INTEGER column is here only when all are learned; 5 and
            // 'abc' then make it Text.
            if (p.affinity == Affinity::Text || (p.seen & (SeenText | SeenBlob)))
                p.info.type = FieldType::Text;
            else if ((p.seen & SeenFloat) || p.affinity == Affinity::Real || p.affinity == Affinity::Numeric)
                p.info.type = FieldType::Real;
            else if ((p.seen & SeenInteger) || p.affinity == Affinity::Integer)
                p.info.type = FieldType::Integer;
            else
                p.info.type = FieldType::Text;
            // A declared width outlasts relearning: CHAR(20) stays 20 even if the longest value
            // has 6 characters.
            if (p.info.type == FieldType::Text)
                p.info.width = p.info.width > 0 ? p.info.width : p.longest;
            else
                p.info.width = 0;
        }
    }

    // Second pass: the cells. Returns false at the first value that does not
    // fit its column, unless lenient (then it is converted as SQLite would).
    bool fill(const std::vector<ColumnPlan> &plan, vorneth::ResultBuilder &builder, bool lenient)
    {
        bool fits = true;
        eachRow([&] {
            for (int c = 0; c < m_columns; ++c) {
                const int storage = sqlite3_column_type(m_stmt, c);
                if (storage == SQLITE_NULL) {
                    builder.addNull();
                    continue;
                }
                switch (plan[size_t(c)].info.type) {
                case FieldType::Text:
                    if (storage == SQLITE_BLOB) {
                        builder.addText(
                            hexOf(sqlite3_column_blob(m_stmt, c), sqlite3_column_bytes(m_stmt, c)));
                    } else {
                        const auto *s = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, c));
                        builder.addText(std::string_view(s, size_t(sqlite3_column_bytes(m_stmt, c))));
                    }
                    break;
                case FieldType::Real:
                    // Integers are accepted and widened, so 3 is written as 3.0.
                    if (storage != SQLITE_INTEGER && storage != SQLITE_FLOAT && !lenient)
                        return fits = false;
                    builder.addReal(sqlite3_column_double(m_stmt, c));
                    break;
                case FieldType::Integer:
                    // A float is a misfit here: 2.5 in an INTEGER column ends the strict pass
                    // instead of being cut to 2.
                    if (storage != SQLITE_INTEGER && !lenient)
                        return fits = false;
                    builder.addInteger(sqlite3_column_int64(m_stmt, c));
                    break;
                }
            }
            builder.endRow();
            return true;
        });
        return fits;
    }

    sqlite3_stmt *m_stmt;
    // A reference, so the callback must outlive the reader.
    const StepFailure &m_stepFailed;
    int m_columns;
};

} // namespace

// The statement remains the caller's: it is not reset after the last pass, nor finalized.
vorneth::ResultBuilder readSqliteResult(sqlite3_stmt *statement, const StepFailure &stepFailed)
{
    return Reader(statement, stepFailed).read();
}

} // namespace bressolan
