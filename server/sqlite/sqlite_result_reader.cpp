#include "server/sqlite/sqlite_result_reader.h"

#include <sqlite3.h>

#include <QByteArray>

#include <algorithm>
#include <memory>
#include <optional>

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
    bool learned = false; // type/width come from the values
    unsigned seen = 0;
    int longest = 0;
};

qsizetype utf8Characters(const unsigned char *s, int bytes)
{
    qsizetype n = 0;
    for (int i = 0; i < bytes; ++i)
        n += (s[i] & 0xC0) != 0x80;
    return n;
}

// A BLOB cell as the upper-case hexadecimal text it travels as.
void addHex(SealedResultWriter &out, int c, const void *blob, int bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    const auto *p = static_cast<const unsigned char *>(blob);
    uint8_t *cell = out.addCell(c, size_t(bytes) * 2);
    for (int i = 0; i < bytes; ++i) {
        cell[size_t(i) * 2] = uint8_t(digits[p[i] >> 4]);
        cell[size_t(i) * 2 + 1] = uint8_t(digits[p[i] & 15]);
    }
}

// Whether a learned column's cells, kept in the form of their own storage
// class, are already cells of the column's type: all of one class that is
// that type (or only NULLs).
bool keptCellsFit(const ColumnPlan &p)
{
    if (!p.learned || p.seen == 0)
        return true;
    switch (p.info.type) {
    case FieldType::Integer:
        return p.seen == SeenInteger;
    case FieldType::Real:
        return p.seen == SeenFloat;
    case FieldType::Text:
        return !(p.seen & ~(SeenText | SeenBlob));
    }
    return false;
}

class Reader
{
public:
    Reader(sqlite3_stmt *statement, const StepFailure &stepFailed, PageBufferPool *pool, uint64_t maxBytes,
           WriteBehind *writeBehind)
        : m_stmt(statement), m_stepFailed(stepFailed), m_pool(pool), m_maxBytes(maxBytes),
          m_writeBehind(writeBehind), m_columns(sqlite3_column_count(statement))
    {
    }

    SqliteResult read()
    {
        std::vector<ColumnPlan> plan = makePlan(false);
        if (std::optional<SqliteResult> result = readWith(plan))
            return std::move(*result);
        plan = makePlan(true);
        return std::move(*readWith(plan));
    }

private:
    std::vector<ColumnPlan> makePlan(bool learnAll) const
    {
        std::vector<ColumnPlan> plan(static_cast<size_t>(m_columns));
        for (int c = 0; c < m_columns; ++c) {
            ColumnPlan &p = plan[size_t(c)];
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

    // The whole result under plan, or nothing when a value does not fit its
    // declared column (never when every column is learned).
    std::optional<SqliteResult> readWith(std::vector<ColumnPlan> &plan)
    {
        SealedResultWriter rows(m_columns, m_pool, m_maxBytes, m_writeBehind);
        if (!scan(plan, rows))
            return std::nullopt;
        decideLearned(plan);
        if (!std::all_of(plan.begin(), plan.end(), keptCellsFit)) {
            rows = SealedResultWriter(m_columns, m_pool, m_maxBytes,
                                      m_writeBehind); // the first pass's file dropped
            fill(plan, rows);
        }
        return SqliteResult{infos(plan), std::move(rows)};
    }

    template <typename RowFn> void eachRow(RowFn &&row)
    {
        sqlite3_reset(m_stmt);
        int rc;
        while ((rc = sqlite3_step(m_stmt)) == SQLITE_ROW) {
            pinSnapshot();
            if (!row())
                return;
        }
        if (rc != SQLITE_DONE)
            m_stepFailed(rc);
    }

    // One cell of a declared column; false when the value does not fit its
    // type, unless lenient (then it is converted as SQLite would).
    static bool addDeclared(FieldType type, int c, sqlite3_value *v, int storage, SealedResultWriter &out,
                            bool lenient)
    {
        switch (type) {
        case FieldType::Text:
            if (storage == SQLITE_BLOB) {
                addHex(out, c, sqlite3_value_blob(v), sqlite3_value_bytes(v));
            } else {
                const unsigned char *s = sqlite3_value_text(v);
                out.addBytes(c, s, size_t(sqlite3_value_bytes(v)));
            }
            return true;
        case FieldType::Real:
            if (storage != SQLITE_INTEGER && storage != SQLITE_FLOAT && !lenient)
                return false;
            out.addReal(c, sqlite3_value_double(v));
            return true;
        case FieldType::Integer:
            if (storage != SQLITE_INTEGER && !lenient)
                return false;
            out.addInteger(c, sqlite3_value_int64(v));
            return true;
        }
        return true;
    }

    // One cell of a learned column, kept in the form of its own storage
    // class; notes the class and the length of its text.
    static void addLearned(ColumnPlan &p, int c, sqlite3_value *v, int storage, SealedResultWriter &out)
    {
        if (storage == SQLITE_BLOB) {
            p.seen |= SeenBlob;
            const int bytes = sqlite3_value_bytes(v);
            p.longest = std::max(p.longest, bytes * 2);
            addHex(out, c, sqlite3_value_blob(v), bytes);
            return;
        }
        const unsigned char *s = sqlite3_value_text(v);
        const int bytes = sqlite3_value_bytes(v);
        p.longest = std::max(p.longest, int(utf8Characters(s, bytes)));
        switch (storage) {
        case SQLITE_INTEGER:
            p.seen |= SeenInteger;
            out.addInteger(c, sqlite3_value_int64(v));
            break;
        case SQLITE_FLOAT:
            p.seen |= SeenFloat;
            out.addReal(c, sqlite3_value_double(v));
            break;
        default:
            p.seen |= SeenText;
            out.addBytes(c, s, size_t(bytes));
            break;
        }
    }

    // The pass that reads every cell: declared columns in their type,
    // learned ones as they come. False at the first value that does not fit
    // its declared column.
    bool scan(std::vector<ColumnPlan> &plan, SealedResultWriter &out)
    {
        bool fits = true;
        eachRow([&] {
            for (int c = 0; c < m_columns; ++c) {
                ColumnPlan &p = plan[size_t(c)];
                // The cell's own value, read once per cell with the
                // sqlite3_value_* calls. SQLite calls such a value unprotected:
                // safe while no other thread uses the connection, as here (the
                // write-behind thread writes only the result's file).
                sqlite3_value *v = sqlite3_column_value(m_stmt, c);
                const int storage = sqlite3_value_type(v);
                if (storage == SQLITE_NULL)
                    out.addNull(c);
                else if (p.learned)
                    addLearned(p, c, v, storage, out);
                else if (!addDeclared(p.info.type, c, v, storage, out, false))
                    return fits = false;
            }
            out.endRow();
            return true;
        });
        return fits;
    }

    // Each learned column's type and width from what the scan saw.
    static void decideLearned(std::vector<ColumnPlan> &plan)
    {
        for (ColumnPlan &p : plan) {
            if (!p.learned)
                continue;
            if (p.affinity == Affinity::Text || (p.seen & (SeenText | SeenBlob)))
                p.info.type = FieldType::Text;
            else if ((p.seen & SeenFloat) || p.affinity == Affinity::Real || p.affinity == Affinity::Numeric)
                p.info.type = FieldType::Real;
            else if ((p.seen & SeenInteger) || p.affinity == Affinity::Integer)
                p.info.type = FieldType::Integer;
            else
                p.info.type = FieldType::Text;
            if (p.info.type == FieldType::Text)
                p.info.width = p.info.width > 0 ? p.info.width : p.longest;
            else
                p.info.width = 0;
        }
    }

    // A second pass with every type known, converting values to their column's
    // type as SQLite does.
    void fill(const std::vector<ColumnPlan> &plan, SealedResultWriter &out)
    {
        eachRow([&] {
            for (int c = 0; c < m_columns; ++c) {
                sqlite3_value *v = sqlite3_column_value(m_stmt, c);
                const int storage = sqlite3_value_type(v);
                if (storage == SQLITE_NULL)
                    out.addNull(c);
                else
                    addDeclared(plan[size_t(c)].info.type, c, v, storage, out, true);
            }
            out.endRow();
            return true;
        });
    }

    // Every pass must read the snapshot the first one read. Outside a
    // transaction, a pass's read transaction ends when it finishes or is
    // reset, and the next pass would open a new one on whatever another
    // connection committed meanwhile: one pass's types, another's rows. A
    // second statement of the connection, stopped at its row, keeps the read
    // transaction open from the first row on; it goes with the reader.
    void pinSnapshot()
    {
        if (m_pin)
            return;
        sqlite3_stmt *pin = nullptr;
        int rc = sqlite3_prepare_v2(sqlite3_db_handle(m_stmt), "SELECT count(*) FROM sqlite_schema", -1, &pin,
                                    nullptr);
        m_pin.reset(pin);
        if (rc == SQLITE_OK)
            rc = sqlite3_step(pin);
        if (rc != SQLITE_ROW)
            m_stepFailed(rc == SQLITE_DONE ? SQLITE_ERROR : rc);
    }

    sqlite3_stmt *m_stmt;
    const StepFailure &m_stepFailed;
    PageBufferPool *m_pool;
    uint64_t m_maxBytes;
    WriteBehind *m_writeBehind;
    int m_columns;
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> m_pin{nullptr, &sqlite3_finalize};
};

} // namespace

SqliteResult readSqliteResult(sqlite3_stmt *statement, const StepFailure &stepFailed, PageBufferPool *pool,
                              uint64_t maxResultBytes, WriteBehind *writeBehind)
{
    return Reader(statement, stepFailed, pool, maxResultBytes, writeBehind).read();
}

} // namespace bressolan
