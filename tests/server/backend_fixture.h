#pragma once

// A database backend the server tests run against, and the means to give it
// the same small tables. The conformance tests run once per fixture, so each
// dialect construct is checked the same way on every backend.
//
// fixturesFromEnvironment() always yields SQLite. In a build with the
// PostgreSQL backend a PostgreSQL fixture (pg_fixture.h) joins it, on the
// cluster VORNETH_TEST_PG_CONNINFO names; without that variable it throws,
// unless VORNETH_SKIP_PG=1 asks to leave PostgreSQL out.

#include <QCoreApplication>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QVariant>

#include <memory>
#include <vector>

namespace vorneth::test
{

struct TestColumn {
    QString name;
    enum Kind { Text, Real } kind = Text;
    int width = 0; // n of VARCHAR(n) for Text
};

using TestRow = QList<QVariant>; // an invalid QVariant is NULL

class BackendFixture
{
public:
    virtual ~BackendFixture() = default;
    virtual QString name() const = 0; // "sqlite", "postgresql"
    // Creates table (dropping an older one) with these columns and rows.
    virtual void createTable(const QString &table, const QList<TestColumn> &columns,
                             const QList<TestRow> &rows) = 0;
    // Runs sql as the database's owner: set-up beyond plain tables.
    virtual void execute(const QString &sql) = 0;
    // What the database holds and what lies around it, as lines to compare:
    // the same before and after whatever the server ran, unless the server
    // changed something.
    virtual QStringList fingerprint() = 0;
    // What ServerProcess::start takes: the database, then extra arguments
    // that select this backend.
    virtual QString databaseArgument() const = 0;
    virtual QStringList backendArguments() const = 0;
};

class SqliteFixture final : public BackendFixture
{
public:
    explicit SqliteFixture(QString path) : m_path(std::move(path)) {}
    QString name() const override { return QStringLiteral("sqlite"); }
    void createTable(const QString &table, const QList<TestColumn> &columns,
                     const QList<TestRow> &rows) override;
    void execute(const QString &sql) override;
    // The file's SHA-256 and the names of the files in its folder.
    QStringList fingerprint() override;
    QString databaseArgument() const override { return m_path; }
    QStringList backendArguments() const override { return {}; }

private:
    QString m_path;
};

std::vector<std::unique_ptr<BackendFixture>> fixturesFromEnvironment();

// main() of a test class run once per fixture (constructed from it): the
// number of failures over all runs.
template <typename Test> int execOnEveryFixture(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int failures = 0;
    for (const auto &fixture : fixturesFromEnvironment()) {
        Test test(*fixture);
        failures += QTest::qExec(&test, argc, argv);
    }
    return failures;
}

// The small PROVIDER-like table of the conformance tests, and an empty twin
// (PROVIDER_EMPTY) with the same columns.
void createProviderTables(BackendFixture &fixture);

} // namespace vorneth::test
