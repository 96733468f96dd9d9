#pragma once

// The server's result cache: a text already answered on data that has
// provably not changed since is answered again with the same sealed memfd
// (every reply hands the client its own duplicate of the descriptor; the file
// is sealed, so any number of readers share it).
//
// Entries are found by a key (the provider and the command's canonical text,
// server/sql/canonical_text.h) and are valid for one data stamp
// (Backend::dataStamp): a request on data with another stamp drops them all,
// since stamps only move forward and none of them can be asked for again.
// The cache stays within its bound in bytes, the memfds counted by the
// memory they hold; the least recently used entries go first, and a result
// larger than the bound is not kept.

#include "server/result/unique_fd.h"
#include "server/service/backend.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <list>
#include <vector>

namespace bressolan
{

class ResultCache
{
public:
    struct Entry {
        QString key;
        std::vector<vorneth::ColumnInfo> columns;
        int64_t rowCount = 0;
        UniqueFd rows;
        // The texts (as the backend runs them) known to give these columns.
        QStringList spellings;
        uint64_t bytes = 0;
    };

    // maxBytes 0: off, nothing is ever kept. Each entry holds its memory
    // file open, so the entries are bounded in number as well: by default a
    // quarter of the process's open-file limit, so the descriptors a reply
    // needs (and the database's) are never short.
    explicit ResultCache(uint64_t maxBytes, size_t maxEntries = DefaultMaxEntries())
        : m_maxBytes(maxBytes), m_maxEntries(std::max<size_t>(maxEntries, 1))
    {
    }
    static size_t DefaultMaxEntries();

    bool enabled() const { return m_maxBytes > 0; }

    // The entry for key on data of this stamp, now the most recently used;
    // nullptr when there is none.
    Entry *find(const QString &key, const DataStamp &stamp);
    // Records that spelling gives entry's columns too.
    void addSpelling(Entry &entry, const QString &spelling);
    // Keeps a result under key, replacing an older entry of the key; the
    // least recently used others leave to make room. Returns the entry, or
    // nullptr when the result alone is larger than the bound (rows is then
    // closed).
    Entry *store(const QString &key, const DataStamp &stamp, const QString &spelling,
                 std::vector<vorneth::ColumnInfo> columns, int64_t rowCount, UniqueFd rows);

    uint64_t bytes() const { return m_bytes; }
    size_t size() const { return m_entries.size(); }

private:
    using List = std::list<Entry>; // most recently used first
    void resetTo(const DataStamp &stamp);
    void erase(List::iterator it);
    void makeRoom(uint64_t bytes, const Entry *keep);

    uint64_t m_maxBytes;
    size_t m_maxEntries;
    uint64_t m_bytes = 0;
    DataStamp m_stamp;
    List m_entries;
    QHash<QString, List::iterator> m_index;
};

} // namespace bressolan
