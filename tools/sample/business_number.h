#pragma once

// Taiwanese unified business numbers (統一編號): eight digits whose last digit
// is a check digit. Each digit is multiplied by 1,2,1,2,1,2,4,1 and the digits
// of every product are added; the number is valid when that sum is divisible
// by 10. When the seventh digit is 7 its product (28) may count as 1 or 0, so
// the number is also valid when the sum plus one is divisible by 10.

#include <QStringView>

#include <string_view>

namespace vorneth::sample
{

bool isValidBusinessNumber(std::string_view digits);
bool isValidBusinessNumber(QStringView digits);

// The check digit (0-9) that makes the seven given digits a valid number.
// Precondition: first7 holds exactly seven ASCII digits.
int businessCheckDigit(std::string_view first7);

} // namespace vorneth::sample
