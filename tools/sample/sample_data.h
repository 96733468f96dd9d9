#pragma once

// Sample and fixture vendor databases: SQLite files holding a PROVIDER table
// with the 50 columns of the vendor record (see provider_schema.h).
//
// All functions throw vorneth::VornethError with a readable message when the
// file cannot be written or a value is invalid. A database is written to
// sqliteTempPath(path) first and renamed onto path at the end, so a failed or
// interrupted run never leaves a half-written database at path (an existing
// file at path is replaced only by a complete one).

#include "tools/sample/provider_schema.h"
#include "tools/sample/sample_generator.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace vorneth::sample
{

// Writes a generated sample of `rows` vendors (deterministic for a seed; see
// docs/sample-data.md for the data and its PROVIDER_ID prefixes), with the
// table's primary key and indexes.
void writeSampleSqlite(const QString &path, int64_t rows, uint64_t seed = kDefaultSeed);

// The temporary file a database for path is built in ("<path>.part").
QString sqliteTempPath(const QString &path);

// One fixture row: a value per column in table order; nullopt is SQL NULL.
// Text goes in as given (widths are not enforced, so tests can store odd
// values). A value of a Real column is stored as a number when it parses as
// one ("1250.5"), otherwise as the text given.
using ProviderRow = std::array<std::optional<QString>, kProviderColumnCount>;

// Creates a database with the PROVIDER table and its indexes and the given
// rows in order (rowid order = vector order). An empty vector gives an empty
// table with the full schema. With IdConstraint::Nullable PROVIDER_ID is a
// plain indexed column, so rows with a NULL or repeated ID can be stored;
// with PrimaryKey such rows make this throw.
void createProviderDatabase(const QString &path, const std::vector<ProviderRow> &rows,
                            IdConstraint id = IdConstraint::PrimaryKey);

// What vendorRow puts in the columns the caller does not name.
enum class UnsetColumns {
    Null,     // SQL NULL in every unnamed column (PROVIDER_ID too)
    Plausible // the values of one fixed generated vendor (default seed), its
              // PROVIDER_ID included: name PROVIDER_ID to get distinct rows. Columns
              // that vendor leaves NULL stay NULL; names, STATE and dates are set.
};

// Builds a fixture row from column name -> value pairs, e.g.
//   vendorRow({{"PROVIDER_ID", "A001"}, {"PROVIDER_SNAME", "歐'尼爾"}, {"BUSINESS_NUM", std::nullopt}})
// Names are the table's column names (case-insensitive). Throws for an
// unknown name.
ProviderRow vendorRow(const std::vector<std::pair<QString, std::optional<QString>>> &values,
                      UnsetColumns unset = UnsetColumns::Null);

} // namespace vorneth::sample
