#pragma once

// A complete query result as it travels from the application server to the
// client: the column structure plus all rows in the column-major layout of
// docs/wire-format.md. Immutable once built; shared between data sets by
// shared_ptr, which is how one data set's Data is copied to another without a
// server call.

#include <QString>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace vorneth
{

// Column types on the wire. Text cells are UTF-8; Real cells are an IEEE 754
// double, Integer cells a signed 64-bit integer, both 8 bytes little-endian.
enum class FieldType : int { Text = 1, Real = 2, Integer = 3 };

struct ColumnInfo {
    QString name;
    FieldType type = FieldType::Text;
    int width = 0; // declared character width of a text column; 0 otherwise
};

class ResultSet
{
public:
    // Maps a sealed memfd received from the server. Validates the header and
    // every column block's bounds against the file size and the columns given
    // by the reply, and that the file is exactly as long as its layout;
    // throws VornethError when the content does not fit. No page past the
    // header and the column size words is read before that.
    static std::shared_ptr<const ResultSet> fromFd(int fd, std::vector<ColumnInfo> columns);
    // Takes an encoded buffer (as ResultBuilder::encode produces), with the
    // same checks.
    static std::shared_ptr<const ResultSet> fromBytes(std::vector<uint8_t> bytes,
                                                      std::vector<ColumnInfo> columns);

    ~ResultSet();
    ResultSet(const ResultSet &) = delete;
    ResultSet &operator=(const ResultSet &) = delete;

    int columnCount() const { return int(m_columns.size()); }
    int64_t rowCount() const { return m_rowCount; }
    const ColumnInfo &column(int c) const { return m_columns[size_t(c)]; }
    const std::vector<ColumnInfo> &columns() const { return m_columns; }
    // Case-insensitive lookup; -1 when absent.
    int columnIndex(const QString &name) const;

    // Cell access. Row and column must be in range. Never throws: a cell whose
    // stored bounds are damaged reads as empty.
    bool isNull(int64_t row, int c) const
    {
        const Block &b = m_blocks[size_t(c)];
        return (b.nulls[row >> 3] >> (row & 7)) & 1;
    }
    std::string_view raw(int64_t row, int c) const
    {
        const Block &b = m_blocks[size_t(c)];
        const uint32_t from = b.offsets[row], to = b.offsets[row + 1];
        if (from > to || to > b.dataSize)
            return {};
        return std::string_view(reinterpret_cast<const char *>(b.data) + from, to - from);
    }
    // A number cell's value; 0 for NULL. Inline: a locate on a number column
    // reads every row.
    double real(int64_t row, int c) const { return number<double>(row, c); }
    int64_t integer(int64_t row, int c) const { return number<int64_t>(row, c); }
    // The cell as a string: UTF-8 text decoded, numbers in decimal (reals with
    // up to 15 significant digits), NULL as the empty string.
    QString text(int64_t row, int c) const;

    // Size of the result in the layout's densest form (what the server's size
    // limit counts). The file may be longer by the unused ends of its
    // extents, which hold no memory.
    size_t byteSize() const { return m_bytes; }

private:
    template <typename T> T number(int64_t row, int c) const
    {
        const std::string_view v = raw(row, c);
        T n{};
        if (v.size() == sizeof n)
            std::memcpy(&n, v.data(), sizeof n);
        return n;
    }

    struct Block {
        uint64_t dataSize = 0;
        const uint8_t *nulls = nullptr;
        const uint32_t *offsets = nullptr;
        const uint8_t *data = nullptr;
    };
    ResultSet() = default;
    // Checks the layout and points each block at its parts; a part in more
    // than one extent is mapped from fd into one run, or joined into a copy
    // when there is no fd.
    void parse(std::vector<ColumnInfo> columns, int fd);
    const uint8_t *join(const std::vector<std::pair<uint64_t, uint64_t>> &extents, int fd);

    std::vector<ColumnInfo> m_columns;
    std::vector<Block> m_blocks;
    int64_t m_rowCount = 0;
    const uint8_t *m_base = nullptr;
    size_t m_size = 0;
    size_t m_bytes = 0;
    void *m_map = nullptr; // mmap'ed region, or null when m_owned holds the bytes
    std::vector<uint8_t> m_owned;
    std::vector<std::pair<void *, size_t>> m_joinedMaps; // parts mapped into one run each
    bool m_pagesInBackground = false; // faulted in and unmapped by the page worker
    std::vector<std::vector<uint8_t>> m_joinedCopies;    // the same for bytes without an fd
};

// Builds the encoded form row by row. Cells are added in column order; each
// row must receive exactly one cell per column before endRow().
class ResultBuilder
{
public:
    explicit ResultBuilder(std::vector<ColumnInfo> columns);

    void addNull();
    void addText(std::string_view utf8);
    void addReal(double v);
    void addInteger(int64_t v);
    void endRow();

    int64_t rowCount() const { return m_rows; }
    const std::vector<ColumnInfo> &columns() const { return m_columns; }
    // For a width known only once every row is in (a text column measured
    // by its values).
    void setColumnWidth(int c, int width) { m_columns[size_t(c)].width = width; }
    size_t encodedSize() const;
    void encodeTo(uint8_t *dst) const; // dst holds encodedSize() bytes
    std::vector<uint8_t> encode() const;
    // Writes the encoding into a new memfd and seals it against any change;
    // returns the descriptor (caller closes). Throws VornethError on failure.
    int toSealedMemfd(const char *name = "vorneth-result") const;

private:
    struct Column {
        std::vector<uint8_t> data;
        std::vector<uint32_t> offsets{0};
        std::vector<uint8_t> nulls;
    };
    void appendCell(const void *bytes, size_t n, bool null);

    std::vector<ColumnInfo> m_columns;
    std::vector<Column> m_data;
    int m_next = 0;
    int64_t m_rows = 0;
};

} // namespace vorneth
