/*
 * Turns the SELECT FIRST/SKIP row limit into a trailing LIMIT/OFFSET and finds a statement's
 * leading keyword. The work rests on the tokens of sql::tokenize, whose positions index the
 * original text, so the result is cut out of that text and keeps its literals and inner spacing.
 * parseCommand does both the checks and the translation, and translateCommand only hands on its
 * text. commandAsWritten checks nothing and looks no further than the first significant token.
 */
#include "server/sql/sql_dialect.h"

#include "server/service/server_error.h"
#include "server/sql/sql_tokenizer.h"

#include <algorithm>

namespace bressolan
{

namespace
{

using sql::Token;
using sql::TokenKind;

bool isSemicolon(QStringView text, const Token &t)
{
    return t.kind == TokenKind::Punctuation && sql::tokenText(text, t) == u";";
}

// Digits alone qualify: 1.5, 1e3 and 0x1F are Number tokens too, but not row counts.
bool isIntegerLiteral(QStringView text, const Token &t)
{
    const QStringView digits = sql::tokenText(text, t);
    return t.kind == TokenKind::Number &&
           std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

} // namespace

bool isOnlyStatementSeparators(QStringView text, const Dialect &dialect)
{
    for (const Token &t : sql::tokenize(text, dialect.comments))
        if (!t.isTrivia() && !isSemicolon(text, t))
            return false;
    return true;
}

QString translateCommand(const QString &commandText, const Dialect &dialect)
{
    return parseCommand(commandText, dialect).text;
}

Command commandAsWritten(const QString &commandText, const Dialect &dialect)
{
    Command command{commandText, QString()};
    for (const Token &t : sql::tokenize(commandText, dialect.comments)) {
        if (t.isTrivia())
            continue;
        if (t.kind == TokenKind::Word)
            command.leadingKeyword = sql::tokenText(commandText, t).toString().toUpper();
        // The first significant token decides, so a text opening with '(' leaves the keyword
        // empty.
        break;
    }
    return command;
}

Command parseCommand(const QString &commandText, const Dialect &dialect)
{
    const std::vector<Token> tokens = sql::tokenize(commandText, dialect.comments);
    std::vector<Token> statement; // the significant tokens before the first ';'
    bool ended = false;
    for (const Token &t : tokens) {
        if (t.isTrivia())
            continue;
        if (isSemicolon(commandText, t)) {
            ended = true;
            // The scan goes on past the ';' so that a later token is noticed: "SELECT 1;;" passes,
            // while "SELECT 1; x" and "; SELECT 1" both throw.
            continue;
        }
        if (ended)
            throw multipleStatementsRefusal();
        statement.push_back(t);
    }
    if (statement.empty())
        throw ServerError(ErrorKind::InvalidCommand, QStringLiteral("The command text is empty"));

    Command command{commandText, QString()};
    if (statement[0].kind == TokenKind::Word)
        command.leadingKeyword = sql::tokenText(commandText, statement[0]).toString().toUpper();
    if (command.leadingKeyword != u"SELECT")
        return command;
    size_t next = 1;
    QString count, offset;
    // Steps over a clause only when keyword and integer both fit, so the first in "SELECT first
    // FROM t" stays a column name.
    auto takeClause = [&](QLatin1StringView keyword, QString &value) {
        if (next + 1 < statement.size() && sql::isKeyword(commandText, statement[next], keyword) &&
            isIntegerLiteral(commandText, statement[next + 1])) {
            value = sql::tokenText(commandText, statement[next + 1]).toString();
            next += 2;
        }
    };
    takeClause(QLatin1StringView("FIRST"), count);
    takeClause(QLatin1StringView("SKIP"), offset);
    if (count.isEmpty() && offset.isEmpty())
        return command;

    QString limit = QStringLiteral(" LIMIT ") + (count.isEmpty() ? dialect.unlimitedCount : count);
    if (!offset.isEmpty())
        limit += QStringLiteral(" OFFSET ") + offset;

    // "SELECT FIRST 10 SKIP 5 a FROM t;" is put together from "SELECT", " a FROM t", " LIMIT 10
    // OFFSET 5" and ";". Comments between SELECT and the first kept token are lost; those before
    // SELECT or later in the text survive.
    const qsizetype selectEnd = statement[0].end();
    const qsizetype statementEnd = statement.back().end();
    QString out = commandText.left(selectEnd);
    if (next < statement.size())
        out += u' ' + commandText.mid(statement[next].begin, statementEnd - statement[next].begin);
    out += limit;
    out += commandText.mid(statementEnd);
    command.text = std::move(out);
    return command;
}

} // namespace bressolan
