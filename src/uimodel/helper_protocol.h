// The messages between the library and its dialog helper program (Linux), without any I/O: one
// request per helper (which dialog, its texts and limits), and from the helper notes for the
// trace and one answer (the button, the selection, the PIN or PINs). Every message is a 32-bit
// little-endian length followed by that many bytes: a 32-bit kind, then the kind's fields, each
// a 32-bit number or a text (a 32-bit count of UTF-16 units, then the units, little-endian). The
// helper also takes a close request for the progress note while the note is shown.
//
// Buffers that may hold a PIN are SecretBytes, and the answer wipes its PIN fields when it goes.
#pragma once
#include <string>
#include <vector>

#include "base/secret.h"
#include "base/types.h"
#include "uimodel/pin_entry.h"

namespace obr::uimodel::helper {

// Longest message either side accepts; anything longer is a broken peer.
inline constexpr u32 kMaxMessageBytes = 64 * 1024;
inline constexpr std::size_t kLengthBytes = 4;

enum class Kind : u32 {
  kPinDialog = 1,  // library -> helper: one run of a PIN dialog
  kSelect = 2,     // the device selection
  kMessage = 3,    // a message box
  kInfo = 4,       // the progress note, until a close request
  kClose = 5,      // closes the progress note
  kNote = 16,      // helper -> library: a line for the trace
  kAnswer = 17,    // helper -> library: how the dialog ended
};

// Message box styles, as the front-end seam names them.
enum class BoxStyle : u32 { kOkError = 0, kRetryCancelError = 1, kOkWarning = 2, kOkErrorTopmost = 3 };

// Answers (the message-box answers of the seam: 1 OK, 2 Cancel, 4 Retry).
inline constexpr u32 kOutcomeOk = 1;
inline constexpr u32 kOutcomeCancel = 2;
inline constexpr u32 kOutcomeRetry = 4;

struct Request {
  Kind kind = Kind::kClose;
  // PIN dialog: the dialog resource (101, 145, 1266), the PIN type, the language and the
  // caller's maximum length (a field takes at most 32 characters whatever it says).
  u32 dialogId = 0, pinType = 0, langId = 0, maxPinLen = 0;
  // Message box: its style.
  u32 style = 0;
  // Titles, prompt, labels and button captions. A message box carries its caption in `title`,
  // its text in `prompt`, the OK and Retry caption in `ok` and the Cancel caption in `cancel`;
  // the progress note its text in `prompt`.
  DialogTexts texts;
  // Device selection: the entry names, in order.
  std::vector<std::u16string> names;
};

struct Answer {
  u32 outcome = kOutcomeCancel;
  u32 index = 0;                // the entry chosen (device selection)
  u32 pinCount = 0;             // PIN fields that follow (0, 1 or 3)
  char pins[3][kPinFieldBytes] = {};
  Answer() = default;
  Answer(const Answer&) = delete;
  Answer& operator=(const Answer&) = delete;
  ~Answer();
};

// Whole messages, length first.
void EncodeRequest(const Request& request, SecretBytes& out);
void EncodeClose(SecretBytes& out);
void EncodeNote(const std::u16string& text, SecretBytes& out);
void EncodeAnswer(const Answer& answer, SecretBytes& out);

// The length that a message's first four bytes announce; false when it is above the limit.
bool MessageLength(const u8* lengthBytes, u32* length);
// The kind of a payload (the bytes after the length); false when it is too short.
bool PayloadKind(const u8* payload, std::size_t size, Kind* kind);
// Decoders of a payload; false for a payload that is short, long or out of range (a PIN field
// longer than 32 characters or holding a NUL, more than 32 entry names, more than three PINs).
bool DecodeRequest(const u8* payload, std::size_t size, Request* request);
bool DecodeNote(const u8* payload, std::size_t size, std::u16string* text);
bool DecodeAnswer(const u8* payload, std::size_t size, Answer* answer);

}  // namespace obr::uimodel::helper
