// The frame of every C_* entry: no C++ exception leaves the module, the state lock is held for the
// call, and a call before C_Initialize (or in a fork child) answers CKR_CRYPTOKI_NOT_INITIALIZED.
#pragma once
#include <atomic>
#include <new>

#include "platform/platform.h"
#include "state.h"

namespace obr::p11 {

// The process that initialised the module (0: not initialised). A fork child sees another id,
// so it never touches the middleware's mutexes or event thread, which did not come along.
extern std::atomic<u32> g_initPid;

inline bool ForkChild() {
  const u32 pid = g_initPid.load();
  return pid != 0 && pid != platform::ProcessId();
}

template <class F>
CK_RV Guard(F&& f) {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    return CKR_HOST_MEMORY;
  } catch (...) {
    return CKR_GENERAL_ERROR;
  }
}

template <class F>
CK_RV Locked(F&& f) {
  if (g_initPid.load() == 0 || ForkChild()) return CKR_CRYPTOKI_NOT_INITIALIZED;
  return Guard([&]() -> CK_RV {
    Module& m = M();
    std::lock_guard<std::recursive_mutex> hold(m.lock);
    if (!m.initialized) return CKR_CRYPTOKI_NOT_INITIALIZED;
    return f();
  });
}

// Copies a text into a blank-padded PKCS #11 field.
void PadField(CK_UTF8CHAR* field, std::size_t width, const char* text, std::size_t len);

// The standard length protocol: null buffer asks for the length, a short one is
// CKR_BUFFER_TOO_SMALL with the length stored.
CK_RV GiveBytes(const u8* data, std::size_t len, CK_BYTE_PTR out, CK_ULONG_PTR outLen);

}  // namespace obr::p11
