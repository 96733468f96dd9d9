#pragma once

// Fills a PostgreSQL database with the same deterministic sample as
// writeSampleSqlite: creates the PROVIDER table, streams the rows through
// COPY FROM STDIN and builds the same indexes, all in one transaction, so a
// failed or interrupted run leaves the database as it was.

#include <QString>

#include <cstdint>

namespace vorneth::sample
{

// conninfo is a libpq connection string or URI; the password belongs in
// PGPASSFILE or a service file, not in it. An existing PROVIDER table is an
// error unless replace is true, in which case it is dropped. Returns a
// description of where the rows went ("database vendors on /tmp:5432"),
// without credentials. Throws vorneth::VornethError.
QString writeSamplePostgres(const QString &conninfo, int64_t rows, uint64_t seed, bool replace);

} // namespace vorneth::sample
