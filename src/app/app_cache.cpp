// The application and file lists of the port caches: entering names, reading the lists from the
// driver and finding entries by handle. Every function that is handed a block or an entry runs
// under that port's cache lock; the handle lookups take the locks themselves.
#include <cstring>

#include "app/app_api.h"
#include "core/driver.h"
#include "core/trace.h"
#include "device/port_table.h"

namespace obr {
namespace {

constexpr u32 kNoSlot = SAR_NOTSUPPORTYETERR;  // a slot the driver left empty

bool SameName(const char* field, std::size_t fieldBytes, const char* name, u32 length) {
  return length < fieldBytes && std::memcmp(field, name, length) == 0 && field[length] == 0;
}

// Exchanges two application entries; their content pointers go with them.
void SwapApps(AppEntry& a, AppEntry& b) {
  if (&a == &b) return;
  AppEntry t;
  std::memcpy(&t, &a, sizeof t);
  std::memcpy(&a, &b, sizeof a);
  std::memcpy(&b, &t, sizeof b);
}

u32 Bounded(u32 count, u32 capacity) { return count < capacity ? count : capacity; }

}  // namespace

// ---- applications -------------------------------------------------------------------------------

AppEntry* FindAppByName(PortCache& cache, const char* name) {
  if (name == nullptr) return nullptr;
  const std::size_t length = strnlen(name, kAppNameBytes);
  if (length >= kAppNameBytes) return nullptr;
  for (u32 i = 0; i < Bounded(cache.appCount, kAppCapacity); ++i) {
    if (SameName(cache.apps[i].name, kAppNameBytes, name, static_cast<u32>(length))) {
      return &cache.apps[i];
    }
  }
  return nullptr;
}

u32 AddAppName(PortCache& cache, const char* name) {
  if (name == nullptr || strnlen(name, kAppNameBytes) >= kAppNameBytes) return RC_BAD_ARGUMENT;
  if (FindAppByName(cache, name) != nullptr) return 0;
  if (cache.appCount >= kAppCapacity) return RC_BAD_ARGUMENT;
  AppEntry& entry = cache.apps[cache.appCount];
  ClearAppEntry(entry);
  std::memcpy(entry.name, name, std::strlen(name));
  ++cache.appCount;
  return 0;
}

u32 ReadAppList(PortCache& cache, u32 hDev) {
  if (cache.appListRead == 1) return 0;
  char list[kAppListBytes];
  std::memset(list, 0, sizeof list);
  u32 size = sizeof list;
  DrvEnumApplication enumerate = Drv().EnumApplication;
  if (u32 rc = enumerate ? enumerate(hDev, list, &size) : kNoSlot) {
    TraceError("err", kUnitApi, __LINE__);
    return rc;
  }

  // The names the driver lists, each once, in its order.
  u32 names = 0;
  u32 at[kAppCapacity];
  u32 len[kAppCapacity];
  const char* base = list;
  u32 rc = ForEachName(list, sizeof list, [&](const char* name, u32 length) -> u32 {
    if (length >= kAppNameBytes) return RC_BAD_ARGUMENT;
    for (u32 k = 0; k < names; ++k) {
      if (len[k] == length && std::memcmp(base + at[k], name, length) == 0) return 0;
    }
    if (names == kAppCapacity) return RC_BAD_ARGUMENT;
    at[names] = static_cast<u32>(name - base);
    len[names] = length;
    ++names;
    return 0;
  });
  if (rc) {
    TraceError("err", kUnitApi, __LINE__);
    return rc;
  }

  // Entries the driver no longer lists go (with their files); the others keep what they hold.
  for (u32 i = Bounded(cache.appCount, kAppCapacity); i-- > 0;) {
    bool listed = false;
    for (u32 k = 0; k < names && !listed; ++k) {
      listed = SameName(cache.apps[i].name, kAppNameBytes, base + at[k], len[k]);
    }
    if (!listed) EraseAppEntry(cache, i);
  }
  // Now every entry is one of the listed names: put them in the driver's order, entering the
  // names not yet held. Positions before k are final.
  for (u32 k = 0; k < names; ++k) {
    u32 found = cache.appCount;
    for (u32 i = k; i < cache.appCount; ++i) {
      if (SameName(cache.apps[i].name, kAppNameBytes, base + at[k], len[k])) {
        found = i;
        break;
      }
    }
    if (found == cache.appCount) {
      // cache.appCount < 16 here: the entries from k on hold distinct names among the
      // names - k - 1 listed after this one, and names is at most 16.
      AppEntry& fresh = cache.apps[cache.appCount];
      ClearAppEntry(fresh);
      std::memcpy(fresh.name, base + at[k], len[k]);
      ++cache.appCount;
    }
    SwapApps(cache.apps[k], cache.apps[found]);
  }
  cache.appListRead = 1;
  return 0;
}

u32 FindAppByHandle(PortCacheLock& lock, u32 hApp, AppEntry** entry, u32* port) {
  if (hApp == 0) return RC_NOT_FOUND;
  const bool found = VisitPortCaches(lock, [&](u32 p, PortCache& cache) {
    for (u32 i = 0; i < Bounded(cache.appCount, kAppCapacity); ++i) {
      if (cache.apps[i].handle != hApp) continue;
      if (entry != nullptr) *entry = &cache.apps[i];
      if (port != nullptr) *port = p;
      return true;
    }
    return false;
  });
  return found ? 0 : RC_NOT_FOUND;
}

// ---- PINs ---------------------------------------------------------------------------------------

u32 CheckPinArg(const void* text, u32 length, u32 type) {
  if (text == nullptr || length == 0 || static_cast<const u8*>(text)[0] == 0) {
    return RC_BAD_ARGUMENT;
  }
  if (type != OBR_PIN_USER && type != OBR_PIN_ADMIN) return RC_BAD_ARGUMENT;
  return 0;
}

bool MapPinType(u32 type, u32* driverType) {
  if (type == OBR_PIN_USER) {
    *driverType = DRV_PIN_USER;
  } else if (type == OBR_PIN_ADMIN) {
    *driverType = DRV_PIN_ADMIN;
  } else {
    return false;
  }
  return true;
}

// ---- files --------------------------------------------------------------------------------------

bool LibToDrvRight(u32 right, u32* driverRight) {
  switch (right) {
    case OBR_RIGHT_ANYONE: *driverRight = DRV_RIGHT_ANYONE; return true;
    case OBR_RIGHT_USER: *driverRight = DRV_RIGHT_USER; return true;
    case OBR_RIGHT_ADMIN: *driverRight = DRV_RIGHT_ADMIN; return true;
    case OBR_RIGHT_NOBODY: *driverRight = DRV_RIGHT_NONE; return true;
    default: return false;
  }
}

u32 DrvToLibRight(u32 driverRight) {
  switch (driverRight) {
    case DRV_RIGHT_USER: return OBR_RIGHT_USER;
    case DRV_RIGHT_ADMIN: return OBR_RIGHT_ADMIN;
    case DRV_RIGHT_NONE: return OBR_RIGHT_NOBODY;
    default: return OBR_RIGHT_ANYONE;  // DRV_RIGHT_ANYONE and values outside the table
  }
}

namespace {

FileEntry* FindFileByName(AppEntry& app, const char* name, u32 length) {
  for (u32 i = 0; i < Bounded(app.fileCount, kFileCapacity); ++i) {
    FileAttrRecord& a = app.files[i].attr;
    if (SameName(a.m_szFileName, sizeof a.m_szFileName, name, length)) return &app.files[i];
  }
  return nullptr;
}

}  // namespace

void UncacheContents(AppEntry& app) {
  for (FileEntry& f : app.files) {
    // A content of size 0 is out of range: the earlier one is freed and none is given.
    if (f.content != nullptr || f.contentCached != 0) AllocFileContent(f, 0);
  }
}


u32 AddFileEntry(AppEntry* app, const char* name, u32 hApp) {
  if (app == nullptr || name == nullptr) return RC_BAD_ARGUMENT;
  const std::size_t length = strnlen(name, kFileNameMax + 1);
  if (length > kFileNameMax) return RC_BAD_ARGUMENT;
  if (FindFileByName(*app, name, static_cast<u32>(length)) != nullptr) return 0;
  if (app->fileCount >= kFileCapacity) return RC_BAD_ARGUMENT;
  FileEntry& entry = app->files[app->fileCount];
  ClearFileEntry(entry);
  DrvFileAttr info;
  std::memset(&info, 0, sizeof info);
  DrvGetFileInfo get = Drv().GetFileInfo;
  if (u32 rc = get ? get(hApp, name, &info) : kNoSlot) return rc;
  entry.attr.m_u4FileSize = info.m_u4FileSize;
  entry.attr.m_u4ReadRight = DrvToLibRight(info.m_u4ReadRights);
  entry.attr.m_u4WriteRight = DrvToLibRight(info.m_u4WriteRights);
  std::memset(entry.attr.m_szFileName, 0, sizeof entry.attr.m_szFileName);
  std::memcpy(entry.attr.m_szFileName, name, length);
  ++app->fileCount;
  return 0;
}

u32 ReadFileList(AppEntry& app) {
  if (app.fileListRead == 1) return 0;
  char list[kFileListBytes];
  std::memset(list, 0, sizeof list);
  u32 size = sizeof list;
  DrvEnumFiles enumerate = Drv().EnumFiles;
  if (u32 rc = enumerate ? enumerate(app.handle, list, &size) : kNoSlot) {
    UncacheContents(app);
    TraceError("err", kUnitApi, __LINE__);
    return rc;
  }
  // The new list is made beside the old one, which keeps its handles until the new one stands.
  AppEntry fresh;
  std::memset(&fresh, 0, sizeof fresh);
  const u32 rc = ForEachName(list, sizeof list, [&](const char* name, u32 length) -> u32 {
    char text[kFileNameMax + 1];
    if (length > kFileNameMax) return RC_BAD_ARGUMENT;
    std::memcpy(text, name, length);
    text[length] = 0;
    return AddFileEntry(&fresh, text, app.handle);
  });
  if (rc) {
    UncacheContents(app);
    TraceError("err", kUnitApi, __LINE__);
    return rc;
  }
  for (u32 i = 0; i < fresh.fileCount; ++i) {
    FileAttrRecord& a = fresh.files[i].attr;
    const FileEntry* old = FindFileByName(app, a.m_szFileName, static_cast<u32>(strnlen(
        a.m_szFileName, sizeof a.m_szFileName)));
    if (old != nullptr) {
      fresh.files[i].handle = old->handle;
      fresh.files[i].openCount = old->openCount;
    }
  }
  for (FileEntry& f : app.files) ClearFileEntry(f);
  std::memcpy(app.files, fresh.files, sizeof app.files);  // no contents in `fresh`
  app.fileCount = fresh.fileCount;
  app.fileListRead = 1;
  return 0;
}

u32 FindFileByHandle(PortCacheLock& lock, u32 hFile, FileEntry** file, AppEntry** app,
                     u32* port) {
  if (hFile == 0) return RC_FILE_NOT_FOUND;
  const bool found = VisitPortCaches(lock, [&](u32 p, PortCache& cache) {
    for (u32 a = 0; a < Bounded(cache.appCount, kAppCapacity); ++a) {
      AppEntry& entry = cache.apps[a];
      for (u32 f = 0; f < Bounded(entry.fileCount, kFileCapacity); ++f) {
        if (entry.files[f].handle != hFile) continue;
        if (file != nullptr) *file = &entry.files[f];
        if (app != nullptr) *app = &entry;
        if (port != nullptr) *port = p;
        return true;
      }
    }
    return false;
  });
  return found ? 0 : RC_FILE_NOT_FOUND;
}

}  // namespace obr
