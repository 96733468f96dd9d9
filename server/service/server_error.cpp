/*
 * Turns the server's failures into error objects and maps each error kind to the D-Bus name a
 * client sees. The refusal functions only build and return a ServerError, so the caller has to
 * throw it.
 */
#include "server/service/server_error.h"

#include "server/sql/sql_dialect.h"

namespace bressolan
{

QString dbusErrorName(ErrorKind kind)
{
    // Internal is the starting value, so a kind that no case sets still yields a complete error
    // name.
    const char *suffix = "Internal";
    switch (kind) {
    case ErrorKind::UnknownProvider:
        suffix = "UnknownProvider";
        break;
    case ErrorKind::InvalidCommand:
        suffix = "InvalidCommand";
        break;
    case ErrorKind::Database:
        suffix = "Database";
        break;
    case ErrorKind::ReadOnly:
        suffix = "ReadOnly";
        break;
    case ErrorKind::Timeout:
        suffix = "Timeout";
        break;
    case ErrorKind::Internal:
        break;
    }
    return QStringLiteral("Tarniq.Bressolan.Error.") + QLatin1String(suffix);
}

ServerError readOnlyRefusal(const QString &detail)
{
    // Without a detail the sentence stands alone; with one, the refused item follows in brackets.
    QString message =
        QStringLiteral("The application server is read-only: the command text would change the database");
    if (!detail.isEmpty())
        message += QStringLiteral(" (refused: %1)").arg(detail);
    return ServerError(ErrorKind::ReadOnly, message);
}

ServerError multipleStatementsRefusal()
{
    return ServerError(ErrorKind::ReadOnly,
                       QStringLiteral("The application server runs one statement per command text: "
                                      "the text holds more than one statement"));
}

ServerError commandTooLong()
{
    return ServerError(ErrorKind::InvalidCommand,
                       QStringLiteral("The command text is longer than %1 bytes").arg(kMaxCommandTextBytes));
}

ServerError resultTooLarge(uint64_t maxBytes)
{
    // The shift turns bytes into whole MB, rounding down: 1073741824 >> 20 prints as 1024, the
    // number the setting itself holds.
    return ServerError(ErrorKind::Internal,
                       QStringLiteral("The result is larger than %1 MB, the most the application server "
                                      "returns (max_result_mb); narrow the query")
                           .arg(maxBytes >> 20));
}

} // namespace bressolan
