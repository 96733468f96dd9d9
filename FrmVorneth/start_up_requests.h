#pragma once

// The prefix lists the dialog's start-up opens, worked out before the window
// exists, so they can be sent to the server ahead of FormCreate and answered
// while the controls are built.
//
// FormCreate opens the prefix list for the first key field, again after the
// stored length and the stored key field are restored, and once more in its
// start-up form. Which of these it sends, and with what, follows from the
// settings file and from the fields the field catalogue lists; the
// catalogue is not in yet, so the vendor record's fields stand for it (the
// table's columns are in its order). The list stops where the next request
// would depend on more than that: a stored length that is not a plain
// number, or one the key field's width would clamp. A call sent ahead that
// FormCreate does not make is dropped unread, so a list that goes wrong
// costs the server's work, never a wrong result.

#include "FrmVorneth/settings_store.h"
#include "vendor_data/client_data_set.h"

#include <QStringList>

#include <vector>

namespace vorneth
{

// The prefix list texts FormCreate will send, in its order, for the state
// stored, the fields in the catalogue's order, the length control's text
// before FormCreate, and the table.
QStringList startUpPrefixQueries(const StoredState &stored, const std::vector<FieldDef> &fields,
                                 const QString &initialLength, const QString &table);

} // namespace vorneth
