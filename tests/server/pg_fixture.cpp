/*
 * Gives a test run its own schema on a PostgreSQL cluster, fills it with tables and takes a
 * comparable picture of the database. The connection opened in the constructor runs the SQL here:
 * exec() for statements, column() for queries, and PQexecParams for inserted rows. The reader's
 * conninfo is not connected with; it is parsed for its role name, which receives the grants, and
 * handed on by databaseArgument(). SQL that fails during set-up or a query throws
 * std::runtime_error, while the destructor ignores the outcome of its drop.
 */
#include "tests/server/pg_fixture.h"

#include <libpq-fe.h>

#include <QCoreApplication>
#include <QRandomGenerator>

#include <memory>
#include <stdexcept>

namespace vorneth::test
{

namespace
{

// Value of one keyword in a conninfo string, or an empty string when it is not set. A string libpq
// cannot parse yields a null option list, which the loop treats as having no options, so it also
// comes back empty.
QString conninfoValue(const QString &conninfo, const char *keyword)
{
    char *error = nullptr;
    PQconninfoOption *options = PQconninfoParse(conninfo.toUtf8().constData(), &error);
    PQfreemem(error);
    QString value;
    for (PQconninfoOption *o = options; o && o->keyword; ++o)
        if (qstrcmp(o->keyword, keyword) == 0 && o->val)
            value = QString::fromUtf8(o->val);
    PQconninfoFree(options);
    return value;
}

} // namespace

// The role is parsed from m_reader, not from the parameter, which has been moved from by then.
// This relies on m_reader being declared before m_readerRole. The process id and a random number
// from 0 to 99999 make a name such as conformance_4711_42, which needs no quoting in SQL.
PgFixture::PgFixture(QString readerConninfo, const QString &ownerConninfo)
    : m_reader(std::move(readerConninfo)), m_readerRole(conninfoValue(m_reader, "user")),
      m_schema(QStringLiteral("conformance_%1_%2")
                   .arg(QCoreApplication::applicationPid())
                   .arg(QRandomGenerator::system()->generate() % 100000))
{
    if (m_readerRole.isEmpty())
        throw std::runtime_error("VORNETH_TEST_PG_CONNINFO names no user");
    m_owner = PQconnectdb(ownerConninfo.toUtf8().constData());
    if (PQstatus(m_owner) != CONNECTION_OK)
        throw std::runtime_error(
            std::string("cannot connect as the owner (VORNETH_TEST_PG_OWNER_CONNINFO): ") +
            PQerrorMessage(m_owner));
    // Silences the notices of DROP TABLE IF EXISTS on a missing table and of DROP SCHEMA CASCADE.
    exec(QStringLiteral("SET client_min_messages = warning"));
    // USAGE only lets the reader look names up in the schema; the right to read is granted per
    // table in createTable().
    exec(QStringLiteral("CREATE SCHEMA %1; GRANT USAGE ON SCHEMA %1 TO %2").arg(m_schema, m_readerRole));
}

PgFixture::~PgFixture()
{
    // A destructor must not throw, so this bypasses exec() and discards the result. PQfinish is
    // due even for a connection that has failed.
    if (PQstatus(m_owner) == CONNECTION_OK) {
        const QByteArray drop = QStringLiteral("DROP SCHEMA %1 CASCADE").arg(m_schema).toUtf8();
        PQclear(PQexec(m_owner, drop.constData()));
    }
    PQfinish(m_owner);
}

QString PgFixture::databaseArgument() const
{
    // The suffix is in keyword=value form, so m_reader must be too. It sets search_path at login,
    // letting the server's queries name tables without the schema.
    return m_reader + QStringLiteral(" options='-csearch_path=%1'").arg(m_schema);
}

void PgFixture::exec(const QString &sql)
{
    // Several statements in one string run as one implicit transaction: if one fails, the earlier
    // ones are undone. A SELECT ends in PGRES_TUPLES_OK and would throw here; use column() for it.
    std::unique_ptr<PGresult, void (*)(PGresult *)> r(PQexec(m_owner, sql.toUtf8().constData()), PQclear);
    if (PQresultStatus(r.get()) != PGRES_COMMAND_OK)
        throw std::runtime_error(
            ("fixture SQL failed: " + sql + ": " + QString::fromUtf8(PQerrorMessage(m_owner))).toStdString());
}

QStringList PgFixture::column(const QString &sql)
{
    std::unique_ptr<PGresult, void (*)(PGresult *)> r(PQexec(m_owner, sql.toUtf8().constData()), PQclear);
    if (PQresultStatus(r.get()) != PGRES_TUPLES_OK)
        throw std::runtime_error(
            ("fixture query failed: " + sql + ": " + QString::fromUtf8(PQerrorMessage(m_owner)))
                .toStdString());
    QStringList out;
    for (int i = 0; i < PQntuples(r.get()); ++i)
        out << QString::fromUtf8(PQgetvalue(r.get(), i, 0));
    return out;
}

QStringList PgFixture::fingerprint()
{
    const QString schemas = QStringLiteral("('%1', 'public')").arg(m_schema);
    QStringList out = column(
        QStringLiteral("SELECT n.nspname || '.' || c.relname || ' ' || c.relkind::text FROM pg_class c JOIN "
                       "pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname IN %1 ORDER BY 1")
            .arg(schemas));
    // Each table gives one line of name, row count and hash. Sorting the rows' text keeps physical
    // row order out of the hash, and coalesce keeps an empty table's line from becoming NULL as a
    // whole.
    for (const QString &table : column(
             QStringLiteral("SELECT quote_ident(schemaname) || '.' || quote_ident(tablename) FROM pg_tables "
                            "WHERE schemaname IN %1 ORDER BY 1")
                 .arg(schemas)))
        out += column(QStringLiteral("SELECT '%1 ' || count(*) || ' ' || md5(coalesce(string_agg(x::text, "
                                     "',' ORDER BY x::text), '')) FROM %1 x")
                          .arg(table));
    out +=
        column(QStringLiteral("SELECT string_agg(rolname || ' ' || rolsuper || rolcreaterole || rolcanlogin, "
                              "',' ORDER BY rolname) FROM pg_roles"));
    out += column(QStringLiteral("SELECT string_agg(datname, ',' ORDER BY datname) FROM pg_database"));
    out += column(QStringLiteral("SELECT string_agg(extname, ',' ORDER BY extname) FROM pg_extension"));
    out += column(QStringLiteral("SELECT count(*) FROM pg_largeobject_metadata"));
    return out;
}

void PgFixture::createTable(const QString &table, const QList<TestColumn> &columns,
                            const QList<TestRow> &rows)
{
    const QString name = m_schema + u'.' + table;
    QStringList defs;
    for (const TestColumn &c : columns)
        defs << (c.kind == TestColumn::Real ? QStringLiteral("%1 double precision").arg(c.name)
                                            : QStringLiteral("%1 varchar(%2)").arg(c.name).arg(c.width));
    // Dropping a table also drops its grants, so SELECT is granted again each time.
    exec(QStringLiteral("DROP TABLE IF EXISTS %1; CREATE TABLE %1 (%2); GRANT SELECT ON %1 TO %3")
             .arg(name, defs.join(QStringLiteral(", ")), m_readerRole));

    QStringList marks;
    for (int i = 1; i <= columns.size(); ++i)
        marks << QStringLiteral("$%1").arg(i);
    const QByteArray insert =
        QStringLiteral("INSERT INTO %1 VALUES (%2)").arg(name, marks.join(u',')).toUtf8();
    for (const TestRow &row : rows) {
        // Text parameters; PostgreSQL converts them to each column's type.
        std::vector<QByteArray> values;
        // PQexecParams takes a null pointer as NULL and a pointer to "" as an empty string. values
        // keeps an entry for NULL cells too, so both vectors share the row's indexes, and it owns
        // the bytes until the call returns.
        std::vector<const char *> pointers;
        for (const QVariant &v : row)
            values.push_back(v.isValid() ? v.toString().toUtf8() : QByteArray());
        for (int i = 0; i < row.size(); ++i)
            pointers.push_back(row[i].isValid() ? values[size_t(i)].constData() : nullptr);
        std::unique_ptr<PGresult, void (*)(PGresult *)> r(PQexecParams(m_owner, insert.constData(),
                                                                       int(pointers.size()), nullptr,
                                                                       pointers.data(), nullptr, nullptr, 0),
                                                          PQclear);
        if (PQresultStatus(r.get()) != PGRES_COMMAND_OK)
            throw std::runtime_error(std::string("fixture insert failed: ") + PQerrorMessage(m_owner));
    }
}

} // namespace vorneth::test
