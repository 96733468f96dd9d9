#pragma once

// The comparison behind TClientDataSet::Locate: does one UTF-8 cell match the
// searched value under the locate options? Works on the cell bytes of the
// result directly, so a locate over many rows makes no string per row.

#include "client_data_set.h"

#include <QByteArray>

#include <string_view>
#include <vector>

namespace vorneth
{

class LocateMatcher
{
public:
    LocateMatcher(const QString &value, LocateOptions options);

    // Whole-value equality, or "starts with" under PartialKey; under
    // CaseInsensitive both sides are compared after Unicode simple case
    // folding (as QString::compare with Qt::CaseInsensitive does).
    bool matches(std::string_view utf8) const;

private:
    bool matchesFolded(std::string_view utf8) const;

    QByteArray m_utf8;
    std::vector<char32_t> m_folded; // the value's folded code points
    bool m_partial = false;
    bool m_caseInsensitive = false;
};

} // namespace vorneth
