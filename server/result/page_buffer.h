#pragma once

// A growable byte buffer for the large, short-lived columns of a result.
// Small buffers live on the heap; past kMapThreshold the bytes move once to
// anonymous pages, which then grow by mremap: the kernel moves page table
// entries instead of copying the bytes, however large the buffer gets.
//
// A PageBufferPool keeps emptied buffers for the next result, up to a limit:
// pages once touched need no page fault again, and a fresh buffer costs one
// fault per 4 KiB page written.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace bressolan
{

class PageBuffer
{
public:
    PageBuffer() = default;
    ~PageBuffer();
    PageBuffer(PageBuffer &&other) noexcept;
    PageBuffer &operator=(PageBuffer &&other) noexcept;
    PageBuffer(const PageBuffer &) = delete;
    PageBuffer &operator=(const PageBuffer &) = delete;

    uint8_t *data() { return m_data; }
    const uint8_t *data() const { return m_data; }
    size_t size() const { return m_size; }
    size_t capacity() const { return m_capacity; }

    // Makes room for at least n bytes in all. Throws std::bad_alloc when the
    // memory cannot be had.
    void reserve(size_t n)
    {
        if (n > m_capacity)
            grow(n);
    }
    // n more bytes at the end, uninitialised; returns where they start.
    uint8_t *extend(size_t n)
    {
        reserve(m_size + n);
        uint8_t *at = m_data + m_size;
        m_size += n;
        return at;
    }
    void append(const void *bytes, size_t n)
    {
        if (n)
            std::memcpy(extend(n), bytes, n);
    }
    // Empty again; keeps the memory.
    void clear() { m_size = 0; }

private:
    static constexpr size_t kMapThreshold = size_t(256) << 10;
    void grow(size_t needed);
    void release();

    uint8_t *m_data = nullptr;
    size_t m_size = 0;
    size_t m_capacity = 0;
    bool m_mapped = false;
};

// Emptied buffers kept for reuse, at most limit bytes of capacity in all.
class PageBufferPool
{
public:
    explicit PageBufferPool(size_t limit) : m_limit(limit) {}

    // A kept buffer, empty, or a new one when none is kept.
    PageBuffer take();
    // Keeps buffer for a later take() while the limit allows; frees it
    // otherwise.
    void give(PageBuffer &&buffer);

private:
    size_t m_limit;
    size_t m_kept = 0;
    std::vector<PageBuffer> m_spare;
};

} // namespace bressolan
