// The process-local mutex on Windows: an unnamed kernel mutex, recursive for its owner by nature.
// A wait that ends with WAIT_ABANDONED (the owner thread ended while holding it) gives the caller
// ownership, so it counts as obtained.
#include <windows.h>

#include <cstdint>

#include "platform/platform.h"

namespace obr::platform {

Mutex::~Mutex() { Destroy(); }

u32 Mutex::Create() {
  if (impl_ != nullptr) return 0;
  HANDLE h = CreateMutexW(nullptr, FALSE, nullptr);
  if (h == nullptr) return GetLastError();
  impl_ = h;
  return 0;
}

void Mutex::Destroy() {
  if (impl_ == nullptr) return;
  CloseHandle(static_cast<HANDLE>(impl_));
  impl_ = nullptr;
}

u32 Mutex::Lock() {
  if (impl_ == nullptr) return WAIT_FAILED;
  const DWORD rc = WaitForSingleObject(static_cast<HANDLE>(impl_), INFINITE);
  if (rc == WAIT_OBJECT_0 || rc == WAIT_ABANDONED) return 0;
  return rc;
}

void Mutex::Unlock() {
  if (impl_ != nullptr) ReleaseMutex(static_cast<HANDLE>(impl_));
}

u32 Mutex::TraceValue() const {
  return static_cast<u32>(reinterpret_cast<std::uintptr_t>(impl_));
}

}  // namespace obr::platform
