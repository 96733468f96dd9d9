#pragma once

// How the sample spreads PROVIDER_ID over key prefixes. An ID is a letter, two
// digits and a five-digit sequence ("A4312345"); seven sequence digits when a
// three-character prefix would hold more than 99,999 rows. Letters and both
// digits are drawn with fixed skewed weights, so at any row count:
//   "A"   holds 12 % of the rows,  "B" 20 %, down to "Z" 0.5 %;
//   "A4"  holds  1 %               (digit 4 weighs 1/12 of its letter);
//   "A43" holds  0.1 %             (digit 3 weighs 1/10 of "A4").
// Rows are laid out in ascending ID order: row 0 has the smallest ID.

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

namespace vorneth::sample
{

class ProviderIdLayout
{
public:
    // Throws vorneth::VornethError for a row count the ID width cannot hold.
    explicit ProviderIdLayout(int64_t rows);

    int64_t rows() const { return m_rows; }
    // The ID of row 0 <= index < rows(); unique and ascending with the index.
    std::string idAt(int64_t index) const;

    // Number of rows whose ID starts with prefix (1 to 3 characters).
    int64_t prefixCount(const QString &prefix) const;

    // Weight of a letter, and of a digit in the second and third positions.
    static double letterWeight(char letter);
    static double digitWeight(int digit);
    static const std::string &letters();

private:
    int64_t m_rows;
    int m_seqDigits = 5;
    std::vector<int64_t> m_cellStart; // first row of each (letter, d1, d2) cell, plus the end
};

} // namespace vorneth::sample
