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

#include "server/sql/sql_tokenizer.h"

#include <QString>

namespace bressolan
{

// The longest command text the server takes, in UTF-8 bytes: far beyond any
// text of the dialog's, short enough that parsing it costs little.
inline constexpr int kMaxCommandTextBytes = 1'000'000;

struct Dialect {
    // What LIMIT takes for "no limit" when only SKIP was given.
    QString unlimitedCount;
    // Where the database's comments end.
    sql::CommentRules comments;

    static Dialect sqlite() { return {QStringLiteral("-1"), sql::CommentRules::sqlite()}; }
    static Dialect postgresql() { return {QStringLiteral("ALL"), sql::CommentRules::postgresql()}; }
};

// A command text as the server runs it, parsed once by parseCommand() and
// then handed to the backend, so no layer tokenizes the text again.
struct Command {
    // Translated into the backend's dialect; what the database runs.
    QString text;
    // The statement's first keyword in upper case ("SELECT", "WITH", ...),
    // or empty when the statement does not start with a word.
    QString leadingKeyword;
};

// Parses and translates a command text. Throws ServerError (InvalidCommand
// for an empty text, ReadOnly for more than one statement).
Command parseCommand(const QString &commandText, const Dialect &dialect);

// The text as it stands with its leading keyword, neither translated nor
// checked: for callers that hand a backend a text of their own (the tests of
// a backend on its own, benchmarks). The provider service uses parseCommand.
Command commandAsWritten(const QString &commandText, const Dialect &dialect);

// parseCommand(commandText, dialect).text.
QString translateCommand(const QString &commandText, const Dialect &dialect);

// True when text holds nothing but whitespace, comments and ';'.
bool isOnlyStatementSeparators(QStringView text, const Dialect &dialect);

} // namespace bressolan
