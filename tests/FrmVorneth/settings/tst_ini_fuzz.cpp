// Property test of the writer on random files: random sections, keys,
// comments, junk lines, BOMs and CR/LF mixes. After writing one key, the key
// reads back as written, every other key reads as before, and every line but
// the one changed (or the one or two added) is byte for byte what it was.

#include "FrmVorneth/ini_file.h"
#include "tests/FrmVorneth/settings/test_files.h"

#include <QRandomGenerator>
#include <QtTest>

using vorneth::IniFile;
using namespace vorneth::test;

// Writes one random key into each of many random files and checks that nothing else has changed.
// The helpers build lines from small lists of names, so repeated sections and keys are common. The
// test records what each listed key reads as, performs the write and compares the readings again.
// It then splits both versions into raw lines with its own splitter and accounts for every
// difference as one updated line or an added block.
class TestIniFuzz : public QObject
{
    Q_OBJECT

private slots:
    void writeChangesOnlyItsLine();
};

namespace
{

// Several spellings stand for one name once case and outer blanks are ignored: these eight make
// four sections, and the eight keys below make five.
const QList<QByteArray> kSections{"S", "s", " S ", "T", "t\t", "FormVorneth", "formVORNETH", "x y"};
const QList<QByteArray> kKeys{"k", "K", " k ", "FLENGTH", "flength", "LocId", "a b", "\xE4\xB8\xAD"};
// None of these begins or ends with a blank, since reading trims values and the exact comparison
// after the write would then fail.
const QStringList kValues{
    "", "1", "-1", "v w", "a=b", ";x", "'q'", "\"d\"", QString::fromUtf8("\xE4\xB8\xAD\xE6\x96\x87"), "[x]"};
const QList<QByteArray> kEndings{"\n", "\r\n", "\r"};

QByteArray pick(QRandomGenerator &rng, const QList<QByteArray> &list)
{
    return list[rng.bounded(list.size())];
}

// Returns 0 to 11 random bytes, which may include equals signs, brackets and invalid UTF-8. CR and
// LF are drawn again, as either would break the line in two.
QByteArray junk(QRandomGenerator &rng)
{
    QByteArray out;
    const int n = rng.bounded(12);
    for (int i = 0; i < n; ++i) {
        char c;
        do
            c = char(rng.bounded(256));
        while (c == '\n' || c == '\r');
        out += c;
    }
    return out;
}

QByteArray randomLine(QRandomGenerator &rng)
{
    // Of eight equal chances, one gives a header, three a key line, one a comment and one a blank
    // line; 6 and 7 fall to the default and give junk.
    switch (rng.bounded(8)) {
    case 0:
        return "[" + pick(rng, kSections) + "]" + (rng.bounded(4) == 0 ? " ;c" : "");
    case 1:
    case 2:
    case 3:
        return (rng.bounded(3) == 0 ? " " : "") + pick(rng, kKeys) + (rng.bounded(2) ? "=" : " = ") +
               kValues[rng.bounded(kValues.size())].toUtf8();
    case 4:
        return (rng.bounded(2) ? ";" : "#") + junk(rng);
    case 5:
        return rng.bounded(2) ? QByteArray() : QByteArray(" \t");
    default:
        return junk(rng);
    }
}

// The ending is kept apart from the text, so a line whose CRLF turned into LF counts as changed.
struct RawLine {
    QByteArray text;
    QByteArray eol;
    bool operator==(const RawLine &) const = default;
};

// Independent of the code under test: LF, CRLF and lone CR end a line.
QList<RawLine> splitLines(QByteArray data)
{
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    QList<RawLine> lines;
    qsizetype pos = 0;
    while (pos < data.size()) {
        qsizetype end = pos;
        while (end < data.size() && data[end] != '\n' && data[end] != '\r')
            ++end;
        qsizetype next = end;
        // CR followed by LF is one ending of two bytes. For "a\r\nb\rc" the lines are a with CRLF,
        // b with CR, and c with an empty ending.
        if (next < data.size())
            next += (data[next] == '\r' && next + 1 < data.size() && data[next + 1] == '\n') ? 2 : 1;
        lines.append({data.mid(pos, end - pos), data.mid(end, next - end)});
        pos = next;
    }
    return lines;
}

// Percent-encodes both versions so that line endings and stray bytes are visible in a failure
// message, leaving the characters that give the file its structure readable.
QString describe(const QByteArray &before, const QByteArray &after)
{
    return QStringLiteral("before: %1\nafter: %2")
        .arg(QString::fromLatin1(before.toPercentEncoding(" =[];#")),
             QString::fromLatin1(after.toPercentEncoding(" =[];#")));
}

} // namespace

void TestIniFuzz::writeChangesOnlyItsLine()
{
    auto dir = scratchDir();
    const QString path = dir->filePath("fuzz.ini");
    // A fixed seed gives the same files on every run, so a failing round can be repeated.
    QRandomGenerator rng(7341);

    for (int round = 0; round < 400; ++round) {
        QByteArray before = rng.bounded(5) == 0 ? QByteArray("\xEF\xBB\xBF") : QByteArray();
        const int lineCount = rng.bounded(15);
        // The last line goes without an ending half the time. A lone CR before an empty line
        // ending in LF merges into one CRLF, so the file may hold fewer lines than lineCount.
        for (int i = 0; i < lineCount; ++i)
            before += randomLine(rng) + (i + 1 < lineCount || rng.bounded(2) ? pick(rng, kEndings) : "");
        writeBytes(path, before);

        const QString section = QString::fromUtf8(pick(rng, kSections)).trimmed();
        const QString key = QString::fromUtf8(pick(rng, kKeys)).trimmed();
        const QString value = kValues[rng.bounded(kValues.size())];

        IniFile ini(path);
        // Keyed by lower-case names, so the 64 combinations of spellings collapse into 20 entries.
        QHash<QPair<QString, QString>, QString> others;
        for (const QByteArray &s : kSections) {
            for (const QByteArray &k : kKeys) {
                const QString sn = QString::fromUtf8(s).trimmed(), kn = QString::fromUtf8(k).trimmed();
                others[{sn.toLower(), kn.toLower()}] = ini.ReadString(sn, kn, "<none>");
            }
        }

        ini.WriteString(section, key, value);
        const QByteArray after = readBytes(path);
        const QString context = describe(before, after);

        QVERIFY2(ini.ReadString(section, key, "<none>") == value, qPrintable(context));
        for (auto it = others.cbegin(); it != others.cend(); ++it) {
            if (it.key() == qMakePair(section.toLower(), key.toLower()))
                continue;
            QVERIFY2(ini.ReadString(it.key().first, it.key().second, "<none>") == it.value(),
                     qPrintable(context));
        }

        QVERIFY2(after.startsWith("\xEF\xBB\xBF") == before.startsWith("\xEF\xBB\xBF"), qPrintable(context));
        const QList<RawLine> a = splitLines(before), b = splitLines(after);
        // An equal line count means that an existing key was updated. At most one line may differ,
        // and none does if the key already held that value.
        if (b.size() == a.size()) {
            int differing = 0;
            for (qsizetype i = 0; i < a.size(); ++i) {
                if (a[i] == b[i])
                    continue;
                ++differing;
                QVERIFY2(a[i].eol == b[i].eol && b[i].text.endsWith(value.toUtf8()), qPrintable(context));
            }
            QVERIFY2(differing <= 1, qPrintable(context));
        } else {
            // One line is a key added to an existing section; two are a new header and its key.
            const qsizetype added = b.size() - a.size();
            QVERIFY2(added == 1 || added == 2, qPrintable(context));
            // The added block is the first place the two differ; the line
            // before it may have gained the ending it lacked.
            qsizetype at = 0;
            while (at < a.size() && a[at] == b[at])
                ++at;
            // If the old file was just "x" without an ending, the new one starts with "x" plus an
            // ending. That line is not part of the added block, so the position moves on from 0 to
            // 1.
            if (at < a.size() && a[at].eol.isEmpty() && a[at].text == b[at].text && at + 1 == a.size())
                ++at;
            QVERIFY2(b[at + added - 1].text == key.toUtf8() + '=' + value.toUtf8(), qPrintable(context));
            if (added == 2)
                QVERIFY2(b[at].text == '[' + section.toUtf8() + ']', qPrintable(context));
            // From the insertion point on, each old line must reappear unchanged, shifted down by
            // the number of lines added.
            for (qsizetype i = at; i < a.size(); ++i)
                QVERIFY2(a[i] == b[i + added], qPrintable(context));
        }
    }
}

QTEST_GUILESS_MAIN(TestIniFuzz)
#include "tst_ini_fuzz.moc"
