#pragma once

// The deterministic sample vendor generator. Row i of a sample depends only on
// the seed, the row count (which fixes the PROVIDER_ID layout) and i, so rows
// can be made in any order and two runs with one seed give identical data.

#include "tools/sample/provider_id_layout.h"
#include "tools/sample/provider_schema.h"

#include <array>
#include <cstdint>
#include <string>

namespace vorneth::sample
{

inline constexpr uint64_t kDefaultSeed = 20240601;

// One generated row, reused from row to row to spare allocations. Text values
// are UTF-8; real columns carry their value in `real`.
struct SampleRow {
    std::array<std::string, kProviderColumnCount> text;
    std::array<bool, kProviderColumnCount> null{};
    std::array<double, kProviderColumnCount> real{};
};

class SampleGenerator
{
public:
    SampleGenerator(int64_t rows, uint64_t seed = kDefaultSeed);

    int64_t rows() const { return m_layout.rows(); }
    const ProviderIdLayout &idLayout() const { return m_layout; }

    // Fills row with the values of row index (0 <= index < rows()).
    void fill(int64_t index, SampleRow &row) const;

private:
    ProviderIdLayout m_layout;
    uint64_t m_seed;
};

} // namespace vorneth::sample
