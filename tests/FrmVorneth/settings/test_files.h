#pragma once

// Small file helpers shared by the settings tests: a fresh scratch directory
// under VORNETH_TEST_TMP and whole-file reads and writes.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace vorneth::test
{

// A new empty directory, removed when the returned object goes.
std::unique_ptr<QTemporaryDir> scratchDir();

QByteArray readBytes(const QString &path);
void writeBytes(const QString &path, const QByteArray &data);

} // namespace vorneth::test
