// The diagnostic trace: a text file (path and level from the start-up settings) plus a copy of
// entry, exit and value lines on the system debug channel. Tracing never changes an outcome,
// never reports its own failures and leaves the thread's last-error value as it found it.
// With the level at 0 every writer returns after one comparison.
#pragma once
#include "core/types.h"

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

// The trace level in effect (the start-up settings' item 8; the path is item 0x8004).
u32 TraceLevel();

// Tests only: debug-output lines go to `sink` instead of the system channel; null restores the
// channel. The sink may be called from several threads at once.
using DebugSink = void (*)(const char* line);
void SetDebugSinkForTest(DebugSink sink);

}  // namespace obr
