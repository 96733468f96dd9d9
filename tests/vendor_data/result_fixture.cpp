/*
 * Feeds the rows cell by cell into a ResultBuilder, by column type, and reads the encoded bytes
 * back as a ResultSet, so test data takes the encoded form too.
 */
#include "tests/vendor_data/result_fixture.h"

namespace vorneth::test
{

std::shared_ptr<const ResultSet> makeResult(std::vector<ColumnInfo> columns, const std::vector<Row> &rows)
{
    ResultBuilder builder(columns);
    for (const Row &row : rows) {
        for (size_t c = 0; c < columns.size(); ++c) {
            // Throws if a row has fewer cells than there are columns; surplus cells are ignored.
            const Cell &cell = row.at(c);
            if (!cell)
                builder.addNull();
            else if (columns[c].type == FieldType::Real)
                builder.addReal(std::stod(*cell));
            else if (columns[c].type == FieldType::Integer)
                builder.addInteger(std::stoll(*cell));
            else
                builder.addText(*cell);
        }
        builder.endRow();
    }
    return ResultSet::fromBytes(builder.encode(), std::move(columns));
}

} // namespace vorneth::test
