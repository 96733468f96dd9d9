#include "server/service/backend_factory.h"

#include "server/service/server_error.h"
#include "server/sqlite/sqlite_backend.h"

#include <utility>

namespace bressolan
{

namespace
{

// The backend of a server that has no database to serve: every request is
// answered with the same error, which says what to configure where.
class NoDatabaseBackend final : public Backend
{
public:
    explicit NoDatabaseBackend(QString message) : m_message(std::move(message)) {}
    SealedResult executeSealed(const Command &) override
    {
        throw ServerError(ErrorKind::Database, m_message);
    }
    QString describe() const override { return QStringLiteral("no database"); }
    Dialect dialect() const override { return Dialect::sqlite(); }

private:
    QString m_message;
};

} // namespace

#ifdef BRESSOLAN_HAVE_POSTGRESQL_BACKEND
// Defined by the PostgreSQL backend's own source when it is built.
std::unique_ptr<Backend> createPostgresqlBackend(const ServerConfig &config);
#endif

std::unique_ptr<Backend> createBackend(const ServerConfig &config)
{
    if (config.database.isEmpty())
        return std::make_unique<NoDatabaseBackend>(noDatabaseMessage(config));
    if (config.backend == u"sqlite")
        return std::make_unique<SqliteBackend>(
            SqliteSettings{config.database, config.queryTimeoutMs, uint64_t(config.maxResultMb) << 20});
    if (config.backend == u"postgresql") {
#ifdef BRESSOLAN_HAVE_POSTGRESQL_BACKEND
        return createPostgresqlBackend(config);
#else
        throw ServerError(ErrorKind::Internal, QStringLiteral("PostgreSQL backend not built"));
#endif
    }
    throw ServerError(ErrorKind::Internal, QStringLiteral("Unknown backend '%1'").arg(config.backend));
}

} // namespace bressolan
