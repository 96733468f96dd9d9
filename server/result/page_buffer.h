#pragma once

// The staging chunks the SQLite backend's result writers keep between
// results (sealed_result_writer.h). A writer takes its chunks here and gives
// them back when it is done, so the next result writes its cells into pages
// that are already there and warm in the cache, rather than faulting in new
// ones. The pool keeps at most `limit` bytes; what it is given beyond that is
// freed.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

namespace bressolan
{

class PageBufferPool
{
public:
    explicit PageBufferPool(size_t limit) : m_limit(limit) {}

    // A buffer of `bytes` bytes, of any content.
    std::vector<uint8_t> take(size_t bytes)
    {
        {
            std::lock_guard lock(m_mutex);
            for (size_t i = m_free.size(); i-- > 0;) {
                if (m_free[i].size() == bytes) {
                    std::vector<uint8_t> buffer = std::move(m_free[i]);
                    m_free[i] = std::move(m_free.back());
                    m_free.pop_back();
                    m_held -= buffer.size();
                    return buffer;
                }
            }
        }
        return std::vector<uint8_t>(bytes);
    }
    // Never throws (it is called from destructors and from the write-behind
    // thread): a buffer the list has no room for is freed instead.
    void give(std::vector<uint8_t> &&buffer) noexcept
    {
        std::lock_guard lock(m_mutex);
        if (buffer.empty() || m_held + buffer.size() > m_limit)
            return;
        try {
            m_free.push_back(std::move(buffer));
        } catch (const std::bad_alloc &) {
            return;
        }
        m_held += m_free.back().size();
    }

private:
    std::mutex m_mutex;
    std::vector<std::vector<uint8_t>> m_free;
    size_t m_limit;
    size_t m_held = 0;
};

} // namespace bressolan
