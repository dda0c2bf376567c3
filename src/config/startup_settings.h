// The settings read from the configuration file at each initialisation. Items are cited by their
// 16-bit ID; bit 15 marks UTF-16 text. Text fields hold the ANSI form, NUL-terminated within
// their capacity.
#pragma once
#include <atomic>

#include "core/types.h"

namespace obr {

struct StartupSettings {
  u8 header[8];                   // item 0: up to 8 bytes right-aligned, leading bytes zero
  std::atomic<u32> traceLevel;    // item 8; read by every trace writer without a lock
  char tracePath[260];            // item 0x8004
  u32 pinNameFlag;                // item 11, default 1
  u32 item12, item13, item14;     // default 1 each, held only
  char item8005[256];             // held only
  char extUiDigest[64];           // item 0x8006: 32 hex digits or empty (extension UI off)
  u8 item16[16];                  // held only
  char item8821[256];             // held only, mandatory
  char item8001[256];             // held only, mandatory
  wchar16 monitorWndClass[260];   // item 0x8007, UTF-16, read raw
  u32 createAppFlag;              // item 15: bit 0 passed to application creation
  u32 item17;                     // held only
  char cspAppName[128];           // item 0x8008, default "TovikCSPApp"
};

StartupSettings& Settings();

// Clears the trace level, trace path, header and the four integer settings (the start of every
// initialisation).
void ResetStartupSettings();

// Reads every item from the configuration file beside the library; 0 or the first failing code.
u32 LoadStartupSettings();

}  // namespace obr
