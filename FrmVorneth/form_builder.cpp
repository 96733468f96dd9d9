// The condition builder of the second page: condition lines, query and reset.

#include "form_vorneth.h"

namespace vorneth
{

void TFormVorneth::WHERE1Click() {}

void TFormVorneth::AND1Click() {}

void TFormVorneth::OR1Click() {}

void TFormVorneth::bsSkinButton3Click() {}

void TFormVorneth::bsSkinButton4Click() {}

} // namespace vorneth
