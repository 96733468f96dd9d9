#pragma once

// Where the dialog keeps its last state between runs: the file
// "FormVorneth.ini" beside the host executable, section "FormVorneth", keys
// FLENGTH (prefix length text), Fieldindex1 and Fieldindex2 (selector
// indexes, -1 for no selection) and LOCID (last current prefix).
//
// Which file is used:
// - The executable's directory is writable (it is a directory and the
//   process may create files in it, and the file there, if any, is writable):
//   the file there is read and written; a user file is ignored.
// - It is not, or it is /usr or a folder below it (a host installed under
//   /usr/bin: a read-only tree by the file-system hierarchy rules, also
//   where root could write there): the state goes to the user's
//   file, $XDG_CONFIG_HOME/vorneth/FormVorneth.ini (~/.config/vorneth/...),
//   whose directory is created on the first save. Reading takes the user file
//   when it exists, otherwise the executable's file (the state shipped or
//   left there before), so switching over loses nothing.
// Reading never fails and creates nothing. Saving never throws: a failure
// (disk full, a read-only file, a name that cannot be stored) is reported as
// one line on stderr, and the file keeps what it held before that write.

#include <QString>

#include <optional>

namespace vorneth
{

struct StoredState {
    QString length; // empty: the length control keeps its value
    int fieldIndex1 = 0;
    int fieldIndex2 = 0;
    QString locId;
};

class SettingsStore
{
public:
    // The host executable's directory and the user's configuration
    // directory ($XDG_CONFIG_HOME/vorneth).
    SettingsStore();
    // Explicit directories, for tests and tools.
    SettingsStore(QString exeDir, QString userDir);

    QString exeFilePath() const;
    QString userFilePath() const;

    // The file LoadState reads and SaveState writes, by the rules above, as
    // things stand now.
    QString readFilePath() const;
    QString writeFilePath() const;

    StoredState LoadState() const;

    // Whether dir is /usr or below it, where a program's folder counts as
    // unwritable whatever its permissions say.
    static bool IsSystemProgramFolder(const QString &dir);

    // Writes FLENGTH, Fieldindex1, Fieldindex2 and LOCID in that order, each
    // to disk at once. A value given as nullopt keeps the stored one as it
    // is: locId when the prefix list was closed by a failed query (there is
    // no current row), the others when the opening failed before restoring
    // their control. Moving over to the user file carries the values kept.
    // With nothing to write, no file is made.
    void SaveState(const std::optional<QString> &length, std::optional<int> fieldIndex1,
                   std::optional<int> fieldIndex2, const std::optional<QString> &locId) noexcept;

private:
    bool exeLocationWritable() const;

    QString m_exeDir;
    QString m_userDir;
};

} // namespace vorneth
