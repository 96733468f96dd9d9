#pragma once

// The PostgreSQL side of the conformance tests: tables in a schema of this
// test process's own on the shared test cluster, created by the owner role
// and readable by the SELECT-only reader the server logs in with. The server
// sees only that schema (search_path), so parallel tests and the sample
// PROVIDER table never meet.

#include "tests/server/backend_fixture.h"

struct pg_conn;

namespace vorneth::test
{

class PgFixture final : public BackendFixture
{
public:
    // Throws std::runtime_error when the owner cannot connect or create the schema.
    PgFixture(QString readerConninfo, const QString &ownerConninfo);
    ~PgFixture() override; // drops the schema
    QString name() const override { return QStringLiteral("postgresql"); }
    void createTable(const QString &table, const QList<TestColumn> &columns,
                     const QList<TestRow> &rows) override;
    void execute(const QString &sql) override { exec(sql); }
    // The rows of every table in this fixture's schema and of public, the
    // relations there, and the cluster's roles, databases, extensions and
    // large objects. Other tests' schemas on the shared cluster are left out.
    QStringList fingerprint() override;
    QString databaseArgument() const override;
    QStringList backendArguments() const override
    {
        return {QStringLiteral("--backend"), QStringLiteral("postgresql")};
    }

private:
    void exec(const QString &sql);
    QStringList column(const QString &sql); // first cell of every row, as the owner

    QString m_reader;
    QString m_readerRole;
    QString m_schema;
    pg_conn *m_owner = nullptr;
};

} // namespace vorneth::test
