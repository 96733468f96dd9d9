#pragma once

// The PROVIDER table: its 50 columns in the order of the vendor record, their
// types and character widths, and the DDL that creates the table and its
// indexes in SQLite or PostgreSQL.

#include <QAnyStringView>
#include <QString>
#include <QStringList>

#include <array>

namespace vorneth::sample
{

inline constexpr int kProviderColumnCount = 50;

enum class Dialect { Sqlite, Postgres };
enum class ColumnType { Text, Real };

// Whether PROVIDER_ID is the required primary key (the real table) or a plain
// nullable column (fixture tables that need NULL or duplicate keys).
enum class IdConstraint { PrimaryKey, Nullable };

struct ProviderColumn {
    const char *name;
    ColumnType type;
    int width; // maximum length in characters of a text column; 0 for a real column
};

// The columns in table order: position i is the vendor record's field i.
const std::array<ProviderColumn, kProviderColumnCount> &providerColumns();

// Position of a column by name (exact, upper case as in the table), or -1.
int providerColumnIndex(QAnyStringView name);

// "PROVIDER_ID VARCHAR(10) NOT NULL PRIMARY KEY, PROVIDER_NAME VARCHAR(50), ..."
// wrapped in CREATE TABLE PROVIDER (...). Text n is VARCHAR(n) (varchar(n) in
// PostgreSQL), Real is REAL (double precision in PostgreSQL).
QString providerTableDdl(Dialect dialect, IdConstraint id = IdConstraint::PrimaryKey);

// CREATE INDEX statements for the columns the dialog searches by:
// PROVIDER_NAME, PROVIDER_SNAME and BUSINESS_NUM. (PROVIDER_ID is indexed by
// its primary key; a Nullable-id table gets a plain index on it too.)
QStringList providerIndexDdl(Dialect dialect, IdConstraint id = IdConstraint::PrimaryKey);

} // namespace vorneth::sample
