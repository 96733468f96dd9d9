/*
 * Builds a SQLite file with one PROVIDER table from the vendor record's field list and fills it
 * through a single prepared INSERT, reused for each row inside one transaction. Column names,
 * placeholders and definitions grow in the same loop, so columns[c] belongs to parameter c + 1.
 * The generated values depend only on the row index, so a test can work them out without reading
 * the file. SQLite errors become exceptions, and the owning pointers then finalize the statement
 * before closing the connection.
 */
#include "tests/vendor_data/vendor_database.h"

#include "vendor_data/vendor_record.h"

#include <QFile>
#include <QStringList>

#include <sqlite3.h>

#include <memory>
#include <stdexcept>

namespace vorneth::test
{

namespace
{

using Db = std::unique_ptr<sqlite3, decltype(&sqlite3_close)>;
using Stmt = std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)>;

// SQLITE_ROW and SQLITE_DONE pass too, because sqlite3_step reports success with them.
void check(sqlite3 *db, int rc)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(sqlite3_errmsg(db));
}

void exec(sqlite3 *db, const QString &sql)
{
    check(db, sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr));
}

} // namespace

// Pads to six digits but does not cut: 42 gives "V000042", 1000000 gives "V1000000".
QString vendorId(int i)
{
    return QStringLiteral("V%1").arg(i, 6, 10, QLatin1Char('0'));
}
QString vendorName(int i)
{
    return QStringLiteral("廠商%1號").arg(i);
}
double creditLimit(int i)
{
    return i * 1.25 + 0.1;
}

void createVendorDatabase(const QString &path, int rows, const VendorTableShape &shape)
{
    QFile::remove(path);
    sqlite3 *raw = nullptr;
    const int rc = sqlite3_open(path.toUtf8().constData(), &raw);
    // Owns the handle before the check, since a failed open can still return one that must be
    // closed.
    Db db(raw, &sqlite3_close);
    check(raw, rc);

    QStringList columns, defs, params;
    for (const FieldDef &f : vendorRecordFields()) {
        if (f.name == shape.omitColumn)
            continue;
        columns << f.name;
        params << QStringLiteral("?");
        defs << (f.type == FieldType::Real
                     ? f.name + QStringLiteral(" REAL")
                     : QStringLiteral("%1 VARCHAR(%2)").arg(f.name).arg(shape.widths.value(f.name, f.size)));
    }
    exec(raw, QStringLiteral("CREATE TABLE PROVIDER (%1)").arg(defs.join(QLatin1Char(','))));
    exec(raw, QStringLiteral("BEGIN"));
    sqlite3_stmt *st = nullptr;
    check(raw, sqlite3_prepare_v2(raw,
                                  QStringLiteral("INSERT INTO PROVIDER (%1) VALUES (%2)")
                                      .arg(columns.join(QLatin1Char(',')), params.join(QLatin1Char(',')))
                                      .toUtf8()
                                      .constData(),
                                  -1, &st, nullptr));
    Stmt insert(st, &sqlite3_finalize);
    auto bindText = [&](int param, const QString &text) {
        // The bytes die when the lambda returns, before the step, so SQLITE_TRANSIENT makes SQLite
        // take its own copy.
        const QByteArray utf8 = text.toUtf8();
        check(raw, sqlite3_bind_text(st, param, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT));
    };
    for (int i = 0; i < rows; ++i) {
        // A stepped statement must be reset before it accepts new bindings.
        check(raw, sqlite3_reset(st));
        check(raw, sqlite3_clear_bindings(st)); // columns not set below stay NULL
        // ACC_UPPER is skipped when i % 4 is 3, so row 3 holds NULL although creditLimit(3) is
        // 3.85.
        for (int c = 0; c < columns.size(); ++c) {
            const QString &name = columns[c];
            if (name == QLatin1String("PROVIDER_ID"))
                bindText(c + 1, vendorId(i));
            else if (name == QLatin1String("PROVIDER_NAME"))
                bindText(c + 1, vendorName(i));
            else if (name == QLatin1String("ACC_UPPER") && i % 4 != 3)
                check(raw, sqlite3_bind_double(st, c + 1, creditLimit(i)));
            else if (name == QLatin1String("CHG_USER"))
                bindText(c + 1, QStringLiteral("user%1").arg(i % 7));
        }
        check(raw, sqlite3_step(st));
    }
    insert.reset();
    exec(raw, QStringLiteral("COMMIT"));
}

} // namespace vorneth::test
