#pragma once

// Small real SQLite databases holding a PROVIDER table for the tests that go
// through the application server. Row i (0-based) holds generated values that
// the tests can recompute: vendorId(i), vendorName(i), creditLimit(i).

#include <QMap>
#include <QString>

namespace vorneth::test
{

struct VendorTableShape {
    QString omitColumn;        // leave this vendor-record column out
    QMap<QString, int> widths; // declared widths that differ from the record
};

// Creates (replacing) the database file with `rows` vendors. Throws
// std::runtime_error with SQLite's message when it cannot.
void createVendorDatabase(const QString &path, int rows, const VendorTableShape &shape = {});

QString vendorId(int i);   // "V000000", "V000001", ...
QString vendorName(int i); // Chinese text with the row number
double creditLimit(int i); // ACC_UPPER; every fourth row is NULL

} // namespace vorneth::test
