#pragma once

// Keeps secrets out of logs. A database setting may be a PostgreSQL
// connection string, which can hold a password either as key=value
// ("host=db password='s3cr3t'") or inside a URI
// ("postgresql://user:s3cr3t@db/x?password=s3cr3t"). Every password is
// replaced by "***"; everything else stays readable.

#include <QString>

namespace bressolan
{

QString redactSecrets(const QString &connectionText);

} // namespace bressolan
