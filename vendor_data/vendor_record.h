#pragma once

// The vendor record: the 50 persistent fields of the vendor list, in the
// order of the PROVIDER table's columns, with their types, widths and
// Traditional Chinese display labels.

#include "vendor_data/client_data_set.h"

#include <vector>

namespace vorneth {

const std::vector<FieldDef> &vendorRecordFields();

} // namespace vorneth
