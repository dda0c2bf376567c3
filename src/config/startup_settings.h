// The settings read from the configuration file at each initialisation. Items are cited by their
// 16-bit ID; bit 15 marks UTF-16 text. Text fields hold the ANSI form, NUL-terminated within
// their capacity.
//
// Who writes and who reads. Only the initialising thread writes the record, under the library
// mutex (ResetStartupSettings and LoadStartupSettings). Host threads and the device-event thread
// may trace while a re-initialisation reloads it, so the two fields the trace writers use are
// published race-free:
//  - traceLevel is atomic: read it with a relaxed load;
//  - tracePath is written under the sequence counter tracePathSeq. Trace writers must never read
//    the array directly; they take a consistent copy with ReadTracePath().
// The other fields are read by later operations of the initialised library only.
#pragma once
#include <atomic>
#include <cstddef>

#include "core/types.h"

namespace obr {

struct StartupSettings {
  u8 header[8];                   // item 0: up to 8 bytes right-aligned, leading bytes zero
  std::atomic<u32> traceLevel;    // item 8; read by every trace writer without a lock
  char tracePath[260];            // item 0x8004; read only through ReadTracePath()
  std::atomic<u32> tracePathSeq;  // odd while tracePath is being rewritten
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

// A consistent copy of the trace path, NUL-terminated within `capacity` (cut if longer). Never
// blocks on the writer: a reader that keeps meeting a rewrite in progress gets an empty path,
// which means "no file line this time". Safe from any thread at any time.
void ReadTracePath(char* out, std::size_t capacity);

// Replaces the trace path (cut to 259 bytes), publishing it to ReadTracePath() readers. Only
// one thread may write at a time: the loader and the reset run under the library mutex; tests
// that set a path do so before they trace from other threads.
void SetTracePath(const char* path);

// Clears the trace level, trace path, header and the four integer settings (the start of every
// initialisation).
void ResetStartupSettings();

// Reads every item from the configuration file beside the library; 0 or the first failing code.
u32 LoadStartupSettings();

// The same from the configuration file at `path` (LoadStartupSettings builds the path from the
// library's own module path and calls this).
u32 LoadStartupSettingsFrom(const wchar16* path);

}  // namespace obr
