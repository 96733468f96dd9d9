#pragma once

// Short names for the locate option sets the data-set tests use, and their
// registration as a test data column type.

#include "vendor_data/client_data_set.h"

#include <QMetaType>

Q_DECLARE_METATYPE(vorneth::LocateOptions)

namespace vorneth::test
{

inline const LocateOptions kExact{};
inline const LocateOptions kPartial = LocateOption::PartialKey;
inline const LocateOptions kNoCase = LocateOption::CaseInsensitive;
inline const LocateOptions kBoth = LocateOption::PartialKey | LocateOption::CaseInsensitive;

} // namespace vorneth::test
