#include "Vorneth/dialog_globals.h"

namespace vorneth
{

QString SelectedID;
QString TableName;
QString KeyField;
int FirstCount = 0;
int SkipCount = 0;
SettingsStore *SettingsFile = nullptr;
std::vector<CatalogueField> LastCatalogue;

void ClearDialogGlobals() noexcept
{
    SelectedID.clear();
    TableName.clear();
    KeyField.clear();
    FirstCount = 0;
    SkipCount = 0;
    SettingsFile = nullptr;
    LastCatalogue.clear();
}

namespace
{
// Destroyed when the library is unloaded, before the globals above (same
// file, defined after them).
struct EmptyOnUnload {
    ~EmptyOnUnload() { ClearDialogGlobals(); }
} emptyOnUnload;
} // namespace

} // namespace vorneth
