// The application, PIN and file operations of the main table (slots 8..23 and 80), and the cache
// work they share. Each operation matches its PFN_ typedef in obrion/obr_main.h; the main table
// takes their addresses.
//
// The application list of a port and the file list of each application live in the port's
// PortCache (device/port_cache.h). Every helper below that is handed a block or an entry must be
// called with that port's cache lock held (PortCacheLock, core/context.h); the operations hold it
// from their first lookup to their last change, and call the driver under it. Only that port's
// lock: work on other ports, and the removal of other ports' devices, goes on meanwhile.
#pragma once
#include <cstring>

#include "base/types.h"
#include "core/context.h"
#include "device/port_cache.h"
#include "obrion/obr_main.h"

// Applications.
OBR_EXTERN_C OBR_U32 OBR_API ObrEnumApp(OBR_U32 u4Port, void* pvAppList,
                                        OBR_U32* pu4AppListLen);                     // slot 8
OBR_EXTERN_C OBR_U32 OBR_API ObrCreateApp(OBR_U32 u4Port, const char* szAppName,
                                          const void* pvSoPin, OBR_U32 u4SoPinLen,
                                          OBR_U32 u4SoPinCount, const void* pvUserPin,
                                          OBR_U32 u4UserPinLen, OBR_U32 u4UserPinCount,
                                          OBR_U32 u4Flag);                           // slot 9
OBR_EXTERN_C OBR_U32 OBR_API ObrOpenApp(OBR_U32 u4Port, const char* szAppName,
                                        OBR_HANDLE* phApp);                          // slot 10
OBR_EXTERN_C OBR_U32 OBR_API ObrDeleteApp(OBR_U32 u4Port, const char* szAppName);    // slot 11

// PINs.
OBR_EXTERN_C OBR_U32 OBR_API ObrVerifyPin(OBR_HANDLE hApp, const void* pvPin, OBR_U32 u4PinLen,
                                          OBR_U32 u4PinType);                        // slot 12
OBR_EXTERN_C OBR_U32 OBR_API ObrChangePin(OBR_HANDLE hApp, const void* pvOldPin,
                                          OBR_U32 u4OldPinLen, const void* pvNewPin,
                                          OBR_U32 u4NewPinLen, OBR_U32 u4PinType);   // slot 13
OBR_EXTERN_C OBR_U32 OBR_API ObrUnblockPin(OBR_HANDLE hApp, const void* pvSOPin,
                                           OBR_U32 u4SOPinLen, const void* pvNewUserPin,
                                           OBR_U32 u4NewUserPinLen);                 // slot 14
OBR_EXTERN_C OBR_U32 OBR_API ObrGetUserPinInfo(OBR_HANDLE hApp, OBR_BYTE* pu1MaxCount,
                                               OBR_BYTE* pu1LeftCount,
                                               OBR_U32* pu4DefaultPinFlag);          // slot 15
OBR_EXTERN_C OBR_U32 OBR_API ObrClearPin(OBR_HANDLE hApp, OBR_U32 u4PinType);        // slot 16
OBR_EXTERN_C OBR_U32 OBR_API ObrGetAdminPinInfo(OBR_HANDLE hApp, OBR_BYTE* pu1MaxCount,
                                                OBR_BYTE* pu1LeftCount,
                                                OBR_U32* pu4DefaultPinFlag);         // slot 80

// Files.
OBR_EXTERN_C OBR_U32 OBR_API ObrEnumFiles(OBR_HANDLE hApp, void* pvFileList,
                                          OBR_U32* pu4FileListLen);                  // slot 17
OBR_EXTERN_C OBR_U32 OBR_API ObrCreateFile(OBR_HANDLE hApp, const char* szFileName,
                                           OBR_U32 u4FileSize, OBR_U32 u4ReadSec,
                                           OBR_U32 u4WriteSec, OBR_U32 u4DeleteSec); // slot 18
OBR_EXTERN_C OBR_U32 OBR_API ObrOpenFile(OBR_HANDLE hApp, const char* szFileName,
                                         OBR_HANDLE* phFile);                        // slot 19
OBR_EXTERN_C OBR_U32 OBR_API ObrGetFileAttr(OBR_HANDLE hFile,
                                            FileAttrRecord* pblkFileAttr);           // slot 20
OBR_EXTERN_C OBR_U32 OBR_API ObrReadFile(OBR_HANDLE hFile, void* pvReadData, OBR_U32 u4Offset,
                                         OBR_U32 u4Size);                            // slot 21
OBR_EXTERN_C OBR_U32 OBR_API ObrWriteFile(OBR_HANDLE hFile, const void* pvWriteData,
                                          OBR_U32 u4Offset, OBR_U32 u4Size);         // slot 22
OBR_EXTERN_C OBR_U32 OBR_API ObrDeleteFile(OBR_HANDLE hApp, const char* szFileName); // slot 23

namespace obr {

// Buffers the library gives the driver's name lists: every name of its longest with its NUL,
// plus the NUL that ends the list.
constexpr u32 kAppListBytes = kAppCapacity * (kAppNameBytes + 1) + 1;  // 529
constexpr u32 kFileNameMax = 32;                                  // characters of a file name
constexpr u32 kFileListBytes = kFileCapacity * (kFileNameMax + 1) + 1;  // 1057

// Calls `fn(name, length)` for each name of a multi-string held in `size` bytes, in order, up to
// the first empty name. A last name that reaches the end of the buffer without its NUL is not a
// whole name and is not passed on. Stops early (returning fn's result) when fn answers non-zero.
template <class Fn>
u32 ForEachName(const char* list, u32 size, Fn fn) {
  u32 at = 0;
  while (at < size && list[at] != 0) {
    u32 end = at;
    while (end < size && list[end] != 0) ++end;
    if (end == size) break;
    if (u32 rc = fn(list + at, end - at)) return rc;
    at = end + 1;
  }
  return 0;
}

// The other way: `count` names, the i-th held in `nameAt(i)`, a buffer of `width` bytes that is
// NUL-terminated when the name is shorter. NameListLength is their length, each with its NUL;
// PutNameList writes them one after another into `out`, which the caller sized and cleared.
template <class NameAt>
u32 NameListLength(u32 count, std::size_t width, NameAt nameAt) {
  u32 length = 0;
  for (u32 i = 0; i < count; ++i) length += static_cast<u32>(strnlen(nameAt(i), width)) + 1;
  return length;
}
template <class NameAt>
void PutNameList(char* out, u32 count, std::size_t width, NameAt nameAt) {
  u32 at = 0;
  for (u32 i = 0; i < count; ++i) {
    const std::size_t n = strnlen(nameAt(i), width);
    std::memcpy(out + at, nameAt(i), n);
    at += static_cast<u32>(n) + 1;
  }
}

// ---- applications (the caller holds the port's cache lock) -------------------------------------

// Enters a name (at most 31 characters) at the end of the list, or finds it there: 0;
// 0xC0450008 for a null or too long name or a seventeenth entry. A new entry starts cleared.
u32 AddAppName(PortCache& cache, const char* name);
// The list entry of that name, or null.
AppEntry* FindAppByName(PortCache& cache, const char* name);
// Fills the list from driver slot 20 unless it was read already. Entries are matched by name, so
// an application opened before the first read keeps its handle, open count and files; entries
// the driver no longer lists are dropped. Driver failure: its code, the list as it was. More than
// 16 applications or a name of 32 characters or more: 0xC0450008. The read flag is set only on
// success.
u32 ReadAppList(PortCache& cache, u32 hDev);
// The first entry (ports 1..32, list order) opened with this handle: 0, with that port's cache
// lock held in `lock` for as long as the entry is used; or 0xC0450020 with `lock` holding
// nothing. Handle 0 names no application. The caller holds no port's cache lock when it calls
// (the ports are searched one after another, each under its own lock).
u32 FindAppByHandle(PortCacheLock& lock, u32 hApp, AppEntry** entry, u32* port);

// ---- PINs -------------------------------------------------------------------------------------

// 0 when the text is given, its first byte is not NUL, the length is not 0 and the type is 0 or
// 1; else 0xC0450008.
u32 CheckPinArg(const void* text, u32 length, u32 type);
// Library PIN type to the driver's (user 0 -> 1, administrator 1 -> 0); false for other types.
bool MapPinType(u32 type, u32* driverType);

// ---- files (the caller holds the port's cache lock) --------------------------------------------

// Access rights: library value (OBR_RIGHT_*) to the driver's (DRV_RIGHT_*), false outside the
// four values; the driver's value back, 0 (anyone) for a value outside the table.
bool LibToDrvRight(u32 right, u32* driverRight);
u32 DrvToLibRight(u32 driverRight);

// Appends the file of that name with its attributes from driver slot 27, or finds it listed: 0;
// 0xC0450008 for a null or too long name or a 33rd file; the driver's code (nothing appended).
u32 AddFileEntry(AppEntry* app, const char* name, u32 hApp);
// Fills the application's file list from driver slots 26 and 27 unless it was read already.
// Entries are matched by name: a file still on the token keeps its handle and open count, its
// attributes are fetched again and its content is uncached. On failure the list keeps its
// entries with their handles, every content is uncached and the read flag stays 0.
u32 ReadFileList(AppEntry& app);
// Frees every cached file content of the application; the entries and handles stay.
void UncacheContents(AppEntry& app);
// The first file entry (ports, applications, files in order) opened with this handle, with its
// application and port: 0, with that port's cache lock held in `lock`; or 0xC0450027 with `lock`
// holding nothing. Handle 0 names no file. Called as FindAppByHandle is.
u32 FindFileByHandle(PortCacheLock& lock, u32 hFile, FileEntry** file, AppEntry** app, u32* port);

}  // namespace obr
