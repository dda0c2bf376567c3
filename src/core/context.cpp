#include "core/context.h"

#include <cstdio>
#include <new>

#include "core/trace.h"
#include "obrion/obr_result.h"

namespace obr {

LibraryContext& Ctx() {
  // Built in static storage and never destroyed: the unload hook and a still-running event thread
  // may use it after the C++ runtime has run the module's static destructors.
  alignas(LibraryContext) static unsigned char storage[sizeof(LibraryContext)];
  static LibraryContext* const context = new (storage) LibraryContext;
  return *context;
}

namespace {
// The handle line of the destroy functions: a value line whose label carries the handle too, so
// it follows the value lines' level rules (file at 5, debug output from 3).
void TraceHandleLine(const char* text, u32 handle) {
  if (TraceLevel() < 3) return;
  char label[96];
  std::snprintf(label, sizeof label, "%s=0x%08x", text, handle);
  TraceValue(label, handle);
}

u32 DestroyMutex(platform::Mutex& mutex, const char* label) {
  if (!mutex.Created()) return 0;
  TraceHandleLine(label, mutex.TraceValue());
  mutex.Destroy();
  return 0;
}
}  // namespace

u32 CreateObrLibMutex() { return Ctx().libMutex.Create(); }
u32 CreateCacheMutex() {
  LibraryContext& ctx = Ctx();
  u32 rc = ctx.cacheMutex.Create();
  for (platform::Mutex& m : ctx.portCacheMutex) {
    if (rc == 0) rc = m.Create();
  }
  if (rc != 0) {
    ctx.cacheMutex.Destroy();
    for (platform::Mutex& m : ctx.portCacheMutex) m.Destroy();
  }
  return rc;
}
u32 DestroyObrLibMutex() {
  return DestroyMutex(Ctx().libMutex, "DestroyObrLibMutex:g_u4LibMutex");
}
u32 DestroyCacheMutex() {
  // The port locks go with the cache mutex; only the cache mutex has a trace line.
  for (platform::Mutex& m : Ctx().portCacheMutex) m.Destroy();
  return DestroyMutex(Ctx().cacheMutex, "DestroyCacheMutex:g_u4CacheMutex");
}
u32 LockObrLib() { return Ctx().libMutex.Lock(); }
u32 UnlockObrLib() {
  Ctx().libMutex.Unlock();
  return 0;
}
u32 LockCache() { return Ctx().cacheMutex.Lock(); }
u32 UnlockCache() {
  Ctx().cacheMutex.Unlock();
  return 0;
}
u32 LockPortCache(u32 port) {
  if (port == 0 || port > kCacheLockPorts) return RC_BAD_PORT;
  return Ctx().portCacheMutex[port - 1].Lock();
}
u32 UnlockPortCache(u32 port) {
  if (port == 0 || port > kCacheLockPorts) return RC_BAD_PORT;
  Ctx().portCacheMutex[port - 1].Unlock();
  return 0;
}

}  // namespace obr
