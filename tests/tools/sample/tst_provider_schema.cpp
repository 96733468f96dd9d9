// The PROVIDER table as the files are written: the vendor record's 50
// columns in order with their declared types, the key and the indexes.

#include "tests/tools/sample/sample_test_support.h"
#include "tools/sample/sample_data.h"

#include <QTest>

using namespace vorneth::sample;
using vorneth::sample::test::DbReader;

namespace
{
// The vendor record, written out independently of the schema code.
const char *const kExpected[kProviderColumnCount][2] = {
    {"PROVIDER_ID", "VARCHAR(10)"},
    {"PROVIDER_NAME", "VARCHAR(50)"},
    {"PROVIDER_SNAME", "VARCHAR(20)"},
    {"INVO_HEAD", "VARCHAR(50)"},
    {"BUSINESS_NUM", "VARCHAR(10)"},
    {"PROVIDER_BOSS", "VARCHAR(20)"},
    {"E_MAIL", "VARCHAR(50)"},
    {"LIAISON", "VARCHAR(20)"},
    {"CON_PHONE", "VARCHAR(20)"},
    {"CON_ADD", "VARCHAR(60)"},
    {"LIAISON_B", "VARCHAR(20)"},
    {"CON_PHONEB", "VARCHAR(20)"},
    {"PROVIDER_PHONE", "VARCHAR(20)"},
    {"PROVIDER_FAX", "VARCHAR(20)"},
    {"MAIL_NUM", "VARCHAR(5)"},
    {"TAX_KIND", "VARCHAR(10)"},
    {"PROVIDER_ADD", "VARCHAR(60)"},
    {"FACTORY_ADD", "VARCHAR(60)"},
    {"FAC_PHONE", "VARCHAR(20)"},
    {"BANK_ID", "VARCHAR(20)"},
    {"BANK_NAME", "VARCHAR(50)"},
    {"BANK_TITLE", "VARCHAR(50)"},
    {"BANK_ACCID", "VARCHAR(20)"},
    {"REMARK", "VARCHAR(200)"},
    {"STATE", "VARCHAR(10)"},
    {"CR_DATE", "VARCHAR(10)"},
    {"CONTRACT_SDATE", "VARCHAR(10)"},
    {"CONTRACT_EDATE", "VARCHAR(10)"},
    {"PS_NAME", "VARCHAR(50)"},
    {"PS_ADD", "VARCHAR(60)"},
    {"PS_PHONE", "VARCHAR(20)"},
    {"PS_FAX", "VARCHAR(20)"},
    {"PROVIDER_CLASSID", "VARCHAR(10)"},
    {"PROVIDER_CLASSNAME", "VARCHAR(20)"},
    {"ORDER_FLAG", "VARCHAR(5)"},
    {"ORDER_RECNAME", "VARCHAR(20)"},
    {"ORDER_RECADD", "VARCHAR(60)"},
    {"ORDER_FAX", "VARCHAR(20)"},
    {"ACC_FLAG", "VARCHAR(5)"},
    {"ACC_RECNAME", "VARCHAR(20)"},
    {"ACC_RECADD", "VARCHAR(60)"},
    {"ACC_UPPER", "REAL"},
    {"BEFORE_NOTPAY", "REAL"},
    {"BEFORE_ADVPAY", "REAL"},
    {"NOTPAY", "REAL"},
    {"ADVPAY", "REAL"},
    {"CLOSE_ACCDATE", "VARCHAR(2)"},
    {"PRICE_FLAG", "VARCHAR(1)"},
    {"CHG_DATE", "VARCHAR(10)"},
    {"CHG_USER", "VARCHAR(10)"},
};

// The ways a PROVIDER table comes about in these tests: the generator's output, a fixture with a
// primary key, and a fixture whose id may be NULL.
enum class Kind { Sample, Fixture, FixtureNullableId };
} // namespace

// Builds the table in each of the ways listed in Kind and compares what SQLite reports about it
// with the expected list above, so that generated samples and hand-made fixtures cannot drift
// apart. The PostgreSQL definition is checked as text only; no server is needed.
class TestProviderSchema : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<QTemporaryDir> m_dir = vorneth::sample::test::scratchDir();

    // Writes a database of the given kind and returns its path. The file name comes from the kind,
    // for example schema-0.db for Sample, so columns() and indexes() use the same path and the
    // later call writes over the earlier file. The fixtures hold no rows, as only their schema
    // matters.
    QString build(Kind kind)
    {
        const QString path = m_dir->filePath(QStringLiteral("schema-%1.db").arg(int(kind)));
        if (kind == Kind::Sample)
            writeSampleSqlite(path, 20);
        else
            createProviderDatabase(path, {},
                                   kind == Kind::Fixture ? IdConstraint::PrimaryKey : IdConstraint::Nullable);
        return path;
    }

private slots:
    void columns_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("generated sample") << int(Kind::Sample);
        QTest::newRow("empty fixture") << int(Kind::Fixture);
        QTest::newRow("fixture with nullable id") << int(Kind::FixtureNullableId);
    }
    void columns()
    {
        QFETCH(int, kind);
        DbReader db(build(Kind(kind)));
        // cid|name|type|notnull|dflt_value|pk
        const QStringList info = db.rows(QStringLiteral("PRAGMA table_info(PROVIDER)"));
        QCOMPARE(info.size(), kProviderColumnCount);
        const bool keyed = Kind(kind) != Kind::FixtureNullableId;
        for (int i = 0; i < kProviderColumnCount; ++i) {
            const QStringList f = info[i].split(QLatin1Char('|'));
            QCOMPARE(f[1], QLatin1String(kExpected[i][0]));
            QCOMPARE(f[2], QLatin1String(kExpected[i][1]));
            // Only the first column can be the key, and then it must be both NOT NULL and part of
            // the primary key. With a nullable id neither flag is set on any column. SQLite
            // reports pk as the 1-based position within the key, hence 1.
            const bool isKey = i == 0 && keyed;
            QCOMPARE(f[3], isKey ? QStringLiteral("1") : QStringLiteral("0"));
            QCOMPARE(f[5], isKey ? QStringLiteral("1") : QStringLiteral("0"));
        }
        // The schema code's own column list agrees with the table.
        for (int i = 0; i < kProviderColumnCount; ++i)
            QCOMPARE(providerColumnIndex(QLatin1String(kExpected[i][0])), i);
    }

    // Runs indexes() for the same kinds of table as columns().
    void indexes_data() { columns_data(); }
    void indexes()
    {
        QFETCH(int, kind);
        DbReader db(build(Kind(kind)));
        // Which columns lead an index, and whether the key's index is unique.
        const QStringList indexed = db.rows(
            QStringLiteral("SELECT ii.name || ':' || il.\"unique\" FROM pragma_index_list('PROVIDER') il, "
                           "pragma_index_info(il.name) ii WHERE ii.seqno = 0 ORDER BY ii.name"));
        // SQLite creates a unique index by itself for a VARCHAR primary key. Without the key, the
        // id needs an ordinary index of its own, which must not be unique because fixtures may
        // repeat ids.
        const QString keyIndex = Kind(kind) == Kind::FixtureNullableId ? QStringLiteral("PROVIDER_ID:0")
                                                                       : QStringLiteral("PROVIDER_ID:1");
        QCOMPARE(indexed,
                 (QStringList{QStringLiteral("BUSINESS_NUM:0"), keyIndex, QStringLiteral("PROVIDER_NAME:0"),
                              QStringLiteral("PROVIDER_SNAME:0")}));
    }

    void postgresDdl_data()
    {
        // The pieces include the separators around the columns, so they also pin down which
        // columns are neighbours. The last one ends with the closing bracket, which proves that
        // CHG_USER is the final column.
        QTest::addColumn<QString>("piece");
        QTest::newRow("key") << "(PROVIDER_ID varchar(10) NOT NULL PRIMARY KEY, PROVIDER_NAME varchar(50), ";
        QTest::newRow("real") << ", ACC_UPPER double precision, BEFORE_NOTPAY double precision, ";
        QTest::newRow("narrow text") << ", CLOSE_ACCDATE varchar(2), PRICE_FLAG varchar(1), ";
        QTest::newRow("last") << ", CHG_USER varchar(10))";
    }
    void postgresDdl()
    {
        QFETCH(QString, piece);
        const QString ddl = providerTableDdl(Dialect::Postgres);
        QVERIFY2(ddl.startsWith(QStringLiteral("CREATE TABLE PROVIDER (")), qPrintable(ddl));
        QVERIFY2(ddl.contains(piece), qPrintable(ddl));
        // The search is case-sensitive, so it finds type names left in their SQLite spelling. REAL
        // matters most: PostgreSQL reads it as single precision, while SQLite stores eight-byte
        // numbers.
        QVERIFY(!ddl.contains(QStringLiteral("VARCHAR")) && !ddl.contains(QStringLiteral("REAL")));
        // Three statements are enough, because PostgreSQL creates the index for the primary key
        // itself.
        QCOMPARE(providerIndexDdl(Dialect::Postgres).size(), 3);
    }
};

QTEST_GUILESS_MAIN(TestProviderSchema)
#include "tst_provider_schema.moc"
