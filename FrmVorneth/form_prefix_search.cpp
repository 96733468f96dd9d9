// The key-prefix search of the first page: start-up, key field and length
// changes, and the prefix list's events.
//
// Every handler here is a direct call of whoever changed the control or the
// data set: an error leaves the handler at once, skips the rest of the chain
// that called it and is shown once where the chain began (the event loop, or
// ShowSearch around FormCreate). A data set whose Open failed stays closed.
//
// While FormCreate runs, the vendor reloads that the prefix list's openings
// and moves ask for are held back and made once, at its end (see there).

#include "FrmVorneth/form_vorneth.h"

#include "DBSearch/search_edit.h"
#include "FrmVorneth/prefix_queries.h"
#include "FrmVorneth/settings_store.h"
#include "Vorneth/dialog_globals.h"
#include "vendor_data/field_catalogue.h"
#include "widgets/error_box.h"
#include "widgets/skin_combo_box.h"
#include "widgets/spin_edit.h"

#include <QScopeGuard>

#include <utility>

namespace vorneth
{

namespace
{

// The vendors under the prefix list's current row. A null prefix stands for
// the vendors whose key field is null. An empty prefix list gives the empty
// prefix.
QString vendorQuery(TClientDataSet &prefixList, const QString &length)
{
    if (prefixList.RecNo() >= 0 && prefixList.Field(0).IsNull())
        return vendorNullKeyQuery(TableName, KeyField);
    const QString prefix = prefixList.RecNo() >= 0 ? prefixList.Field(0).AsString() : QString();
    return vendorPrefixQuery(TableName, KeyField, length, prefix);
}

// A stored selector index outside the entries reads as the default entry 0,
// as an index that is not a number does.
int storedIndex(int index, const TSkinComboBox &selector)
{
    return index >= 0 && index < selector.count() ? index : 0;
}

// Reads the state of the last run; the settings file is open only meanwhile.
StoredState readStoredState()
{
    SettingsStore store;
    SettingsFile = &store;
    const auto release = qScopeGuard([] { SettingsFile = nullptr; });
    return store.LoadState();
}

// Reloads the prefix list with the query of the given form; its open events
// reload the vendor list.
void reopenPrefixList(TFormVorneth &form, PrefixForm queryForm)
{
    form.ClientDataSet2.Close();
    form.ClientDataSet2.SetCommandText(prefixQuery(queryForm, TableName, KeyField, form.dxSpinEdit1->Text()));
    form.ClientDataSet2.Open();
}

void loadVendorList(TFormVorneth &form, const QString &text)
{
    form.ClientDataSet1.Close();
    form.ClientDataSet1.SetCommandText(text);
    form.ClientDataSet1.Open();
}

// Reloads the vendor list for the prefix list's current row, or, while held
// is set, only notes the text for the one load that follows. The text is
// taken now (prefix row, length and key field as they stand), so the later
// load fetches what this reload would have.
void reloadVendorList(TFormVorneth &form, TClientDataSet &prefixList, std::optional<QString> &held)
{
    const QString text = vendorQuery(prefixList, form.dxSpinEdit1->Text());
    if (held)
        *held = text;
    else
        loadVendorList(form, text);
}

// FormCreate's steps; the vendor reloads they ask for are held (see there).
void startUp(TFormVorneth &form, TFormVorneth::StoredControls &restored)
{
    // Two fields share a label (12 and 18, 36 and 40): the key field must
    // follow the entry selected, not its text.
    form.bsSkinComboBox1->SetChangeEvent(TSkinComboBox::ChangeEvent::OnIndex);

    // Kept for the next run, which sends its first prefix lists ahead; none
    // when this catalogue fails, as those lists would go unused.
    LastCatalogue.clear();
    BuildFieldCatalogue(form.ClientDataSet1, form.CDS_Field, {TableName, FirstCount, SkipCount});
    for (int i = 0; i < form.CDS_Field.FieldCount(); ++i)
        LastCatalogue.push_back({form.CDS_Field.Field(i).FullName(), form.CDS_Field.Field(i).Size()});

    form.bsSkinComboBox1->ClearItems();
    form.bsSkinComboBox2->ClearItems();
    for (int i = 0; i < form.CDS_Field.FieldCount(); ++i) {
        const QString label = form.CDS_Field.Field(i).DisplayLabel();
        form.bsSkinComboBox1->AddItem(label);
        form.bsSkinComboBox2->AddItem(label);
    }

    form.bsSkinComboBox1->SetItemIndex(0); // runs bsSkinComboBox1Change
    KeyField = form.ClientDataSet1.Field(form.bsSkinComboBox1->ItemIndex()).FullName();

    // Each control counts as restored once its stored value is on it, also
    // when the handler its change runs then fails.
    const StoredState stored = readStoredState();
    restored.lengthSet = true; // no stored length: the control's own is the one to keep
    if (!stored.length.isEmpty())
        form.dxSpinEdit1->SetText(stored.length); // runs dxSpinEdit1Change when the text changed
    restored.field1Set = true;
    form.bsSkinComboBox1->SetItemIndex(storedIndex(stored.fieldIndex1, *form.bsSkinComboBox1));
    restored.field2Set = true;
    form.bsSkinComboBox2->SetItemIndex(storedIndex(stored.fieldIndex2, *form.bsSkinComboBox2));

    reopenPrefixList(form, PrefixForm::StartUp);

    // Exact match only: the stored prefix is a whole ID of the last run.
    form.ClientDataSet2.Locate(form.ClientDataSet2.Field(0).FieldName(), stored.locId, {});
}

} // namespace

void TFormVorneth::FormCreate()
{
    // The prefix list opens for the first key field, again for a stored
    // length and field, once more in its start-up form, and may move to the
    // stored prefix; each time it asks for the vendors of its current row,
    // at a large table the largest result the dialog loads. Only the last of
    // those reloads is made, once the steps are done or after the step that
    // failed, so the vendor list ends as the reloads one by one would have
    // left it. A reload that would have failed on the way is not made, so it
    // no longer stops the steps after it.
    m_heldVendorQuery = QString();
    StoredControls restored;
    const auto recordStoredControls = [&] {
        restored.length = dxSpinEdit1->Text();
        restored.fieldIndex1 = bsSkinComboBox1->ItemIndex();
        restored.fieldIndex2 = bsSkinComboBox2->ItemIndex();
        m_storedControls = restored;
    };
    try {
        startUp(*this, restored);
    } catch (...) {
        recordStoredControls();
        const QString held = std::exchange(m_heldVendorQuery, std::nullopt).value_or(QString());
        // The step's error is FormCreate's, shown once by whoever called it.
        // A held load that fails too leaves the vendor list closed, as any
        // failed Open does, without a second box for the same opening.
        if (!held.isEmpty()) {
            try {
                loadVendorList(*this, held);
            } catch (...) {
            }
        }
        throw;
    }
    recordStoredControls();
    const QString held = std::exchange(m_heldVendorQuery, std::nullopt).value_or(QString());
    if (!held.isEmpty())
        loadVendorList(*this, held);
}

void TFormVorneth::bsSkinComboBox1Change()
{
    const int i = bsSkinComboBox1->ItemIndex();
    if (i < 0)
        return; // no entry selected: there is no key field to list by
    // May clamp the length text, which reloads the prefix list for the
    // previous key field first.
    dxSpinEdit1->SetMaxValue(CDS_Field.Field(i).Size());
    KeyField = CDS_Field.Field(i).FullName();
    reopenPrefixList(*this, PrefixForm::FieldChange);
    SearchEdit1->SetDataField(ClientDataSet1.Field(i).FullName());
}

void TFormVorneth::dxSpinEdit1Change()
{
    reopenPrefixList(*this, PrefixForm::LengthChange);
}

void TFormVorneth::ClientDataSet2AfterOpen(TClientDataSet &DataSet)
{
    // An opening with rows raises the after-scroll event next, which loads
    // the vendors of the first row; loading them here too would fetch the
    // same rows twice. An empty result raises nothing more.
    if (DataSet.RecNo() >= 0)
        return;
    reloadVendorList(*this, DataSet, m_heldVendorQuery);
}

void TFormVorneth::ClientDataSet2AfterScroll(TClientDataSet &DataSet)
{
    reloadVendorList(*this, DataSet, m_heldVendorQuery);
}

} // namespace vorneth
