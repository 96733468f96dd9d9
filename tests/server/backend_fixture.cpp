#include "tests/server/backend_fixture.h"

#include "tests/common/server_process.h"
#ifdef VORNETH_TEST_WITH_POSTGRESQL
#include "tests/server/pg_fixture.h"
#endif

#include <sqlite3.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace vorneth::test
{

namespace
{

void check(sqlite3 *db, int rc, const char *what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}

} // namespace

void SqliteFixture::execute(const QString &sql)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(QFile::encodeName(m_path).constData(), &db) != SQLITE_OK)
        throw std::runtime_error("cannot open the fixture database");
    std::unique_ptr<sqlite3, int (*)(sqlite3 *)> guard(db, sqlite3_close);
    check(db, sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr), "execute");
}

QStringList SqliteFixture::fingerprint()
{
    QFile file(m_path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (file.open(QIODevice::ReadOnly))
        hash.addData(&file);
    return QStringList{QString::fromLatin1(hash.result().toHex())} +
           QFileInfo(m_path).dir().entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                             QDir::Name);
}

void SqliteFixture::createTable(const QString &table, const QList<TestColumn> &columns,
                                const QList<TestRow> &rows)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(QFile::encodeName(m_path).constData(), &db) != SQLITE_OK)
        throw std::runtime_error("cannot open the fixture database");
    std::unique_ptr<sqlite3, int (*)(sqlite3 *)> guard(db, sqlite3_close);
    QStringList defs, marks;
    for (const TestColumn &c : columns) {
        defs << (c.kind == TestColumn::Real ? QStringLiteral("%1 REAL").arg(c.name)
                                            : QStringLiteral("%1 VARCHAR(%2)").arg(c.name).arg(c.width));
        marks << QStringLiteral("?");
    }
    const QByteArray ddl = QStringLiteral("DROP TABLE IF EXISTS %1; CREATE TABLE %1 (%2); BEGIN;")
                               .arg(table, defs.join(QStringLiteral(", ")))
                               .toUtf8();
    check(db, sqlite3_exec(db, ddl.constData(), nullptr, nullptr, nullptr), "create");
    const QByteArray insert =
        QStringLiteral("INSERT INTO %1 VALUES (%2)").arg(table, marks.join(u',')).toUtf8();
    sqlite3_stmt *stmt = nullptr;
    check(db, sqlite3_prepare_v2(db, insert.constData(), -1, &stmt, nullptr), "prepare");
    for (const TestRow &row : rows) {
        for (int i = 0; i < row.size(); ++i) {
            const QVariant &v = row[i];
            if (!v.isValid()) {
                sqlite3_bind_null(stmt, i + 1);
            } else if (columns[i].kind == TestColumn::Real) {
                sqlite3_bind_double(stmt, i + 1, v.toDouble());
            } else {
                const QByteArray t = v.toString().toUtf8();
                sqlite3_bind_text(stmt, i + 1, t.constData(), int(t.size()), SQLITE_TRANSIENT);
            }
        }
        check(db, sqlite3_step(stmt), "insert");
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    check(db, sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), "commit");
}

std::vector<std::unique_ptr<BackendFixture>> fixturesFromEnvironment()
{
    std::vector<std::unique_ptr<BackendFixture>> out;
    out.push_back(
        std::make_unique<SqliteFixture>(ServerProcess::scratchDir() + QStringLiteral("/conformance.db")));
#ifdef VORNETH_TEST_WITH_POSTGRESQL
    // A build with the PostgreSQL backend tests it too: on the cluster
    // scripts/pg-cluster.sh starts, unless VORNETH_SKIP_PG=1 says not to.
    const QString reader = qEnvironmentVariable("VORNETH_TEST_PG_CONNINFO");
    if (!reader.isEmpty())
        out.push_back(
            std::make_unique<PgFixture>(reader, qEnvironmentVariable("VORNETH_TEST_PG_OWNER_CONNINFO")));
    else if (qEnvironmentVariable("VORNETH_SKIP_PG") != u"1")
        throw std::runtime_error(
            "VORNETH_TEST_PG_CONNINFO is not set: start a cluster with scripts/pg-cluster.sh "
            "(scripts/test.sh does), or set VORNETH_SKIP_PG=1 to skip PostgreSQL");
#endif
    return out;
}

void createProviderTables(BackendFixture &fixture)
{
    const QList<TestColumn> columns{
        {QStringLiteral("PROVIDER_ID"), TestColumn::Text, 10},
        {QStringLiteral("PROVIDER_NAME"), TestColumn::Text, 50},
        {QStringLiteral("BUSINESS_NUM"), TestColumn::Text, 10},
        {QStringLiteral("ACC_UPPER"), TestColumn::Real, 0},
        {QStringLiteral("REMARK"), TestColumn::Text, 200},
    };
    const QVariant null;
    const QList<TestRow> rows{
        {"ABC001", "Alpha abc Trading", "12345678", 1000.5, "first"},
        {"ABC002", "Beta ABC Supply", "0", null, ""},
        {"ZZ'Q01", "Quote Works", "20000000", 0.0, null},
        {"XYZ100", "Gamma", null, 250.0, "x"},
        {"XYZ200", "Delta abcd", "99999999", -3.25, null},
        {"Q1", "Short id", "5", 7.0, "q"},
    };
    fixture.createTable(QStringLiteral("PROVIDER"), columns, rows);
    fixture.createTable(QStringLiteral("PROVIDER_EMPTY"), columns, {});
}

} // namespace vorneth::test
