// The result layout as both sides use it: the server's sealed writer, the
// wire's own builder and the client's reader must agree byte for byte.

#include "server/result/sealed_result_writer.h"
#include "server/service/server_error.h"
#include "wire/result_layout.h"
#include "wire/result_set.h"
#include "wire/vorneth_error.h"

#include <QFile>
#include <QTest>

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
} // namespace

class TestResultLayout : public QObject
{
    Q_OBJECT
private slots:
    void writerAndReaderAgree_data()
    {
        QTest::addColumn<Rows>("rows");
        const Cell null;
        QTest::newRow("no rows") << Rows{};
        QTest::newRow("one row") << Rows{{QByteArray("A0000001"), 1.5, int64_t(7)}};
        QTest::newRow("nulls and empty text") << Rows{
            {null, null, null}, {QByteArray(""), 0.0, int64_t(0)}, {QByteArray("廠商"), null, int64_t(-1)}};
        // Nine rows: the null bitmap runs into its second byte.
        Rows nine;
        for (int r = 0; r < 9; ++r)
            nine.append(
                {r % 3 ? Cell(QByteArray(r, 'x')) : null, double(r) / 4, r == 8 ? null : Cell(int64_t(r))});
        QTest::newRow("bitmap past one byte") << nine;
    }
    void writerAndReaderAgree()
    {
        QFETCH(Rows, rows);
        bressolan::SealedResultWriter writer(int(kColumns.size()));
        vorneth::ResultBuilder builder(kColumns);
        for (const QList<Cell> &row : rows) {
            for (int c = 0; c < row.size(); ++c) {
                const Cell &cell = row[c];
                if (std::holds_alternative<std::monostate>(cell)) {
                    writer.addNull(c);
                    builder.addNull();
                } else if (const QByteArray *text = std::get_if<QByteArray>(&cell)) {
                    writer.addText(c, std::string_view(text->constData(), size_t(text->size())));
                    builder.addText(std::string_view(text->constData(), size_t(text->size())));
                } else if (const double *real = std::get_if<double>(&cell)) {
                    writer.addReal(c, *real);
                    builder.addReal(*real);
                } else {
                    writer.addInteger(c, std::get<int64_t>(cell));
                    builder.addInteger(std::get<int64_t>(cell));
                }
            }
            writer.endRow();
            builder.endRow();
        }
        const bressolan::UniqueFd fd = writer.seal();
        QVERIFY(fd.get() >= 0);

        // The same bytes from both writers, starting with the shared header.
        const std::vector<uint8_t> written = fileBytes(fd.get());
        QCOMPARE(written, builder.encode());
        QVERIFY(written.size() >= vorneth::layout::kHeaderSize);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(written.data()), 4), QByteArray("VRNR", 4));

        // The client reads back every cell the server wrote.
        const auto result = vorneth::ResultSet::fromFd(fd.get(), kColumns);
        QCOMPARE(result->rowCount(), int64_t(rows.size()));
        for (int r = 0; r < rows.size(); ++r) {
            for (int c = 0; c < int(kColumns.size()); ++c) {
                const Cell &cell = rows[r][c];
                QCOMPARE(result->isNull(r, c), std::holds_alternative<std::monostate>(cell));
                if (const QByteArray *text = std::get_if<QByteArray>(&cell))
                    QCOMPARE(QByteArray(result->raw(r, c).data(), qsizetype(result->raw(r, c).size())),
                             *text);
                else if (const double *real = std::get_if<double>(&cell))
                    QCOMPARE(result->real(r, c), *real);
                else if (const int64_t *integer = std::get_if<int64_t>(&cell))
                    QCOMPARE(result->integer(r, c), *integer);
            }
        }
    }

    // The server's limit on a result's size holds to the byte: a result of
    // exactly the limit is sealed, one byte less refuses it.
    void sizeLimitIsExact_data() { writerAndReaderAgree_data(); }
    void sizeLimitIsExact()
    {
        QFETCH(Rows, rows);
        bressolan::SealedResultWriter measured(int(kColumns.size()));
        fill(measured, rows);
        const uint64_t size = fileBytes(measured.seal().get()).size();

        bressolan::SealedResultWriter fits(int(kColumns.size()), nullptr, size);
        fill(fits, rows);
        QCOMPARE(fileBytes(fits.seal().get()).size(), size);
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
