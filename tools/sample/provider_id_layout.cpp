#include "tools/sample/provider_id_layout.h"

#include "wire/vorneth_error.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

namespace vorneth::sample
{

namespace
{
// Look-alike letters (I, O, Q, U, V, Y) are left out, as vendor coding schemes do.
const std::string kLetters = "ABCDEFGHJKLMNPRSTWXZ";
constexpr std::array<double, 20> kLetterWeights{0.12, 0.20,  0.10, 0.08,  0.07, 0.06,  0.055,
                                                0.05, 0.045, 0.04, 0.035, 0.03, 0.025, 0.02,
                                                0.02, 0.015, 0.01, 0.01,  0.01, 0.005};
// Digit 4 weighs exactly 1/12 and digit 3 exactly 1/10; the last digit takes the rest.
constexpr std::array<double, 10> kDigitWeights{0.25, 0.18, 0.14, 0.10, 1.0 / 12,
                                               0.07, 0.06, 0.05, 0.04, 1.0 - (0.89 + 1.0 / 12)};
constexpr int kCells = 20 * 100;

// Largest-remainder apportionment of total over the weights (which add up
// to 1): the counts add up to total and each is within 1 of its exact share.
template <size_t N> std::array<int64_t, N> apportion(int64_t total, const std::array<double, N> &weights)
{
    std::array<int64_t, N> count{};
    std::array<std::pair<double, size_t>, N> remainder{};
    int64_t assigned = 0;
    for (size_t i = 0; i < N; ++i) {
        const double share = double(total) * weights[i];
        count[i] = int64_t(std::floor(share));
        assigned += count[i];
        remainder[i] = {share - double(count[i]), i};
    }
    std::stable_sort(remainder.begin(), remainder.end(),
                     [](const auto &a, const auto &b) { return a.first > b.first; });
    for (size_t i = 0; assigned < total; ++i, ++assigned)
        ++count[remainder[i % N].second];
    return count;
}

int64_t pow10(int n)
{
    int64_t v = 1;
    while (n-- > 0)
        v *= 10;
    return v;
}
} // namespace

const std::string &ProviderIdLayout::letters()
{
    return kLetters;
}

double ProviderIdLayout::letterWeight(char letter)
{
    const auto pos = kLetters.find(letter);
    return pos == std::string::npos ? 0.0 : kLetterWeights[pos];
}

double ProviderIdLayout::digitWeight(int digit)
{
    return digit >= 0 && digit < 10 ? kDigitWeights[digit] : 0.0;
}

ProviderIdLayout::ProviderIdLayout(int64_t rows) : m_rows(rows)
{
    if (rows < 0)
        throw VornethError(QStringLiteral("The number of rows cannot be negative (%1).").arg(rows));

    // Apportioned level by level (letters, then the first digit within a
    // letter, then the second), so every prefix gets its exact share of its
    // parent and the counts add up.
    std::vector<int64_t> count;
    count.reserve(kCells);
    for (int64_t perLetter : apportion(rows, kLetterWeights))
        for (int64_t perDigit : apportion(perLetter, kDigitWeights))
            for (int64_t perCell : apportion(perDigit, kDigitWeights))
                count.push_back(perCell);

    const int64_t largest = *std::max_element(count.begin(), count.end());
    if (largest > pow10(5) - 1)
        m_seqDigits = 7; // the ID is then 10 characters, the column's width
    if (largest > pow10(7) - 1)
        throw VornethError(
            QStringLiteral("%1 rows are more than the sample's vendor IDs can number.").arg(rows));

    m_cellStart.resize(kCells + 1);
    m_cellStart[0] = 0;
    std::partial_sum(count.begin(), count.end(), m_cellStart.begin() + 1);
}

std::string ProviderIdLayout::idAt(int64_t index) const
{
    // The cell is the last one starting at or before index (empty cells share a start).
    const auto it = std::upper_bound(m_cellStart.begin(), m_cellStart.end(), index) - 1;
    const int cell = int(it - m_cellStart.begin());
    const int64_t k = index - *it;
    const int64_t inCell = *(it + 1) - *it;
    // Spread the sequence numbers over the whole range so longer prefixes
    // (4, 5 characters) are populated too; the step is at least 1, so they stay unique.
    const int64_t maxSeq = pow10(m_seqDigits) - 1;
    const int64_t seq = 1 + k * maxSeq / inCell;

    std::string id(size_t(3 + m_seqDigits), '0');
    id[0] = kLetters[size_t(cell / 100)];
    id[1] = char('0' + (cell / 10) % 10);
    id[2] = char('0' + cell % 10);
    int64_t v = seq;
    for (int i = 0; i < m_seqDigits; ++i, v /= 10)
        id[size_t(3 + m_seqDigits - 1 - i)] = char('0' + v % 10);
    return id;
}

int64_t ProviderIdLayout::prefixCount(const QString &prefix) const
{
    if (prefix.isEmpty() || prefix.size() > 3)
        return prefix.isEmpty() ? m_rows : 0;
    const auto letter = kLetters.find(prefix[0].toLatin1());
    if (letter == std::string::npos)
        return 0;
    int first = int(letter) * 100, span = 100;
    for (int i = 1; i < prefix.size(); ++i) {
        const int d = prefix[i].digitValue();
        if (d < 0)
            return 0;
        span /= 10;
        first += d * span;
    }
    return m_cellStart[size_t(first + span)] - m_cellStart[size_t(first)];
}

} // namespace vorneth::sample
