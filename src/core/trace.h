// The diagnostic trace: a text file (path and level set by the start-up loader) plus a copy of
// entry, exit and value lines on the system debug channel. Tracing never changes an outcome,
// never reports its own failures and leaves the thread's last-error value as it found it.
// With the level at 0 every writer returns after one comparison.
#pragma once
#include "base/types.h"

namespace obr {

// Source units named in error lines.
inline constexpr const char* kUnitApi = "source/ObrionAPI.cpp";
inline constexpr const char* kUnitAux = "source/ObrionAPIAux.cpp";
inline constexpr const char* kUnitMonitor = "source/ObrionMonitor.cpp";
inline constexpr const char* kUnitUi = "source/TovikUI.cpp";

void TraceEnter(const char* name, u32 level = 1);
void TraceLeave(const char* name, u32 result, u32 level = 1);
void TraceError(const char* word, const char* unit, long line);
void TraceValue(const char* label, u32 value);
// Text is written as it stands; a "%" in it is never taken as a format.
void TraceMsg(const char* text);
void TraceWideMsg(const wchar16* text);
void TraceHexDump(u32 level, const void* data, u32 length);
void TraceDump(const char* label, const void* data, u32 length);
void DebugOut(const char* text);

// The trace level in effect (configuration item 8). Read without a lock by every writer.
u32 TraceLevel();
void SetTraceLevel(u32 level);

// The trace file's path (configuration item 0x8004), in the ANSI code page, at most
// kTracePathBytes with its NUL. Host threads and the device-event thread trace while a
// re-initialisation rewrites it, so it is published under a sequence counter.
inline constexpr std::size_t kTracePathBytes = 260;
// Replaces the path (cut to 259 bytes). Only one thread may write at a time: the loader and the
// reset run under the library mutex; tests that set a path do so before they trace from other
// threads.
void SetTracePath(const char* path);
// A consistent copy of the path, NUL-terminated within `capacity` (cut if longer). Never blocks
// on the writer: a reader that keeps meeting a rewrite in progress gets an empty path, which means
// "no file line this time". Safe from any thread at any time.
void ReadTracePath(char* out, std::size_t capacity);

// Tests only: debug-output lines go to `sink` instead of the system channel; null restores the
// channel. The sink may be called from several threads at once.
using DebugSink = void (*)(const char* line);
void SetDebugSinkForTest(DebugSink sink);

}  // namespace obr
