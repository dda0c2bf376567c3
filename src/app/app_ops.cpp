// The application operations of the main table: listing, creating, opening and deleting the
// applications of a device, with the port's application list kept beside the driver.
#include <cstring>

#include "app/app_api.h"
#include "config/startup_settings.h"
#include "core/api_call.h"
#include "core/context.h"
#include "core/driver.h"
#include "device/port_table.h"
#include "obrion/obr_result.h"

using namespace obr;

namespace {

constexpr u32 kNoSlot = SAR_NOTSUPPORTYETERR;  // a slot the driver left empty
constexpr u32 kModeBothDefault = DRV_APPMODE_USER_PIN_DEFAULT | DRV_APPMODE_ADMIN_PIN_DEFAULT;

u32 ListedApps(const PortCache& cache) { return cache.appCount < kAppCapacity ? cache.appCount : kAppCapacity; }

// The list ends with a NUL of its own.
u32 ListLength(const PortCache& cache) {
  return NameListLength(ListedApps(cache), kAppNameBytes, [&](u32 i) { return cache.apps[i].name; }) + 1;
}

u32 OpenAtDriver(u32 hDev, AppEntry& entry) {
  entry.openCount = 0;
  u32 hApp = 0;
  DrvOpenApplication open = Drv().OpenApplication;
  const u32 rc = open ? open(hDev, entry.name, &hApp) : kNoSlot;
  if (rc == 0) {
    entry.handle = hApp;
    entry.openCount = 1;
  }
  return rc;
}

}  // namespace

OBR_EXTERN_C OBR_U32 OBR_API ObrEnumApp(OBR_U32 u4Port, void* pvAppList,
                                        OBR_U32* pu4AppListLen) {
  ApiCall call("ObrEnumApp");
  call.value("u4Port", u4Port);
  if (pu4AppListLen == nullptr) return call.fail(RC_BAD_ARGUMENT, __LINE__);
  u32 hDev;
  if (u32 rc = GetPortHandle(&hDev, u4Port)) return call.fail(rc, __LINE__);
  PortCacheLock lock(u4Port);
  PortCache* cache = nullptr;
  if (u32 rc = GetPortCache(u4Port, &cache)) return call.fail(rc, __LINE__);
  if (u32 rc = ReadAppList(*cache, hDev)) return call.fail(rc, __LINE__);
  const u32 length = ListLength(*cache);
  if (pvAppList == nullptr) {
    *pu4AppListLen = length;
    return call.done(0);
  }
  // A buffer too small is left as it is, and so is the length: the caller learns nothing but
  // success. Hosts rely on it; they ask for the length first.
  if (*pu4AppListLen < length) return call.done(0);
  auto* out = static_cast<char*>(pvAppList);
  std::memset(out, 0, *pu4AppListLen);
  *pu4AppListLen = length;
  PutNameList(out, ListedApps(*cache), kAppNameBytes, [&](u32 i) { return cache->apps[i].name; });
  return call.done(0);
}

OBR_EXTERN_C OBR_U32 OBR_API ObrCreateApp(OBR_U32 u4Port, const char* szAppName,
                                          const void* pvSoPin, OBR_U32 u4SoPinLen,
                                          OBR_U32 u4SoPinCount, const void* pvUserPin,
                                          OBR_U32 u4UserPinLen, OBR_U32 u4UserPinCount,
                                          OBR_U32 u4Flag) {
  ApiCall call("ObrCreateApp");
  call.value("u4Port", u4Port);
  call.value("u4SoPinCount", u4SoPinCount);
  call.value("u4UserPinCount", u4UserPinCount);
  call.value("u4Flag", u4Flag);
  call.value("u4SoPinLen", u4SoPinLen);
  call.value("u4UserPinLen", u4UserPinLen);
  call.msg(szAppName);
  if ((u4Flag & OBR_APP_FLAG_RESERVED_MASK) != 0 || szAppName == nullptr) {
    return call.fail(RC_BAD_ARGUMENT, __LINE__);
  }
  const u32 mode = (u4Flag & OBR_APP_FLAG_CONFIGURED_MODE) != 0 ? (Settings().createAppFlag & 1u)
                                                                : kModeBothDefault;
  const u32 fileRight =
      (u4Flag & OBR_APP_FLAG_ANYONE_CREATES) != 0 ? DRV_RIGHT_ANYONE : DRV_RIGHT_USER;
  u32 hDev;
  if (u32 rc = GetPortHandle(&hDev, u4Port)) return call.fail(rc, __LINE__);
  // The PIN texts go to the driver straight from the caller: the library keeps no copy.
  DrvCreateApplicationEx create = Drv().CreateApplicationEx;
  if (u32 rc = create ? create(hDev, szAppName, static_cast<const u8*>(pvSoPin), u4SoPinLen,
                               u4SoPinCount, static_cast<const u8*>(pvUserPin), u4UserPinLen,
                               u4UserPinCount, fileRight, mode)
                      : kNoSlot) {
    return call.done(rc);
  }
  PortCacheLock lock(u4Port);
  PortCache* cache = nullptr;
  if (u32 rc = GetPortCache(u4Port, &cache)) return call.fail(rc, __LINE__);
  // The list-read flag stays as it is: a list never read is read whole at the next listing.
  if (u32 rc = AddAppName(*cache, szAppName)) return call.fail(rc, __LINE__);
  return call.done(0);
}

OBR_EXTERN_C OBR_U32 OBR_API ObrOpenApp(OBR_U32 u4Port, const char* szAppName,
                                        OBR_HANDLE* phApp) {
  ApiCall call("ObrOpenApp");
  call.value("u4Port = ", u4Port);
  if (phApp == nullptr) return call.fail(RC_BAD_ARGUMENT, __LINE__);
  u32 hDev;
  if (u32 rc = GetPortHandle(&hDev, u4Port)) return call.fail(rc, __LINE__);
  PortCacheLock lock(u4Port);
  PortCache* cache = nullptr;
  if (u32 rc = GetPortCache(u4Port, &cache)) return call.fail(rc, __LINE__);
  AppEntry* entry = FindAppByName(*cache, szAppName);
  if (entry != nullptr && entry->handle != 0) {
    ++entry->openCount;
  } else if (entry != nullptr) {
    if (u32 rc = OpenAtDriver(hDev, *entry)) return call.done(rc);
  } else {
    if (u32 rc = AddAppName(*cache, szAppName)) return call.fail(rc, __LINE__);
    // The new entry stays listed without a handle when the driver refuses.
    if (u32 rc = OpenAtDriver(hDev, cache->apps[cache->appCount - 1])) {
      return call.fail(rc, __LINE__);
    }
    entry = &cache->apps[cache->appCount - 1];
  }
  *phApp = entry->handle;
  call.value("*phApp", entry->handle);
  return call.done(0);
}

OBR_EXTERN_C OBR_U32 OBR_API ObrDeleteApp(OBR_U32 u4Port, const char* szAppName) {
  ApiCall call("ObrDeleteApp");
  call.value("u4Port = ", u4Port);
  if (szAppName == nullptr) return call.fail(RC_BAD_ARGUMENT, __LINE__);
  u32 hDev;
  if (u32 rc = GetPortHandle(&hDev, u4Port)) return call.fail(rc, __LINE__);
  PortCacheLock lock(u4Port);
  PortCache* cache = nullptr;
  if (u32 rc = GetPortCache(u4Port, &cache)) return call.fail(rc, __LINE__);
  // The token decides first: an application it refuses to delete (rights, absence) stays open
  // and its handle stays known. A name not listed is still deleted on the token.
  DrvDeleteApplication remove = Drv().DeleteApplication;
  if (u32 rc = remove ? remove(hDev, szAppName) : kNoSlot) return call.fail(rc, __LINE__);
  if (AppEntry* entry = FindAppByName(*cache, szAppName)) {
    // The cached handle is dropped without being closed.
    EraseAppEntry(*cache, static_cast<u32>(entry - cache->apps));
    if (cache->appCount == 0) cache->appListRead = 0;
  }
  return call.done(0);
}
