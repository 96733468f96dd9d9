#pragma once

// The server's code names the descriptor owner of the wire as its own.

#include "wire/unique_fd.h"

namespace bressolan
{
using vorneth::UniqueFd;
} // namespace bressolan
