// What a generated sample holds: widths, formats, keys and their prefix
// shares, business numbers, NULLs and quotes, and that it is deterministic.

#include "tests/tools/sample/sample_test_support.h"
#include "tools/sample/business_number.h"
#include "tools/sample/sample_data.h"

#include <QTest>

using namespace vorneth::sample;
using vorneth::sample::test::DbReader;

namespace
{
// Many limits below are fractions of this count, for example kRows / 100 = 200. It has to stay
// large enough for rare values, such as the names with quotes, to turn up.
constexpr int64_t kRows = 20'000;
}

// Generates one sample in initTestCase and lets most slots query it through the shared reader
// m_db, largely by counting rows that break a rule and expecting none. If initTestCase fails, Qt
// Test runs none of the test slots, so they may use m_db without a null check. Only
// sameSeedSameData writes files of its own.
class TestSampleContent : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<QTemporaryDir> m_dir = vorneth::sample::test::scratchDir();
    QString m_path;
    std::unique_ptr<DbReader> m_db;

    // Takes a bare SQL condition and puts it straight after WHERE, so any quote inside a literal
    // must already be doubled.
    int64_t count(const QString &where) const
    {
        return m_db->value(QStringLiteral("SELECT count(*) FROM PROVIDER WHERE ") + where).toLongLong();
    }

private slots:
    void initTestCase()
    {
        m_path = m_dir->filePath(QStringLiteral("sample.db"));
        writeSampleSqlite(m_path, kRows);
        QVERIFY(!QFile::exists(sqliteTempPath(m_path)));
        m_db = std::make_unique<DbReader>(m_path);
        QCOMPARE(m_db->value(QStringLiteral("SELECT count(*) FROM PROVIDER")).toLongLong(), kRows);
    }
    // Closes the connection before the scratch folder holding its file is removed.
    void cleanupTestCase() { m_db.reset(); }

    // Every column has values, none longer than its width in characters;
    // real columns hold only numbers; optional columns have some NULLs.
    void columnValues_data()
    {
        QTest::addColumn<int>("column");
        for (int i = 0; i < kProviderColumnCount; ++i)
            QTest::newRow(providerColumns()[size_t(i)].name) << i;
    }
    void columnValues()
    {
        QFETCH(int, column);
        const ProviderColumn &c = providerColumns()[size_t(column)];
        const QString name = QLatin1String(c.name);
        // With 20,000 rows, more than 200 must hold a value.
        QVERIFY2(count(name + QStringLiteral(" IS NOT NULL")) > kRows / 100, "column almost always empty");
        if (c.type == ColumnType::Real) {
            // SQLite keeps text it cannot convert as text even in a REAL column, so a stray word
            // among the amounts would be counted here.
            QCOMPARE(count(QStringLiteral("typeof(%1) NOT IN ('real', 'null')").arg(name)), 0);
        } else {
            QCOMPARE(count(QStringLiteral("typeof(%1) NOT IN ('text', 'null')").arg(name)), 0);
            // length() counts characters of a text value, not bytes, so a Chinese character uses
            // one place of the width.
            const int longest =
                m_db->value(QStringLiteral("SELECT max(length(%1)) FROM PROVIDER").arg(name)).toInt();
            QVERIFY2(longest <= c.width, qPrintable(QStringLiteral("%1 > %2").arg(longest).arg(c.width)));
            QCOMPARE(count(QStringLiteral("%1 = ''").arg(name)), 0); // empty is NULL, never ''
        }
        // Columns not listed here must be NULL in at least one row. A new column that the
        // generator always fills has to be added to this list.
        static const QStringList alwaysSet{QStringLiteral("PROVIDER_ID"),    QStringLiteral("PROVIDER_NAME"),
                                           QStringLiteral("PROVIDER_SNAME"), QStringLiteral("STATE"),
                                           QStringLiteral("CR_DATE"),        QStringLiteral("CHG_DATE"),
                                           QStringLiteral("CHG_USER")};
        if (!alwaysSet.contains(name))
            QVERIFY2(count(name + QStringLiteral(" IS NULL")) > 0, "optional column never NULL");
    }

    // Rows in which a column breaks its format; each must be none.
    void formats_data()
    {
        // A comparison with NULL gives NULL, which WHERE treats as no match, so empty optional
        // columns do not count as bad. PROVIDER_ID and STATE may not be empty and therefore ask
        // for IS NULL themselves.
        QTest::addColumn<QString>("badRows");
        // GLOB checks the shape and date() the calendar. For example, 2024/13/05 fits the pattern,
        // but date('2024-13-05') is NULL. IS NOT treats that NULL as different from the text and
        // reports the row, where <> would give NULL and let it through.
        const auto date = [](const char *col) {
            return QStringLiteral("%1 NOT GLOB '[12][09][0-9][0-9]/[01][0-9]/[0-3][0-9]' OR "
                                  "date(replace(%1, '/', '-')) IS NOT replace(%1, '/', '-')")
                .arg(QLatin1String(col));
        };
        QTest::newRow("PROVIDER_ID")
            << "PROVIDER_ID IS NULL OR PROVIDER_ID NOT GLOB '[A-Z][0-9][0-9][0-9][0-9][0-9][0-9][0-9]'";
        QTest::newRow("CR_DATE") << date("CR_DATE");
        QTest::newRow("CONTRACT_SDATE") << date("CONTRACT_SDATE") + " AND CONTRACT_SDATE IS NOT NULL";
        QTest::newRow("CONTRACT_EDATE") << date("CONTRACT_EDATE") + " AND CONTRACT_EDATE IS NOT NULL";
        QTest::newRow("CHG_DATE") << date("CHG_DATE");
        // Zero-padded dates with the year first sort as text in calendar order, so plain < works.
        // A contract may start on the creation date but must end after it starts.
        QTest::newRow("date order")
            << "CONTRACT_SDATE < CR_DATE OR CONTRACT_EDATE <= CONTRACT_SDATE OR CHG_DATE < CR_DATE";
        // Each IS NULL gives 0 or 1, so <> is true when just one of the two dates is missing.
        QTest::newRow("contract dates paired") << "(CONTRACT_SDATE IS NULL) <> (CONTRACT_EDATE IS NULL)";
        QTest::newRow("MAIL_NUM")
            << "MAIL_NUM NOT GLOB '[1-9][0-9][0-9]' AND MAIL_NUM NOT GLOB '[1-9][0-9][0-9][0-9][0-9]'";
        QTest::newRow("TAX_KIND") << "TAX_KIND NOT IN ('應稅', '免稅', '零稅率')";
        QTest::newRow("STATE") << "STATE IS NULL OR STATE NOT IN ('Y', 'N')";
        QTest::newRow("CLOSE_ACCDATE") << "CLOSE_ACCDATE NOT IN ('05', '10', '15', '20', '25', '30', '月底')";
        QTest::newRow("PRICE_FLAG") << "PRICE_FLAG NOT IN ('A', 'B', 'C')";
        QTest::newRow("E_MAIL") << "E_MAIL NOT GLOB '[a-z]*@[a-z]*.com*'";
        QTest::newRow("phones") << "PROVIDER_PHONE NOT GLOB '0[2-8]*-[0-9][0-9][0-9]*-[0-9][0-9][0-9]*' "
                                   "OR CON_PHONE NOT GLOB '0[2-9]*-[0-9][0-9][0-9]*-[0-9][0-9][0-9]*'";
        // A bracket matches one character, Chinese ones included: first a city or county, then a
        // district or town, then the house number sign.
        QTest::newRow("addresses") << "PROVIDER_ADD NOT GLOB '*[市縣]*[區市鄉鎮]*號*'";
        QTest::newRow("BANK_ID") << "BANK_ID NOT GLOB '[0-9][0-9][0-9]' AND BANK_ID NOT GLOB "
                                    "'[0-9][0-9][0-9][0-9][0-9][0-9][0-9]'";
        QTest::newRow("bank columns together")
            << "(BANK_ID IS NULL) <> (BANK_NAME IS NULL) OR (BANK_ID IS NULL) <> (BANK_ACCID IS NULL)";
        // The first part finds any character that is not a digit, and the second any length
        // outside 12 to 14.
        QTest::newRow("BANK_ACCID")
            << "BANK_ACCID GLOB '*[^0-9]*' OR length(BANK_ACCID) NOT BETWEEN 12 AND 14";
        QTest::newRow("amounts") << "ACC_UPPER < 0 OR NOTPAY < 0 OR ADVPAY < 0 OR BEFORE_NOTPAY < 0";
    }
    void formats()
    {
        QFETCH(QString, badRows);
        // Three whole rows are enough to see what went wrong without flooding the log. A mistake
        // in the condition itself is not hidden by the empty result, because rows() reports the
        // SQL error as a failure.
        const QStringList bad =
            m_db->rows(QStringLiteral("SELECT * FROM PROVIDER WHERE %1 LIMIT 3").arg(badRows));
        QVERIFY2(bad.isEmpty(), qPrintable(bad.join(QLatin1Char('\n'))));
    }

    void keysAreUniqueAndAscending()
    {
        QCOMPARE(m_db->value(QStringLiteral("SELECT count(DISTINCT PROVIDER_ID) FROM PROVIDER")).toLongLong(),
                 kRows);
        // Joins each row to the next one by rowid and counts pairs that do not rise. Text
        // comparison is enough because the ids share one form, a letter and seven digits.
        QCOMPARE(m_db->value(QStringLiteral("SELECT count(*) FROM PROVIDER a JOIN PROVIDER b "
                                            "ON b.rowid = a.rowid + 1 WHERE b.PROVIDER_ID <= a.PROVIDER_ID"))
                     .toLongLong(),
                 0);
    }

    // The documented prefix shares at one million rows, and that the file
    // really has the layout's counts.
    void prefixShares_data()
    {
        QTest::addColumn<QString>("prefix");
        // The nested prefixes narrow step by step: A holds 120,000 ids, A4 10,000 of those and A43
        // 1,000 of those.
        QTest::addColumn<qint64>("atOneMillion");
        QTest::newRow("A") << "A" << qint64(120'000);
        QTest::newRow("A4") << "A4" << qint64(10'000);
        QTest::newRow("A43") << "A43" << qint64(1'000);
        QTest::newRow("B, largest letter") << "B" << qint64(200'000);
        QTest::newRow("B00, largest 3-prefix") << "B00" << qint64(12'500);
        QTest::newRow("Z, smallest letter") << "Z" << qint64(5'000);
        QTest::newRow("Z99") << "Z99" << qint64(4);
        QTest::newRow("letter not used") << "I" << qint64(0);
    }
    void prefixShares()
    {
        QFETCH(QString, prefix);
        QFETCH(qint64, atOneMillion);
        // The fixed numbers are tested on the layout alone, which needs no file of a million rows.
        // The file is then compared with the layout for its own row count, so both the arithmetic
        // and the writing are covered.
        QCOMPARE(ProviderIdLayout(1'000'000).prefixCount(prefix), atOneMillion);
        const ProviderIdLayout here(kRows);
        QCOMPARE(count(QStringLiteral("substr(PROVIDER_ID, 1, %1) = '%2'").arg(prefix.size()).arg(prefix)),
                 here.prefixCount(prefix));
    }

    void businessNumbersHaveValidCheckDigits()
    {
        const QStringList numbers =
            m_db->rows(QStringLiteral("SELECT BUSINESS_NUM FROM PROVIDER WHERE BUSINESS_NUM IS NOT NULL"));
        // More than 18,000 of the 20,000 rows must have a number; otherwise the loop below could
        // pass by checking next to nothing.
        QVERIFY(numbers.size() > kRows * 9 / 10);
        for (const QString &n : numbers)
            QVERIFY2(isValidBusinessNumber(QStringView(n)), qPrintable(n));
    }

    void namesShareLeadingWordsAndSomeHoldQuotes()
    {
        // The biggest two-character start of the name covers a real share of the table.
        QVERIFY(m_db->value(QStringLiteral("SELECT max(n) FROM (SELECT count(*) n FROM PROVIDER "
                                           "GROUP BY substr(PROVIDER_NAME, 1, 2))"))
                    .toLongLong() > kRows / 50);
        // Two quotes inside an SQL literal stand for one, so this looks for O'Neil, and ''''
        // further down is a single quote. At least 20 names must contain one.
        QVERIFY(count(QStringLiteral("PROVIDER_SNAME = 'O''Neil Trading Co., Ltd.' "
                                     "OR PROVIDER_NAME = 'O''Neil Trading Co., Ltd.'")) > 0);
        QVERIFY(count(QStringLiteral("PROVIDER_SNAME = '歐''尼爾'")) > 0);
        QVERIFY(count(QStringLiteral("instr(PROVIDER_NAME, '''') > 0")) >= kRows / 1000);
    }

    void sameSeedSameData_data()
    {
        QTest::addColumn<quint64>("seedA");
        QTest::addColumn<quint64>("seedB");
        QTest::addColumn<bool>("same");
        QTest::newRow("default seed twice") << quint64(kDefaultSeed) << quint64(kDefaultSeed) << true;
        QTest::newRow("seed 1 twice") << quint64(1) << quint64(1) << true;
        QTest::newRow("seeds 1 and 2") << quint64(1) << quint64(2) << false;
    }
    void sameSeedSameData()
    {
        QFETCH(quint64, seedA);
        QFETCH(quint64, seedB);
        QFETCH(bool, same);
        const QString a = m_dir->filePath(QStringLiteral("a.db")),
                      b = m_dir->filePath(QStringLiteral("b.db"));
        // Each data row writes a.db and b.db again. The readers below are temporaries that close
        // at the end of their statement, so no connection is still open on the files when the next
        // case replaces them.
        writeSampleSqlite(a, 3000, seedA);
        writeSampleSqlite(b, 3000, seedB);
        const QString all = QStringLiteral("SELECT * FROM PROVIDER ORDER BY rowid");
        const QStringList rowsA = DbReader(a).rows(all), rowsB = DbReader(b).rows(all);
        QCOMPARE(rowsA.size(), 3000);
        // Compares the result of == instead of the lists, because the case with two different
        // seeds expects them to differ.
        QCOMPARE(rowsA == rowsB, same);
        // The keys depend on the row count only.
        const QString ids = QStringLiteral("SELECT PROVIDER_ID FROM PROVIDER ORDER BY rowid");
        // This also runs for seeds 1 and 2, where the other columns differ but the ids must still
        // match row by row.
        QCOMPARE(DbReader(a).rows(ids), DbReader(b).rows(ids));
    }
};

QTEST_GUILESS_MAIN(TestSampleContent)
#include "tst_sample_content.moc"
