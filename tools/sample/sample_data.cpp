/*
 * Fills SQLite files with PROVIDER rows, either generated in bulk or given by the caller, and
 * builds single fixture rows by column name. Both writers follow the same path: a SqliteBuilder
 * supplies a prepared insert, values are bound to it, insert() stores the row and commit()
 * publishes the file. A column that is not bound becomes NULL, because insert() clears the
 * bindings after each row. An exception before commit() leaves the target path untouched.
 */
#include "tools/sample/sample_data.h"

#include "tools/sample/sqlite_builder.h"
#include "wire/vorneth_error.h"

#include <sqlite3.h>

#include <algorithm>
#include <future>

namespace vorneth::sample
{

namespace
{
constexpr int64_t kBatch = 4096;

void fillBatch(const SampleGenerator &generator, int64_t first, std::vector<SampleRow> &batch)
{
    // The count goes negative when first lies past the end, and the batch is then emptied. With
    // 5000 rows the batches hold 4096 and 904 rows, and the call for first = 8192 gets -3192 and
    // yields none.
    const int64_t n = std::min<int64_t>(kBatch, generator.rows() - first);
    batch.resize(size_t(std::max<int64_t>(n, 0)));
    for (int64_t i = 0; i < n; ++i)
        generator.fill(first + i, batch[size_t(i)]);
}
} // namespace

void writeSampleSqlite(const QString &path, int64_t rows, uint64_t seed)
{
    const SampleGenerator generator(rows, seed);
    SqliteBuilder db(path, IdConstraint::PrimaryKey);
    sqlite3_stmt *st = db.statement();
    const auto &columns = providerColumns();

    // SQLite takes most of the time; the next batch of rows is generated on
    // a second thread meanwhile. Rows only depend on their index, so the
    // data is the same as made in one thread.
    std::vector<SampleRow> current, next;
    fillBatch(generator, 0, current);
    for (int64_t first = 0; first < rows; first += kBatch) {
        // The task writes only next while this thread reads only current, so the two share no
        // mutable data. The ref wrappers are needed because std::async copies plain arguments.
        auto pending =
            std::async(std::launch::async, fillBatch, std::cref(generator), first + kBatch, std::ref(next));
        for (const SampleRow &row : current) {
            for (int c = 0; c < kProviderColumnCount; ++c) {
                if (row.null[size_t(c)])
                    continue; // cleared bindings are NULL
                // SQLITE_STATIC makes SQLite keep the pointer instead of copying. That holds
                // because current is not modified until insert() has stepped the row and cleared
                // the bindings.
                if (columns[size_t(c)].type == ColumnType::Real)
                    sqlite3_bind_double(st, c + 1, row.real[size_t(c)]);
                else
                    sqlite3_bind_text(st, c + 1, row.text[size_t(c)].data(), int(row.text[size_t(c)].size()),
                                      SQLITE_STATIC);
            }
            db.insert();
        }
        // Waits for the task and rethrows its exception, if any. It has to come before the swap,
        // or the vectors would change under the running thread.
        pending.get();
        std::swap(current, next);
    }
    db.commit();
}

void createProviderDatabase(const QString &path, const std::vector<ProviderRow> &rows, IdConstraint id)
{
    SqliteBuilder db(path, id);
    sqlite3_stmt *st = db.statement();
    const auto &columns = providerColumns();
    for (const ProviderRow &row : rows) {
        for (int c = 0; c < kProviderColumnCount; ++c) {
            const std::optional<QString> &v = row[size_t(c)];
            if (!v)
                continue;
            bool number = false;
            const double d = columns[size_t(c)].type == ColumnType::Real ? v->toDouble(&number) : 0.0;
            if (number) {
                sqlite3_bind_double(st, c + 1, d);
            } else {
                const QByteArray utf8 = v->toUtf8();
                // The byte array dies at the end of this block, before insert() runs, so SQLite
                // must take its own copy.
                sqlite3_bind_text(st, c + 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
            }
        }
        db.insert();
    }
    db.commit();
}

ProviderRow vendorRow(const std::vector<std::pair<QString, std::optional<QString>>> &values,
                      UnsetColumns unset)
{
    ProviderRow row;
    if (unset == UnsetColumns::Plausible) {
        SampleRow sample;
        SampleGenerator(1).fill(0, sample);
        const auto &columns = providerColumns();
        for (int c = 0; c < kProviderColumnCount; ++c) {
            if (sample.null[size_t(c)])
                continue;
            // Seventeen significant digits let the double survive the trip through text and back
            // unchanged.
            row[size_t(c)] = columns[size_t(c)].type == ColumnType::Real
                                 ? QString::number(sample.real[size_t(c)], 'g', 17)
                                 : QString::fromStdString(sample.text[size_t(c)]);
        }
    }
    for (const auto &[name, value] : values) {
        const int c = providerColumnIndex(name.toUpper());
        if (c < 0)
            throw VornethError(QStringLiteral("PROVIDER has no column named \"%1\".").arg(name));
        // Assigning after the defaults lets a named nullopt turn a plausible value into NULL. If a
        // name occurs twice, the later pair wins.
        row[size_t(c)] = value;
    }
    return row;
}

} // namespace vorneth::sample
