#include "field_catalogue.h"

namespace vorneth
{

void BuildFieldCatalogue(TClientDataSet &vendorList, TClientDataSet &catalogue, CatalogueGlobals globals)
{
    globals.tableName = QStringLiteral("PROVIDER");
    globals.firstCount = 10;
    globals.skipCount = 0;

    vendorList.Close();
    vendorList.SetCommandText(QStringLiteral("SELECT First ") + QString::number(globals.firstCount) +
                              QStringLiteral(" Skip ") + QString::number(globals.skipCount) +
                              QStringLiteral(" * FROM ") + globals.tableName);
    vendorList.Open();

    // The catalogue takes the result's own structure (server order and
    // widths); labels are paired by position, which holds because the table's
    // columns are in the vendor record's order.
    catalogue.SetData(vendorList.Data());
    const int paired = std::min(vendorList.FieldCount(), catalogue.FieldCount());
    for (int i = 0; i < paired; ++i)
        catalogue.Field(i).SetDisplayLabel(vendorList.Field(i).DisplayLabel());

    vendorList.Close();
}

} // namespace vorneth
