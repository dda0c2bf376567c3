// Threads on Windows, started through the C runtime (_beginthreadex) so the runtime's per-thread
// state is set up and torn down. The start record is freed before the thread function runs: once
// that function returns, the trampoline only returns to the runtime, so a thread that has
// signalled its end runs as little of this module's code as possible.
#include <windows.h>
#include <process.h>

#include <new>

#include "platform/platform.h"

namespace obr::platform {
namespace {

struct StartRecord {
  ThreadMain main;
  void* arg;
};

unsigned __stdcall Trampoline(void* p) {
  auto* r = static_cast<StartRecord*>(p);
  const ThreadMain main = r->main;
  void* arg = r->arg;
  delete r;
  return main(arg);
}

}  // namespace

u32 StartThread(ThreadHandle* out, ThreadMain main, void* arg) {
  if (out == nullptr) return ERROR_INVALID_PARAMETER;
  *out = nullptr;
  if (main == nullptr) return ERROR_INVALID_PARAMETER;
  auto* r = new (std::nothrow) StartRecord{main, arg};
  if (r == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
  const uintptr_t h = _beginthreadex(nullptr, 0, &Trampoline, r, 0, nullptr);
  if (h == 0) {
    const DWORD err = GetLastError();
    delete r;
    return err != 0 ? err : ERROR_NOT_ENOUGH_MEMORY;
  }
  *out = reinterpret_cast<ThreadHandle>(h);
  return 0;
}

bool ThreadActive(ThreadHandle thread) {
  if (thread == nullptr) return false;
  DWORD code = 0;
  if (!GetExitCodeThread(static_cast<HANDLE>(thread), &code)) return false;
  if (code != STILL_ACTIVE) return false;
  // A thread may also have ended with the value of STILL_ACTIVE as its exit code.
  return WaitForSingleObject(static_cast<HANDLE>(thread), 0) == WAIT_TIMEOUT;
}

bool WaitThread(ThreadHandle thread, u32 ms) {
  if (thread == nullptr) return true;
  return WaitForSingleObject(static_cast<HANDLE>(thread), ms) == WAIT_OBJECT_0;
}

bool TerminateThreadForcibly(ThreadHandle thread, u32 exitCode) {
  if (thread == nullptr) return false;
  return TerminateThread(static_cast<HANDLE>(thread), exitCode) != 0;
}

void CloseThread(ThreadHandle thread) {
  if (thread != nullptr) CloseHandle(static_cast<HANDLE>(thread));
}

void DetachThread(ThreadHandle) {}

}  // namespace obr::platform
