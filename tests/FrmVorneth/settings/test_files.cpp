/*
 * Creates scratch directories and reads or writes whole files; setup and write failures end the
 * test program through qFatal, while a failed open for reading does not.
 */
#include "tests/FrmVorneth/settings/test_files.h"

#include <QDir>
#include <QFile>
#include <QtTest>

namespace vorneth::test
{

std::unique_ptr<QTemporaryDir> scratchDir()
{
    QString base = qEnvironmentVariable("VORNETH_TEST_TMP");
    if (base.isEmpty())
        base = QDir::tempPath();
    QDir().mkpath(base);
    auto dir = std::make_unique<QTemporaryDir>(base + QStringLiteral("/settings-XXXXXX"));
    if (!dir->isValid())
        qFatal("cannot create a scratch directory under %s", qPrintable(base));
    return dir;
}

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    // A file that can't be opened gives the same empty result as an empty file.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void writeBytes(const QString &path, const QByteArray &data)
{
    QFile file(path);
    // A short write counts as failure too.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size())
        qFatal("cannot write %s", qPrintable(path));
}

} // namespace vorneth::test
