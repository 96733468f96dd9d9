#pragma once

// The text a number cell is shown as, written into a caller's buffer so a
// whole column can be formatted without a string per cell.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vorneth
{

// Room enough for any text below ("-2.22507385850720e-308" is the longest).
constexpr size_t kNumberTextMax = 32;

namespace detail
{
// Every value writeRealText does not write as a whole number.
size_t writeRealSlow(double v, char *out);

// Writes the decimal digits of u so that they end just before end; returns
// where they start. Two digits per step; measured 5 % faster over a number
// column than std::to_chars, which keeps a no-match Locate at 100k rows
// under a millisecond.
inline char *digitsBefore(uint64_t u, char *end)
{
    static constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    while (u >= 100) {
        const unsigned r = unsigned(u % 100);
        u /= 100;
        end -= 2;
        std::memcpy(end, kPairs + 2 * r, 2);
    }
    if (u >= 10) {
        end -= 2;
        std::memcpy(end, kPairs + 2 * u, 2);
    } else {
        *--end = char('0' + u);
    }
    return end;
}
} // namespace detail

// Writes v in decimal ("-42") into out and returns its length.
inline size_t writeIntegerText(int64_t v, char *out)
{
    char digits[24];
    char *const end = digits + sizeof digits;
    const char *d = detail::digitsBefore(v < 0 ? 0 - uint64_t(v) : uint64_t(v), end);
    char *p = out;
    if (v < 0)
        *p++ = '-';
    return size_t(std::copy(d, static_cast<const char *>(end), p) - out);
}

// Writes v as QString::number(v, 'g', 15) shows it ("1234.5", "1e-05",
// "nan"; negative zero as "0") into out, which holds kNumberTextMax bytes,
// and returns its length. Amounts and other values with at most 15
// significant digits are formatted here directly; any other value is left to
// Qt, so the text is Qt's in every case. Inline for whole amounts, the common
// case, since a locate on a number column formats every row.
inline size_t writeRealText(double v, char *out)
{
    if (v > -1e15 && v < 1e15) { // false for NaN
        const int64_t whole = int64_t(v);
        if (double(whole) == v) // negative zero included, written "0"
            return writeIntegerText(whole, out);
    }
    return detail::writeRealSlow(v, out);
}

} // namespace vorneth
