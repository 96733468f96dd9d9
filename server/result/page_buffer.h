#pragma once

// What the SQLite backend hands its result writers between results. A
// result is now written straight into the memory file that is sealed and
// sent (sealed_result_writer.h), and a sealed file cannot take the next
// result's rows, so there is nothing left to keep: the pool holds nothing
// and only remains while the backend still passes one.

#include <cstddef>

namespace bressolan
{

class PageBufferPool
{
public:
    explicit PageBufferPool(size_t /*limit*/) {}
};

} // namespace bressolan
