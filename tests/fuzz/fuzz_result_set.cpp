// The client's reader of a result's memory file on any bytes: it refuses
// what does not fit its layout, and every cell of what it accepts reads
// within the buffer. The columns the reply would name are taken from the
// header's count (up to 64), their types cycling through the three.

#include "wire/result_set.h"
#include "wire/vorneth_error.h"

#include <cstdint>
#include <cstring>

// What the cells added up to, kept so that reading them is not optimised away.
volatile size_t g_cellBytes = 0;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    uint32_t count = 0;
    if (size >= 12)
        std::memcpy(&count, data + 8, sizeof count);
    std::vector<vorneth::ColumnInfo> columns;
    const vorneth::FieldType types[] = {vorneth::FieldType::Text, vorneth::FieldType::Real,
                                        vorneth::FieldType::Integer};
    for (uint32_t c = 0; c < count && c < 64; ++c)
        columns.push_back({QStringLiteral("C%1").arg(c), types[c % 3], 0});
    try {
        const auto result = vorneth::ResultSet::fromBytes(std::vector<uint8_t>(data, data + size), columns);
        // Column by column: the file bounds the rows only through the
        // columns' offsets (a result without columns may count any rows).
        size_t sum = 0;
        for (int c = 0; c < result->columnCount(); ++c)
            for (int64_t r = 0; r < result->rowCount(); ++r)
                sum += result->isNull(r, c) + result->raw(r, c).size() + size_t(result->text(r, c).size());
        g_cellBytes = sum;
    } catch (const vorneth::VornethError &) {
        // Damaged: refused, as it should be.
    }
    return 0;
}
