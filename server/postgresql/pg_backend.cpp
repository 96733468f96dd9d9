#include "server/postgresql/pg_backend.h"

#include "server/postgresql/pg_result_reader.h"
#include "server/service/secret_redaction.h"
#include "server/service/server_config.h"
#include "server/service/server_error.h"

#include <libpq-fe.h>

#include <memory>

namespace bressolan
{

namespace
{

struct ResultDeleter {
    void operator()(PGresult *r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

struct OptionsDeleter {
    void operator()(PQconninfoOption *o) const { PQconninfoFree(o); }
};
using Options = std::unique_ptr<PQconninfoOption, OptionsDeleter>;

bool isSecret(const char *keyword)
{
    const std::string_view k(keyword);
    return k == "password" || k == "sslpassword";
}

SettingError passwordRefusal(const QString &keyword)
{
    return SettingError(
        QStringLiteral("The PostgreSQL connection string must not contain a password (%1=...): "
                       "keep it in libpq's password file (PGPASSFILE or ~/.pgpass) or its "
                       "service file instead")
            .arg(keyword));
}

// Parses a connection string the way libpq will; throws when it cannot.
Options parseConninfo(const QString &conninfo)
{
    char *error = nullptr;
    Options options(PQconninfoParse(conninfo.toUtf8().constData(), &error));
    if (!options) {
        const QString reason = error ? QString::fromUtf8(error).trimmed() : QStringLiteral("out of memory");
        PQfreemem(error);
        // libpq's words quote the text it could not read, so they are shown
        // only for a text that holds no password.
        if (redactSecrets(conninfo) != conninfo)
            throw passwordRefusal(QStringLiteral("password"));
        throw SettingError(QStringLiteral("The PostgreSQL connection string cannot be read: %1").arg(reason));
    }
    return options;
}

QString trimmedMessage(const char *text)
{
    return QString::fromUtf8(text ? text : "").trimmed();
}

// The database's own words: its message, then its detail and hint lines.
QString databaseMessage(const PGresult *result, PGconn *conn)
{
    const char *primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    if (!primary)
        return trimmedMessage(result ? PQresultErrorMessage(result) : PQerrorMessage(conn));
    QString message = trimmedMessage(primary);
    for (const int field : {PG_DIAG_MESSAGE_DETAIL, PG_DIAG_MESSAGE_HINT})
        if (const char *extra = PQresultErrorField(result, field))
            message += u'\n' + trimmedMessage(extra);
    return message;
}

QString sqlState(const PGresult *result)
{
    const char *state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    return QString::fromLatin1(state ? state : "");
}

// Every word that starts a PostgreSQL statement other than a query (SELECT,
// WITH, VALUES, TABLE, SHOW, EXPLAIN). A text starting with any other word
// is not a statement PostgreSQL knows and gets its own syntax error.
bool startsNonQueryStatement(const QString &word)
{
    static const QStringList words = {
        "ABORT",    "ALTER",   "ANALYSE", "ANALYZE",  "BEGIN",    "CALL",       "CHECKPOINT", "CLOSE",
        "CLUSTER",  "COMMENT", "COMMIT",  "COPY",     "CREATE",   "DEALLOCATE", "DECLARE",    "DELETE",
        "DISCARD",  "DO",      "DROP",    "END",      "EXECUTE",  "FETCH",      "GRANT",      "IMPORT",
        "INSERT",   "LISTEN",  "LOAD",    "LOCK",     "MERGE",    "MOVE",       "NOTIFY",     "PREPARE",
        "REASSIGN", "REFRESH", "REINDEX", "RELEASE",  "RESET",    "REVOKE",     "ROLLBACK",   "SAVEPOINT",
        "SECURITY", "SET",     "START",   "TRUNCATE", "UNLISTEN", "UPDATE",     "VACUUM"};
    return words.contains(word);
}

} // namespace

PgBackend::PgBackend(PgSettings settings) : m_settings(std::move(settings))
{
    // A database that does not answer must not hang the server for minutes.
    // libpq takes the environment last, after the connection string and the
    // service file, so either of those still decides.
    if (!qEnvironmentVariableIsSet("PGCONNECT_TIMEOUT"))
        qputenv("PGCONNECT_TIMEOUT", "10");
    if (m_settings.queryTimeoutMs < 0)
        throw vorneth::VornethError(QStringLiteral("The query timeout must not be negative"));
    Options options = parseConninfo(m_settings.conninfo);
    for (const PQconninfoOption *o = options.get(); o->keyword; ++o)
        if (isSecret(o->keyword) && o->val && *o->val)
            throw passwordRefusal(QString::fromUtf8(o->keyword));
    const QString shown = redactSecrets(m_settings.conninfo);
    m_description =
        QStringLiteral("PostgreSQL (%1)").arg(shown.isEmpty() ? QStringLiteral("libpq defaults") : shown);
    connect();
}

PgBackend::~PgBackend()
{
    PQfinish(m_conn);
}

QString PgBackend::describe() const
{
    return m_description;
}

bool PgBackend::isConnected() const
{
    return m_conn && PQstatus(m_conn) == CONNECTION_OK;
}

void PgBackend::connect()
{
    PQfinish(m_conn);
    const QByteArray conninfo = m_settings.conninfo.toUtf8();
    // The connection string's own values override the ones before "dbname";
    // nothing overrides the encoding after it.
    const char *const keywords[] = {"fallback_application_name", "dbname", "client_encoding", nullptr};
    const char *const values[] = {"tarniq-bressolan", conninfo.constData(), "UTF8", nullptr};
    m_conn = PQconnectdbParams(keywords, values, /*expand_dbname=*/1);
    // NOTICE and WARNING messages (a COMMIT after the text ended the
    // transaction itself, ...) mean nothing to the dialog; libpq would print
    // them on stderr.
    PQsetNoticeProcessor(
        m_conn, [](void *, const char *) {}, nullptr);
}

void PgBackend::ensureConnected()
{
    if (isConnected())
        return;
    connect();
    if (!isConnected())
        throw ServerError(ErrorKind::Database,
                          QStringLiteral("Cannot connect to the database %1: %2")
                              .arg(m_description, trimmedMessage(PQerrorMessage(m_conn))));
}

SealedResult PgBackend::executeSealed(const Command &command)
{
    // A parsed command is never empty; a text handed over as written may be.
    if (command.leadingKeyword.isEmpty() && isOnlyStatementSeparators(command.text, dialect()))
        throw ServerError(ErrorKind::InvalidCommand, QStringLiteral("The command text is empty"));
    const QString &word = command.leadingKeyword;
    // Statements that change the database or the session never reach it;
    // the read-only transaction and the role catch what hides in a query.
    if (startsNonQueryStatement(word))
        throw readOnlyRefusal(word);

    const QByteArray sql = command.text.toUtf8();
    ensureConnected();
    if (std::optional<SealedResult> result = runOnce(sql))
        return std::move(*result);
    // The connection went away under the request (server restart, idle
    // timeout, network). The request only reads, so running it again is safe.
    connect();
    if (isConnected())
        if (std::optional<SealedResult> result = runOnce(sql))
            return std::move(*result);
    throw ServerError(
        ErrorKind::Database,
        QStringLiteral("The connection to the database %1 was lost and could not be restored: %2")
            .arg(m_description, trimmedMessage(PQerrorMessage(m_conn))));
}

void PgBackend::dropConnection()
{
    PQfinish(m_conn);
    m_conn = nullptr;
}

void PgBackend::endRequest()
{
    // One round trip: the rollback, then what a rollback keeps (prepared
    // statements, which the keyword check refuses to create, and session
    // locks), outside any transaction.
    Result reset(PQexec(m_conn, "ROLLBACK; DEALLOCATE ALL; SELECT pg_advisory_unlock_all()"));
    if (PQresultStatus(reset.get()) != PGRES_TUPLES_OK)
        dropConnection();
}

std::optional<SealedResult> PgBackend::runOnce(const QByteArray &sql)
{
    // String literals read as standard SQL whatever the database or role
    // sets: with standard_conforming_strings off, a backslash would escape
    // the quote after it, and a value the condition builder quoted (it
    // doubles single quotes, as SQL does) would end the literal early and
    // run as another query than the one the user sees.
    QByteArray begin = QByteArrayLiteral("BEGIN READ ONLY; SET LOCAL standard_conforming_strings = on");
    if (m_settings.queryTimeoutMs > 0)
        begin += "; SET LOCAL statement_timeout = " + QByteArray::number(m_settings.queryTimeoutMs);
    Result started(PQexec(m_conn, begin.constData()));
    if (PQresultStatus(started.get()) != PGRES_COMMAND_OK) {
        if (PQstatus(m_conn) == CONNECTION_BAD)
            return std::nullopt;
        const QString reason = databaseMessage(started.get(), m_conn);
        endRequest();
        throw ServerError(ErrorKind::Database, reason);
    }

    // The extended protocol runs exactly one statement.
    if (!PQsendQueryParams(m_conn, sql.constData(), 0, nullptr, nullptr, nullptr, nullptr, 0)) {
        if (PQstatus(m_conn) == CONNECTION_BAD)
            return std::nullopt;
        const QString reason = trimmedMessage(PQerrorMessage(m_conn));
        endRequest();
        throw ServerError(ErrorKind::Database, reason);
    }
    PQsetSingleRowMode(m_conn);
    PgResultReader reader(m_settings.maxResultBytes, &m_buffers, &m_writeBehind);
    Result failed;
    bool command = false;
    try {
        while (Result r{PQgetResult(m_conn)}) {
            switch (PQresultStatus(r.get())) {
            case PGRES_SINGLE_TUPLE:
            case PGRES_TUPLES_OK:
                if (!failed)
                    reader.add(r.get());
                break;
            case PGRES_COMMAND_OK:
                command = true;
                break;
            case PGRES_COPY_IN:
            case PGRES_COPY_OUT:
            case PGRES_COPY_BOTH:
                // Only reachable through a function; the connection goes
                // rather than drain a copy stream nobody asked for.
                throw readOnlyRefusal(QStringLiteral("COPY"));
            default:
                if (!failed)
                    failed = std::move(r);
                break;
            }
        }
    } catch (...) {
        // Rows still on their way (a result too large, a value that is no
        // number, a copy): the session is abandoned with them.
        dropConnection();
        throw;
    }
    if (!failed) {
        endRequest();
        // A command (no rows) gives a result without columns.
        PgResult result = command ? PgResult{{}, SealedResultWriter(0, &m_buffers)} : reader.finish();
        UniqueFd rows = result.rows.seal();
        const int64_t rowCount = result.rows.rowCount();
        return SealedResult{std::move(result.columns), rowCount, std::move(rows)};
    }
    if (PQstatus(m_conn) == CONNECTION_BAD)
        return std::nullopt;

    const QString state = sqlState(failed.get());
    const QString reason = databaseMessage(failed.get(), m_conn);
    endRequest();
    if (state == QLatin1StringView("25006")) // read_only_sql_transaction
        throw readOnlyRefusal(reason);
    // query_canceled is also what an administrator's pg_cancel_backend gives;
    // without a limit of ours it can only be that.
    if (state == QLatin1StringView("57014") && m_settings.queryTimeoutMs > 0)
        throw ServerError(
            ErrorKind::Timeout,
            QStringLiteral("The query ran longer than %1 ms and was stopped").arg(m_settings.queryTimeoutMs));
    throw ServerError(ErrorKind::Database, reason);
}

// The backend factory's entry for backend=postgresql: the database setting
// is the connection string.
std::unique_ptr<Backend> createPostgresqlBackend(const ServerConfig &config)
{
    return std::make_unique<PgBackend>(
        PgSettings{config.database, config.queryTimeoutMs, uint64_t(config.maxResultMb) << 20});
}

} // namespace bressolan
