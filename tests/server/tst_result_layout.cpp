// The result layout as both sides use it: the server's sealed writer, the
// wire's own builder and the client's reader must agree byte for byte.

#include "server/result/sealed_result_writer.h"
#include "wire/result_layout.h"
#include "wire/result_set.h"

#include <QTest>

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
    struct stat st {};
    if (fstat(fd, &st) != 0)
        return {};
    std::vector<uint8_t> bytes(size_t(st.st_size));
    if (pread(fd, bytes.data(), bytes.size(), 0) != st.st_size)
        return {};
    return bytes;
}

} // namespace

Q_DECLARE_METATYPE(Cell)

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
        QTest::newRow("nulls and empty text")
            << Rows{{null, null, null}, {QByteArray(""), 0.0, int64_t(0)}, {QByteArray("廠商"), null, int64_t(-1)}};
        // Nine rows: the null bitmap runs into its second byte.
        Rows nine;
        for (int r = 0; r < 9; ++r)
            nine.append({r % 3 ? Cell(QByteArray(r, 'x')) : null, double(r) / 4, r == 8 ? null : Cell(int64_t(r))});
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
                    QCOMPARE(QByteArray(result->raw(r, c).data(), qsizetype(result->raw(r, c).size())), *text);
                else if (const double *real = std::get_if<double>(&cell))
                    QCOMPARE(result->real(r, c), *real);
                else if (const int64_t *integer = std::get_if<int64_t>(&cell))
                    QCOMPARE(result->integer(r, c), *integer);
            }
        }
    }
};

QTEST_APPLESS_MAIN(TestResultLayout)
#include "tst_result_layout.moc"
