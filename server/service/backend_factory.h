#pragma once

// Chooses the backend named by the configuration ("sqlite" or "postgresql").
// The provider service and the wire know only the Backend interface, so a
// new backend slots in here and nowhere else.

#include "server/service/backend.h"
#include "server/service/server_config.h"

#include <memory>

namespace bressolan
{

// Throws ServerError when the backend is unknown or not part of this build.
// With no database configured, a backend that answers every request with
// noDatabaseMessage().
std::unique_ptr<Backend> createBackend(const ServerConfig &config);

} // namespace bressolan
