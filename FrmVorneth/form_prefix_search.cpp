// The key-prefix search of the first page: start-up, key field and length
// changes, and the prefix list's events.
//
// Every handler here is a direct call of whoever changed the control or the
// data set: an error leaves the handler at once, skips the rest of the chain
// that called it and is shown once where the chain began (the event loop, or
// ShowSearch around FormCreate). A data set whose Open failed stays closed.

#include "FrmVorneth/form_vorneth.h"

#include "DBSearch/search_edit.h"
#include "FrmVorneth/prefix_queries.h"
#include "FrmVorneth/settings_store.h"
#include "Vorneth/dialog_globals.h"
#include "vendor_data/field_catalogue.h"
#include "widgets/skin_combo_box.h"
#include "widgets/spin_edit.h"

#include <QScopeGuard>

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

void reloadVendorList(TFormVorneth &form, TClientDataSet &prefixList)
{
    form.ClientDataSet1.Close();
    form.ClientDataSet1.SetCommandText(vendorQuery(prefixList, form.dxSpinEdit1->Text()));
    form.ClientDataSet1.Open();
}

} // namespace

void TFormVorneth::FormCreate()
{
    // Two fields share a label (12 and 18, 36 and 40): the key field must
    // follow the entry selected, not its text.
    bsSkinComboBox1->SetChangeEvent(TSkinComboBox::ChangeEvent::OnIndex);

    BuildFieldCatalogue(ClientDataSet1, CDS_Field, {TableName, FirstCount, SkipCount});

    bsSkinComboBox1->ClearItems();
    bsSkinComboBox2->ClearItems();
    for (int i = 0; i < CDS_Field.FieldCount(); ++i) {
        const QString label = CDS_Field.Field(i).DisplayLabel();
        bsSkinComboBox1->AddItem(label);
        bsSkinComboBox2->AddItem(label);
    }

    bsSkinComboBox1->SetItemIndex(0); // runs bsSkinComboBox1Change
    KeyField = ClientDataSet1.Field(bsSkinComboBox1->ItemIndex()).FullName();

    const StoredState stored = readStoredState();
    if (!stored.length.isEmpty())
        dxSpinEdit1->SetText(stored.length); // runs dxSpinEdit1Change when the text changed
    bsSkinComboBox1->SetItemIndex(storedIndex(stored.fieldIndex1, *bsSkinComboBox1));
    bsSkinComboBox2->SetItemIndex(storedIndex(stored.fieldIndex2, *bsSkinComboBox2));

    reopenPrefixList(*this, PrefixForm::StartUp);

    // Exact match only: the stored prefix is a whole ID of the last run.
    ClientDataSet2.Locate(ClientDataSet2.Field(0).FieldName(), stored.locId, {});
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
    reloadVendorList(*this, DataSet);
}

void TFormVorneth::ClientDataSet2AfterScroll(TClientDataSet &DataSet)
{
    reloadVendorList(*this, DataSet);
}

} // namespace vorneth
