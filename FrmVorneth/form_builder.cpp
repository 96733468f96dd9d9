// The condition builder of the second page: condition lines, query and reset.
//
// The query text is the memo's text with every line break written as CR LF.
// QPlainTextEdit holds lines as text blocks (and Shift+Enter as a soft line
// separator), so the mapping is:
// - reading: each block boundary and each soft line separator gives "\r\n";
//   every other character, non-breaking spaces included, is read as it stands
//   (toPlainText would turn those into plain spaces);
// - writing: "\r\n", a lone "\r" and a lone "\n" each become one block
//   boundary (QTextCursor::insertText splits on all three), so a text read
//   back after a write is the written text with its line breaks as CR LF.

#include "FrmVorneth/form_vorneth.h"

#include "Vorneth/dialog_globals.h"
#include "widgets/skin_combo_box.h"
#include "wire/vorneth_error.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace vorneth
{

namespace
{

const QString kLineBreak = QStringLiteral("\r\n");

QString headLine()
{
    return QStringLiteral("SELECT * FROM ") + TableName;
}

QString memoText(const QPlainTextEdit &memo)
{
    QString text = memo.document()->toRawText();
    text.replace(QChar::ParagraphSeparator, kLineBreak);
    text.replace(QChar::LineSeparator, kLineBreak);
    return text;
}

// The first line of the query text; an empty text has an empty first line.
QString firstLine(const QPlainTextEdit &memo)
{
    const QString text = memoText(memo);
    return text.left(text.indexOf(kLineBreak)); // indexOf -1: the whole text
}

// Adds line as the new last line: after a text that is empty or ends with a
// line break the line goes in with a line break behind it, otherwise a line
// break goes first and none behind. Inserted at the end through a cursor, so
// the user's undo history stays.
void appendLine(QPlainTextEdit &memo, const QString &line)
{
    const QString text = memoText(memo);
    const bool atLineStart = text.isEmpty() || text.endsWith(kLineBreak);
    QTextCursor cursor(memo.document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(atLineStart ? line + kLineBreak : kLineBreak + line);
}

// The value as an SQL string literal's contents: a quote is doubled so that
// a value such as O'Neil stays one literal; everything else, wildcards
// included, as typed.
QString quotedValue(const QString &value)
{
    QString inner = value;
    inner.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + inner + QLatin1Char('\'');
}

} // namespace

QString TFormVorneth::conditionLine(const QString &keyword)
{
    const int index = bsSkinComboBox2->ItemIndex();
    // In the dialog's language, naming the selector by its label. No closing
    // mark: the error box adds the full stop.
    if (index < 0 || index >= ClientDataSet1.FieldCount())
        throw VornethError(QStringLiteral("請先選擇條件的查詢欄位"));
    const QString field = ClientDataSet1.Field(index).FullName();
    // The value is one line of the query text: a line break in it (a pasted
    // one) would become the text's CR LF, another value than the one asked
    // for, and a NUL would cut the text short on its way to the server.
    // U+FDD0 and U+FDD1 are the memo's own marks where its blocks begin and
    // end: appended to it, they become line breaks too. A lone surrogate has
    // no UTF-8 form, so the server would get another character.
    const QString value = bsSkinEdit1->text();
    const auto breaksTheLine = [](QChar c) {
        return c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator ||
               c == u'\0' || c == QChar(0xFDD0) || c == QChar(0xFDD1);
    };
    if (std::any_of(value.begin(), value.end(), breaksTheLine))
        throw VornethError(QStringLiteral("條件值不能含換行或 NUL 字元"));
    if (!value.isValidUtf16())
        throw VornethError(QStringLiteral("條件值含無效的字元"));
    return QLatin1Char(' ') + keyword + QLatin1Char(' ') + field + QLatin1Char(' ') +
           bsSkinComboBox3->Text() + QLatin1Char(' ') + quotedValue(value);
}

void TFormVorneth::WHERE1Click()
{
    if (!memoText(*Memo1).isEmpty())
        return;
    // Built before anything is appended, so a missing field leaves no head
    // line behind.
    const QString condition = conditionLine(QStringLiteral("WHERE"));
    appendLine(*Memo1, headLine());
    appendLine(*Memo1, condition);
}

void TFormVorneth::AND1Click()
{
    if (firstLine(*Memo1) != headLine())
        return;
    appendLine(*Memo1, conditionLine(QStringLiteral("AND")));
}

void TFormVorneth::OR1Click()
{
    if (firstLine(*Memo1) != headLine())
        return;
    appendLine(*Memo1, conditionLine(QStringLiteral("OR")));
}

void TFormVorneth::bsSkinButton3Click()
{
    ClientDataSet1.Close();
    ClientDataSet1.SetCommandText(memoText(*Memo1));
    ClientDataSet1.Open();
}

void TFormVorneth::bsSkinButton4Click()
{
    // Emptied through a cursor rather than clear(), so an accidental reset
    // can be undone.
    QTextCursor cursor(Memo1->document());
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
}

} // namespace vorneth
