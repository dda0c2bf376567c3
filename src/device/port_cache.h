// The per-port cache: what the library has learnt from a device (its information record, its
// applications and their files) so that repeated queries need not go to the device.
//
// The block keeps fixed capacities (16 applications of 32 files each) but not the file contents
// themselves: a content gets its own allocation when it is cached (AllocFileContent) and is freed
// whenever its entry is cleared. A connected port with nothing cached therefore costs one block
// of under 64 KiB instead of the 5 MB that inline contents would take. Whoever clears or drops
// entries uses the helpers below, never a raw memset, so no content is left behind; a failed
// content allocation only means the read is served by the driver, uncached.
//
// Every access happens under the port's cache lock (PortCacheLock, core/context.h).
#pragma once
#include <cstddef>

#include "base/types.h"
#include "obrion/obr_main.h"

namespace obr {

constexpr u32 kAppCapacity = 16;
constexpr u32 kFileCapacity = 32;
constexpr u32 kAppNameBytes = 32;
// Files shorter than this are cached whole.
constexpr u32 kFileCacheLimit = 10240;

struct FileEntry {
  FileAttrRecord attr;  // handed to callers as it stands
  u32 handle;                     // the driver's file handle; 0 while not opened here
  u32 openCount;
  u32 contentCached;  // 1 when `content` holds the whole file
  u32 contentSize;    // bytes allocated at `content`
  u8* content;        // owned; see AllocFileContent
};

struct AppEntry {
  char name[kAppNameBytes];  // NUL-terminated, zero-filled behind the NUL
  u32 handle;                // the driver's application handle; 0 while not opened here
  i32 openCount;
  u32 fileListRead;
  u32 fileCount;
  FileEntry files[kFileCapacity];
};

struct PortCache {
  u32 devInfoValid;
  DevInfoRecord devInfo;  // handed to callers as it stands
  u32 appListRead;
  u32 appCount;
  AppEntry apps[kAppCapacity];
};

// Gives the entry a zero-filled content buffer of `size` bytes (1..kFileCacheLimit - 1),
// replacing any earlier one, and returns it; null when the size is out of range or memory is
// short (the entry then has no content and contentCached is 0).
u8* AllocFileContent(FileEntry& file, u32 size);
// Frees the entry's content and clears the whole entry.
void ClearFileEntry(FileEntry& file);
// Frees the contents of all the application's files and clears the whole entry.
void ClearAppEntry(AppEntry& app);
// Removes list entry `index` (< appCount): its contents are freed, the entries behind it move up
// one place in order, the vacated last entry is cleared and the count drops by one.
void EraseAppEntry(PortCache& cache, u32 index);
// Frees every content and returns the block to its freshly allocated state (format, blank).
void ClearPortCache(PortCache& cache);

}  // namespace obr
