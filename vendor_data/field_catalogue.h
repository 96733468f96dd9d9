#pragma once

// The field catalogue built once at dialog start-up: the first rows of the
// vendor table are loaded into the vendor list to learn the server's column
// structure, copied into the catalogue data set and labelled by position.

#include "vendor_data/client_data_set.h"

#include <QString>

namespace vorneth {

// Dialog globals the catalogue sets (owned by the library entry).
struct CatalogueGlobals {
    QString &tableName;
    int &firstCount;
    int &skipCount;
};

// The table the catalogue reads: "PROVIDER".
QString CatalogueTableName();

// The vendor list's command text BuildFieldCatalogue runs:
// "SELECT First 10 Skip 0 * FROM PROVIDER".
QString CatalogueCommandText();

// Sets TableName "PROVIDER", FirstCount 10, SkipCount 0; runs
// "SELECT First 10 Skip 0 * FROM PROVIDER" on vendorList, copies its data to
// catalogue, copies display labels by position, and closes vendorList.
// Errors propagate.
void BuildFieldCatalogue(TClientDataSet &vendorList, TClientDataSet &catalogue,
                         CatalogueGlobals globals);

} // namespace vorneth
