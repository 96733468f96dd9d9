// Saving the dialog's state when a run ends.

#include "form_vorneth.h"

namespace vorneth
{

void TFormVorneth::FormClose() {}

} // namespace vorneth
