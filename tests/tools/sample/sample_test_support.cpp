/*
 * Makes scratch folders and reads SQLite files back as text for the sample tests. A DbReader
 * registers a connection under its own name in Qt's global list and keeps only that name; both
 * query methods look the connection up by it. Setup failures end the process through qFatal, while
 * a failing query marks the running test as failed and returns an empty result, so the caller
 * carries on.
 */
#include "tests/tools/sample/sample_test_support.h"

#include <QDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

#include <atomic>

namespace vorneth::sample::test
{

std::unique_ptr<QTemporaryDir> scratchDir()
{
    const QString base = qEnvironmentVariable("VORNETH_TEST_TMP", QDir::tempPath());
    QDir().mkpath(base);
    auto dir = std::make_unique<QTemporaryDir>(base + QStringLiteral("/sample-XXXXXX"));
    if (!dir->isValid())
        qFatal("cannot create a scratch folder below %s", qPrintable(base));
    return dir;
}

DbReader::DbReader(const QString &path)
{
    // addDatabase replaces an existing connection of the same name, so two readers open at once
    // need different numbers.
    static std::atomic<int> counter{0};
    m_name = QStringLiteral("reader-%1").arg(counter++);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
    db.setDatabaseName(path);
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    if (!db.open())
        qFatal("cannot open %s: %s", qPrintable(path), qPrintable(db.lastError().text()));
}

DbReader::~DbReader()
{
    // The temporary handle is gone at the end of this statement, so removeDatabase finds no copy
    // of the connection still in use.
    QSqlDatabase::database(m_name).close();
    QSqlDatabase::removeDatabase(m_name);
}

QStringList DbReader::rows(const QString &sql) const
{
    QSqlQuery q(QSqlDatabase::database(m_name));
    q.setForwardOnly(true);
    if (!q.exec(sql)) {
        QTest::qFail(qPrintable(QStringLiteral("%1: %2").arg(sql, q.lastError().text())), __FILE__, __LINE__);
        return {};
    }
    QStringList out;
    while (q.next()) {
        QStringList values;
        for (int i = 0; i < q.record().count(); ++i)
            values << (q.isNull(i) ? QStringLiteral("<NULL>") : q.value(i).toString());
        out << values.join(QLatin1Char('|'));
    }
    return out;
}

QVariant DbReader::value(const QString &sql) const
{
    QSqlQuery q(QSqlDatabase::database(m_name));
    if (!q.exec(sql)) {
        QTest::qFail(qPrintable(QStringLiteral("%1: %2").arg(sql, q.lastError().text())), __FILE__, __LINE__);
        return {};
    }
    return q.next() ? q.value(0) : QVariant();
}

} // namespace vorneth::sample::test
