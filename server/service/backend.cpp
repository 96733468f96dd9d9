/*
 * Copies the sealed rows that executeSealed() returns, cell by cell, into a builder with the same
 * columns.
 */
#include "server/service/backend.h"

namespace bressolan
{

vorneth::ResultBuilder Backend::execute(const Command &command)
{
    const SealedResult sealed = executeSealed(command);
    // get() only lends the descriptor: sealed owns it and keeps it open until the return.
    const std::shared_ptr<const vorneth::ResultSet> rows =
        vorneth::ResultSet::fromFd(sealed.rows.get(), sealed.columns);
    vorneth::ResultBuilder builder(sealed.columns);
    for (int64_t r = 0; r < rows->rowCount(); ++r) {
        for (int c = 0; c < rows->columnCount(); ++c) {
            // Null comes before the column's type; a type other than Text or Real is read as an
            // integer.
            if (rows->isNull(r, c))
                builder.addNull();
            else if (rows->column(c).type == vorneth::FieldType::Text)
                builder.addText(rows->raw(r, c));
            else if (rows->column(c).type == vorneth::FieldType::Real)
                builder.addReal(rows->real(r, c));
            else
                builder.addInteger(rows->integer(r, c));
        }
        builder.endRow();
    }
    return builder;
}

} // namespace bressolan
