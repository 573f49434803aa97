#pragma once

#include <QString>

namespace linkcaster::ui {

// Where a file dialog starts: the folder the user last chose a file in while it still exists,
// else their Documents folder; never the program's own, which an installed program may not
// write to.
QString dialogStartFolder();

// Remembers the folder of a file the user chose, in the settings, for the next dialog.
void rememberDialogFolder(const QString& chosenFile);

}  // namespace linkcaster::ui
