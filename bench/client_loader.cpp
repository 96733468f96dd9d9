/*
 * Ties one data set to one connection at construction, so repeated loads reuse both.
 */
#include "bench/client_loader.h"

#include "vendor_data/vendor_record.h"

namespace vorneth::bench
{

ClientLoader::ClientLoader(bool vendorList)
    : m_dataSet(vendorList ? QStringLiteral("ClientDataSet1") : QStringLiteral("ClientDataSet2"))
{
    m_connection.Open();
    // m_connection is declared before m_dataSet and so destroyed after it, which keeps this
    // pointer valid for the data set's whole life.
    m_dataSet.SetRemoteServer(&m_connection);
    m_dataSet.SetProviderName(vendorList ? QStringLiteral("DataSetProvider1")
                                         : QStringLiteral("DataSetProvider2"));
    if (vendorList)
        m_dataSet.SetPersistentFields(vendorRecordFields());
}

int64_t ClientLoader::load(const QString &commandText)
{
    // If Open throws, the previous result is already closed and the new text stays set.
    m_dataSet.Close();
    m_dataSet.SetCommandText(commandText);
    m_dataSet.Open();
    return m_dataSet.RecordCount();
}

} // namespace vorneth::bench
