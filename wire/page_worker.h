#pragma once

// Page work taken off the caller's thread.
//
// A large result's memory file costs time twice outside its use: faulting its
// pages into the mapping (about 12 ms for 84 MB here), and freeing them when
// the last mapping goes (about 16 ms: the kernel drops every page of the
// file). Both would lengthen a reload, which closes the old result and opens
// the new one on the GUI thread. One worker thread does them instead, in the
// order they were asked for, so a mapping is never unmapped before its pages
// were faulted in. Reading a page the worker has not reached yet is still
// correct: the reader faults it in itself.
//
// The thread starts with the first job and is joined, after the jobs left,
// when the process exits or the library is unloaded; a job asked for after
// that, or in a child the host forked (which has no such thread), runs on the
// caller's thread.

#include <cstddef>
#include <utility>
#include <vector>

namespace vorneth::page_worker
{

// A read-only mapping: its address and length.
using Mapping = std::pair<void *, size_t>;

// Faults in the pages of each range (address, bytes) of a mapping that
// stays mapped until a later release().
void populate(std::vector<Mapping> ranges);

// Unmaps each mapping (freeing the file's pages when it held the last
// reference).
void release(std::vector<Mapping> mappings);

// Waits until every job asked for so far is done; for figures and tests
// that need the memory settled.
void drain();

} // namespace vorneth::page_worker
