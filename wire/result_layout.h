#pragma once

// The byte layout of a result's rows in the sealed memory file a reply
// carries (docs/wire-format.md). The server's writers and the client's reader
// both take the layout from here, so the two cannot drift apart.
//
// All integers are little-endian.
//   header (40 bytes): magic, version, column count, zero, row count,
//                      where the directory starts and its size
//   the parts: per column a null bitmap, (rows + 1) u32 offsets and the cell
//              bytes, each in one or more extents of the file
//   directory, at the end: per column its data size, and per part the
//              extents (file offset, bytes) that hold it, in order

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vorneth::layout
{

inline constexpr char kMagic[4] = {'V', 'R', 'N', 'R'};
// Raised whenever a reader of the previous version would misread the file.
// 2: the parts in extents listed by a directory (1 had them back to back).
inline constexpr uint32_t kVersion = 2;

inline constexpr size_t kHeaderSize = 40;
inline constexpr size_t kMagicOffset = 0;
inline constexpr size_t kVersionOffset = 4;
inline constexpr size_t kColumnCountOffset = 8;
inline constexpr size_t kRowCountOffset = 16;
inline constexpr size_t kDirectoryAtOffset = 24;
inline constexpr size_t kDirectoryBytesOffset = 32;

// A column's three parts, in the order the directory lists them.
enum Part : int { Nulls, Offsets, Data };
inline constexpr int kParts = 3;

// A run of the file holding the next bytes of a part.
struct Extent {
    uint64_t at = 0;
    uint64_t bytes = 0;
};
inline constexpr size_t kExtentBytes = 16;
// A column's directory entry without its extents: data size and, per
// part, the extent count.
inline constexpr size_t kColumnEntryBytes = 8 + kParts * 8;

constexpr size_t pad8(size_t n)
{
    return (n + 7) & ~size_t(7);
}
// Unpadded sizes of a column's null bitmap and offsets for `rows` rows.
constexpr size_t nullBitmapBytes(uint64_t rows)
{
    return size_t((rows + 7) / 8);
}
constexpr size_t offsetTableBytes(uint64_t rows)
{
    return size_t(rows + 1) * 4;
}
// The padded sizes of one column's parts besides its data, which the row
// count alone decides.
constexpr size_t rowPartsBytes(uint64_t rows)
{
    return pad8(nullBitmapBytes(rows)) + pad8(offsetTableBytes(rows));
}
// Bytes of a part for `rows` rows and `dataSize` bytes of cell data.
constexpr size_t partBytes(Part part, uint64_t rows, uint64_t dataSize)
{
    return part == Nulls     ? nullBitmapBytes(rows)
           : part == Offsets ? offsetTableBytes(rows)
                             : size_t(dataSize);
}
// The size of one column in the layout's densest form: each part in one
// extent, padded to 8 bytes. A result's size is the header plus this for
// each column, however many extents its parts take; the size limit counts
// it.
constexpr size_t denseColumnBytes(uint64_t rows, uint64_t dataSize)
{
    return kColumnEntryBytes + kParts * kExtentBytes + rowPartsBytes(rows) + pad8(size_t(dataSize));
}

// Writes the header into `out` (kHeaderSize bytes).
inline void writeHeader(uint8_t *out, uint32_t columns, uint64_t rows, uint64_t directoryAt,
                        uint64_t directoryBytes)
{
    std::memset(out, 0, kHeaderSize);
    std::memcpy(out + kMagicOffset, kMagic, sizeof kMagic);
    std::memcpy(out + kVersionOffset, &kVersion, sizeof kVersion);
    std::memcpy(out + kColumnCountOffset, &columns, sizeof columns);
    std::memcpy(out + kRowCountOffset, &rows, sizeof rows);
    std::memcpy(out + kDirectoryAtOffset, &directoryAt, sizeof directoryAt);
    std::memcpy(out + kDirectoryBytesOffset, &directoryBytes, sizeof directoryBytes);
}

// Appends a u64 to the directory being written at p.
inline uint8_t *put(uint8_t *p, uint64_t v)
{
    std::memcpy(p, &v, sizeof v);
    return p + sizeof v;
}

} // namespace vorneth::layout
