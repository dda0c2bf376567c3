// The optional extension UI library: accepted only when its file's MD5 digest equals the
// configured one (item 0x8006), and used only after a handshake has given both sides a common
// transport key, under which the extension returns PINs enciphered.
#pragma once
#include "base/types.h"
#include "obrion/obr_ui.h"

namespace obr {

inline constexpr u32 kExtUiDecided = 1;  // bit 0 of g_u4ExtUIInitFlag: the choice is made
inline constexpr u32 kExtUiInUse = 2;    // bit 1: the extension is used
inline constexpr u32 kTransportKeyBytes = 16;
// The longest ciphertext the extension may report: whole 8-byte blocks inside its 100-byte
// buffer, so that the plaintext and its NUL also fit in 100 bytes.
inline constexpr u32 kMaxExtPinCipher = 96;

// Process-wide, unlocked (UI operations run one at a time). The module handle is the library
// context's (extUiModule), which the detach path frees.
struct ExtUIState {
  u32 g_u4ExtUIInitFlag;
  ObrExtUIFunctionList table;
  u8 transportKey[kTransportKeyBytes];
};
ExtUIState& ExtUi();
bool ExtUiInUse();

// Decides once per process between the built-in UI and the extension, and loads and checks
// the extension: 0, or the failure (the flag then stays 0 and the next operation tries again).
u32 LoadExtUI();

// One PIN the extension returned: deciphers `cipherLen` bytes into `plain` (100 zeroed bytes)
// and stores the plaintext length. A length of 0, above kMaxExtPinCipher or not a whole number
// of blocks is refused with RC_BAD_DATA_LENGTH before anything is read.
u32 DecipherExtPin(const u8* cipher, u32 cipherLen, u8* plain, u32* plainLen);

}  // namespace obr
