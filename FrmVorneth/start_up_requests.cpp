#include "FrmVorneth/start_up_requests.h"

#include "FrmVorneth/prefix_queries.h"
#include "widgets/spin_edit.h"

#include <algorithm>
#include <optional>

namespace vorneth
{

namespace
{

// A length the control keeps as it is written: digits without a leading
// zero, from 1 up, within an int.
std::optional<int> plainLength(const QString &text)
{
    if (text.isEmpty() || text.size() > 9 || text.front() == QLatin1Char('0'))
        return std::nullopt;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    return text.toInt();
}

// The length control's minimum: while the maximum equals it, no range is
// enforced.
constexpr int kMinimum = TSpinEdit::InitialMinimum;

} // namespace

QStringList startUpPrefixQueries(const StoredState &stored, const std::vector<CatalogueField> &catalogue,
                                 const QString &recordKeyField, const QString &table)
{
    QStringList texts;
    // A length of 1 is never clamped, so selecting the first entry reopens
    // the list for it and nothing else.
    if (catalogue.empty() || TSpinEdit::InitialText() != QString::number(kMinimum))
        return texts;
    // Selecting a field sets the length's maximum to its width (a width
    // below the minimum counts as the minimum). A changed maximum clamps the
    // length, when a range is enforced; a clamp that changes the text
    // reopens the list for the field selected before.
    int maximum = TSpinEdit::InitialMaximum;
    int length = kMinimum;
    QString key = recordKeyField;
    const auto select = [&](const CatalogueField &field) {
        const int newMaximum = std::max(field.size, kMinimum);
        if (newMaximum != maximum) {
            maximum = newMaximum;
            if (maximum != kMinimum && length > maximum) {
                length = maximum;
                texts << prefixQuery(PrefixForm::LengthChange, table, key, QString::number(length));
            }
        }
        texts << prefixQuery(PrefixForm::FieldChange, table, field.name, QString::number(length));
        key = field.name;
    };

    // The first entry, then the key field as the vendor record names it.
    select(catalogue.front());
    key = recordKeyField;

    // The stored length is written as it stands; a change reopens the list.
    if (!stored.length.isEmpty() && stored.length != QString::number(length)) {
        const std::optional<int> storedLength = plainLength(stored.length);
        if (!storedLength)
            return texts;
        length = *storedLength;
        texts << prefixQuery(PrefixForm::LengthChange, table, key, QString::number(length));
    }

    // The stored key field; an index outside the entries selects the first,
    // already selected, which changes nothing.
    const int index =
        stored.fieldIndex1 >= 0 && size_t(stored.fieldIndex1) < catalogue.size() ? stored.fieldIndex1 : 0;
    if (index != 0)
        select(catalogue[size_t(index)]);

    texts << prefixQuery(PrefixForm::StartUp, table, key, QString::number(length));
    return texts;
}

} // namespace vorneth
