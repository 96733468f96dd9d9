#pragma once

// Process-wide state shared by the dialog's handlers and by every run of the
// dialog, from the library's load to its unload. All start empty or zero;
// unloading the library empties them again.

#include <QString>

#include <vector>

namespace vorneth
{

class SettingsStore;

// The PROVIDER_ID the user last confirmed; written only by the confirm
// button, read by GetID. A cancelled run leaves it alone.
extern QString SelectedID;
// The queried table ("PROVIDER", set when the field catalogue is built).
extern QString TableName;
// Full name of the current key field of the prefix search.
extern QString KeyField;
// Row limit and offset of the field catalogue's query.
extern int FirstCount;
extern int SkipCount;
// The open settings file, only while FormCreate reads or FormClose writes it;
// null otherwise.
extern SettingsStore *SettingsFile;
// The fields the last field catalogue listed, in its order: their names as
// the server spells them and their widths. Empty until the first run built
// one; the next run works out from it what it will ask the server first.
struct CatalogueField {
    QString name;
    int size = 0;
};
extern std::vector<CatalogueField> LastCatalogue;

// Empties all of the above (run when the library is unloaded).
void ClearDialogGlobals() noexcept;

} // namespace vorneth
