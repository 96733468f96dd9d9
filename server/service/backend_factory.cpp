#include "server/service/backend_factory.h"

#include "server/service/server_error.h"
#include "server/sqlite/sqlite_backend.h"

namespace bressolan
{

#ifdef BRESSOLAN_HAVE_POSTGRESQL_BACKEND
// Defined by the PostgreSQL backend's own source when it is built.
std::unique_ptr<Backend> createPostgresqlBackend(const ServerConfig &config);
#endif

std::unique_ptr<Backend> createBackend(const ServerConfig &config)
{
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
