// The initialisation-file reader/writer: what it reads from hand-made files,
// what a write changes (and leaves alone) byte for byte, and how it fails.

#include "FrmVorneth/ini_file.h"
#include "tests/FrmVorneth/settings/test_files.h"
#include "wire/vorneth_error.h"

#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// The wrapper below adds one for each umask() call. newFileFollowsUmask() zeroes this after
// setting its own mask and reads it before putting the old mask back, so the calls of the test
// itself stay out of the count.
int umaskCalls = 0;
} // namespace

// Every umask() of this process, the code under test's included, comes here
// first and is counted.
extern "C" mode_t umask(mode_t mask) noexcept
{
    // Counting comes before forwarding, and the real call still takes place, so masks set in this
    // process keep their normal effect.
    ++umaskCalls;
    using Umask = mode_t (*)(mode_t);
    // RTLD_NEXT looks for the next umask after this object in the search order, which is the C
    // library's. A plain call by name would land here again and recurse without end. The static
    // keeps the pointer, so the lookup is done once.
    static const auto real = reinterpret_cast<Umask>(::dlsym(RTLD_NEXT, "umask"));
    return real(mask);
}

using vorneth::IniFile;
using vorneth::VornethError;
using namespace vorneth::test;

// Qt Test runs each private slot, and where a slot with the same name plus "_data" exists, runs it
// once for each row of that table. Each run takes its own directory from scratchDir(), so no row
// depends on files left by another. The reading tests plant bytes and ask for one value; the
// writing tests compare the whole file afterwards, because a save must not disturb what it was not
// asked to change.
class TestIniFile : public QObject
{
    Q_OBJECT

private slots:
    void readString_data();
    void readString();
    void readInteger_data();
    void readInteger();
    void write_data();
    void write();
    void writeRejectsBadInput_data();
    void writeRejectsBadInput();
    void writeIntoMissingPlaceFails_data();
    void writeIntoMissingPlaceFails();
    void writeKeepsPermissions();
    void newFileFollowsUmask_data();
    void newFileFollowsUmask();
    void writeThroughSymlinkKeepsLink();
    void readCreatesNothing();
    void onlyARegularFileOfSaneSizeIsRead_data();
    void onlyARegularFileOfSaneSizeIsRead();
};

// Each row gives the raw bytes of a file and one lookup in it. Rows that expect "<def>" show that
// nothing was found, which differs from finding an empty value.
void TestIniFile::readString_data()
{
    // A null array and an empty one are different here: QByteArray() leaves the file out, while
    // QByteArray("") creates one of zero length.
    QTest::addColumn<QByteArray>("content"); // null: no file at all
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected"); // default is "<def>"

    const QString d = QStringLiteral("<def>");
    QTest::newRow("missing file") << QByteArray() << "S"
                                  << "k" << d;
    QTest::newRow("empty file") << QByteArray("") << "S"
                                << "k" << d;
    QTest::newRow("plain") << QByteArray("[S]\nk=v\n") << "S"
                           << "k"
                           << "v";
    QTest::newRow("names ignore case") << QByteArray("[formvorneth]\nflength=3\n") << "FormVorneth"
                                       << "FLENGTH"
                                       << "3";
    // Blanks go from around the header, the name inside the brackets, the key and the value, but
    // the one inside "v w" stays.
    QTest::newRow("blanks trimmed") << QByteArray(" \t[ S ] \n  k \t=  v w \t\n") << "S"
                                    << "k"
                                    << "v w";
    QTest::newRow("text after ] ignored") << QByteArray("[S] ; note\nk=v\n") << "S"
                                          << "k"
                                          << "v";
    // Quotes are ordinary characters of the value. A reader that strips them would return a b, and
    // a value saved with quotes would not come back the same.
    QTest::newRow("quotes kept") << QByteArray("[S]\nk=\"a b\"\nq='x'\n") << "S"
                                 << "k"
                                 << "\"a b\"";
    // A key that is present with nothing after the = yields the empty string, not the default.
    QTest::newRow("present but empty") << QByteArray("[S]\nk=\n") << "S"
                                       << "k"
                                       << "";
    // The line is split at its first =, so "k=a=b" is key k with value a=b.
    QTest::newRow("value holds =") << QByteArray("[S]\nk=a=b\n") << "S"
                                   << "k"
                                   << "a=b";
    QTest::newRow("semicolon inside value") << QByteArray("[S]\nk=a ;b\n") << "S"
                                            << "k"
                                            << "a ;b";
    QTest::newRow("first duplicate wins") << QByteArray("[S]\nk=1\nK=2\n") << "S"
                                          << "k"
                                          << "1";
    // The second header differs only in case and names the same section, yet the value 1 from the
    // earlier one is the answer.
    QTest::newRow("first duplicate section wins") << QByteArray("[S]\nk=1\n[T]\nk=t\n[s]\nk=2\n") << "S"
                                                  << "k"
                                                  << "1";
    // The search does not stop at the first [S], which has no k. It goes on to the repeat [s] and
    // takes the first match there, 2 and not 3.
    QTest::newRow("key in a later repeat of the section")
        << QByteArray("[S]\na=1\n[T]\nk=t\n[s]\nk=2\nk=3\n") << "S"
        << "k"
        << "2";
    QTest::newRow("other section only") << QByteArray("[T]\nk=v\n") << "S"
                                        << "k" << d;
    QTest::newRow("before any section") << QByteArray("k=v\n[S]\n") << "S"
                                        << "k" << d;
    QTest::newRow("comment lines") << QByteArray("[S]\n;k=1\n  #k=2\nk=3\n") << "S"
                                   << "k"
                                   << "3";
    // "[S" without its bracket does not end section T, so k=v still belongs to T and a lookup in S
    // finds nothing.
    QTest::newRow("unclosed header is no section") << QByteArray("[T]\n[S\nk=v\n") << "S"
                                                   << "k" << d;
    QTest::newRow("line without =") << QByteArray("[S]\nk\nk=v\n") << "S"
                                    << "k"
                                    << "v";
    QTest::newRow("CRLF") << QByteArray("[S]\r\nk=v\r\n") << "S"
                          << "k"
                          << "v";
    // A carriage return alone ends a line too. Read as one line, this text would be a header
    // followed by ignored text, and j would not be found.
    QTest::newRow("lone CR") << QByteArray("[S]\rk=v\rj=w") << "S"
                             << "j"
                             << "w";
    // The three kinds of line ending may alternate within one file; each is recognised where it
    // stands.
    QTest::newRow("mixed endings") << QByteArray("[T]\r\nx=1\n[S]\rk=v\r\n") << "S"
                                   << "k"
                                   << "v";
    QTest::newRow("no final line ending") << QByteArray("[S]\nk=v") << "S"
                                          << "k"
                                          << "v";
    // The byte order mark has to be skipped before the first line is examined, or that line would
    // not begin with [ and the section would be lost.
    QTest::newRow("BOM") << QByteArray("\xEF\xBB\xBF[S]\nk=v\n") << "S"
                         << "k"
                         << "v";
    // The value begins with U+3000, which Qt counts as white space, so QString::trimmed() would
    // remove it. Trimming therefore has to be limited to plain blanks such as space and tab.
    QTest::newRow("UTF-8 and ideographic space kept")
        << QByteArray("[S]\nk=\xE3\x80\x80\xE4\xB8\xAD\xE6\x96\x87\n") << "S"
        << "k" << QString::fromUtf8("\xE3\x80\x80\xE4\xB8\xAD\xE6\x96\x87");
}

void TestIniFile::readString()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    auto dir = scratchDir();
    const QString path = dir->filePath("a.ini");
    // Only the "missing file" row has null content, and for it the path is left without a file.
    if (!content.isNull())
        writeBytes(path, content);
    QCOMPARE(IniFile(path).ReadString(section, key, QStringLiteral("<def>")), expected);
}

// The value must be a whole decimal number that fits an int, with an optional sign and blanks
// around it. Anything else gives the default, with no partial result: "12abc" is 7, not 12.
void TestIniFile::readInteger_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("expected"); // default is 7

    QTest::newRow("plain") << QByteArray("1") << 1;
    QTest::newRow("signed, spaced") << QByteArray("  -12 ") << -12;
    QTest::newRow("plus") << QByteArray("+5") << 5;
    QTest::newRow("leading zeros") << QByteArray("007") << 7;
    QTest::newRow("zero") << QByteArray("0") << 0;
    QTest::newRow("minus one") << QByteArray("-1") << -1;
    QTest::newRow("int max") << QByteArray("2147483647") << 2147483647;
    // Written as a subtraction because 2147483648 does not fit an int, so a plain -2147483648
    // would be a negated wider constant.
    QTest::newRow("int min") << QByteArray("-2147483648") << int(-2147483647 - 1);
    // One above the largest int. Wrapping round would give -2147483648; the default 7 shows that
    // overflow is detected.
    QTest::newRow("above int") << QByteArray("2147483648") << 7;
    QTest::newRow("huge") << QByteArray("99999999999999999999999") << 7;
    QTest::newRow("letters") << QByteArray("abc") << 7;
    QTest::newRow("trailing junk") << QByteArray("12abc") << 7;
    QTest::newRow("inner space") << QByteArray("1 2") << 7;
    QTest::newRow("hex 0x") << QByteArray("0x10") << 7;
    QTest::newRow("hex $") << QByteArray("$10") << 7;
    QTest::newRow("fraction") << QByteArray("1.5") << 7;
    QTest::newRow("sign alone") << QByteArray("-") << 7;
    QTest::newRow("double sign") << QByteArray("--1") << 7;
    // Unlike ReadString(), which returns a present but empty value as it is, the integer reader
    // falls back to the default here.
    QTest::newRow("empty") << QByteArray("") << 7;
}

void TestIniFile::readInteger()
{
    QFETCH(QByteArray, text);
    QFETCH(int, expected);
    auto dir = scratchDir();
    const QString path = dir->filePath("a.ini");
    // The text under test is placed raw after "n=", so the blanks in rows such as "  -12 " reach
    // the reader.
    writeBytes(path, "[S]\nn=" + text + "\n");
    QCOMPARE(IniFile(path).ReadInteger("S", "n", 7), expected);
}

// "after" is the complete expected file, so an unwanted change to spacing, line endings or
// neighbouring lines fails the row.
void TestIniFile::write_data()
{
    QTest::addColumn<QByteArray>("before"); // null: no file
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("after");

    QTest::newRow("new file") << QByteArray() << "S"
                              << "k"
                              << "v" << QByteArray("[S]\nk=v\n");
    // Only the bytes of the value are exchanged. "K = old" followed by a blank and a tab becomes
    // "K = 25" with the same blank and tab, and the key keeps its capital although k was asked
    // for.
    QTest::newRow("update keeps spacing and spelling")
        << QByteArray("; c\n[ s ]\n  K = old \t\nz=1\n") << "S"
        << "k"
        << "25" << QByteArray("; c\n[ s ]\n  K = 25 \t\nz=1\n");
    QTest::newRow("update to empty") << QByteArray("[S]\nk=1\n") << "S"
                                     << "k"
                                     << "" << QByteArray("[S]\nk=\n");
    // With no old value to replace, the blanks after the = count as leading space and stay, so x
    // goes behind both of them.
    QTest::newRow("update empty value") << QByteArray("[S]\nk=  \n") << "S"
                                        << "k"
                                        << "x" << QByteArray("[S]\nk=  x\n");
    // The new line goes directly after a=1. Added at the end of the section's lines instead, it
    // would follow the blank line and the comment that introduces [T].
    QTest::newRow("new key after the section's last value")
        << QByteArray("[S]\na=1\n\n; about T\n[T]\nb=2\n") << "S"
        << "k"
        << "v" << QByteArray("[S]\na=1\nk=v\n\n; about T\n[T]\nb=2\n");
    // The header has no line ending, so one must be added before the key, or the result would be
    // "[S]k=v" on a single line.
    QTest::newRow("new key in a header-only last section") << QByteArray("[S]") << "S"
                                                           << "k"
                                                           << "v" << QByteArray("[S]\nk=v\n");
    QTest::newRow("missing section appended") << QByteArray("[T]\nb=2") << "S"
                                              << "k"
                                              << "v" << QByteArray("[T]\nb=2\n[S]\nk=v\n");
    QTest::newRow("CRLF style followed") << QByteArray("[T]\r\nb=2\r\n") << "S"
                                         << "k"
                                         << "v" << QByteArray("[T]\r\nb=2\r\n[S]\r\nk=v\r\n");
    // Three different endings occur, and the new line takes CRLF from the first. The existing
    // endings are not made uniform: b=2 keeps its lone CR.
    QTest::newRow("first line ending sets the style") << QByteArray("[S]\r\na=1\nb=2\r") << "S"
                                                      << "k"
                                                      << "v" << QByteArray("[S]\r\na=1\nb=2\rk=v\r\n");
    // The line to change is the one a read would return. Updating the second k would leave reads
    // answering 1.
    QTest::newRow("first duplicate updated") << QByteArray("[S]\nk=1\nk=2\n") << "S"
                                             << "K"
                                             << "v" << QByteArray("[S]\nk=v\nk=2\n");
    // The existing k in the later [S] is changed. Adding a k to the first [S] instead would leave
    // two of them, the old one hidden behind the new.
    QTest::newRow("key in a later repeat of the section") << QByteArray("[S]\na=1\n[T]\n[S]\nk=1\n") << "s"
                                                          << "k"
                                                          << "v" << QByteArray("[S]\na=1\n[T]\n[S]\nk=v\n");
    QTest::newRow("BOM kept") << QByteArray("\xEF\xBB\xBF[S]\nk=1\n") << "S"
                              << "k"
                              << "v" << QByteArray("\xEF\xBB\xBF[S]\nk=v\n");
    // The bytes FF FE are not valid UTF-8. Decoding the whole file and encoding it again would
    // turn them into replacement characters, so untouched lines have to be carried over as bytes.
    QTest::newRow("invalid UTF-8 elsewhere kept")
        << QByteArray("[S]\n\xFF\xFE junk\nk=1\n") << "S"
        << "k" << QString::fromUtf8("\xE4\xB8\xAD") << QByteArray("[S]\n\xFF\xFE junk\nk=\xE4\xB8\xAD\n");
    QTest::newRow("quotes written as given") << QByteArray("[S]\n") << "S"
                                             << "k"
                                             << "'A'B\"" << QByteArray("[S]\nk='A'B\"\n");
    // ";k=1" is a comment, so k counts as missing. As the section has no value yet, the new line
    // goes straight below the header.
    QTest::newRow("comment look-alike not updated") << QByteArray("[S]\n;k=1\n") << "S"
                                                    << "k"
                                                    << "v" << QByteArray("[S]\nk=v\n;k=1\n");
}

void TestIniFile::write()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QByteArray, after);
    auto dir = scratchDir();
    const QString path = dir->filePath("a.ini");
    if (!before.isNull())
        writeBytes(path, before);
    // One object both writes and reads back, so this also shows that a read after a write sees the
    // new content.
    IniFile ini(path);
    ini.WriteString(section, key, value);
    QCOMPARE(readBytes(path), after);
    // The reader strips outer blanks, so the comparison is with the trimmed value.
    QCOMPARE(ini.ReadString(section, key, "<def>"), value.trimmed());
    // The directory must hold nothing but the file itself, hidden names included, so a temporary
    // file left behind by the save would show up here.
    QCOMPARE(QDir(dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"a.ini"});
}

// Each row would, if written, read back as something else or alter the structure of the file.
void TestIniFile::writeRejectsBadInput_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");

    // A section of blanks counts as empty, since names are trimmed.
    QTest::newRow("empty section") << " "
                                   << "k"
                                   << "v";
    QTest::newRow("empty key") << "S"
                               << ""
                               << "v";
    // Written out, this would be two lines, k=a and b=c, adding a key nobody asked for.
    QTest::newRow("LF in value") << "S"
                                 << "k"
                                 << "a\nb=c";
    // A lone CR ends a line for the reader, so it is as harmful in a value as LF.
    QTest::newRow("CR in value") << "S"
                                 << "k"
                                 << "a\rb";
    QTest::newRow("line break in key") << "S"
                                       << "a\nb"
                                       << "v";
    // The bracket would close the header early, and the section could not be found again under its
    // full name.
    QTest::newRow("] in section") << "a]b"
                                  << "k"
                                  << "v";
    // The line "a=b=v" would read back as key a with value b=v.
    QTest::newRow("= in key") << "S"
                              << "a=b"
                              << "v";
    // The line ";k=v" would be skipped as a comment on the next read.
    QTest::newRow("key looks like a comment") << "S"
                                              << ";k"
                                              << "v";
    QTest::newRow("key looks like a section") << "S"
                                              << "[k"
                                              << "v";
}

void TestIniFile::writeRejectsBadInput()
{
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    auto dir = scratchDir();
    const QString path = dir->filePath("a.ini");
    const QByteArray before("[S]\nk=1\n");
    writeBytes(path, before);
    // The exception is caught by hand because its message is examined as well. QFAIL leaves the
    // function, so a write that goes through cannot reach the last check as a success.
    try {
        IniFile(path).WriteString(section, key, value);
        QFAIL("the write was accepted");
    } catch (const VornethError &e) {
        QVERIFY(!e.message().isEmpty());
    }
    // The refusal must come before the file is touched, leaving the old bytes in place.
    QCOMPARE(readBytes(path), before);
}

// The three paths fail for different reasons: no parent, a parent that is not a directory, and a
// target that is itself a directory.
void TestIniFile::writeIntoMissingPlaceFails_data()
{
    QTest::addColumn<QString>("relative");
    QTest::newRow("missing directory") << "nodir/a.ini";
    QTest::newRow("parent is a regular file") << "plain/a.ini";
    QTest::newRow("target is a directory") << "adir";
}

void TestIniFile::writeIntoMissingPlaceFails()
{
    QFETCH(QString, relative);
    auto dir = scratchDir();
    // Both obstacles are created for each row, whichever one it uses, so the final listing is the
    // same for all three.
    writeBytes(dir->filePath("plain"), "x");
    QDir(dir->path()).mkdir("adir");
    const QString path = dir->filePath(relative);
    QVERIFY_THROWS_EXCEPTION(VornethError, IniFile(path).WriteString("S", "k", "v"));
    QCOMPARE(readBytes(dir->filePath("plain")), QByteArray("x"));
    QVERIFY(QFileInfo(dir->filePath("adir")).isDir());
    // Exactly these two entries may remain: the failed save must neither create "nodir" nor leave
    // a temporary file.
    QCOMPARE(QDir(dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             (QStringList{"adir", "plain"}));
}

void TestIniFile::writeKeepsPermissions()
{
    auto dir = scratchDir();
    const QString path = dir->filePath("a.ini");
    writeBytes(path, "[S]\nk=1\n");
    // 0640 is neither the 0600 usual for a temporary file nor the 0644 of a new file under umask
    // 022, so a save that swaps in a new file without copying the mode is noticed.
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    IniFile(path).WriteString("S", "k", "2");
    struct stat st {
    };
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    // st_mode also holds the file type; the mask 0777 leaves just the permission bits.
    QCOMPARE(st.st_mode & 0777, mode_t(0640));
}

// A new file gets 0666 less the umask, and the save never sets the umask to
// learn it: the mask is the whole process's, and another thread of the host
// creating a file meanwhile would get the mask set.
void TestIniFile::newFileFollowsUmask_data()
{
    QTest::addColumn<int>("mask");
    // The masks are octal. The expected modes are 0666 & ~022 = 0644, then 0600 for 077 and 0664
    // for 002.
    QTest::newRow("022") << 022;
    QTest::newRow("077") << 077;
    QTest::newRow("002") << 002;
}

void TestIniFile::newFileFollowsUmask()
{
    QFETCH(int, mask);
    auto dir = scratchDir();
    const QString path = dir->filePath("a.ini");
    // umask() returns the previous mask, kept here so that it can be put back for the tests that
    // follow.
    const mode_t old = ::umask(mode_t(mask));
    umaskCalls = 0;
    IniFile(path).WriteString("S", "k", "1");
    // Taken before the mask is restored, since that call is counted too.
    const int calls = umaskCalls;
    ::umask(old);
    // The checks wait until the old mask is back: a failing QCOMPARE returns at once and would
    // otherwise leave the changed mask to later tests.
    QCOMPARE(calls, 0);
    struct stat st {
    };
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, mode_t(0666 & ~mask));
}

void TestIniFile::writeThroughSymlinkKeepsLink()
{
    auto dir = scratchDir();
    const QString target = dir->filePath("real.ini");
    const QString link = dir->filePath("link.ini");
    writeBytes(target, "[S]\nk=1\n");
    QVERIFY(QFile::link(target, link));
    IniFile(link).WriteString("S", "k", "2");
    // Renaming a new file over the link's own path would replace the link and leave real.ini with
    // the old value; these two checks catch either effect.
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(readBytes(target), QByteArray("[S]\nk=2\n"));
}

void TestIniFile::readCreatesNothing()
{
    auto dir = scratchDir();
    // Even the parent "sub" does not exist. Both reads must answer with their defaults and must
    // not create the directory or the file on the way.
    const IniFile ini(dir->filePath("sub/a.ini"));
    QCOMPARE(ini.ReadString("S", "k", "d"), QString("d"));
    QCOMPARE(ini.ReadInteger("S", "k", 3), 3);
    QVERIFY(QDir(dir->path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

// The part of "kind" before the colon says what stands at the path. After "link:" comes a key of
// the map "behind" in the test; after "file:" comes which size to make.
void TestIniFile::onlyARegularFileOfSaneSizeIsRead_data()
{
    // What stands at the settings file's path ("a.ini"); "behind" is what a
    // link there leads to, which the save must leave as it is.
    QTest::addColumn<QString>("kind");
    // False means the read must give the default, just as for a missing file; reads do not throw
    // for these things.
    QTest::addColumn<bool>("readable");
    // The next write: "replaced" by a regular file, "updated" in place, or
    // "refused" (it throws and the thing stays as it was).
    QTest::addColumn<QString>("write");

    QTest::newRow("FIFO") << "fifo" << false << "replaced";
    // The device supplies zero bytes without end, so a reader that goes on to the end of the file
    // would never finish.
    QTest::newRow("link to /dev/zero") << "link:/dev/zero" << false << "replaced";
    QTest::newRow("link to a FIFO") << "link:fifo" << false << "replaced";
    QTest::newRow("link to a directory") << "link:dir" << false << "replaced";
    QTest::newRow("dangling link") << "link:missing" << false << "replaced";
    // It may hold other programs' sections: rewritten from nothing, they
    // would be lost.
    QTest::newRow("file over the size limit") << "file:over" << false << "refused";
    // The limit is inclusive: a file of exactly kMaxFileSize bytes is read and updated, one byte
    // more is refused.
    QTest::newRow("file at the size limit") << "file:limit" << true << "updated";
    QTest::newRow("link to a file at the limit") << "link:file" << true << "updated";
    QTest::newRow("directory") << "dir" << false << "refused";
}

void TestIniFile::onlyARegularFileOfSaneSizeIsRead()
{
    QFETCH(QString, kind);
    QFETCH(bool, readable);
    QFETCH(QString, write);
    auto dir = scratchDir();
    const QString path = dir->filePath("a.ini");
    // The text ends in a semicolon, so the padding that follows becomes one long comment line and
    // k=v stays readable at any size.
    const QByteArray content = "[S]\nk=v\n;";
    // The content is 9 bytes, so padded(100) adds 91 letters x. The size must not be below 9.
    const auto padded = [&](qint64 size) { return content + QByteArray(size - content.size(), 'x'); };
    const QMap<QString, QString> behind = {{"/dev/zero", "/dev/zero"},
                                           {"fifo", dir->filePath("pipe")},
                                           {"dir", dir->filePath("sub")},
                                           {"missing", dir->filePath("nowhere")},
                                           {"file", dir->filePath("real.ini")}};
    // All the targets are set up for each row, so the checks at the end can look at them whatever
    // the kind.
    QVERIFY(::mkfifo(QFile::encodeName(behind["fifo"]).constData(), 0644) == 0);
    QVERIFY(QDir().mkdir(behind["dir"]));
    writeBytes(behind["file"], padded(IniFile::kMaxFileSize));
    // The last branch handles the "link:" kinds: mid(5) cuts off those five characters and the
    // rest is looked up, so "link:fifo" leads to the pipe.
    if (kind == "fifo")
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0644) == 0);
    else if (kind == "dir")
        QVERIFY(QDir().mkdir(path));
    else if (kind == "file:over")
        writeBytes(path, padded(IniFile::kMaxFileSize + 1));
    else if (kind == "file:limit")
        writeBytes(path, padded(IniFile::kMaxFileSize));
    else
        QVERIFY(QFile::link(behind[kind.mid(5)], path));

    // Returns at once (a FIFO does not block the open), and from the file
    // only when it can be read.
    QCOMPARE(IniFile(path).ReadString("S", "k", "<def>"), readable ? "v" : "<def>");

    if (write == u"refused") {
        // A directory has no bytes to compare; for it the check below is that it is still a
        // directory.
        const QByteArray before = kind == "dir" ? QByteArray() : readBytes(path);
        QVERIFY_THROWS_EXCEPTION(VornethError, IniFile(path).WriteString("S", "k", "w"));
        if (kind == "dir")
            QVERIFY(QFileInfo(path).isDir());
        else
            QCOMPARE(readBytes(path), before);
    } else {
        // w is as long as the v it replaces, so a file at the limit stays at the limit and can
        // still be read back.
        IniFile(path).WriteString("S", "k", "w");
        const QFileInfo written(path);
        // A link survives only if its target could be updated through it. Where the row says
        // "replaced", the link itself gives way to a regular file.
        QCOMPARE(written.isSymLink(), write == u"updated" && kind.startsWith("link:"));
        QVERIFY(written.isFile());
        QCOMPARE(IniFile(path).ReadString("S", "k", "<def>"), QStringLiteral("w"));
        // A replaced file is built from nothing and holds just this one value.
        if (write == u"replaced")
            QCOMPARE(readBytes(path), QByteArray("[S]\nk=w\n"));
        else
            QCOMPARE(readBytes(path).size(), IniFile::kMaxFileSize); // only the value changed
    }
    // What the links led to is untouched.
    struct stat st {
    };
    // stat() follows links, and the S_ISCHR test makes sure the device node is still a device and
    // was not overwritten by a regular file.
    QVERIFY(::stat("/dev/zero", &st) == 0 && S_ISCHR(st.st_mode));
    QVERIFY(::stat(QFile::encodeName(behind["fifo"]).constData(), &st) == 0 && S_ISFIFO(st.st_mode));
    QVERIFY(QFileInfo(behind["dir"]).isDir());
    // Saving over the dangling link must not create the file it pointed to.
    QVERIFY(!QFileInfo::exists(behind["missing"]));
    // Left out for "link:file", where the write goes through the link and changes the target on
    // purpose.
    if (kind != "link:file")
        QCOMPARE(readBytes(behind["file"]), padded(IniFile::kMaxFileSize));
}

// The GUI-less main creates a QCoreApplication, so no display is needed. The .moc include has to
// follow the class, because the generated code uses its definition.
QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_ini_file.moc"
