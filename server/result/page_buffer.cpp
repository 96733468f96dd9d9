/*
 * Owns a growable block of bytes that lives on the heap while small and in an anonymous memory
 * mapping once its capacity reaches kMapThreshold. m_mapped records which of the two holds the
 * block and so decides how it is resized and released. The pool keeps spare buffers for reuse and
 * counts their capacity against its limit.
 */
#include "server/result/page_buffer.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

namespace bressolan
{

namespace
{

size_t pageSize()
{
    static const size_t size = size_t(sysconf(_SC_PAGESIZE));
    return size;
}

} // namespace

PageBuffer::~PageBuffer()
{
    release();
}

// The source is left empty and unmapped, so its destructor has nothing to free.
PageBuffer::PageBuffer(PageBuffer &&other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)),
      m_capacity(std::exchange(other.m_capacity, 0)), m_mapped(std::exchange(other.m_mapped, false))
{
}

PageBuffer &PageBuffer::operator=(PageBuffer &&other) noexcept
{
    if (this != &other) {
        release();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_capacity = std::exchange(other.m_capacity, 0);
        m_mapped = std::exchange(other.m_mapped, false);
    }
    return *this;
}

void PageBuffer::release()
{
    if (m_mapped)
        munmap(m_data, m_capacity);
    else
        std::free(m_data);
    m_data = nullptr;
    m_size = m_capacity = 0;
    m_mapped = false;
}

void PageBuffer::grow(size_t needed)
{
    if (needed > (size_t(-1) >> 2))
        throw std::bad_alloc();
    // At least doubles, so repeated small appends do not reallocate each time: from 256, a need of
    // 300 gives 512.
    size_t capacity = std::max({needed, m_capacity * 2, size_t(256)});
    if (capacity < kMapThreshold) {
        auto *bytes = static_cast<uint8_t *>(std::realloc(m_data, capacity));
        if (!bytes)
            throw std::bad_alloc();
        // Assigned only after success: a failed realloc leaves the old block valid and still owned
        // here.
        m_data = bytes;
        m_capacity = capacity;
        return;
    }
    const size_t page = pageSize();
    capacity = (capacity + page - 1) / page * page;
    // Growing a mapping may move it, so pointers into the buffer do not survive this call.
    void *pages = m_mapped
                      ? mremap(m_data, m_capacity, capacity, MREMAP_MAYMOVE)
                      : mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED)
        throw std::bad_alloc();
    // First step from heap to mapping: only the m_size bytes in use are copied.
    if (!m_mapped && m_data) {
        std::memcpy(pages, m_data, m_size);
        std::free(m_data);
    }
    m_data = static_cast<uint8_t *>(pages);
    m_capacity = capacity;
    m_mapped = true;
}

PageBuffer PageBufferPool::take()
{
    if (m_spare.empty())
        return PageBuffer();
    // The buffer given back last goes out first, whatever its capacity.
    PageBuffer buffer = std::move(m_spare.back());
    m_spare.pop_back();
    m_kept -= buffer.capacity();
    return buffer;
}

void PageBufferPool::give(PageBuffer &&buffer)
{
    if (buffer.capacity() == 0 || m_kept + buffer.capacity() > m_limit)
        return; // dropped: its memory goes back to the system
    buffer.clear();
    m_kept += buffer.capacity();
    m_spare.push_back(std::move(buffer));
}

} // namespace bressolan
