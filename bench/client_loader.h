#pragma once

// The client side of every figure: a client data set on a remote connection
// to the running server, reloaded the way the dialog reloads it (Close, new
// command text, Open).

#include "vendor_data/client_data_set.h"
#include "vendor_data/remote_connection.h"

#include <QString>

namespace vorneth::bench
{

class ClientLoader
{
public:
    // vendorList: the vendor record's persistent fields on "DataSetProvider1";
    // otherwise fields made from each result on "DataSetProvider2".
    explicit ClientLoader(bool vendorList);

    // Close, SetCommandText, Open; returns the rows loaded. Throws VornethError.
    int64_t load(const QString &commandText);
    TClientDataSet &dataSet() { return m_dataSet; }

private:
    TRemoteConnection m_connection;
    TClientDataSet m_dataSet;
};

} // namespace vorneth::bench
