#include "core/trace.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <thread>

#include "base/hex.h"
#include "platform/platform.h"

namespace obr {

namespace {

// Composition limits: a file line (prefix and text) in 500 bytes, a debug-output line in 128
// bytes with its line end. Longer text is cut, never spilled.
constexpr std::size_t kLineBytes = 500;
constexpr std::size_t kDebugBytes = 128;
// A hex dump shows at most this many bytes, 32 to a line.
constexpr u32 kDumpMaxBytes = 2048;
constexpr u32 kDumpBytesPerLine = 32;

// Levels of the writers whose level is fixed.
constexpr u32 kDetailLevel = 5;     // value, error and message lines, dumps in the file
constexpr u32 kDebugValueLevel = 3; // value lines on the debug output

// The trace clock: the tick of the previous written line (bit 32 set once one is stored) and the
// elapsed time of the latest line. Each line takes its elapsed value from one exchange, so
// concurrent writers never tear the clock; interleaved threads only see approximate gaps.
std::atomic<u64> g_prevTick{0};
std::atomic<u32> g_elapsedMs{0};

std::atomic<DebugSink> g_debugSink{nullptr};

std::atomic<u32> g_level{0};
// The path is rewritten between two steps of the sequence counter (odd while a rewrite is in
// progress); each byte goes through an atomic access, so a reader racing with the rewrite meets
// no data race, only a counter that tells it to try again.
char g_path[kTracePathBytes] = {};
std::atomic<u32> g_pathSeq{0};

u32 NextElapsed() {
  const u32 now = platform::TickCountMs();
  const u64 previous = g_prevTick.exchange((u64{1} << 32) | now, std::memory_order_relaxed);
  const u32 elapsed = previous ? now - static_cast<u32>(previous) : 0;
  g_elapsedMs.store(elapsed, std::memory_order_relaxed);
  return elapsed;
}

// Keeps the thread's last-error value across a writer, whatever the writer's own calls do to it.
class LastErrorKeeper {
 public:
  LastErrorKeeper() : saved_(platform::LastError()) {}
  ~LastErrorKeeper() { platform::SetLastError(saved_); }
  LastErrorKeeper(const LastErrorKeeper&) = delete;
  LastErrorKeeper& operator=(const LastErrorKeeper&) = delete;

 private:
  u32 saved_;
};

u32 EffectiveLevel(u32 level) { return level == 0 ? 1 : level; }

// Opens the trace file for appending; null when no path is set or it cannot be opened (tracing
// then behaves as if off).
std::FILE* OpenTraceFile() {
  char path[kTracePathBytes];
  ReadTracePath(path, sizeof path);  // a consistent copy even while a re-initialisation writes it
  if (path[0] == 0) return nullptr;
  wchar16 wide[kPathUnits];
  const std::size_t units = platform::AnsiToUtf16(path, std::strlen(path), wide, kPathUnits - 1);
  if (units == platform::npos) return nullptr;
  wide[units] = 0;
  return platform::OpenFile(wide, "at");
}

void CloseTraceFile(std::FILE* file) {
  if (std::fclose(file) != 0) std::perror("fclose");
}

void WriteToFile(const char* bytes, std::size_t length) {
  std::FILE* file = OpenTraceFile();
  if (!file) return;
  std::fwrite(bytes, 1, length, file);
  CloseTraceFile(file);
}

// One file line: the prefix, the template filled with its arguments (text only ever enters
// through "%s"), and the line end, appended by a single write. The caller checked the level.
void WriteFileLine(const char* templ, ...) {
  const u32 elapsed = NextElapsed();
  const platform::LocalTime t = platform::Now();
  char line[kLineBytes + 1];
  int used = std::snprintf(line, kLineBytes, "%.2d/%.2d %.2d:%.2d:%.2d:%.2d pid=%d,tid=%d, ",
                           t.day, t.month, t.hour, t.minute, t.second, static_cast<int>(elapsed),
                           static_cast<int>(platform::ProcessId()),
                           static_cast<int>(platform::ThreadId()));
  if (used < 0) return;
  std::size_t length = std::min<std::size_t>(static_cast<std::size_t>(used), kLineBytes - 1);
  va_list args;
  va_start(args, templ);
  used = std::vsnprintf(line + length, kLineBytes - length, templ, args);
  va_end(args);
  if (used > 0) length = std::min<std::size_t>(length + used, kLineBytes - 1);
  line[length++] = '\n';
  WriteToFile(line, length);
}

// Sends a composed debug line, keeping its line end when the text had to be cut.
void SendDebug(char* text, int composed) {
  if (composed < 0) return;
  if (static_cast<std::size_t>(composed) >= kDebugBytes - 1) {
    text[kDebugBytes - 2] = '\n';
    text[kDebugBytes - 1] = 0;
  }
  if (DebugSink sink = g_debugSink.load(std::memory_order_acquire)) {
    sink(text);
  } else {
    platform::DebugChannel(text);
  }
}

}  // namespace

u32 TraceLevel() { return g_level.load(std::memory_order_relaxed); }

void SetTraceLevel(u32 level) { g_level.store(level, std::memory_order_relaxed); }

void SetTracePath(const char* path) {
  if (!path) path = "";
  const u32 seq = g_pathSeq.load(std::memory_order_relaxed);
  g_pathSeq.store(seq + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  bool ended = false;
  for (std::size_t i = 0; i < sizeof g_path; ++i) {
    const char c = ended ? 0 : path[i];
    if (c == 0) ended = true;
    std::atomic_ref<char>(g_path[i]).store(c, std::memory_order_relaxed);
  }
  std::atomic_ref<char>(g_path[sizeof g_path - 1]).store(0, std::memory_order_relaxed);
  g_pathSeq.store(seq + 2, std::memory_order_release);
}

void ReadTracePath(char* out, std::size_t capacity) {
  if (!out || capacity == 0) return;
  const std::size_t n = capacity < sizeof g_path ? capacity : sizeof g_path;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const u32 before = g_pathSeq.load(std::memory_order_acquire);
    if (before & 1) {
      std::this_thread::yield();
      continue;
    }
    for (std::size_t i = 0; i < n; ++i) {
      out[i] = std::atomic_ref<char>(g_path[i]).load(std::memory_order_relaxed);
    }
    std::atomic_thread_fence(std::memory_order_acquire);
    if (g_pathSeq.load(std::memory_order_relaxed) == before) {
      out[n - 1] = 0;
      return;
    }
  }
  out[0] = 0;
}

void SetDebugSinkForTest(DebugSink sink) { g_debugSink.store(sink, std::memory_order_release); }

void TraceEnter(const char* name, u32 level) {
  if (EffectiveLevel(level) > TraceLevel()) return;
  LastErrorKeeper keep;
  WriteFileLine("++++++%s : start(hard)", name);
  char debug[kDebugBytes];
  SendDebug(debug, std::snprintf(debug, kDebugBytes, "++++++%s : start(hard) TID = %08X\n", name,
                                 platform::ThreadId()));
}

void TraceLeave(const char* name, u32 result, u32 level) {
  if (EffectiveLevel(level) > TraceLevel()) return;
  LastErrorKeeper keep;
  char debug[kDebugBytes];
  int composed;
  if (result == 0) {
    WriteFileLine("------%s : end (OK)\r\n", name);
    composed = std::snprintf(debug, kDebugBytes, "------%s : end (OK) TID = %08X\r\n", name,
                             platform::ThreadId());
  } else {
    WriteFileLine("------%s : end (err=0x%lX)\r\n", name, static_cast<unsigned long>(result));
    composed = std::snprintf(debug, kDebugBytes, "------%s : end (err=%08X) TID = %08X\r\n", name,
                             result, platform::ThreadId());
  }
  SendDebug(debug, composed);
}

void TraceError(const char* word, const char* unit, long line) {
  if (kDetailLevel > TraceLevel()) return;
  LastErrorKeeper keep;
  WriteFileLine("Error (%s %ld): %s", unit, line, word);
}

void TraceValue(const char* label, u32 value) {
  const u32 level = TraceLevel();
  if (level < kDebugValueLevel) return;
  LastErrorKeeper keep;
  if (level >= kDetailLevel) WriteFileLine("...........%s: %x", label, value);
  char debug[kDebugBytes];
  SendDebug(debug, std::snprintf(debug, kDebugBytes, "...........%s: %08X TID = %08X\n", label,
                                 value, platform::ThreadId()));
}

void TraceMsg(const char* text) {
  if (kDetailLevel > TraceLevel() || !text) return;
  LastErrorKeeper keep;
  WriteFileLine("%s", text);
}

void TraceWideMsg(const wchar16* text) {
  if (kDetailLevel > TraceLevel() || !text) return;
  LastErrorKeeper keep;
  char converted[kLineBytes];
  std::size_t units = 0;
  while (units < kLineBytes && text[units] != 0) ++units;
  // Cut until the converted text fits, never between the halves of a surrogate pair.
  std::size_t bytes;
  for (;;) {
    bytes = platform::Utf16ToAnsi(text, units, converted, sizeof converted - 1);
    if (bytes != platform::npos || units == 0) break;
    units -= units > 8 ? units / 8 : 1;
    if (units > 0 && text[units - 1] >= 0xD800 && text[units - 1] <= 0xDBFF) --units;
  }
  if (bytes == platform::npos) bytes = 0;
  converted[bytes] = 0;
  WriteFileLine("%s", converted);
}

void TraceHexDump(u32 level, const void* data, u32 length) {
  if (EffectiveLevel(level) > TraceLevel()) return;
  LastErrorKeeper keep;
  const u32 shown = data ? (length < kDumpMaxBytes ? length : kDumpMaxBytes) : 0;
  char text[kDumpMaxBytes * 2 + kDumpMaxBytes / kDumpBytesPerLine + 1];
  std::size_t used = 0;
  const u8* bytes = static_cast<const u8*>(data);
  for (u32 i = 0; i < shown; ++i) {
    if (i > 0 && i % kDumpBytesPerLine == 0) text[used++] = '\n';
    hex::Encode(bytes + i, 1, text + used, hex::Case::kLower);
    used += 2;
  }
  text[used++] = '\n';
  WriteToFile(text, used);
}

void TraceDump(const char* label, const void* data, u32 length) {
  if (kDetailLevel > TraceLevel()) return;
  TraceMsg(label);
  TraceHexDump(kDetailLevel, data, length);
}

void DebugOut(const char* text) {
  LastErrorKeeper keep;
  char debug[kDebugBytes];
  SendDebug(debug, std::snprintf(debug, kDebugBytes, "%s\n", text ? text : ""));
}

}  // namespace obr
