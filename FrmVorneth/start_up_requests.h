#pragma once

// The prefix lists the dialog's start-up opens, worked out before the window
// exists, so they can be sent to the server ahead of FormCreate and answered
// while the controls are built.
//
// FormCreate opens the prefix list for the first key field, again after the
// stored length and the stored key field are restored, and once more in its
// start-up form. Which of these it sends, and with what, follows from the
// settings file and from the fields the field catalogue lists, which is not
// in yet: the catalogue of the last run in this process stands for it (the
// first run, and a run after one whose catalogue failed, send none of these
// ahead). A list opened by selecting a field names the field as the
// catalogue spells it, the others as the vendor record does (the two differ
// on a server that folds names to lower case). The list stops at a stored
// length that is not a plain number (the length control rewrites such a
// text on its first clamp, and the server may refuse it). A call sent ahead
// that FormCreate does not make is dropped unread; the server still runs
// it, and the calls after it wait.

#include "FrmVorneth/settings_store.h"
#include "Vorneth/dialog_globals.h"

#include <QStringList>

#include <vector>

namespace vorneth
{

// The prefix list texts FormCreate will send, in its order, for the state
// stored, the catalogue's fields, the vendor record's first field name and
// the table, with a new length control. Empty without a catalogue.
QStringList startUpPrefixQueries(const StoredState &stored, const std::vector<CatalogueField> &catalogue,
                                 const QString &recordKeyField, const QString &table);

} // namespace vorneth
