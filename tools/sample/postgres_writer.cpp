/*
 * Loads generated vendor rows into PostgreSQL over a single libpq connection. The entry point
 * opens a transaction, creates the table, sends the rows as COPY text in chunks of about 1 MB,
 * then builds the indexes and commits. The helpers turn each libpq failure into a VornethError.
 * Such a throw closes the connection before the COMMIT, and the server then rolls everything back,
 * so there is no explicit ROLLBACK.
 */
#include "tools/sample/postgres_writer.h"

#include "tools/sample/provider_schema.h"
#include "tools/sample/sample_generator.h"
#include "wire/vorneth_error.h"

#include <libpq-fe.h>

#include <cstdio>
#include <memory>

namespace vorneth::sample
{

namespace
{

// PQfinish is due even for a connection that failed to open; unique_ptr skips the call only for
// null.
struct ConnCloser {
    void operator()(PGconn *c) const { PQfinish(c); }
};
using Conn = std::unique_ptr<PGconn, ConnCloser>;

// libpq keeps the message of the latest operation only, so call this before using the connection
// again. The trim removes its trailing newline.
QString lastError(PGconn *conn)
{
    return QString::fromUtf8(PQerrorMessage(conn)).trimmed();
}

// The result is freed before the throw, so neither path leaks it. A null result counts as a
// failure, because PQresultStatus reports it as a fatal error.
void exec(PGconn *conn, const QString &sql, ExecStatusType expected = PGRES_COMMAND_OK)
{
    PGresult *res = PQexec(conn, sql.toUtf8().constData());
    const bool ok = PQresultStatus(res) == expected;
    PQclear(res);
    if (!ok)
        throw VornethError(
            QStringLiteral("PostgreSQL refused \"%1\": %2").arg(sql.left(60), lastError(conn)));
}

// to_regclass yields NULL for an unknown name, where a direct query on the table would raise an
// error and abort the open transaction.
bool providerTableExists(PGconn *conn)
{
    PGresult *res = PQexec(conn, "SELECT to_regclass('provider') IS NOT NULL");
    const bool ok = PQresultStatus(res) == PGRES_TUPLES_OK && PQntuples(res) == 1;
    // A boolean arrives as the text t or f. It is read before PQclear, which frees the memory it
    // lies in.
    const bool exists = ok && PQgetvalue(res, 0, 0)[0] == 't';
    PQclear(res);
    if (!ok)
        throw VornethError(QStringLiteral("Cannot look for the PROVIDER table: %1").arg(lastError(conn)));
    return exists;
}

// COPY text format: tab-separated, \N for NULL, backslash escapes.
void appendCopyText(std::string &out, const std::string &value)
{
    // Doubling the backslash keeps a text of \N from being read as NULL: it is sent as \\N. Bytes
    // of multi-byte UTF-8 characters never match these cases.
    for (char ch : value) {
        switch (ch) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += ch;
        }
    }
}

void appendCopyRow(std::string &out, const SampleRow &row)
{
    const auto &columns = providerColumns();
    for (int c = 0; c < kProviderColumnCount; ++c) {
        if (c > 0)
            out += '\t';
        // Tested before the type, so a NULL needs no valid value in the row. An empty text becomes
        // an empty field, which COPY keeps apart from \N.
        if (row.null[size_t(c)]) {
            out += "\\N";
        } else if (columns[size_t(c)].type == ColumnType::Real) {
            char buf[32];
            // 17 significant digits: PostgreSQL reads back the very same double.
            out.append(buf, size_t(std::snprintf(buf, sizeof buf, "%.17g", row.real[size_t(c)])));
        } else {
            appendCopyText(out, row.text[size_t(c)]);
        }
    }
    out += '\n';
}

// Success means only that libpq took the data. A row that the server rejects shows up later, in
// the results after the COPY ends.
void putCopyData(PGconn *conn, const std::string &chunk)
{
    if (PQputCopyData(conn, chunk.data(), int(chunk.size())) != 1)
        throw VornethError(
            QStringLiteral("Sending vendor rows to PostgreSQL failed: %1").arg(lastError(conn)));
}

} // namespace

QString writeSamplePostgres(const QString &conninfo, int64_t rows, uint64_t seed, bool replace)
{
    // Built before connecting, so if it throws, the database has not been touched.
    const SampleGenerator generator(rows, seed);

    Conn conn(PQconnectdb(conninfo.toUtf8().constData()));
    if (!conn || PQstatus(conn.get()) != CONNECTION_OK)
        throw VornethError(QStringLiteral("Cannot connect to PostgreSQL: %1")
                               .arg(conn ? lastError(conn.get()) : QStringLiteral("out of memory")));
    PGconn *c = conn.get();
    const QString where =
        QStringLiteral("database %1 on %2:%3")
            .arg(QString::fromUtf8(PQdb(c)), QString::fromUtf8(PQhost(c)), QString::fromUtf8(PQport(c)));
    // The statements are sent as UTF-8 bytes, so the session must not assume another encoding.
    if (PQsetClientEncoding(c, "UTF8") != 0)
        throw VornethError(QStringLiteral("PostgreSQL cannot take UTF-8 text: %1").arg(lastError(c)));

    exec(c, QStringLiteral("BEGIN"));
    if (providerTableExists(c)) {
        if (!replace)
            throw VornethError(
                QStringLiteral("The %1 already has a PROVIDER table; pass --replace to drop it and "
                               "write the sample instead.")
                    .arg(where));
        // Part of the transaction: if a later step fails, the old table is still there.
        exec(c, QStringLiteral("DROP TABLE provider"));
    }
    exec(c, providerTableDdl(Dialect::Postgres));
    exec(c, QStringLiteral("COPY provider FROM STDIN"), PGRES_COPY_IN);

    std::string chunk;
    chunk.reserve(1 << 20);
    SampleRow row;
    for (int64_t i = 0; i < rows; ++i) {
        generator.fill(i, row);
        appendCopyRow(chunk, row);
        // Sends from 1044480 bytes on. The 4096 bytes left leave room for one more row of that
        // length, so the reserved buffer need not grow; clear() keeps its capacity.
        if (chunk.size() >= (1u << 20) - 4096) {
            putCopyData(c, chunk);
            chunk.clear();
        }
    }
    if (!chunk.empty())
        putCopyData(c, chunk);
    if (PQputCopyEnd(c, nullptr) != 1)
        throw VornethError(QStringLiteral("Ending the vendor COPY failed: %1").arg(lastError(c)));
    bool copied = true;
    // Results must be read until null before the connection takes another command. One failed
    // result is enough to reject the load.
    while (PGresult *res = PQgetResult(c)) {
        copied = copied && PQresultStatus(res) == PGRES_COMMAND_OK;
        PQclear(res);
    }
    if (!copied)
        throw VornethError(QStringLiteral("PostgreSQL refused the vendor rows: %1").arg(lastError(c)));

    // Building the indexes after the load costs less than updating them for every row.
    for (const QString &ddl : providerIndexDdl(Dialect::Postgres))
        exec(c, ddl);
    exec(c, QStringLiteral("ANALYZE provider"));
    exec(c, QStringLiteral("COMMIT"));
    return where;
}

} // namespace vorneth::sample
