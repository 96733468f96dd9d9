// Fixture databases for other tests: vendorRow, createProviderDatabase with
// NULLs, quotes and duplicate keys, and that a failed build never leaves a
// half-written file.

#include "tests/tools/sample/sample_test_support.h"
#include "tools/sample/sample_data.h"
#include "wire/vorneth_error.h"

#include <QFile>
#include <QTest>

using namespace vorneth::sample;
using vorneth::VornethError;
using vorneth::sample::test::DbReader;

namespace
{
// Gives the index of a column's cell in a ProviderRow. Callers cast the result straight to size_t,
// so the name must be one the schema has.
int col(const char *name)
{
    return providerColumnIndex(QLatin1String(name));
}
} // namespace

// Rows are made with vendorRow, written with createProviderDatabase and read back through
// DbReader, so the checks don't rely on the writing code to read its own output. The slots share
// one scratch folder and stay apart by using different file names.
class TestFixtureRows : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<QTemporaryDir> m_dir = vorneth::sample::test::scratchDir();
    QString path(const char *name) const { return m_dir->filePath(QLatin1String(name)); }

private slots:
    void vendorRowSetsNamedColumns()
    {
        const ProviderRow row = vendorRow({{"PROVIDER_ID", "A001"},
                                           {"provider_sname", "歐'尼爾"}, // names are case-insensitive
                                           {"ACC_UPPER", "1250.5"}});
        QCOMPARE(row[size_t(col("PROVIDER_ID"))], std::optional<QString>("A001"));
        QCOMPARE(row[size_t(col("PROVIDER_SNAME"))], std::optional<QString>("歐'尼爾"));
        QCOMPARE(row[size_t(col("ACC_UPPER"))], std::optional<QString>("1250.5"));
        // Counting the filled cells shows that columns not named in the call stay empty: three
        // were given, so three are set.
        int set = 0;
        for (const auto &v : row)
            set += v ? 1 : 0;
        QCOMPARE(set, 3);
    }

    void vendorRowPlausibleDefaults()
    {
        const ProviderRow row =
            vendorRow({{"PROVIDER_ID", "ZZ1"}, {"BUSINESS_NUM", std::nullopt}}, UnsetColumns::Plausible);
        QCOMPARE(row[0], std::optional<QString>("ZZ1"));
        QVERIFY(!row[size_t(col("BUSINESS_NUM"))]); // an explicit NULL wins over the default
        for (const char *c : {"PROVIDER_NAME", "PROVIDER_SNAME", "STATE", "CR_DATE", "CHG_USER"})
            QVERIFY2(row[size_t(col(c))] && !row[size_t(col(c))]->isEmpty(), c);
        // Two calls with the same input must give equal rows; a default that changed from call to
        // call would make fixtures differ between runs.
        QCOMPARE(vendorRow({}, UnsetColumns::Plausible), vendorRow({}, UnsetColumns::Plausible));
    }

    void vendorRowRejectsUnknownColumns()
    {
        try {
            // QFAIL does not raise a VornethError, so the catch below sees only the error from
            // vendorRow. Its message has to name the column, so that a typo in a fixture can be
            // found.
            vendorRow({{"PROVIDER_IDX", "A1"}});
            QFAIL("no error for an unknown column");
        } catch (const VornethError &e) {
            QVERIFY2(e.message().contains(QStringLiteral("PROVIDER_IDX")), qPrintable(e.message()));
        }
    }

    // Values come back exactly as given: quotes, NULLs, CJK, numbers in real
    // columns as numbers, other text in them as text.
    void rowsRoundTrip()
    {
        const QString file = path("roundtrip.db");
        createProviderDatabase(file, {
                                         vendorRow({{"PROVIDER_ID", "A001"},
                                                    {"PROVIDER_NAME", "O'Neil Trading Co., Ltd."},
                                                    {"PROVIDER_SNAME", "歐'尼爾"},
                                                    {"ACC_UPPER", "1250.5"},
                                                    {"NOTPAY", "n/a"}}),
                                         vendorRow({{"PROVIDER_ID", "A002"}, {"REMARK", "line1\nline2\t\\"}}),
                                     });
        DbReader db(file);
        // typeof() shows how SQLite stored the cell. In the REAL columns 1250.5 becomes a number,
        // while "n/a" cannot be converted and stays text. Ordering by rowid gives the rows in the
        // order they were inserted.
        QCOMPARE(
            db.rows(QStringLiteral("SELECT PROVIDER_ID, PROVIDER_NAME, PROVIDER_SNAME, typeof(ACC_UPPER), "
                                   "ACC_UPPER, typeof(NOTPAY), NOTPAY, REMARK, CHG_USER FROM PROVIDER "
                                   "ORDER BY rowid")),
            (QStringList{"A001|O'Neil Trading Co., Ltd.|歐'尼爾|real|1250.5|text|n/a|<NULL>|<NULL>",
                         "A002|<NULL>|<NULL>|null|<NULL>|null|<NULL>|line1\nline2\t\\|<NULL>"}));
    }

    void emptyVectorGivesEmptyTable()
    {
        const QString file = path("empty.db");
        createProviderDatabase(file, {});
        DbReader db(file);
        QCOMPARE(db.value(QStringLiteral("SELECT count(*) FROM PROVIDER")).toInt(), 0);
        QCOMPARE(db.value(QStringLiteral("SELECT count(*) FROM pragma_table_info('PROVIDER')")).toInt(),
                 kProviderColumnCount);
    }

    void keyConstraint_data()
    {
        // The enum travels as an int, which QFETCH can handle without a registered type;
        // keyConstraint casts it back.
        QTest::addColumn<int>("constraint");
        QTest::addColumn<QString>("secondId"); // "<NULL>" for a NULL key
        QTest::addColumn<bool>("stored");
        QTest::newRow("null key, nullable") << int(IdConstraint::Nullable) << "<NULL>" << true;
        QTest::newRow("repeated key, nullable") << int(IdConstraint::Nullable) << "A001" << true;
        // SQLite accepts NULL in a VARCHAR primary key unless the column is also NOT NULL, so this
        // case needs both in the table definition.
        QTest::newRow("null key, primary key") << int(IdConstraint::PrimaryKey) << "<NULL>" << false;
        QTest::newRow("repeated key, primary key") << int(IdConstraint::PrimaryKey) << "A001" << false;
        QTest::newRow("distinct keys, primary key") << int(IdConstraint::PrimaryKey) << "A002" << true;
    }
    void keyConstraint()
    {
        QFETCH(int, constraint);
        QFETCH(QString, secondId);
        QFETCH(bool, stored);
        const QString file = path("keys.db");
        createProviderDatabase(file, {vendorRow({{"PROVIDER_ID", "OLD"}})}); // an earlier fixture at the path
        const std::optional<QString> second =
            secondId == QLatin1String("<NULL>") ? std::nullopt : std::optional<QString>(secondId);
        // The first row is valid in every case and only the second can break the key, so a failing
        // build already has a good row before the bad one.
        const std::vector<ProviderRow> rows{vendorRow({{"PROVIDER_ID", "A001"}}),
                                            vendorRow({{"PROVIDER_ID", second}, {"PROVIDER_NAME", "x"}})};
        bool threw = false;
        try {
            createProviderDatabase(file, rows, IdConstraint(constraint));
        } catch (const VornethError &e) {
            threw = true;
            QVERIFY2(!e.message().isEmpty(), "error without a message");
        }
        QCOMPARE(threw, !stored);
        // Holds after success and failure alike: the temporary file must not remain in either
        // case.
        QVERIFY(!QFile::exists(sqliteTempPath(file)));
        // A failed build leaves the earlier file untouched; a good one replaces it.
        DbReader db(file);
        // For a NULL key, secondId is the text "<NULL>", which is also what DbReader::rows()
        // returns for NULL, so it can be compared directly.
        const QStringList expected = stored ? QStringList{"A001", secondId} : QStringList{"OLD"};
        QCOMPARE(db.rows(QStringLiteral("SELECT PROVIDER_ID FROM PROVIDER ORDER BY rowid")), expected);
    }

    void unwritablePathIsAClearError()
    {
        // A plain file stands where a folder is needed. Nothing can be created below it whatever
        // the user's rights, so the test also works when run as root.
        const QString blocker = path("not-a-folder");
        QFile f(blocker);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        const QString file = blocker + QStringLiteral("/vendors.db");
        QVERIFY_THROWS_EXCEPTION(VornethError, createProviderDatabase(file, {}));
        QVERIFY_THROWS_EXCEPTION(VornethError, writeSampleSqlite(file, 10));
        // This path is writable, so only the negative count can cause the error, and the next line
        // checks that no file was left at the target.
        QVERIFY_THROWS_EXCEPTION(VornethError, writeSampleSqlite(path("negative.db"), -1));
        QVERIFY(!QFile::exists(path("negative.db")));
    }
};

// DbReader loads Qt's SQL driver as a plugin, which needs the QCoreApplication that this macro
// creates.
QTEST_GUILESS_MAIN(TestFixtureRows)
#include "tst_fixture_rows.moc"
