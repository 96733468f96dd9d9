// Saving the dialog's state when a run ends.

#include "FrmVorneth/form_vorneth.h"

#include "FrmVorneth/settings_store.h"
#include "Vorneth/dialog_globals.h"
#include "widgets/skin_combo_box.h"
#include "widgets/spin_edit.h"

#include <QScopedValueRollback>

#include <optional>

namespace vorneth
{

void TFormVorneth::FormClose()
{
    // The length as its text stands, unclamped: closing moves no focus, so a
    // typed length above the maximum is kept as typed.
    const QString length = dxSpinEdit1->Text();
    // A closed prefix list (its last query failed, or it never opened) has no
    // current row: the stored prefix is kept. An open but empty one stores "".
    std::optional<QString> locId;
    if (ClientDataSet2.Active())
        locId = ClientDataSet2.IsEmpty() ? QString() : ClientDataSet2.Field(0).AsString();

    // A control the opening failed to restore, and the user left alone,
    // keeps the file's value (nullopt) instead of storing its first one.
    std::optional<QString> savedLength = length;
    std::optional<int> fieldIndex1 = bsSkinComboBox1->ItemIndex();
    std::optional<int> fieldIndex2 = bsSkinComboBox2->ItemIndex();
    if (const std::optional<StoredControls> &start = m_storedControls) {
        if (!start->lengthSet && length == start->length)
            savedLength.reset();
        if (!start->field1Set && fieldIndex1 == start->fieldIndex1)
            fieldIndex1.reset();
        if (!start->field2Set && fieldIndex2 == start->fieldIndex2)
            fieldIndex2.reset();
    }

    SettingsStore store;
    QScopedValueRollback<SettingsStore *> open(SettingsFile, &store);
    // Never throws: a failed save is reported on stderr and the run still
    // ends; an unwritable directory beside the executable moves the state to
    // the user's configuration directory.
    SettingsFile->SaveState(savedLength, fieldIndex1, fieldIndex2, locId);
}

} // namespace vorneth
