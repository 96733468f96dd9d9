#include "server/service/result_cache.h"

#include <algorithm>
#include <iterator>

#include <sys/resource.h>
#include <sys/stat.h>

namespace bressolan
{

namespace
{

// More spellings of one text than this are answered by asking the backend
// each time; a caller could otherwise grow one entry without end.
constexpr qsizetype kMaxSpellings = 16;

uint64_t stringBytes(const QString &s)
{
    return uint64_t(s.size()) * sizeof(QChar) + 32;
}

// What the memfd holds in memory: the pages it has taken. Its length says
// less: the writer leaves unused tails at the ends of its extents, which are
// holes and hold no memory.
uint64_t fileBytes(int fd)
{
    struct stat st {
    };
    if (::fstat(fd, &st) != 0)
        return 0;
    return uint64_t(st.st_blocks) * 512;
}

} // namespace

size_t ResultCache::DefaultMaxEntries()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return 4096;
    return std::max<size_t>(size_t(limit.rlim_cur / 4), 16);
}

ResultCache::Entry *ResultCache::find(const QString &key, const DataStamp &stamp)
{
    if (!enabled())
        return nullptr;
    if (!(stamp == m_stamp))
        resetTo(stamp);
    const auto found = m_index.constFind(key);
    if (found == m_index.cend())
        return nullptr;
    m_entries.splice(m_entries.begin(), m_entries, *found);
    return &m_entries.front();
}

void ResultCache::addSpelling(Entry &entry, const QString &spelling)
{
    const uint64_t more = stringBytes(spelling);
    if (entry.spellings.size() >= kMaxSpellings || entry.bytes + more > m_maxBytes)
        return;
    makeRoom(more, &entry);
    entry.spellings << spelling;
    entry.bytes += more;
    m_bytes += more;
}

ResultCache::Entry *ResultCache::store(const QString &key, const DataStamp &stamp, const QString &spelling,
                                       std::vector<vorneth::ColumnInfo> columns, int64_t rowCount,
                                       UniqueFd rows)
{
    if (!enabled())
        return nullptr;
    if (!(stamp == m_stamp))
        resetTo(stamp);
    if (const auto older = m_index.constFind(key); older != m_index.cend())
        erase(*older);
    uint64_t bytes = fileBytes(rows.get()) + stringBytes(key) + stringBytes(spelling) + sizeof(Entry);
    for (const vorneth::ColumnInfo &c : columns)
        bytes += stringBytes(c.name) + sizeof c;
    if (bytes > m_maxBytes)
        return nullptr;
    makeRoom(bytes, nullptr);
    while (m_entries.size() >= m_maxEntries)
        erase(std::prev(m_entries.end()));
    m_entries.push_front(Entry{key, std::move(columns), rowCount, std::move(rows), {spelling}, bytes});
    m_index.insert(key, m_entries.begin());
    m_bytes += bytes;
    return &m_entries.front();
}

void ResultCache::resetTo(const DataStamp &stamp)
{
    m_index.clear();
    m_entries.clear();
    m_bytes = 0;
    m_stamp = stamp;
}

void ResultCache::erase(List::iterator it)
{
    m_bytes -= it->bytes;
    m_index.remove(it->key);
    m_entries.erase(it);
}

void ResultCache::makeRoom(uint64_t bytes, const Entry *keep)
{
    while (m_bytes + bytes > m_maxBytes && !m_entries.empty()) {
        auto last = std::prev(m_entries.end());
        if (&*last == keep) {
            if (m_entries.size() == 1)
                return;
            last = std::prev(last);
        }
        erase(last);
    }
}

} // namespace bressolan
