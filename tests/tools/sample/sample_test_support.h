#pragma once

// Small helpers for the sample tests: a scratch folder below VORNETH_TEST_TMP
// and read access to a database through Qt's own SQLite driver, which is
// independent of the code that wrote the file.

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

#include <memory>

namespace vorneth::sample::test
{

// A fresh folder for one test binary; removed when the object goes.
std::unique_ptr<QTemporaryDir> scratchDir();

// An open read connection to a SQLite file, closed when destroyed.
class DbReader
{
public:
    explicit DbReader(const QString &path);
    ~DbReader();
    DbReader(const DbReader &) = delete;
    DbReader &operator=(const DbReader &) = delete;

    // All rows of a query, each row's values joined as text ("<NULL>" for NULL).
    QStringList rows(const QString &sql) const;
    // The first column of the first row (QVariant() when there is none). Fails the test on an SQL error.
    QVariant value(const QString &sql) const;

private:
    QString m_name;
};

} // namespace vorneth::sample::test
