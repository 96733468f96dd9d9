#include "vendor_data/field_catalogue.h"

namespace vorneth
{

namespace
{

const QString kTableName = QStringLiteral("PROVIDER");
constexpr int kFirstCount = 10;
constexpr int kSkipCount = 0;

} // namespace

QString CatalogueTableName()
{
    return kTableName;
}

QString CatalogueCommandText()
{
    return QStringLiteral("SELECT First ") + QString::number(kFirstCount) + QStringLiteral(" Skip ") +
           QString::number(kSkipCount) + QStringLiteral(" * FROM ") + kTableName;
}

void BuildFieldCatalogue(TClientDataSet &vendorList, TClientDataSet &catalogue, CatalogueGlobals globals)
{
    globals.tableName = kTableName;
    globals.firstCount = kFirstCount;
    globals.skipCount = kSkipCount;

    vendorList.Close();
    vendorList.SetCommandText(CatalogueCommandText());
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
