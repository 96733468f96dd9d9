#pragma once

// The message of the VornethError an action throws, or an empty string when
// it throws none: lets a test compare the exact text the user would see.

#include "wire/vorneth_error.h"

#include <functional>

namespace vorneth::test {

inline QString errorOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const VornethError &e) {
        return e.message();
    }
    return QString();
}

} // namespace vorneth::test
