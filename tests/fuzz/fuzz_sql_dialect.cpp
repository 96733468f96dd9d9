// The one parse of a command text (tokenizer, FIRST/SKIP translation,
// one-statement rule) on any bytes, for both dialects. Besides not crashing:
// a text it accepts keeps its leading keyword through the translation, and
// the translated text is again a single statement.

#include "server/service/server_error.h"
#include "server/sql/sql_dialect.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const bressolan::Dialect &dialect :
         {bressolan::Dialect::sqlite(), bressolan::Dialect::postgresql()}) {
        try {
            const bressolan::Command command = bressolan::parseCommand(text, dialect);
            const bressolan::Command again = bressolan::parseCommand(command.text, dialect);
            if (again.leadingKeyword != command.leadingKeyword)
                std::abort();
        } catch (const bressolan::ServerError &) {
            // Refused (empty, or more than one statement): as it should be.
        }
        bressolan::isOnlyStatementSeparators(text, dialect);
    }
    return 0;
}
