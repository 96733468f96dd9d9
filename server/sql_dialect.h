#pragma once

// The command-text dialect of the dialog, translated for one backend.
//
// The dialog writes its row limit the old way, right after SELECT:
//     SELECT FIRST n SKIP m <rest>
// (either part optional, n and m integer literals). Every backend gets
//     SELECT <rest> LIMIT n OFFSET m
// with the LIMIT clause placed after the last token of the statement, so it
// follows any ORDER BY and precedes a trailing ';' or comment. Everything
// else passes through unchanged: the backend's database judges it.
//
// The translator also enforces the one-statement rule: a text whose first
// ';' is followed by anything but whitespace, comments or more ';' is
// refused, and an empty text is an error.

#include <QString>

namespace bressolan
{

struct Dialect {
    // What LIMIT takes for "no limit" when only SKIP was given.
    QString unlimitedCount;

    static Dialect sqlite() { return {QStringLiteral("-1")}; }
    static Dialect postgresql() { return {QStringLiteral("ALL")}; }
};

// Throws ServerError (InvalidCommand for an empty text, ReadOnly for more than
// one statement).
QString translateCommand(const QString &commandText, const Dialect &dialect);

// True when text holds nothing but whitespace, comments and ';'.
bool isOnlyStatementSeparators(QStringView text);

// The statement's first keyword in upper case ("SELECT", "WITH", ...), or an
// empty string when the text does not start with a word.
QString leadingKeyword(QStringView text);

} // namespace bressolan
