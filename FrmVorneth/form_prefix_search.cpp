// The key-prefix search of the first page: start-up, key field and length
// changes, and the prefix list's events.

#include "form_vorneth.h"

namespace vorneth
{

void TFormVorneth::FormCreate() {}

void TFormVorneth::bsSkinComboBox1Change() {}

void TFormVorneth::dxSpinEdit1Change() {}

void TFormVorneth::ClientDataSet2AfterOpen(TClientDataSet &) {}

void TFormVorneth::ClientDataSet2AfterScroll(TClientDataSet &) {}

} // namespace vorneth
