#include "wire/number_text.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vorneth
{
namespace
{

// Powers of ten up to 1e22, each exactly a double.
constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Writes m / 10^k in fixed notation ("-0.05", "12"), k digits after the point.
size_t writeScaled(int64_t m, int fraction, char *out)
{
    const uint64_t u = m < 0 ? 0 - uint64_t(m) : uint64_t(m);
    char digits[24];
    char *const end = digits + sizeof digits;
    const char *d = detail::digitsBefore(u, end);
    const int count = int(end - d);
    char *p = out;
    if (m < 0)
        *p++ = '-';
    const int whole = count - fraction;
    if (whole <= 0) {
        *p++ = '0';
        *p++ = '.';
        p = std::fill_n(p, -whole, '0');
        p = std::copy_n(d, count, p);
    } else {
        p = std::copy_n(d, whole, p);
        if (fraction > 0) {
            *p++ = '.';
            p = std::copy_n(d + whole, fraction, p);
        }
    }
    return size_t(p - out);
}

} // namespace

size_t detail::writeRealSlow(double v, char *out)
{
    // A decimal D = m / 10^k with at most 15 significant digits whose nearest
    // double is v is what rounding v to 15 significant digits gives: doubles
    // lie closer together than such decimals, so no other one (and no tie)
    // is as near. With |m| < 1e15 < 2^53 and k <= 22 both m and 10^k are
    // exact doubles and the division is correctly rounded, so the test below
    // is exact. 'g' writes such a D in fixed notation when 1e-4 <= |D| < 1e15.
    if (std::fabs(v) < 1e15) { // false for NaN
        for (int k = 1; k <= 22; ++k) {
            const double scaled = v * kPow10[k];
            if (std::fabs(scaled) >= 1e15)
                break;
            // Any nearby integer will do: the test decides.
            const int64_t m = int64_t(scaled < 0 ? scaled - 0.5 : scaled + 0.5);
            if (double(m) / kPow10[k] != v)
                continue;
            if (k >= 4 && std::fabs(double(m)) < kPow10[k - 4])
                break; // below 1e-4: exponent notation
            // The smallest k that works is taken, so the fraction ends in no
            // zero that 'g' would drop.
            return writeScaled(m, k, out);
        }
    }
    const QByteArray text = QString::number(v, 'g', 15).toLatin1();
    const size_t n = std::min(size_t(text.size()), kNumberTextMax);
    std::memcpy(out, text.constData(), n);
    return n;
}

} // namespace vorneth
