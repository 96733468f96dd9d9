#pragma once

// Small in-memory results for the data-set engine tests: rows of optional
// UTF-8 texts (std::nullopt is NULL), with Real columns written as decimal
// text and stored as doubles.

#include "wire/result_set.h"

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorneth::test
{

using Cell = std::optional<std::string>;
using Row = std::vector<Cell>;

std::shared_ptr<const ResultSet> makeResult(std::vector<ColumnInfo> columns, const std::vector<Row> &rows);

} // namespace vorneth::test
