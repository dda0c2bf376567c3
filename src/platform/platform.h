// The platform layer: every operating-system service the library, the drivers and the tools use.
// One declaration here; the definitions live in whole files under posix/ or win32/, and CMake
// compiles exactly one of the two directories. Core code includes only this header.
#pragma once
#include <cstddef>
#include <cstdio>

#include "base/types.h"

// <windows.h> defines FreeModule as a macro for FreeLibrary; in this namespace the name is ours.
#ifdef FreeModule
#undef FreeModule
#endif

namespace obr::platform {

// ---- modules ----------------------------------------------------------------------------------
using ModuleHandle = void*;

// Full path of the module (shared library or executable) that contains this function's code,
// as UTF-16 with its NUL. Returns the number of units without the NUL, or 0 when the path does not
// fit in `capacity` units or cannot be read. The path is the one the module had when it was
// loaded: a later change of the working directory does not move it.
std::size_t OwnModulePath(wchar16* out, std::size_t capacity);
// Keeps the module that contains this function's code loaded until the process ends: a later
// unload request leaves it mapped and does not run its unload hook. True when it is pinned (or is
// the program itself).
bool PinOwnModule();
// Loads a library by full path; null on failure (the system's error is left in the last-error
// value). The handle is reference counted by the system: a second load of the same path gives the
// same module.
ModuleHandle LoadModule(const wchar16* path);
void* FindSymbol(ModuleHandle module, const char* name);
void FreeModule(ModuleHandle module);

// ---- mutexes ----------------------------------------------------------------------------------
// A process-local, recursive mutex. Lock() returns 0 when the caller owns the mutex afterwards,
// including when its previous owner ended without releasing it (abandoned); otherwise the wait's
// own failure code, and the caller does not own it.
class Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;
  ~Mutex();
  u32 Create();        // 0 or the system's error code; not initially owned
  void Destroy();      // no-op when not created
  bool Created() const { return impl_ != nullptr; }
  u32 Lock();
  void Unlock();
  // A number that identifies the mutex in trace lines (the Windows handle value).
  u32 TraceValue() const;

 private:
  void* impl_ = nullptr;
};

// ---- threads ----------------------------------------------------------------------------------
using ThreadHandle = void*;
using ThreadMain = u32 (*)(void* arg);

// Starts a thread with the default stack. Returns 0 and a handle, or the system's error code.
u32 StartThread(ThreadHandle* out, ThreadMain main, void* arg);
// True while the thread has not ended.
bool ThreadActive(ThreadHandle thread);
// Waits up to `ms` milliseconds (kWaitForever: without limit); true when the thread has ended.
constexpr u32 kWaitForever = 0xFFFFFFFF;
bool WaitThread(ThreadHandle thread, u32 ms);
// Ends the thread forcibly with the exit code where the platform can do so. POSIX offers no safe
// way (cancellation would run in the middle of the driver's code and locks), so there it returns
// false and the thread is left to finish on its own; the caller must then keep the code and data
// the thread uses alive.
bool TerminateThreadForcibly(ThreadHandle thread, u32 exitCode);
// Releases the handle. On POSIX a thread that ends within a short grace (250 ms) is joined, so no
// code of this module runs in it afterwards; one that has not ended by then is detached.
void CloseThread(ThreadHandle thread);

void SleepMs(u32 ms);
u32 TickCountMs();  // milliseconds, wraps at 2^32
u32 ProcessId();
u32 ThreadId();

// ---- errors and diagnostics --------------------------------------------------------------------
// The thread's system last-error value (GetLastError on Windows, errno on POSIX).
u32 LastError();
void SetLastError(u32 value);
// Sends one line to the system debug channel (OutputDebugStringA; on Linux the system log at
// debug level). The text already carries its line end.
void DebugChannel(const char* text);

// ---- text -------------------------------------------------------------------------------------
// UTF-16 to the ANSI code page (Linux: UTF-8). Converts `units` code units (stopping early at a
// NUL only when units is npos). Writes at most `capacity` bytes, no terminator. Returns the number
// of bytes written, or npos when the text does not fit or cannot be converted.
constexpr std::size_t npos = static_cast<std::size_t>(-1);
std::size_t Utf16ToAnsi(const wchar16* text, std::size_t units, char* out, std::size_t capacity);
// The reverse; returns the number of code units written, or npos.
std::size_t AnsiToUtf16(const char* text, std::size_t bytes, wchar16* out, std::size_t capacity);

// ---- places, language, time, randomness ---------------------------------------------------------
// The system directory (Windows: GetSystemDirectoryW; Linux: /etc/obrion), without a trailing
// separator. Returns its length in units, or 0 when it does not fit.
std::size_t SystemDirectory(wchar16* out, std::size_t capacity);
// The directory separator of the platform's paths ('\\' or '/').
wchar16 PathSeparator();
// The system default language as a Windows language identifier (Linux: mapped from the locale).
u16 SystemDefaultLangId();

struct LocalTime {
  int year, month, day, hour, minute, second, millisecond;
};
LocalTime Now();

// Fills the buffer from the operating system's CSPRNG. False only when the system refuses.
bool SystemRandom(void* out, std::size_t length);

// Opens a file by UTF-16 path with C stdio modes ("rb", "r+b", "wb", "at"...), without a sharing
// restriction. Null on failure.
std::FILE* OpenFile(const wchar16* path, const char* mode);

}  // namespace obr::platform
