#pragma once

// Word lists the sample vendors are built from: Taiwanese place names with
// their postal codes and telephone area codes, company name parts, surnames
// and given-name characters, banks, vendor classes and remarks. All UTF-8.

#include <span>

namespace vorneth::sample::pools
{

struct District {
    const char *city;     // 臺北市
    const char *district; // 大安區
    const char *zip;      // three-digit postal code
    const char *area;     // telephone area code without the leading 0 ("2")
};

struct Bank {
    const char *code; // three-digit bank code
    const char *name;
};

struct VendorClass {
    const char *id;
    const char *name;
};

std::span<const District> districts();
std::span<const char *const> roads();
std::span<const char *const> companyPlaces();   // leading part: 台灣, 永豐, ...
std::span<const char *const> companyCores();    // trade: 精密, 電子, ...
std::span<const char *const> companyKinds();    // 工業, 實業, ...
std::span<const char *const> companySuffixes(); // 股份有限公司, ...
std::span<const char *const> asciiTokens();     // for e-mail domains
std::span<const char *const> surnames();
std::span<const char *const> givenChars();
std::span<const Bank> banks();
std::span<const char *const> bankBranches(); // 城中, 信義, ... (分行 is appended)
std::span<const VendorClass> vendorClasses();
std::span<const char *const> remarks();
std::span<const char *const> mailRoles(); // sales, service, ...

// Vendors whose names or short names contain a single quote.
struct QuotedName {
    const char *name;
    const char *shortName;
};
std::span<const QuotedName> quotedNames();

} // namespace vorneth::sample::pools
