/*
 * Sends one blocking Execute call over D-Bus, turns the reply into an ExecuteReply, and renders a
 * result set as strings that tests can compare.
 */
#include "tests/server/server_call.h"

#include "wire/vorneth_error.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusUnixFileDescriptor>

namespace vorneth::test
{

// Failures come back in errorName rather than as exceptions: the bus's own error, including a
// timeout, or test.BadReply and test.BadResult for a reply that cannot be decoded. result stays
// null in the first two cases.
ExecuteReply callExecute(const QString &provider, const QString &commandText, const QDBusConnection &bus,
                         int timeoutMs)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("Tarniq.Bressolan"), QStringLiteral("/Tarniq/Bressolan"),
        QStringLiteral("Tarniq.Bressolan.Provider"), QStringLiteral("Execute"));
    call << provider << commandText;
    const QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs);
    ExecuteReply out;
    if (reply.type() != QDBusMessage::ReplyMessage) {
        out.errorName = reply.errorName();
        out.errorMessage = reply.errorMessage();
        return out;
    }
    const QList<QVariant> args = reply.arguments();
    // The signature is a string array, two int arrays and a file descriptor; checking it first
    // makes the indexing and casts below valid.
    if (args.size() != 4 || reply.signature() != u"asaiaih") {
        out.errorName = QStringLiteral("test.BadReply");
        out.errorMessage = QStringLiteral("reply signature %1").arg(reply.signature());
        return out;
    }
    const QStringList names = args[0].toStringList();
    // Qt delivers an int array as a QDBusArgument, which needs qdbus_cast, while a string array
    // arrives as a QStringList.
    const QList<int> types = qdbus_cast<QList<int>>(args[1]);
    const QList<int> widths = qdbus_cast<QList<int>>(args[2]);
    const QDBusUnixFileDescriptor fd = qvariant_cast<QDBusUnixFileDescriptor>(args[3]);
    std::vector<vorneth::ColumnInfo> columns;
    // names sets the column count; value(i) yields 0 where types or widths is shorter.
    for (qsizetype i = 0; i < names.size(); ++i)
        columns.push_back({names[i], vorneth::FieldType(types.value(i)), widths.value(i)});
    try {
        out.result = vorneth::ResultSet::fromFd(fd.fileDescriptor(), std::move(columns));
    } catch (const vorneth::VornethError &e) {
        out.errorName = QStringLiteral("test.BadResult");
        out.errorMessage = e.message();
    }
    return out;
}

QStringList renderRows(const vorneth::ResultSet &result)
{
    QStringList rows;
    for (int64_t r = 0; r < result.rowCount(); ++r) {
        QStringList cells;
        // isNull() is asked first so that NULL and an empty string differ: 'A', NULL, '' becomes
        // A|<null>| with nothing after the last bar.
        for (int c = 0; c < result.columnCount(); ++c)
            cells << (result.isNull(r, c) ? QStringLiteral("<null>") : result.text(r, c));
        rows << cells.join(u'|');
    }
    return rows;
}

QStringList columnNames(const vorneth::ResultSet &result)
{
    QStringList names;
    for (const vorneth::ColumnInfo &c : result.columns())
        names << c.name;
    return names;
}

} // namespace vorneth::test
