#pragma once

// Text handed across the C interface: the process's locale encoding
// (nl_langinfo(CODESET) of the current LC_CTYPE), as a C host expects of an
// 8-bit string.

#include <QString>

#include <string>

namespace vorneth
{

// Characters the encoding cannot hold become '?'.
std::string ToLocaleEncoding(const QString &text);

// The current locale's encoding name, e.g. "UTF-8" or "BIG5".
std::string LocaleCodeset();

} // namespace vorneth
