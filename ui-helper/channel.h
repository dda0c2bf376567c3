// The helper's end of its socket (descriptor 3, inherited from the library): the one request,
// notes for the library's trace, the one answer, and the close request of the progress note.
#pragma once
#include <string>

#include "base/secret.h"
#include "uimodel/helper_protocol.h"

namespace obr::helper {

inline constexpr int kSocketFd = 3;

// True when descriptor 3 is a socket (the helper was started by the library).
bool SocketPresent();
// Reads one whole message into `payload` (blocking); false at the end or on a broken message.
bool ReadMessage(SecretBytes& payload);
// Sends a message; false when the library is gone.
bool SendMessage(const SecretBytes& message);
// A line for the library's trace.
void Note(const std::u16string& text);
void Note(const char* ascii);

}  // namespace obr::helper
