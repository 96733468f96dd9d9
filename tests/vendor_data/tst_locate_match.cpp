// Locate's cell comparison on its own: the scan that skips rows by their
// first two bytes and matches code points by lookup must find exactly the row a
// plain fold-and-compare finds, for ASCII and non-ASCII text alike.

#include "tests/vendor_data/locate_options.h"
#include "tests/vendor_data/result_fixture.h"
#include "vendor_data/client_data_set.h"
#include "vendor_data/locate_match.h"

#include <QTest>

#include <algorithm>

using namespace vorneth;
using namespace vorneth::test;

namespace
{

// Rows where a first-byte or ASCII shortcut would go wrong: letters that fold
// into ASCII from outside it, look-alikes that do not fold together, four-byte
// characters, NULL and empty cells, malformed bytes; some rows repeat a
// match further down, so the first from the top is what is asked.
std::shared_ptr<const ResultSet> awkwardNames()
{
    return makeResult({{QStringLiteral("NAME"), FieldType::Text, 40}},
                      {
                          {"台北貿易"},             // 0
                          {"台中電子"},             // 1
                          {std::nullopt},           // 2
                          {""},                     // 3
                          {"\u017Fun Co."},         // 4: LATIN SMALL LETTER LONG S
                          {"Straße"},               // 5
                          {"STRASSE"},              // 6
                          {"\u0130stanbul"},        // 7: CAPITAL I WITH DOT ABOVE
                          {"\u212Aappa"},           // 8: KELVIN SIGN
                          {"\u03D1eta"},            // 9: GREEK THETA SYMBOL
                          {"\uFF21\uFF42\uFF43"},   // 10: fullwidth Ａｂｃ
                          {"\U00010400\U00010401"}, // 11: DESERET CAPITAL LONG I, LONG E
                          {"\U0002000B子"},         // 12: a CJK extension B ideograph
                          {"abc台"},                // 13
                          {"\x80"
                           "abc"},                // 14: a stray continuation byte
                          {"\xC3"},               // 15: a sequence cut short
                          {"臺灣"},               // 16
                          {"\u212Bngstr\u00D6m"}, // 17: ANGSTROM SIGN
                          {"sun"},                // 18
                          {"kappa"},              // 19
                          {"istanbul"},           // 20
                      });
}

QString fromCodePoint(char32_t cp)
{
    return QString::fromUcs4(&cp, 1);
}

// One matcher over one cell.
bool cellMatches(const QString &value, LocateOptions options, const QByteArray &cell)
{
    const LocateMatcher matcher(value, options);
    return matcher.findFirst(
               1, [&cell](int64_t) { return std::string_view(cell.constData(), size_t(cell.size())); }) == 0;
}

} // namespace

class TestLocateMatch : public QObject
{
    Q_OBJECT
private slots:
    void findsTheFirstMatchingRow_data();
    void findsTheFirstMatchingRow();
    void foldingAgreesWithQtOverEveryCodePoint();
    void malformedCellsMatchAsTheyAreShown_data();
    void malformedCellsMatchAsTheyAreShown();
};

void TestLocateMatch::findsTheFirstMatchingRow_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<LocateOptions>("options");
    QTest::addColumn<int>("row"); // -1: not found

    // ASCII values meeting non-ASCII cells, and the other way round.
    QTest::newRow("ASCII s finds LONG S") << "s" << kBoth << 4;
    QTest::newRow("ASCII word through LONG S") << "SUN CO." << kNoCase << 4;
    QTest::newRow("case-sensitive passes LONG S by") << "sun" << kPartial << 18;
    QTest::newRow("ASCII k finds KELVIN SIGN") << "k" << kBoth << 8;
    QTest::newRow("KELVIN SIGN value finds ASCII k") << "\u212A" << kBoth << 8;
    QTest::newRow("LONG S value finds an ASCII cell") << "\u017FTRASSE" << kNoCase << 6;
    QTest::newRow("I WITH DOT ABOVE does not fold to i") << "istanbul" << kBoth << 20;
    QTest::newRow("I WITH DOT ABOVE equals itself") << "\u0130STANBUL" << kNoCase << 7;
    QTest::newRow("sharp s is not ss") << "strasse" << kBoth << 6;
    QTest::newRow("sharp s") << "STRAßE" << kNoCase << 5;
    QTest::newRow("CAPITAL SHARP S folds to sharp s") << "stra\u1E9E" << kBoth << 5;
    QTest::newRow("theta symbol folds to theta") << "\u03B8" << kBoth << 9;
    QTest::newRow("capital theta") << "\u0398ETA" << kNoCase << 9;
    QTest::newRow("CAPITAL THETA SYMBOL") << "\u03F4eta" << kNoCase << 9;
    QTest::newRow("ANGSTROM SIGN and O WITH DIAERESIS") << "ångström" << kNoCase << 17;
    QTest::newRow("fullwidth folds within fullwidth") << "\uFF41\uFF22" << kBoth << 10;
    QTest::newRow("fullwidth is not ASCII") << "a" << kBoth << 13;
    QTest::newRow("four-byte letters fold") << "\U00010428\U00010429" << kNoCase << 11;
    QTest::newRow("four-byte letter, partial") << "\U00010428" << kBoth << 11;
    // Traditional Chinese and mixed text: no case, bytes must agree.
    QTest::newRow("CJK first character") << "台" << kBoth << 0;
    QTest::newRow("CJK second character decides") << "台中" << kBoth << 1;
    QTest::newRow("CJK whole value") << "台北貿易" << kNoCase << 0;
    QTest::newRow("CJK prefix is not the whole value") << "台北" << kNoCase << -1;
    QTest::newRow("CJK value longer than the cell") << "台中電子公司" << kBoth << -1;
    QTest::newRow("traditional and simplified stay apart") << "臺" << kBoth << 16;
    QTest::newRow("CJK extension B") << "\U0002000B" << kBoth << 12;
    QTest::newRow("CJK extension B, whole") << "\U0002000B子" << kNoCase << 12;
    QTest::newRow("ASCII then CJK") << "ABC台" << kNoCase << 13;
    QTest::newRow("ASCII then CJK, case-sensitive") << "ABC台" << kExact << -1;
    // Empty, NULL, malformed, nothing.
    QTest::newRow("empty partial matches the first row") << "" << kBoth << 0;
    QTest::newRow("empty whole value matches NULL") << "" << kNoCase << 2;
    QTest::newRow("malformed bytes read as U+FFFD") << "\uFFFDABC" << kNoCase << 14;
    QTest::newRow("a cut sequence reads as U+FFFD") << "\uFFFD" << kNoCase << 15;
    QTest::newRow("U+FFFD is not its bytes case-sensitively") << "\uFFFD" << kPartial << -1;
    QTest::newRow("nothing matches") << "zzzz-none" << kBoth << -1;
    QTest::newRow("nothing matches, CJK") << "無此廠商" << kBoth << -1;
}

void TestLocateMatch::findsTheFirstMatchingRow()
{
    QFETCH(QString, value);
    QFETCH(LocateOptions, options);
    QFETCH(int, row);
    TClientDataSet ds(QStringLiteral("ClientDataSet1"));
    ds.SetData(awkwardNames());
    const int start = int(ds.RecordCount()) - 1;
    ds.MoveTo(start);
    QCOMPARE(ds.Locate(QStringLiteral("NAME"), value, options), row >= 0);
    QCOMPARE(ds.RecNo(), row >= 0 ? row : start);
}

// Every code point as a cell against its folding, its upper and lower case
// and its neighbour, compared with QString::compare(..., Qt::CaseInsensitive):
// catches a code point missing from the lookup (a folding the matcher does
// not know of, in any plane) as well as one matched wrongly.
void TestLocateMatch::foldingAgreesWithQtOverEveryCodePoint()
{
    int checked = 0;
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF)
            continue;
        const QString cell = fromCodePoint(cp);
        const QByteArray utf8 = cell.toUtf8();
        const char32_t next = cp + 1 == 0xD800 ? 0xE000 : cp + 1;
        const bool cased = QChar::toCaseFolded(cp) != cp || QChar::toCaseFolded(next) != next ||
                           QChar::toUpper(cp) != cp || QChar::toLower(cp) != cp;
        // Neighbours without case: one in 64 is enough.
        const bool withNext = next <= 0x10FFFF && (cased || cp % 64 == 0);
        const char32_t others[] = {QChar::toCaseFolded(cp), QChar::toUpper(cp), QChar::toLower(cp), next};
        for (size_t i = 0; i < (withNext ? 4 : 3); ++i) {
            if (std::find(others, others + i, others[i]) != others + i)
                continue;
            const QString value = fromCodePoint(others[i]);
            const bool expected = QString::compare(cell, value, Qt::CaseInsensitive) == 0;
            if (cellMatches(value, kNoCase, utf8) != expected)
                QFAIL(qPrintable(QStringLiteral("U+%1 against U+%2: expected %3")
                                     .arg(uint(cp), 4, 16, QLatin1Char('0'))
                                     .arg(uint(others[i]), 4, 16, QLatin1Char('0'))
                                     .arg(expected)));
            ++checked;
        }
    }
    QVERIFY(checked > 0x110000);
}

// Bytes that are not UTF-8 (overlong forms, surrogates, values past
// U+10FFFF, sequences cut short) are shown as QString::fromUtf8 reads them:
// a U+FFFD for each byte Qt cannot take. Matching follows what is shown, so
// an overlong "A" does not match "a", and the shown U+FFFDs do match.
void TestLocateMatch::malformedCellsMatchAsTheyAreShown_data()
{
    QTest::addColumn<QByteArray>("cell");
    QTest::addColumn<QString>("value");
    QTest::addColumn<LocateOptions>("options");
    const QByteArray overlongA("\xC1\x81"
                               "BC");
    QTest::newRow("overlong A, whole") << overlongA << "abc" << kNoCase;
    QTest::newRow("overlong A, partial") << overlongA << "a" << kBoth;
    QTest::newRow("overlong A as shown") << overlongA << "\uFFFD\uFFFDbc" << kNoCase;
    QTest::newRow("overlong space") << QByteArray("\xC0\xA0x") << " x" << kNoCase;
    QTest::newRow("overlong e acute") << QByteArray("\xE0\x83\xA9t\xC3\xA9") << "\u00E9t\u00E9" << kNoCase;
    QTest::newRow("surrogate as shown") << QByteArray("\xED\xA0\x80x") << "\uFFFD\uFFFD\uFFFDX" << kNoCase;
    QTest::newRow("past U+10FFFF as shown")
        << QByteArray("\xF4\x90\x80\x80y") << "\uFFFD\uFFFD\uFFFD\uFFFDY" << kNoCase;
    QTest::newRow("cut short as shown") << QByteArray("\xE4\xB8z") << "\uFFFD\uFFFDZ" << kNoCase;
    QTest::newRow("well-formed, whole") << QByteArray("ABC") << "abc" << kNoCase;
    QTest::newRow("well-formed e acute") << QByteArray("\xC3\xA9t\xC3\xA9") << "\u00C9T\u00C9" << kNoCase;
}

void TestLocateMatch::malformedCellsMatchAsTheyAreShown()
{
    QFETCH(QByteArray, cell);
    QFETCH(QString, value);
    QFETCH(LocateOptions, options);
    const QString shown = QString::fromUtf8(cell);
    const bool expected = options.testFlag(LocateOption::PartialKey)
                              ? shown.startsWith(value, Qt::CaseInsensitive)
                              : shown.compare(value, Qt::CaseInsensitive) == 0;
    QCOMPARE(cellMatches(value, options, cell), expected);
}

QTEST_GUILESS_MAIN(TestLocateMatch)
#include "tst_locate_match.moc"
