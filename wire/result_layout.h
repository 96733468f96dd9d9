#pragma once

// The byte layout of a result's rows in the sealed memory file a reply
// carries (docs/wire-format.md). The server's writers and the client's reader
// both take the layout from here, so the two cannot drift apart.
//
// All integers are little-endian; every part starts on an 8-byte boundary.
//   header (24 bytes): magic, version, column count, zero, row count
//   per column: u64 data size, null bitmap, (rows + 1) u32 offsets, cell bytes

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vorneth::layout
{

inline constexpr char kMagic[4] = {'V', 'R', 'N', 'R'};
// Raised whenever a reader of the previous version would misread the file.
inline constexpr uint32_t kVersion = 1;

inline constexpr size_t kHeaderSize = 24;
inline constexpr size_t kMagicOffset = 0;
inline constexpr size_t kVersionOffset = 4;
inline constexpr size_t kColumnCountOffset = 8;
inline constexpr size_t kRowCountOffset = 16;
// Each column block opens with its data size.
inline constexpr size_t kDataSizeBytes = 8;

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

// Writes the header into `out` (kHeaderSize bytes).
inline void writeHeader(uint8_t *out, uint32_t columns, uint64_t rows)
{
    std::memset(out, 0, kHeaderSize);
    std::memcpy(out + kMagicOffset, kMagic, sizeof kMagic);
    std::memcpy(out + kVersionOffset, &kVersion, sizeof kVersion);
    std::memcpy(out + kColumnCountOffset, &columns, sizeof columns);
    std::memcpy(out + kRowCountOffset, &rows, sizeof rows);
}

} // namespace vorneth::layout
