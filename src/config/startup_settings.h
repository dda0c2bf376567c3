// The settings read from the configuration file at each initialisation. Items are cited by their
// 16-bit ID; bit 15 marks UTF-16 text. Text fields hold the ANSI form, NUL-terminated within
// their capacity.
//
// Who writes and who reads. Only the initialising thread writes the record, under the library
// mutex (ResetStartupSettings and LoadStartupSettings), and later operations of the initialised
// library read it. The trace level and path (items 8 and 0x8004) are not kept here: the loader
// hands them to the trace writer (SetTraceLevel, SetTracePath in core/trace.h), which publishes
// them race-free to every thread that traces.
#pragma once
#include <cstddef>

#include "base/types.h"

namespace obr {

struct StartupSettings {
  u8 header[8];                   // item 0: up to 8 bytes right-aligned, leading bytes zero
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

// Called at the end of every successful load with the record just read. The lifecycle layer
// registers the UI's PIN-name flag here, so the loader needs nothing above it. Null: no step.
using SettingsLoadedHook = void (*)(const StartupSettings& settings);
void SetSettingsLoadedHook(SettingsLoadedHook hook);

// Clears the trace level, trace path, header and the four integer settings (the start of every
// initialisation).
void ResetStartupSettings();

// Reads every item from the configuration file beside the library; 0 or the first failing code.
u32 LoadStartupSettings();

// The same from the configuration file at `path` (LoadStartupSettings builds the path from the
// library's own module path and calls this).
u32 LoadStartupSettingsFrom(const wchar16* path);

}  // namespace obr
