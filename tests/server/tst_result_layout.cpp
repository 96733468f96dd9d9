// The result layout as both sides use it: what the server's sealed writer
// and the wire's own builder write, the client's reader reads back cell for
// cell.

#include "server/result/sealed_result_writer.h"
#include "server/service/server_error.h"
#include "wire/result_layout.h"
#include "wire/result_set.h"
#include "wire/vorneth_error.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTest>
#include <QThread>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <variant>

using vorneth::ColumnInfo;
using vorneth::FieldType;

namespace
{

// One cell of the table below: NULL, text, a double or an integer.
using Cell = std::variant<std::monostate, QByteArray, double, int64_t>;
using Rows = QList<QList<Cell>>;

// What readerRefusesWhatItCannotRead does to a good file.
enum class Damage {
    OlderVersion,
    OverHeader,
    OffBoundary,
    Overlapping,
    PastDirectory,
    HugeData,
    ShortPart,
    Trailing
};

const std::vector<ColumnInfo> kColumns = {
    {QStringLiteral("PROVIDER_ID"), FieldType::Text, 8},
    {QStringLiteral("AMOUNT"), FieldType::Real, 0},
    {QStringLiteral("SEQ"), FieldType::Integer, 0},
};

std::vector<uint8_t> fileBytes(int fd)
{
    struct stat st {
    };
    if (fstat(fd, &st) != 0)
        return {};
    std::vector<uint8_t> bytes(size_t(st.st_size));
    if (pread(fd, bytes.data(), bytes.size(), 0) != st.st_size)
        return {};
    return bytes;
}

// Writes rows into writer, whose columns are kColumns.
void fill(bressolan::SealedResultWriter &writer, const Rows &rows);
// The same rows as the wire's builder has them.
vorneth::ResultBuilder built(const Rows &rows);
// Whether result holds exactly rows; the first difference otherwise.
QString differences(const vorneth::ResultSet &result, const Rows &rows);

// The resident memory of this process, in KiB.
long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

} // namespace

Q_DECLARE_METATYPE(Cell)

namespace
{
void fill(bressolan::SealedResultWriter &writer, const Rows &rows)
{
    for (const QList<Cell> &row : rows) {
        for (int c = 0; c < row.size(); ++c) {
            const Cell &cell = row[c];
            if (std::holds_alternative<std::monostate>(cell))
                writer.addNull(c);
            else if (const QByteArray *text = std::get_if<QByteArray>(&cell))
                writer.addText(c, std::string_view(text->constData(), size_t(text->size())));
            else if (const double *real = std::get_if<double>(&cell))
                writer.addReal(c, *real);
            else
                writer.addInteger(c, std::get<int64_t>(cell));
        }
        writer.endRow();
    }
}

vorneth::ResultBuilder built(const Rows &rows)
{
    vorneth::ResultBuilder builder(kColumns);
    for (const QList<Cell> &row : rows) {
        for (const Cell &cell : row) {
            if (std::holds_alternative<std::monostate>(cell))
                builder.addNull();
            else if (const QByteArray *text = std::get_if<QByteArray>(&cell))
                builder.addText(std::string_view(text->constData(), size_t(text->size())));
            else if (const double *real = std::get_if<double>(&cell))
                builder.addReal(*real);
            else
                builder.addInteger(std::get<int64_t>(cell));
        }
        builder.endRow();
    }
    return builder;
}

QString differences(const vorneth::ResultSet &result, const Rows &rows)
{
    if (result.rowCount() != rows.size())
        return QStringLiteral("%1 rows instead of %2").arg(result.rowCount()).arg(rows.size());
    for (int r = 0; r < rows.size(); ++r) {
        for (int c = 0; c < int(kColumns.size()); ++c) {
            const Cell &cell = rows[r][c];
            const std::string_view raw = result.raw(r, c);
            bool same = result.isNull(r, c) == std::holds_alternative<std::monostate>(cell);
            if (const QByteArray *text = std::get_if<QByteArray>(&cell))
                same = same && QByteArray(raw.data(), qsizetype(raw.size())) == *text;
            else if (const double *real = std::get_if<double>(&cell))
                same = same && result.real(r, c) == *real;
            else if (const int64_t *integer = std::get_if<int64_t>(&cell))
                same = same && result.integer(r, c) == *integer;
            else
                same = same && raw.empty();
            if (!same)
                return QStringLiteral("row %1, column %2").arg(r).arg(c);
        }
    }
    return QString();
}

} // namespace

class TestResultLayout : public QObject
{
    Q_OBJECT
private slots:
    void writerAndReaderAgree_data()
    {
        // fitsStaging: the result fits the writer's staging, so its file is the
        // layout's densest form, byte for byte what the wire's builder writes.
        QTest::addColumn<Rows>("rows");
        QTest::addColumn<bool>("fitsStaging");
        const Cell null;
        QTest::newRow("no rows") << Rows{} << true;
        QTest::newRow("one row") << Rows{{QByteArray("A0000001"), 1.5, int64_t(7)}} << true;
        QTest::newRow("nulls and empty text") << Rows{{null, null, null},
                                                      {QByteArray(""), 0.0, int64_t(0)},
                                                      {QByteArray("廠商"), null, int64_t(-1)}}
                                              << true;
        // Nine rows: the null bitmap runs into its second byte.
        Rows nine;
        for (int r = 0; r < 9; ++r)
            nine.append(
                {r % 3 ? Cell(QByteArray(r, 'x')) : null, double(r) / 4, r == 8 ? null : Cell(int64_t(r))});
        QTest::newRow("bitmap past one byte") << nine << true;
        // Enough rows for every part to need several extents, taken in turn.
        Rows many;
        for (int r = 0; r < 30000; ++r)
            many.append({r % 5 ? Cell(QByteArray::number(r * 7919)) : null, r % 7 ? Cell(r / 3.0) : null,
                         Cell(int64_t(r) << 20)});
        QTest::newRow("parts in several extents") << many << false;
        // Megabytes of cells: with a write-behind thread its chunks and
        // windows are handed over in many batches;
        // and one cell larger than a chunk among them.
        Rows large;
        for (int r = 0; r < 200000; ++r)
            large.append({r % 11 ? Cell(QByteArray(r == 150000 ? 300000 : r % 37, char('a' + r % 26))) : null,
                          double(r) * 0.5, r % 13 ? Cell(int64_t(r)) : null});
        QTest::newRow("chunks handed over") << large << false;
        // One cell larger than the chunk cell bytes are staged in, between
        // small ones.
        QTest::newRow("cell over a staging chunk") << Rows{{QByteArray("A1"), 1.0, int64_t(1)},
                                                           {QByteArray(300000, 'w'), null, int64_t(2)},
                                                           {QByteArray("A3"), 3.0, null}}
                                                   << false;
    }
    void writerAndReaderAgree()
    {
        QFETCH(Rows, rows);
        QFETCH(bool, fitsStaging);
        // Written on this thread alone, and as the SQLite backend writes:
        // chunks from a pool, full ones written by a write-behind thread.
        bressolan::PageBufferPool pool(size_t(32) << 20);
        bressolan::WriteBehind writeBehind(&pool, size_t(1) << 20);
        for (const bool behind : {false, true}) {
            const QByteArray way = behind ? "with a write-behind thread" : "on this thread";
            bressolan::SealedResultWriter writer(int(kColumns.size()), behind ? &pool : nullptr, 0,
                                                 behind ? &writeBehind : nullptr);
            fill(writer, rows);
            const bressolan::UniqueFd fd = writer.seal();
            agree(writer, fd, rows, fitsStaging);
            if (QTest::currentTestFailed()) {
                qInfo("written %s", way.constData());
                return;
            }
        }
    }

    // A result with more parts than one gathering write takes (300 columns,
    // seven pieces each at most) is still written whole, in the dense form.
    void aWideResultIsWrittenWhole()
    {
        const int columns = 300;
        std::vector<ColumnInfo> infos;
        for (int c = 0; c < columns; ++c)
            infos.push_back({QStringLiteral("C%1").arg(c), FieldType::Text, 0});
        vorneth::ResultBuilder builder(infos);
        bressolan::SealedResultWriter writer(columns);
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < columns; ++c) {
                const QByteArray text(c % 7 + r, char('a' + c % 26));
                if ((c + r) % 5 == 0) {
                    writer.addNull(c);
                    builder.addNull();
                } else {
                    writer.addText(c, std::string_view(text.constData(), size_t(text.size())));
                    builder.addText(std::string_view(text.constData(), size_t(text.size())));
                }
            }
            writer.endRow();
            builder.endRow();
        }
        const bressolan::UniqueFd fd = writer.seal();
        QVERIFY(fileBytes(fd.get()) == builder.encode());
    }

    // A wide result stages fewer rows at a time (its window of offsets is
    // bounded in bytes), and its columns go on in the smaller chunks after
    // their first: 49 columns of 4000 rows cross several windows and chunks,
    // on this thread and handed to a write-behind thread in batches, and
    // read back cell for cell as the wire's builder has them. (An odd number
    // of columns: their bitmaps, before the offsets in the window buffer,
    // must still leave the offsets aligned, which the sanitizer run checks.)
    void aWideResultCrossesItsWindows()
    {
        const int columns = 49, rowCount = 4000;
        std::vector<ColumnInfo> infos;
        for (int c = 0; c < columns; ++c)
            infos.push_back({QStringLiteral("C%1").arg(c), FieldType::Text, 0});
        vorneth::ResultBuilder builder(infos);
        bressolan::PageBufferPool pool(size_t(32) << 20);
        bressolan::WriteBehind writeBehind(&pool, size_t(1) << 20);
        bressolan::SealedResultWriter here(columns), behind(columns, &pool, 0, &writeBehind);
        for (int r = 0; r < rowCount; ++r) {
            for (int c = 0; c < columns; ++c) {
                if ((r * 7 + c) % 11 == 0) {
                    here.addNull(c);
                    behind.addNull(c);
                    builder.addNull();
                    continue;
                }
                const QByteArray text((r + c) % 97, char('a' + (r + c) % 26));
                const std::string_view cell(text.constData(), size_t(text.size()));
                here.addText(c, cell);
                behind.addText(c, cell);
                builder.addText(cell);
            }
            here.endRow();
            behind.endRow();
            builder.endRow();
        }
        const auto expected = vorneth::ResultSet::fromBytes(builder.encode(), infos);
        for (bressolan::SealedResultWriter *writer : {&here, &behind}) {
            const bressolan::UniqueFd fd = writer->seal();
            QVERIFY(fd.get() >= 0);
            QVERIFY(fileBytes(fd.get()) != builder.encode()); // past the staging: not the dense form
            const auto written = vorneth::ResultSet::fromFd(fd.get(), infos);
            QCOMPARE(written->rowCount(), int64_t(rowCount));
            for (int64_t r = 0; r < rowCount; ++r)
                for (int c = 0; c < columns; ++c)
                    if (written->isNull(r, c) != expected->isNull(r, c) ||
                        written->raw(r, c) != expected->raw(r, c))
                        QFAIL(qPrintable(QStringLiteral("row %1, column %2 (%3)")
                                             .arg(r)
                                             .arg(c)
                                             .arg(writer == &here ? u"on this thread" : u"written behind")));
        }
    }

    // A result written whole at sealing, of half a spare file to a whole
    // one, goes into the spare the write-behind thread keeps with its pages
    // there, byte for byte as into a fresh file and cut to its size; a
    // smaller or a larger one goes into a fresh file and leaves the spare for
    // the next.
    void aMidSizedResultTakesTheSpareFile()
    {
        bressolan::PageBufferPool pool(size_t(32) << 20);
        bressolan::WriteBehind writeBehind(&pool, size_t(1) << 20);
        // columns of 1000 cells of cellBytes each, in the dense form.
        const auto write = [&](int columns, int cellBytes, bool &inSpare) {
            std::vector<ColumnInfo> infos;
            for (int c = 0; c < columns; ++c)
                infos.push_back({QStringLiteral("C%1").arg(c), FieldType::Text, 0});
            vorneth::ResultBuilder builder(infos);
            bressolan::SealedResultWriter writer(columns, &pool, 0, &writeBehind);
            for (int r = 0; r < 1000; ++r) {
                for (int c = 0; c < columns; ++c) {
                    const QByteArray text(cellBytes, char('a' + (r + c) % 26));
                    writer.addText(c, std::string_view(text.constData(), size_t(text.size())));
                    builder.addText(std::string_view(text.constData(), size_t(text.size())));
                }
                writer.endRow();
                builder.endRow();
            }
            const bressolan::UniqueFd fd = writer.seal();
            inSpare = QFile::symLinkTarget(QStringLiteral("/proc/self/fd/%1").arg(fd.get()))
                          .contains(u"vorneth-result-spare");
            return fileBytes(fd.get()) == builder.encode();
        };
        // The first mid-sized result asks the thread for a spare, which is
        // there for one of the next; each one taken asks for the next. The
        // smaller and larger ones between never take it.
        bool inSpare = false;
        int spares = 0;
        const QDeadlineTimer deadline(30000);
        while (spares < 3 && !deadline.hasExpired()) {
            QVERIFY(write(12, 50, inSpare)); // about 660 kB
            spares += inSpare;
            QVERIFY(write(2, 4, inSpare)); // about 20 kB
            QVERIFY(!inSpare);
            QVERIFY(write(20, 60, inSpare)); // about 1.3 MB
            QVERIFY(!inSpare);
            QThread::msleep(1);
        }
        QCOMPARE(spares, 3);
    }

    // A writer's staging chunks come from the pool as the writer before
    // left them, here one dropped unsealed (as the SQLite reader drops its
    // first pass) while its write-behind thread may still be writing its
    // chunks: none of its null bits or cell bytes reach the next result.
    void pooledChunksCarryNothingOver()
    {
        bressolan::PageBufferPool pool(size_t(32) << 20);
        bressolan::WriteBehind writeBehind(&pool, size_t(1) << 20);
        const Cell null;
        Rows dirty, clean;
        for (int r = 0; r < 60000; ++r) {
            dirty.append({QByteArray(40, 'd'), null, null});
            clean.append({QByteArray::number(r), double(r), r == 59999 ? null : Cell(int64_t(r))});
        }
        {
            bressolan::SealedResultWriter dropped(int(kColumns.size()), &pool, 0, &writeBehind);
            fill(dropped, dirty);
        }
        bressolan::SealedResultWriter writer(int(kColumns.size()), &pool, 0, &writeBehind);
        fill(writer, clean);
        const bressolan::UniqueFd fd = writer.seal();
        QCOMPARE(differences(*vorneth::ResultSet::fromFd(fd.get(), kColumns), clean), QString());
    }

private:
    // The checks of writerAndReaderAgree on one writer's sealed file.
    static void agree(const bressolan::SealedResultWriter &writer, const bressolan::UniqueFd &fd,
                      const Rows &rows, bool fitsStaging)
    {
        QVERIFY(fd.get() >= 0);
        QCOMPARE(writer.rowCount(), int64_t(rows.size()));
        const vorneth::ResultBuilder builder = built(rows);
        if (fitsStaging)
            QVERIFY(fileBytes(fd.get()) == builder.encode());

        // The server's file takes little more memory than the dense form: a
        // page at most for the header and for each part, which starts on a
        // page of its own; the unused ends of extents hold none.
        struct stat st {
        };
        QCOMPARE(fstat(fd.get(), &st), 0);
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        QVERIFY2(size_t(st.st_blocks) * 512 <= builder.encodedSize() + (3 * kColumns.size() + 2) * page,
                 qPrintable(QString::number(st.st_blocks * 512)));

        // The client reads back every cell of both, mapped or as bytes.
        const auto written = vorneth::ResultSet::fromFd(fd.get(), kColumns);
        QCOMPARE(differences(*written, rows), QString());
        QCOMPARE(written->byteSize(), builder.encodedSize());
        QCOMPARE(differences(*vorneth::ResultSet::fromBytes(fileBytes(fd.get()), kColumns), rows), QString());
        const bressolan::UniqueFd dense(builder.toSealedMemfd());
        QCOMPARE(differences(*vorneth::ResultSet::fromFd(dense.get(), kColumns), rows), QString());
        QCOMPARE(differences(*vorneth::ResultSet::fromBytes(builder.encode(), kColumns), rows), QString());
    }

private slots:
    // The server's limit on a result's size holds to the byte: a result of
    // exactly the limit is sealed, one byte less refuses it.
    void sizeLimitIsExact_data() { writerAndReaderAgree_data(); }
    void sizeLimitIsExact()
    {
        QFETCH(Rows, rows);
        // The size is the layout's dense form, whatever space the server's
        // file leaves between its parts.
        const uint64_t size = built(rows).encodedSize();

        bressolan::SealedResultWriter fits(int(kColumns.size()), nullptr, size);
        fill(fits, rows);
        QVERIFY(fits.seal().get() >= 0);
        try {
            bressolan::SealedResultWriter over(int(kColumns.size()), nullptr, size - 1);
            fill(over, rows);
            over.seal();
            QFAIL("a result one byte over the limit was sealed");
        } catch (const bressolan::ServerError &e) {
            QCOMPARE(e.kind(), bressolan::ErrorKind::Internal);
            QVERIFY2(e.message().contains(u"max_result_mb"), qPrintable(e.message()));
        }
    }

    // A layout the client cannot trust is refused as a whole, and one of
    // another version with a message that says so rather than as damage.
    void readerRefusesWhatItCannotRead_data()
    {
        QTest::addColumn<int>("damage");
        QTest::addColumn<QString>("message");
        QTest::newRow("older version") << int(Damage::OlderVersion) << "layout version 1";
        QTest::newRow("extent over the header") << int(Damage::OverHeader) << "damaged";
        QTest::newRow("extent off its boundary") << int(Damage::OffBoundary) << "damaged";
        QTest::newRow("extents overlapping") << int(Damage::Overlapping) << "damaged";
        QTest::newRow("extent over the directory") << int(Damage::PastDirectory) << "damaged";
        QTest::newRow("data size over 4 GiB") << int(Damage::HugeData) << "damaged";
        QTest::newRow("part larger than its extents") << int(Damage::ShortPart) << "damaged";
        QTest::newRow("bytes after the directory") << int(Damage::Trailing) << "damaged";
    }
    void readerRefusesWhatItCannotRead()
    {
        QFETCH(int, damage);
        QFETCH(QString, message);
        std::vector<uint8_t> bytes =
            built(Rows{{QByteArray("A0000001"), 1.5, int64_t(7)}, {QByteArray("B1"), 2.5, int64_t(8)}})
                .encode();
        // The builder gives each part one extent: a column's entry is its
        // data size, then count, offset and size for each part.
        uint64_t directoryAt = 0;
        std::memcpy(&directoryAt, bytes.data() + vorneth::layout::kDirectoryAtOffset, sizeof directoryAt);
        auto word = [&](size_t column, size_t index) -> uint64_t & {
            return *reinterpret_cast<uint64_t *>(bytes.data() + directoryAt + column * 80 + index * 8);
        };
        enum { DataSize = 0, NullsAt = 2, OffsetsAt = 5, OffsetsBytes = 6, DataAt = 8 };
        switch (Damage(damage)) {
        case Damage::OlderVersion:
            bytes[vorneth::layout::kVersionOffset] = 1;
            break;
        case Damage::OverHeader:
            word(0, NullsAt) = 0;
            break;
        case Damage::OffBoundary:
            word(1, DataAt) -= 4;
            break;
        case Damage::Overlapping:
            word(1, OffsetsAt) = word(0, OffsetsAt);
            break;
        case Damage::PastDirectory:
            word(1, DataAt) = directoryAt;
            break;
        case Damage::HugeData:
            word(0, DataSize) = uint64_t(1) << 32;
            break;
        case Damage::ShortPart:
            word(0, OffsetsBytes) = 8;
            break;
        case Damage::Trailing:
            bytes.resize(bytes.size() + 8);
            break;
        }
        try {
            vorneth::ResultSet::fromBytes(bytes, kColumns);
            QFAIL("the result was read");
        } catch (const vorneth::VornethError &e) {
            QVERIFY2(e.message().contains(message), qPrintable(e.message()));
        }
    }

    // The client takes a file exactly as long as its layout: anything after
    // the last block makes it damaged, and a large sparse tail is refused
    // before its pages cost memory.
    void readerRefusesAFileLongerThanItsLayout_data()
    {
        QTest::addColumn<qint64>("extra");
        QTest::newRow("8 bytes more") << qint64(8);
        QTest::newRow("2 GB more, sparse") << (qint64(2) << 30);
    }
    void readerRefusesAFileLongerThanItsLayout()
    {
        QFETCH(qint64, extra);
        vorneth::ResultBuilder builder(kColumns);
        builder.addText("A0000001");
        builder.addReal(1.5);
        builder.addInteger(7);
        builder.endRow();
        const std::vector<uint8_t> bytes = builder.encode();
        const bressolan::UniqueFd fd(memfd_create("longer", MFD_CLOEXEC | MFD_ALLOW_SEALING));
        QVERIFY(fd.get() >= 0);
        QCOMPARE(write(fd.get(), bytes.data(), bytes.size()), ssize_t(bytes.size()));
        QCOMPARE(ftruncate(fd.get(), off_t(bytes.size()) + extra), 0);
        QCOMPARE(fcntl(fd.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL), 0);

        const long before = residentKiB();
        try {
            vorneth::ResultSet::fromFd(fd.get(), kColumns);
            QFAIL("a file longer than its layout was read");
        } catch (const vorneth::VornethError &e) {
            QVERIFY2(e.message().contains(u"damaged"), qPrintable(e.message()));
        }
        QVERIFY2(residentKiB() - before < 64 * 1024, qPrintable(QString::number(residentKiB() - before)));
        // The same bytes in a file of their own length are a result.
        QCOMPARE(vorneth::ResultSet::fromBytes(bytes, kColumns)->text(0, 0), QString("A0000001"));
    }
};

QTEST_APPLESS_MAIN(TestResultLayout)
#include "tst_result_layout.moc"
