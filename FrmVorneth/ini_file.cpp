#include "FrmVorneth/ini_file.h"

#include "wire/vorneth_error.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>
#include <optional>
#include <utility>

namespace vorneth
{

namespace
{

const QByteArray kBom("\xEF\xBB\xBF");

// Windows trims only ASCII blanks; other Unicode spaces (U+3000 in Chinese
// text) are part of a name or value.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

enum class LineKind { Other, Section, Value };

struct Line {
    QByteArray text; // without its line ending
    QByteArray eol;  // "\n", "\r\n", "\r" or empty for a last line without one
    LineKind kind = LineKind::Other;
    QString name;             // section or key name, trimmed
    qsizetype valueBegin = 0; // value bytes inside text (Value lines only)
    qsizetype valueEnd = 0;
};

struct Document {
    QByteArray bom;
    QList<Line> lines;
    QByteArray eol = "\n"; // style for new lines: the file's first line ending
};

std::pair<qsizetype, qsizetype> trimmedSpan(const QByteArray &text, qsizetype begin, qsizetype end)
{
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return {begin, end};
}

void classify(Line &line)
{
    const QByteArray &t = line.text;
    auto [b, e] = trimmedSpan(t, 0, t.size());
    if (b == e || t[b] == ';' || t[b] == '#')
        return;
    if (t[b] == '[') {
        const qsizetype close = t.lastIndexOf(']');
        if (close > b) {
            auto [nb, ne] = trimmedSpan(t, b + 1, close);
            line.kind = LineKind::Section;
            line.name = QString::fromUtf8(t.mid(nb, ne - nb));
        }
        return;
    }
    const qsizetype eq = t.indexOf('=');
    if (eq < 0)
        return;
    auto [kb, ke] = trimmedSpan(t, 0, eq);
    if (kb == ke)
        return;
    auto [vb, ve] = trimmedSpan(t, eq + 1, t.size());
    line.kind = LineKind::Value;
    line.name = QString::fromUtf8(t.mid(kb, ke - kb));
    line.valueBegin = vb;
    line.valueEnd = ve;
}

Document parse(QByteArray data)
{
    Document doc;
    if (data.startsWith(kBom)) {
        doc.bom = kBom;
        data.remove(0, kBom.size());
    }
    bool eolSeen = false;
    qsizetype pos = 0;
    while (pos < data.size()) {
        qsizetype end = pos;
        while (end < data.size() && data[end] != '\n' && data[end] != '\r')
            ++end;
        Line line;
        line.text = data.mid(pos, end - pos);
        if (end < data.size()) {
            const qsizetype eolLen =
                (data[end] == '\r' && end + 1 < data.size() && data[end + 1] == '\n') ? 2 : 1;
            line.eol = data.mid(end, eolLen);
            end += eolLen;
            if (!eolSeen) {
                doc.eol = line.eol;
                eolSeen = true;
            }
        }
        classify(line);
        doc.lines.append(std::move(line));
        pos = end;
    }
    return doc;
}

// The bytes of the file at path when it is a regular file (also behind
// symbolic links) of at most kMaxFileSize bytes; anything else reads as a
// missing file. The kind and size are those of the file actually opened
// (fstat), and the open never blocks: a FIFO opens at once and is then
// refused, as are devices (/dev/zero would never end), directories and
// sockets. A file that grows past the limit while it is read is refused too.
// unreadRegular, when given, tells whether a regular file was there that
// could not be read whole (too large, or a read error).
std::optional<QByteArray> readRegularFile(const QString &path, bool *unreadRegular = nullptr)
{
    if (unreadRegular)
        *unreadRegular = false;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::optional<QByteArray> data;
    struct stat st {
    };
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (regular && st.st_size <= IniFile::kMaxFileSize) {
        data.emplace();
        data->reserve(qsizetype(st.st_size));
        char chunk[64 * 1024];
        for (;;) {
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 || data->size() + n > IniFile::kMaxFileSize) {
                data.reset();
                break;
            }
            if (n == 0)
                break;
            data->append(chunk, n);
        }
    }
    ::close(fd);
    if (unreadRegular)
        *unreadRegular = regular && !data;
    return data;
}

Document load(const QString &path, bool *unreadRegular = nullptr)
{
    const std::optional<QByteArray> data = readRegularFile(path, unreadRegular);
    return data ? parse(*data) : Document();
}

bool sameName(const QString &a, const QString &b)
{
    return QString::compare(a, b, Qt::CaseInsensitive) == 0;
}

// Index of the first line holding the key in any section of that name, or -1.
qsizetype findValue(const Document &doc, const QString &section, const QString &key)
{
    bool inSection = false;
    for (qsizetype i = 0; i < doc.lines.size(); ++i) {
        const Line &line = doc.lines[i];
        if (line.kind == LineKind::Section)
            inSection = sameName(line.name, section);
        else if (inSection && line.kind == LineKind::Value && sameName(line.name, key))
            return i;
    }
    return -1;
}

// Where a new key of the section goes: after the section's last value line
// (or its header), so comments and blank lines before the next section stay
// with it. -1 when the file has no such section.
qsizetype insertionPoint(const Document &doc, const QString &section)
{
    qsizetype header = -1;
    for (qsizetype i = 0; i < doc.lines.size(); ++i) {
        if (doc.lines[i].kind == LineKind::Section && sameName(doc.lines[i].name, section)) {
            header = i;
            break;
        }
    }
    if (header < 0)
        return -1;
    qsizetype last = header;
    for (qsizetype i = header + 1; i < doc.lines.size() && doc.lines[i].kind != LineKind::Section; ++i) {
        if (doc.lines[i].kind == LineKind::Value)
            last = i;
    }
    return last + 1;
}

void insertLine(Document &doc, qsizetype at, QByteArray text)
{
    // The line before may be the file's last one without an ending.
    if (at > 0 && doc.lines[at - 1].eol.isEmpty())
        doc.lines[at - 1].eol = doc.eol;
    Line line;
    line.text = std::move(text);
    line.eol = doc.eol;
    doc.lines.insert(at, std::move(line));
}

QByteArray serialise(const Document &doc)
{
    QByteArray out = doc.bom;
    for (const Line &line : doc.lines)
        out += line.text + line.eol;
    return out;
}

// Makes the rename itself durable, not only the data it points to.
void syncDirectory(const QString &filePath)
{
    const QByteArray dir = QFile::encodeName(QFileInfo(filePath).absolutePath());
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool writeAll(int fd, const QByteArray &data)
{
    for (qsizetype done = 0; done < data.size();) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        done += n;
    }
    return true;
}

// Where a save of path writes: the regular file path names, through any
// symbolic links (a link stays a link), or else path itself, whatever it
// holds now (nothing, a dangling link, a FIFO, a device, a link to one of
// these), which the save then replaces by a regular file.
struct SaveTarget {
    QString path;
    bool exists = false; // a regular file, whose permissions the save keeps
    mode_t mode = 0;
};

SaveTarget saveTarget(const QString &path)
{
    struct stat st {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode)) {
        const QString resolved = QFileInfo(path).canonicalFilePath();
        if (!resolved.isEmpty())
            return {resolved, true, mode_t(st.st_mode & 07777)};
    }
    return {path, false, 0};
}

// The process's file-creation mask, read without changing it. umask() can
// only be read by setting it, which would open a moment in which another
// thread of the host process creates its files with a mask of 0.
mode_t currentUmask()
{
    char status[8192];
    ssize_t length = 0;
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        for (ssize_t n; length < ssize_t(sizeof status) - 1 &&
                        (n = ::read(fd, status + length, sizeof status - 1 - size_t(length))) != 0;) {
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            length += n;
        }
        ::close(fd);
    }
    for (const QByteArray &line : QByteArray(status, qsizetype(length)).split('\n')) {
        if (!line.startsWith("Umask:"))
            continue;
        bool ok = false;
        const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
        if (ok)
            return mode_t(mask & 0777);
    }
    return 022; // a kernel without the field: the usual mask
}

// The whole file goes to a temporary file in the target's directory, is
// synced and renamed over the target, and the directory is synced: a crash
// or kill leaves the old or the new file, never a part of one.
void save(const QString &path, const QByteArray &data)
{
    const auto failure = [&path](const QString &reason) {
        return VornethError(QStringLiteral("Cannot save the settings file %1: %2").arg(path, reason));
    };
    const SaveTarget target = saveTarget(path);
    const QByteArray targetName = QFile::encodeName(target.path);
    const QFileInfo where(target.path);
    if (where.isDir() && !where.isSymLink())
        throw failure(QStringLiteral("it is a directory, not a file"));
    // A read-only file is left alone, as a read-only file should be (root
    // excepted, whom file modes do not stop).
    if (target.exists && ::access(targetName.constData(), W_OK) != 0)
        throw failure(qt_error_string(errno));

    QByteArray temporary =
        QFile::encodeName(where.absolutePath() + QLatin1Char('/') + where.fileName()) + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        throw failure(qt_error_string(errno));
    // An existing file keeps its permissions; a new one is shared like any
    // other file the user creates (0666 less the umask), not private as
    // mkostemp makes it.
    const mode_t mode = target.exists ? target.mode : 0666 & ~currentUmask();
    QString reason;
    if (::fchmod(fd, mode) != 0 || !writeAll(fd, data) || ::fsync(fd) != 0)
        reason = qt_error_string(errno);
    if (::close(fd) != 0 && reason.isEmpty())
        reason = qt_error_string(errno);
    if (reason.isEmpty() && ::rename(temporary.constData(), targetName.constData()) != 0)
        reason = qt_error_string(errno);
    if (!reason.isEmpty()) {
        ::unlink(temporary.constData());
        throw failure(reason);
    }
    syncDirectory(target.path);
}

QString checkedName(const QString &name, const char *what)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        throw VornethError(
            QStringLiteral("The settings file needs a non-empty %1 name.").arg(QLatin1String(what)));
    if (trimmed.contains(QLatin1Char('\n')) || trimmed.contains(QLatin1Char('\r')))
        throw VornethError(
            QStringLiteral("The %1 name \"%2\" holds a line break.").arg(QLatin1String(what), trimmed));
    return trimmed;
}

} // namespace

IniFile::IniFile(QString path) : m_path(std::move(path)) {}

QString IniFile::ReadString(const QString &section, const QString &key, const QString &defaultValue) const
{
    const Document doc = load(m_path);
    const qsizetype i = findValue(doc, section.trimmed(), key.trimmed());
    if (i < 0)
        return defaultValue;
    const Line &line = doc.lines[i];
    return QString::fromUtf8(line.text.mid(line.valueBegin, line.valueEnd - line.valueBegin));
}

int IniFile::ReadInteger(const QString &section, const QString &key, int defaultValue) const
{
    const QByteArray raw = ReadString(section, key, QString()).toUtf8();
    auto [b, e] = trimmedSpan(raw, 0, raw.size());
    qsizetype digits = b;
    if (digits < e && (raw[digits] == '+' || raw[digits] == '-'))
        ++digits;
    if (digits == e || e - digits > 18)
        return defaultValue;
    for (qsizetype i = digits; i < e; ++i) {
        if (raw[i] < '0' || raw[i] > '9')
            return defaultValue;
    }
    bool ok = false;
    const qlonglong value = raw.mid(b, e - b).toLongLong(&ok, 10);
    if (!ok || value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return defaultValue;
    return static_cast<int>(value);
}

void IniFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    const QString sectionName = checkedName(section, "section");
    const QString keyName = checkedName(key, "key");
    if (sectionName.contains(QLatin1Char(']')))
        throw VornethError(QStringLiteral("The section name \"%1\" holds a ']'.").arg(sectionName));
    if (keyName.contains(QLatin1Char('=')) || keyName.startsWith(QLatin1Char('[')) ||
        keyName.startsWith(QLatin1Char(';')) || keyName.startsWith(QLatin1Char('#')))
        throw VornethError(
            QStringLiteral("\"%1\" cannot be used as a key of the settings file.").arg(keyName));
    if (value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r')))
        throw VornethError(
            QStringLiteral("The value for %1 holds a line break and cannot be stored.").arg(keyName));

    bool unreadRegular = false;
    Document doc = load(m_path, &unreadRegular);
    // Written back, the empty document would wipe what the file holds.
    if (unreadRegular)
        throw VornethError(QStringLiteral("The settings file %1 is left as it is: it could not be read whole "
                                          "(larger than %2 bytes, or a read error)")
                               .arg(m_path)
                               .arg(kMaxFileSize));
    const QByteArray valueBytes = value.toUtf8();
    const qsizetype found = findValue(doc, sectionName, keyName);
    if (found >= 0) {
        Line &line = doc.lines[found];
        line.text.replace(line.valueBegin, line.valueEnd - line.valueBegin, valueBytes);
    } else {
        const QByteArray entry = keyName.toUtf8() + '=' + valueBytes;
        const qsizetype at = insertionPoint(doc, sectionName);
        if (at >= 0) {
            insertLine(doc, at, entry);
        } else {
            insertLine(doc, doc.lines.size(), '[' + sectionName.toUtf8() + ']');
            insertLine(doc, doc.lines.size(), entry);
        }
    }
    save(m_path, serialise(doc));
}

void IniFile::WriteInteger(const QString &section, const QString &key, int value)
{
    WriteString(section, key, QString::number(value));
}

} // namespace vorneth
