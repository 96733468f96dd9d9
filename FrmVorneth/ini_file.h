#pragma once

// A small reader/writer for Windows-style initialisation files, the format of
// the dialog's settings file, which other tools may share and edit by hand.
//
// Format, as the Windows profile functions read it:
// - "[name]" starts a section (text after the last ']' is ignored); a line
//   "key=value" inside a section is a value; a line whose first non-blank
//   character is ';' or '#' is a comment; anything else is kept but ignored.
// - Section and key names match case-insensitively; spaces and tabs around
//   names and values are trimmed. Quotes are NOT stripped from values: a value
//   reads back exactly as it was written (a stored prefix may hold quotes).
// - When a key occurs more than once (also across repeated sections of the
//   same name) the first occurrence wins on read and is the one updated.
// - Lines end in LF, CRLF or a lone CR; each line keeps its own ending. The
//   file is handled as bytes, names and values decoded as UTF-8, so every line
//   that is not written to stays byte for byte as it was, BOM included.
//
// Reading never fails: a missing file, section or key gives the default, and
// reading creates nothing. Only a regular file (also behind symbolic links)
// of at most kMaxFileSize bytes is read, and opening it never blocks; a FIFO,
// a device, a directory or a larger file reads as missing.
//
// Every write goes to disk at once: it reads the current file, changes the
// one line and saves atomically (temporary file in the same directory,
// fsync, rename over the original, original permissions kept), so a crash or
// kill during a save leaves either the old or the new file, never a
// truncated one. A symbolic link to a regular file is written through and
// stays a link. A missing file is created, and whatever reads as missing
// (a FIFO, a device, a link to one, a dangling link) is replaced by a
// regular file. A directory is not, nor is a regular file that could not be
// read whole (larger than kMaxFileSize, or a read error): it may hold other
// programs' sections, so the write fails and leaves it. A new file uses LF
// line endings and no BOM. A failed write throws vorneth::VornethError and
// leaves the file as it was.

#include <QString>

namespace vorneth
{

class IniFile
{
public:
    // The largest file that is read (a settings file holds a few lines).
    static constexpr qint64 kMaxFileSize = 1024 * 1024;

    explicit IniFile(QString path);

    const QString &path() const { return m_path; }

    QString ReadString(const QString &section, const QString &key, const QString &defaultValue) const;

    // Decimal only: optional sign, digits, surrounding spaces allowed. Hex,
    // fractions, trailing junk or a value outside int give the default.
    int ReadInteger(const QString &section, const QString &key, int defaultValue) const;

    // The value is written as given (spaces around it read back trimmed). An
    // existing key keeps its line with only the value replaced; a new key goes
    // after the last value of the section; a missing section is appended at
    // the end of the file. Names are trimmed and must not then be empty; names
    // and values must not hold line breaks (they would break the file's
    // structure), a section name no ']', a key no '=' and no leading '[', ';'
    // or '#'. Such input throws VornethError before the file is touched.
    void WriteString(const QString &section, const QString &key, const QString &value);
    void WriteInteger(const QString &section, const QString &key, int value);

private:
    QString m_path;
};

} // namespace vorneth
