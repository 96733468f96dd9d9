#include "FrmVorneth/start_up_requests.h"

#include "FrmVorneth/prefix_queries.h"

#include <algorithm>
#include <optional>

namespace vorneth
{

namespace
{

// A length the control keeps as it is written: digits without a leading
// zero, from 1 up, within an int. Any other text is turned into another one
// by the control's first clamp, which only the real control knows to do.
std::optional<int> plainLength(const QString &text)
{
    if (text.isEmpty() || text.size() > 9 || text.front() == QLatin1Char('0'))
        return std::nullopt;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    return text.toInt();
}

} // namespace

QStringList startUpPrefixQueries(const StoredState &stored, const std::vector<FieldDef> &fields,
                                 const QString &initialLength, const QString &table)
{
    QStringList texts;
    // The first entry selected: its width becomes the length's maximum, which
    // leaves a length of 1 as it is; the list opens for the first field.
    if (fields.empty() || initialLength != QLatin1String("1"))
        return texts;
    QString key = fields.front().name;
    QString length = initialLength;
    texts << prefixQuery(PrefixForm::FieldChange, table, key, length);

    // The stored length is written as it stands; a change reopens the list.
    if (!stored.length.isEmpty() && stored.length != length) {
        if (!plainLength(stored.length))
            return texts;
        length = stored.length;
        texts << prefixQuery(PrefixForm::LengthChange, table, key, length);
    }

    // The stored key field; an index outside the entries selects the first.
    // Selecting another entry sets the length's maximum to the field's width
    // first, which clamps a longer length (a width of 0 or 1 enforces no
    // range at all).
    const int index =
        stored.fieldIndex1 >= 0 && size_t(stored.fieldIndex1) < fields.size() ? stored.fieldIndex1 : 0;
    if (index != 0) {
        const FieldDef &field = fields[size_t(index)];
        if (*plainLength(length) > std::max(field.size, 1))
            return texts;
        key = field.name;
        texts << prefixQuery(PrefixForm::FieldChange, table, key, length);
    }

    texts << prefixQuery(PrefixForm::StartUp, table, key, length);
    return texts;
}

} // namespace vorneth
