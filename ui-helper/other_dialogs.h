// The dialogs that hold no PIN: the device selection, the message boxes and the progress note.
#pragma once
#include "uimodel/helper_protocol.h"

namespace obr::helper {

// Each runs its dialog to the end and fills the answer.
void RunSelectDialog(const uimodel::helper::Request& request, uimodel::helper::Answer* answer);
void RunMessageBox(const uimodel::helper::Request& request, uimodel::helper::Answer* answer);
// The note stays until the library's close request (or the user closes it with Escape).
void RunInfoNote(const uimodel::helper::Request& request, uimodel::helper::Answer* answer);

}  // namespace obr::helper
