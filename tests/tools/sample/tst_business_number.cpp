// The unified business number check digit, alone and as the generator uses it.

#include "tools/sample/business_number.h"

#include <QTest>

using namespace vorneth::sample;

// Checks the validator against fixed numbers, then checks that businessCheckDigit and
// isValidBusinessNumber agree over a spread of generated stems.
class TestBusinessNumber : public QObject
{
    Q_OBJECT
private slots:
    void validity_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<bool>("valid");
        QTest::newRow("known valid") << "22099131" << true;
        QTest::newRow("known valid 2") << "04595257" << true;
        QTest::newRow("last digit off") << "22099132" << false;
        QTest::newRow("two digits swapped") << "22091931" << false;
        // With weights 1,2,1,2,1,2,4,1 and each product reduced to its digit sum, 10458575 gives
        // 1+0+4+1+8+1+10+5 = 30, a multiple of ten. The next row gives 29, which passes because a
        // 7 in seventh place lets the sum plus one count as well; 28 in the third row passes
        // neither way.
        QTest::newRow("7th digit 7, plain sum") << "10458575" << true;
        QTest::newRow("7th digit 7, sum plus one") << "10458574" << true;
        QTest::newRow("7th digit 7, neither") << "10458573" << false;
        QTest::newRow("sum plus one without a 7") << "22099130" << false;
        QTest::newRow("seven digits") << "2209913" << false;
        QTest::newRow("nine digits") << "220991310" << false;
        QTest::newRow("letter") << "2209913A" << false;
        // QChar::isDigit accepts these characters too, so the validator has to test for ASCII
        // digits.
        QTest::newRow("full-width digits") << "２２０９９１３１" << false;
        QTest::newRow("empty") << "" << false;
    }
    void validity()
    {
        QFETCH(QString, number);
        QFETCH(bool, valid);
        QCOMPARE(isValidBusinessNumber(QStringView(number)), valid);
    }

    // For every 7-digit stem, the computed check digit gives a valid number
    // and (outside the 7th-digit-7 case) it is the only digit that does.
    void checkDigitCompletesEveryStem()
    {
        // 7919 shares no factor with ten, so the stems' last digits run through all ten values, 7
        // included: 0, 7919, 15838, 23757 and so on.
        for (int stem = 0; stem < 10'000'000; stem += 7919) {
            const std::string first7 = QByteArray::number(stem).rightJustified(7, '0').toStdString();
            const int check = businessCheckDigit(first7);
            QVERIFY(check >= 0 && check <= 9);
            int validDigits = 0;
            for (int d = 0; d < 10; ++d)
                validDigits += isValidBusinessNumber(first7 + char('0' + d)) ? 1 : 0;
            QVERIFY2(isValidBusinessNumber(first7 + char('0' + check)), first7.c_str());
            QCOMPARE(validDigits, first7[6] == '7' ? 2 : 1);
        }
    }
};

QTEST_APPLESS_MAIN(TestBusinessNumber)
#include "tst_business_number.moc"
