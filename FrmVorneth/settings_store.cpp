#include "FrmVorneth/settings_store.h"

#include "FrmVorneth/ini_file.h"
#include "wire/vorneth_error.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <utility>

namespace vorneth
{

namespace
{

const QString kFileName = QStringLiteral("FormVorneth.ini");
const QString kSection = QStringLiteral("FormVorneth");
const QString kLength = QStringLiteral("FLENGTH");
const QString kFieldIndex1 = QStringLiteral("Fieldindex1");
const QString kFieldIndex2 = QStringLiteral("Fieldindex2");
const QString kLocId = QStringLiteral("LOCID");

// What the length control lets the user type: an optional sign followed by
// digits (the empty text and a sign alone included).
bool isLengthText(const QString &text)
{
    qsizetype i = 0;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
        ++i;
    for (; i < text.size(); ++i)
        if (text[i] < QLatin1Char('0') || text[i] > QLatin1Char('9'))
            return false;
    return true;
}

QString executableDir()
{
    QString dir;
    if (QCoreApplication::instance())
        dir = QCoreApplication::applicationDirPath();
    // A host without a Qt application object, or one Qt could not place:
    // the kernel knows the binary.
    if (dir.isEmpty()) {
        const QString exe = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
        if (!exe.isEmpty())
            dir = QFileInfo(exe).absolutePath();
    }
    return dir;
}

QString userConfigDir()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return base.isEmpty() ? QString() : base + QStringLiteral("/vorneth");
}

bool mayWrite(const QString &path, int mode)
{
    return ::access(QFile::encodeName(path).constData(), mode) == 0;
}

void reportSaveFailure(const QString &message)
{
    std::fprintf(stderr, "vorneth: the dialog's settings were not saved: %s\n",
                 message.toLocal8Bit().constData());
    std::fflush(stderr);
}

} // namespace

SettingsStore::SettingsStore() : SettingsStore(executableDir(), userConfigDir()) {}

SettingsStore::SettingsStore(QString exeDir, QString userDir)
    : m_exeDir(std::move(exeDir)), m_userDir(std::move(userDir))
{
}

QString SettingsStore::exeFilePath() const
{
    // No known directory must never turn into a file at the root.
    return m_exeDir.isEmpty() ? QString() : m_exeDir + QLatin1Char('/') + kFileName;
}

QString SettingsStore::userFilePath() const
{
    return m_userDir.isEmpty() ? QString() : m_userDir + QLatin1Char('/') + kFileName;
}

bool SettingsStore::IsSystemProgramFolder(const QString &dir)
{
    const QString clean = QDir::cleanPath(dir);
    return clean == QLatin1String("/usr") || clean.startsWith(QLatin1String("/usr/"));
}

bool SettingsStore::exeLocationWritable() const
{
    // access() is also right for a read-only mount; a path through a regular
    // file or a missing directory fails the isDir test.
    if (m_exeDir.isEmpty() || IsSystemProgramFolder(m_exeDir) || !QFileInfo(m_exeDir).isDir() ||
        !mayWrite(m_exeDir, W_OK | X_OK))
        return false;
    const QString file = exeFilePath();
    return !QFileInfo::exists(file) || mayWrite(file, W_OK);
}

QString SettingsStore::readFilePath() const
{
    if (exeLocationWritable() || userFilePath().isEmpty() || !QFileInfo::exists(userFilePath()))
        return exeFilePath();
    return userFilePath();
}

QString SettingsStore::writeFilePath() const
{
    if (exeLocationWritable() || userFilePath().isEmpty())
        return exeFilePath();
    return userFilePath();
}

StoredState SettingsStore::LoadState() const
{
    const IniFile ini(readFilePath());
    StoredState state;
    // The length goes into the prefix queries as text, so only what the
    // user could have typed into the length control is taken. Anything else
    // (another tool's value, a hand edit, "1--" that would comment out the
    // rest of a query) reads as missing and the control keeps its value.
    const QString length = ini.ReadString(kSection, kLength, QString());
    if (isLengthText(length))
        state.length = length;
    state.fieldIndex1 = ini.ReadInteger(kSection, kFieldIndex1, 0);
    state.fieldIndex2 = ini.ReadInteger(kSection, kFieldIndex2, 0);
    state.locId = ini.ReadString(kSection, kLocId, QString());
    return state;
}

void SettingsStore::SaveState(const std::optional<QString> &length, std::optional<int> fieldIndex1,
                              std::optional<int> fieldIndex2, const std::optional<QString> &locId) noexcept
{
    try {
        const QString target = writeFilePath();
        if (target.isEmpty()) {
            reportSaveFailure(QStringLiteral("neither the program's directory nor a user configuration "
                                             "directory is known"));
            return;
        }
        std::optional<QString> savedLength = length, prefix = locId;
        // Keeping a value while moving over to the user file means carrying
        // the one from the file it was read from.
        if (target != readFilePath() && !(length && fieldIndex1 && fieldIndex2 && locId)) {
            const StoredState from = LoadState();
            if (!savedLength && !from.length.isEmpty())
                savedLength = from.length;
            fieldIndex1 = fieldIndex1.value_or(from.fieldIndex1);
            fieldIndex2 = fieldIndex2.value_or(from.fieldIndex2);
            if (!prefix)
                prefix = from.locId;
        }
        if (!savedLength && !fieldIndex1 && !fieldIndex2 && !prefix)
            return;
        if (target == userFilePath() && !QDir().mkpath(m_userDir)) {
            reportSaveFailure(QStringLiteral("cannot create the directory %1").arg(m_userDir));
            return;
        }
        IniFile ini(target);
        if (savedLength)
            ini.WriteString(kSection, kLength, *savedLength);
        if (fieldIndex1)
            ini.WriteInteger(kSection, kFieldIndex1, *fieldIndex1);
        if (fieldIndex2)
            ini.WriteInteger(kSection, kFieldIndex2, *fieldIndex2);
        if (prefix)
            ini.WriteString(kSection, kLocId, *prefix);
    } catch (const VornethError &e) {
        reportSaveFailure(e.message());
    } catch (const std::exception &e) {
        reportSaveFailure(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        reportSaveFailure(QStringLiteral("unknown error"));
    }
}

} // namespace vorneth
