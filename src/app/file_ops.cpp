// The file operations of the main table: listing, creating, opening, describing, reading, writing
// and deleting the files of an application. Each application's file list in the port cache keeps
// every file's attributes and handle, and the whole content of files below kFileCacheLimit, so
// reads of small files are memory copies after the first.
#include <cstring>

#include "app/app_api.h"
#include "core/api_call.h"
#include "core/context.h"
#include "core/driver.h"
#include "obrion/obr_result.h"

using namespace obr;

namespace {

constexpr u32 kNoSlot = SAR_NOTSUPPORTYETERR;  // a slot the driver left empty
constexpr u32 kBadRight = 1;  // an access right outside the four library values (plain value)

constexpr std::size_t kNameWidth = sizeof FileAttrRecord{}.m_szFileName;

u32 ListedFiles(const AppEntry& app) { return app.fileCount < kFileCapacity ? app.fileCount : kFileCapacity; }

u32 ListLength(const AppEntry& app) {
  return NameListLength(ListedFiles(app), kNameWidth, [&](u32 i) { return app.files[i].attr.m_szFileName; });
}

// Reads `size` bytes at `offset` from the token. The driver must hand over all of them: a
// shorter answer is no file content, and zeros must not stand in for the rest.
u32 ReadAtDriver(u32 hApp, const char* name, u32 offset, u32 size, u8* out) {
  DrvReadFile read = Drv().ReadFile;
  if (!read) return kNoSlot;
  u32 got = 0;
  if (u32 rc = read(hApp, name, offset, size, out, &got)) return rc;
  return got == size ? 0 : RC_BAD_DATA;
}

// A content allocation of size 0 frees the earlier one and gives none.
void Uncache(FileEntry& file) { AllocFileContent(file, 0); }

// After a write or a deletion: the application's list is read again (handles kept by name,
// contents uncached).
u32 Refresh(AppEntry& app) {
  app.fileListRead = 0;
  return ReadFileList(app);
}

}  // namespace

OBR_EXTERN_C OBR_U32 OBR_API ObrEnumFiles(OBR_HANDLE hApp, void* pvFileList,
                                          OBR_U32* pu4FileListLen) {
  ApiCall call("ObrEnumFiles");
  call.value("hApp", hApp);
  if (pu4FileListLen == nullptr) return call.fail(RC_BAD_ARGUMENT, __LINE__);
  PortCacheLock lock;
  AppEntry* app = nullptr;
  if (u32 rc = FindAppByHandle(lock, hApp, &app, nullptr)) return call.fail(rc, __LINE__);
  if (u32 rc = ReadFileList(*app)) return call.fail(rc, __LINE__);
  const u32 length = ListLength(*app);
  if (pvFileList == nullptr) {
    *pu4FileListLen = length;
    return call.done(0);
  }
  // Nothing is written beyond the caller's size; a list that does not fit tells its length.
  if (*pu4FileListLen < length) {
    *pu4FileListLen = length;
    return call.fail(RC_BUFFER_TOO_SMALL, __LINE__);
  }
  auto* out = static_cast<char*>(pvFileList);
  std::memset(out, 0, *pu4FileListLen);
  PutNameList(out, ListedFiles(*app), kNameWidth, [&](u32 i) { return app->files[i].attr.m_szFileName; });
  *pu4FileListLen = length;
  return call.done(0);
}

OBR_EXTERN_C OBR_U32 OBR_API ObrCreateFile(OBR_HANDLE hApp, const char* szFileName,
                                           OBR_U32 u4FileSize, OBR_U32 u4ReadSec,
                                           OBR_U32 u4WriteSec, OBR_U32 u4DeleteSec) {
  ApiCall call("ObrCreateFile");
  call.value("hApp", hApp);
  call.value("u4FileSize", u4FileSize);
  call.value("u4ReadSec", u4ReadSec);
  call.value("u4WriteSec", u4WriteSec);
  call.value("u4DeleteSec", u4DeleteSec);  // traced, not used
  if (szFileName == nullptr || u4FileSize == 0) return call.fail(RC_BAD_ARGUMENT, __LINE__);
  u32 readRight, writeRight;
  if (!LibToDrvRight(u4ReadSec, &readRight)) return call.fail(kBadRight, __LINE__);
  if (!LibToDrvRight(u4WriteSec, &writeRight)) return call.fail(kBadRight, __LINE__);
  DrvCreateFile create = Drv().CreateFile;
  if (u32 rc = create ? create(hApp, szFileName, u4FileSize, readRight, writeRight) : kNoSlot) {
    return call.done(rc);
  }
  PortCacheLock lock;
  AppEntry* app = nullptr;
  // The file exists on the token from here on, whatever the cache says.
  if (u32 rc = FindAppByHandle(lock, hApp, &app, nullptr)) return call.fail(rc, __LINE__);
  if (u32 rc = AddFileEntry(app, szFileName, hApp)) return call.fail(rc, __LINE__);
  return call.done(0);
}

OBR_EXTERN_C OBR_U32 OBR_API ObrOpenFile(OBR_HANDLE hApp, const char* szFileName,
                                         OBR_HANDLE* phFile) {
  ApiCall call("ObrOpenFile");
  call.value("hApp", hApp);
  if (szFileName == nullptr || phFile == nullptr) return call.fail(RC_BAD_ARGUMENT, __LINE__);
  PortCacheLock lock;
  AppEntry* app = nullptr;
  if (u32 rc = FindAppByHandle(lock, hApp, &app, nullptr)) return call.fail(rc, __LINE__);
  // AddFileEntry finds a listed name or appends it with its attributes, which fails for a file
  // the token does not hold.
  if (u32 rc = AddFileEntry(app, szFileName, hApp)) return call.fail(rc, __LINE__);
  FileEntry* file = nullptr;
  const std::size_t length = std::strlen(szFileName);
  for (u32 i = 0; i < app->fileCount && i < kFileCapacity; ++i) {
    const FileAttrRecord& a = app->files[i].attr;
    if (std::memcmp(a.m_szFileName, szFileName, length) == 0 && a.m_szFileName[length] == 0) {
      file = &app->files[i];
      break;
    }
  }
  if (file == nullptr) return call.fail(RC_FILE_NOT_FOUND, __LINE__);
  if (file->handle != 0) {
    ++file->openCount;
  } else {
    u32 hFile = 0;
    DrvOpenFile open = Drv().OpenFile;
    if (u32 rc = open ? open(hApp, szFileName, &hFile) : kNoSlot) return call.done(rc);
    file->handle = hFile;
    file->openCount = 1;
  }
  *phFile = file->handle;
  call.value("*phFile", file->handle);
  return call.done(0);
}

OBR_EXTERN_C OBR_U32 OBR_API ObrGetFileAttr(OBR_HANDLE hFile, FileAttrRecord* pblkFileAttr) {
  ApiCall call("ObrGetFileAttr");
  call.value("hFile", hFile);
  if (pblkFileAttr == nullptr) return call.fail(RC_BAD_ARGUMENT, __LINE__);
  PortCacheLock lock;
  FileEntry* file = nullptr;
  if (u32 rc = FindFileByHandle(lock, hFile, &file, nullptr, nullptr)) return call.fail(rc, __LINE__);
  std::memcpy(pblkFileAttr, &file->attr, sizeof(FileAttrRecord));
  return call.done(0);
}

OBR_EXTERN_C OBR_U32 OBR_API ObrReadFile(OBR_HANDLE hFile, void* pvReadData, OBR_U32 u4Offset,
                                         OBR_U32 u4Size) {
  ApiCall call("ObrReadFile");
  call.value("hFile", hFile);
  call.value("u4Offset", u4Offset);
  call.value("u4Size", u4Size);
  if (pvReadData == nullptr || u4Size == 0) return call.fail(RC_BAD_ARGUMENT, __LINE__);
  PortCacheLock lock;
  FileEntry* file = nullptr;
  AppEntry* app = nullptr;
  if (u32 rc = FindFileByHandle(lock, hFile, &file, &app, nullptr)) return call.fail(rc, __LINE__);
  const u32 size = file->attr.m_u4FileSize;
  if (u4Offset > size || u4Size > size - u4Offset) return call.fail(RC_BAD_ARGUMENT, __LINE__);
  const char* name = file->attr.m_szFileName;
  if (file->contentCached == 0 && size < kFileCacheLimit) {
    // Without memory for the content the read simply goes to the driver below, uncached.
    if (u8* content = AllocFileContent(*file, size)) {
      if (u32 rc = ReadAtDriver(app->handle, name, 0, size, content)) {
        Uncache(*file);
        return call.fail(rc, __LINE__);
      }
      file->contentCached = 1;
    }
  }
  if (file->contentCached == 1) {
    std::memcpy(pvReadData, file->content + u4Offset, u4Size);
  } else if (u32 rc = ReadAtDriver(app->handle, name, u4Offset, u4Size,
                                   static_cast<u8*>(pvReadData))) {
    return call.fail(rc, __LINE__);
  }
  // File contents may be secret: the trace shows how much was read, never what.
  call.value("pvReadData length", u4Size);
  return call.done(0);
}

OBR_EXTERN_C OBR_U32 OBR_API ObrWriteFile(OBR_HANDLE hFile, const void* pvWriteData,
                                          OBR_U32 u4Offset, OBR_U32 u4Size) {
  ApiCall call("ObrWriteFile");
  call.value("hFile", hFile);
  call.value("u4Offset", u4Offset);
  call.value("u4Size", u4Size);
  char name[DRV_FILE_NAME_BUF];
  std::memset(name, 0, sizeof name);
  u32 hApp = 0;
  DrvGetFileHandleInfo query = Drv().GetFileHandleInfo;
  if (!query || query(hFile, name, &hApp) != 0) return call.fail(RC_INVALID_HANDLE, __LINE__);
  name[sizeof name - 1] = 0;
  if (pvWriteData == nullptr || u4Size == 0) return call.fail(RC_BAD_ARGUMENT, __LINE__);
  DrvWriteFile write = Drv().WriteFile;
  if (u32 rc = write ? write(hApp, name, u4Offset, static_cast<const u8*>(pvWriteData), u4Size)
                     : kNoSlot) {
    return call.done(rc);
  }
  // The data is on the token: what follows only brings the cache up to date, and its failure is
  // traced, not reported. A failed refresh leaves no content cached, so nothing stale is served.
  PortCacheLock lock;
  AppEntry* app = nullptr;
  if (FindFileByHandle(lock, hFile, nullptr, &app, nullptr) != 0 &&
      FindAppByHandle(lock, hApp, &app, nullptr) != 0) {
    return call.done(0);  // neither the file nor its application is cached
  }
  if (u32 rc = Refresh(*app)) call.error(rc, __LINE__);
  return call.done(0);
}

OBR_EXTERN_C OBR_U32 OBR_API ObrDeleteFile(OBR_HANDLE hApp, const char* szFileName) {
  ApiCall call("ObrDeleteFile");
  call.value("hApp", hApp);
  if (szFileName == nullptr) return call.fail(RC_BAD_ARGUMENT, __LINE__);
  DrvDeleteFile remove = Drv().DeleteFile;
  if (u32 rc = remove ? remove(hApp, szFileName) : kNoSlot) return call.done(rc);
  PortCacheLock lock;
  AppEntry* app = nullptr;
  if (u32 rc = FindAppByHandle(lock, hApp, &app, nullptr)) return call.fail(rc, __LINE__);
  if (u32 rc = Refresh(*app)) return call.fail(rc, __LINE__);
  return call.done(0);
}
