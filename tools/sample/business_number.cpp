#include "tools/sample/business_number.h"

#include <QByteArray>

namespace vorneth::sample
{

namespace
{
constexpr int kWeights[8] = {1, 2, 1, 2, 1, 2, 4, 1};

// Sum of the digit sums of the weighted digits of the first n positions.
int weightedSum(std::string_view digits, int n)
{
    int sum = 0;
    for (int i = 0; i < n; ++i) {
        const int p = (digits[i] - '0') * kWeights[i];
        sum += p / 10 + p % 10;
    }
    return sum;
}
} // namespace

bool isValidBusinessNumber(std::string_view digits)
{
    if (digits.size() != 8)
        return false;
    for (char c : digits)
        if (c < '0' || c > '9')
            return false;
    const int sum = weightedSum(digits, 8);
    // For a seventh digit 7 the product 28 adds 10 above; counting it as 1
    // instead (2+8=10 -> 1+0) gives sum - 9, i.e. sum + 1 modulo 10.
    return sum % 10 == 0 || (digits[6] == '7' && (sum + 1) % 10 == 0);
}

bool isValidBusinessNumber(QStringView digits)
{
    const QByteArray latin = digits.toLatin1(); // non-Latin-1 characters become '?', which fails
    return isValidBusinessNumber(std::string_view(latin.constData(), size_t(latin.size())));
}

int businessCheckDigit(std::string_view first7)
{
    // The last weight is 1, so the check digit simply completes the sum.
    return (10 - weightedSum(first7, 7) % 10) % 10;
}

} // namespace vorneth::sample
