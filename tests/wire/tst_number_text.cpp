// Number cells are formatted by our own code for speed; the text must be
// exactly what QString::number gives, for every kind of value, or a grid
// would show one text and type-ahead compare another.

#include "wire/number_text.h"

#include <QTest>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>

using namespace vorneth;

namespace
{

using Generator = std::function<double(std::mt19937_64 &)>;

// writeRealText returns the length and that count alone bounds the text, so no terminator is
// relied on. QByteArray copies the bytes before the local buffer goes away.
QByteArray ours(double v)
{
    char out[kNumberTextMax];
    return QByteArray(out, qsizetype(writeRealText(v, out)));
}

// The reference text: format 'g' with 15 significant digits, turned into bytes so that both sides
// compare byte for byte.
QByteArray qts(double v)
{
    return QString::number(v, 'g', 15).toLatin1();
}

// Copies the bits instead of casting a pointer, which the aliasing rules forbid. The result may be
// a NaN, an infinity or a denormal.
double fromBits(uint64_t bits)
{
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

} // namespace

Q_DECLARE_METATYPE(Generator)

class TestNumberText : public QObject
{
    Q_OBJECT
private slots:
    void realsAsQtShowsThem_data();
    void realsAsQtShowsThem();
    void edgeValues_data();
    void edgeValues();
    void integers();
};

// Each row carries a function instead of a value, so one row stands for as many values as the test
// draws from it.
void TestNumberText::realsAsQtShowsThem_data()
{
    QTest::addColumn<Generator>("generate");
    // Amounts as vendor tables hold them, and values built to sit on the
    // edges of direct formatting: 15 and 16 significant digits, every scale,
    // any bit pattern at all.
    QTest::newRow("cents") << Generator(
        [](std::mt19937_64 &g) { return double(int64_t(g() % 2000000000) - 1000000000) / 100.0; });
    // 5 to 500 times 10000, so 50000 to 5000000: whole numbers that end in at least four zeros.
    QTest::newRow("whole tens of thousands")
        << Generator([](std::mt19937_64 &g) { return double(5 + g() % 496) * 10000.0; });
    QTest::newRow("up to 16 digits at any scale") << Generator([](std::mt19937_64 &g) {
        static const double pow10[] = {1e0, 1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7, 1e8,
                                       1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16};
        // The index runs from 1 to 16, since a modulus of 1e0 would give nothing but 0. With 1e3
        // drawn here and 1e2 below, m = 123 becomes 1.23.
        const double m = double(g() % uint64_t(pow10[1 + g() % 16]));
        const double v = m / pow10[g() % 17];
        return (g() & 1) ? -v : v;
    });
    // The exponent runs from -70 to 69. The cast to int comes before the subtraction, which would
    // wrap around in unsigned arithmetic.
    QTest::newRow("binary fractions") << Generator(
        [](std::mt19937_64 &g) { return std::ldexp(double(g() % 10000000), int(g() % 140) - 70); });
    QTest::newRow("any bits") << Generator([](std::mt19937_64 &g) { return fromBits(g()); });
}

void TestNumberText::realsAsQtShowsThem()
{
    QFETCH(Generator, generate);
    // The fixed seed gives every row the same number stream on each run, so a mismatch can be
    // reproduced.
    std::mt19937_64 g(20261224);
    for (int i = 0; i < 300000; ++i) {
        const double v = generate(g);
        // Texts are compared, not doubles, because a NaN never equals itself. The first mismatch
        // ends the row, and its 17 digits identify the exact double.
        if (ours(v) != qts(v))
            QFAIL(qPrintable(QStringLiteral("%1: ours %2, Qt %3")
                                 .arg(QString::number(v, 'g', 17), QString::fromLatin1(ours(v)),
                                      QString::fromLatin1(qts(v)))));
    }
}

void TestNumberText::edgeValues_data()
{
    QTest::addColumn<double>("value");
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("zero") << 0.0;
    QTest::newRow("negative zero") << -0.0;
    QTest::newRow("nan") << nan;
    QTest::newRow("negative nan") << -nan;
    QTest::newRow("infinity") << inf;
    QTest::newRow("negative infinity") << -inf;
    QTest::newRow("smallest denormal") << std::numeric_limits<double>::denorm_min();
    QTest::newRow("smallest normal") << std::numeric_limits<double>::min();
    QTest::newRow("largest") << std::numeric_limits<double>::max();
    QTest::newRow("lowest") << std::numeric_limits<double>::lowest();
    // A tie at the 15th digit: Qt rounds it up where printf rounds to even.
    QTest::newRow("tie at 15 digits") << 33110032036284.25;
    QTest::newRow("15 nines") << 999999999999999.0;
    // At 15 digits this becomes 1e+15, so rounding moves it from fixed to exponent notation, while
    // the 15 nines above stay fixed.
    QTest::newRow("rounds up to 1e15") << 999999999999999.9;
    QTest::newRow("1e15") << 1e15;
    QTest::newRow("1e-4, still fixed") << 1e-4;
    // Rounds to 0.0001 at 15 digits, so the notation has to be chosen from the rounded value, not
    // from the raw exponent.
    QTest::newRow("just below 1e-4") << std::nextafter(1e-4, 0.0);
    QTest::newRow("rounds up to 1e-4") << 0.0000999999999999999;
    QTest::newRow("1e-5") << 1e-5;
    QTest::newRow("one third") << 1.0 / 3.0;
    QTest::newRow("0.1 + 0.2") << 0.1 + 0.2;
    QTest::newRow("-0.05") << -0.05;
    // 51 exponents with three rows each. The last neighbour is taken away from zero and then
    // negated, so its magnitude is just above the power of ten.
    for (int e = -25; e <= 25; ++e) {
        const double p = std::pow(10.0, e);
        QTest::addRow("1e%d", e) << p;
        QTest::addRow("below 1e%d", e) << std::nextafter(p, 0.0);
        QTest::addRow("above -1e%d", e) << -std::nextafter(p, inf);
    }
}

void TestNumberText::edgeValues()
{
    QFETCH(double, value);
    QCOMPARE(ours(value), qts(value));
}

// INT64_MIN has no positive counterpart in int64_t, so a writer that simply negates its input
// would overflow there. Its text, with 20 characters, is also the longest.
void TestNumberText::integers()
{
    const int64_t values[] = {0,   1,         -1,         9,         10,        -10,          99,
                              100, 123456789, -987654321, INT64_MAX, INT64_MIN, INT64_MIN + 1};
    for (int64_t v : values) {
        char out[kNumberTextMax];
        QCOMPARE(QByteArray(out, qsizetype(writeIntegerText(v, out))), QString::number(v).toLatin1());
    }
}

QTEST_GUILESS_MAIN(TestNumberText)
#include "tst_number_text.moc"
