#pragma once

// One spelling for command texts that differ only in how they are written,
// for the server's result cache: the text's tokens with SQL keywords in upper
// case and every run of whitespace and comments between two tokens made one
// space (none before the first token or after the last). String literals,
// quoted names, numbers, operators and every word that is no keyword stay as
// written, so texts that differ in a literal, a quoted name or an
// identifier's letter case never share a spelling.
//
// Two texts with the same spelling are the same statement to the database.
// Their results may still differ in the names of expression columns without
// an alias, which SQLite takes from the text as written; the cache checks
// those names (Backend::columnNames).

#include <QString>
#include <QStringView>

#include <span>
#include <string_view>

namespace bressolan::sql
{

QString canonicalText(QStringView text);

// True for a word that is one of SQLite's keywords, ignoring ASCII case.
bool isSqlKeyword(QStringView word);

// Those keywords, in upper case.
std::span<const std::string_view> sqlKeywords();

} // namespace bressolan::sql
