// File slots. A file has a fixed size and two rights: reading needs its read right, writing and
// deleting its write right, creating the application's file-creation right.
#include <algorithm>
#include <cstring>

#include "driver_state.h"
#include "slots.h"

namespace obr::softtoken {

OBR_U32 OBR_API CreateFile(OBR_U32 hApp, const char* szFileName, OBR_U32 u4FileSize,
                           OBR_U32 u4ReadRights, OBR_U32 u4WriteRights) {
  std::shared_ptr<AppObj> app;
  if (u32 rc = FindApp(hApp, app)) return rc;
  std::string name;
  if (u32 rc = NameArg(szFileName, kFileNameMax, name)) return rc;
  if (u4FileSize == 0 || !ValidRight(u4ReadRights) || !ValidRight(u4WriteRights)) {
    return SAR_INVALIDPARAMERR;
  }
  Txn txn(*app->dev);
  AppRecord* rec = nullptr;
  if (u32 rc = BeginApp(txn, *app, rec)) return rc;
  if (!RightHeld(rec->createFileRight, LoginOf(*app))) return SAR_USER_NOT_LOGGED_IN;
  if (rec->FindFile(name) != nullptr) return SAR_FILE_ALREADY_EXIST;
  if (rec->files.size() >= kMaxFilesPerApp || u4FileSize > txn.token().FreeSpace()) {
    return SAR_NO_ROOM;
  }
  FileRecord file;
  file.name = name;
  file.readRight = u4ReadRights;
  file.writeRight = u4WriteRights;
  file.data.assign(u4FileSize, 0);
  rec->files.push_back(std::move(file));
  return txn.Commit();
}

OBR_U32 OBR_API DeleteFile(OBR_U32 hApp, const char* szFileName) {
  std::shared_ptr<AppObj> app;
  if (u32 rc = FindApp(hApp, app)) return rc;
  std::string name;
  if (u32 rc = NameArg(szFileName, kFileNameMax, name)) return rc;
  Txn txn(*app->dev);
  AppRecord* rec = nullptr;
  if (u32 rc = BeginApp(txn, *app, rec)) return rc;
  FileRecord* file = rec->FindFile(name);
  if (file == nullptr) return SAR_FILE_NOT_EXIST;
  if (!RightHeld(file->writeRight, LoginOf(*app))) return SAR_USER_NOT_LOGGED_IN;
  rec->files.erase(rec->files.begin() + (file - rec->files.data()));
  return txn.Commit();
}

OBR_U32 OBR_API EnumFiles(OBR_U32 hApp, char* szNameList, OBR_U32* pu4Size) {
  std::shared_ptr<AppObj> app;
  if (u32 rc = FindApp(hApp, app)) return rc;
  if (pu4Size == nullptr) return SAR_INVALIDPARAMERR;
  Token token;
  AppRecord* rec = nullptr;
  if (u32 rc = LoadApp(*app, token, rec)) return rc;
  std::vector<std::string> names;
  for (const auto& f : rec->files) names.push_back(f.name);
  return PutList(names, szNameList, pu4Size);
}

OBR_U32 OBR_API GetFileInfo(OBR_U32 hApp, const char* szFileName, DrvFileAttr* pAttr) {
  std::shared_ptr<AppObj> app;
  if (u32 rc = FindApp(hApp, app)) return rc;
  std::string name;
  if (u32 rc = NameArg(szFileName, kFileNameMax, name)) return rc;
  if (pAttr == nullptr) return SAR_INVALIDPARAMERR;
  Token token;
  AppRecord* rec = nullptr;
  if (u32 rc = LoadApp(*app, token, rec)) return rc;
  FileRecord* file = rec->FindFile(name);
  if (file == nullptr) return SAR_FILE_NOT_EXIST;
  DrvFileAttr attr;
  std::memset(&attr, 0, sizeof attr);
  std::memcpy(attr.m_szFileName, file->name.data(), file->name.size());
  attr.m_u4FileSize = static_cast<OBR_U32>(file->data.size());
  attr.m_u4ReadRights = file->readRight;
  attr.m_u4WriteRights = file->writeRight;
  std::memcpy(pAttr, &attr, sizeof attr);
  return SAR_OK;
}

OBR_U32 OBR_API ReadFile(OBR_U32 hApp, const char* szFileName, OBR_U32 u4Offset, OBR_U32 u4Size,
                         OBR_BYTE* pu1Data, OBR_U32* pu4DataLen) {
  std::shared_ptr<AppObj> app;
  if (u32 rc = FindApp(hApp, app)) return rc;
  std::string name;
  if (u32 rc = NameArg(szFileName, kFileNameMax, name)) return rc;
  if (pu4DataLen == nullptr || (pu1Data == nullptr && u4Size != 0)) return SAR_INVALIDPARAMERR;
  Token token;
  AppRecord* rec = nullptr;
  if (u32 rc = LoadApp(*app, token, rec)) return rc;
  FileRecord* file = rec->FindFile(name);
  if (file == nullptr) return SAR_FILE_NOT_EXIST;
  if (!RightHeld(file->readRight, LoginOf(*app))) return SAR_USER_NOT_LOGGED_IN;
  u32 size = static_cast<u32>(file->data.size());
  if (u4Offset > size) return SAR_INDATALENERR;
  u32 n = std::min(u4Size, size - u4Offset);
  if (n > 0) std::memcpy(pu1Data, file->data.data() + u4Offset, n);
  *pu4DataLen = n;
  return SAR_OK;
}

OBR_U32 OBR_API WriteFile(OBR_U32 hApp, const char* szFileName, OBR_U32 u4Offset,
                          const OBR_BYTE* pu1Data, OBR_U32 u4Size) {
  std::shared_ptr<AppObj> app;
  if (u32 rc = FindApp(hApp, app)) return rc;
  std::string name;
  if (u32 rc = NameArg(szFileName, kFileNameMax, name)) return rc;
  if (pu1Data == nullptr && u4Size != 0) return SAR_INVALIDPARAMERR;
  Txn txn(*app->dev);
  AppRecord* rec = nullptr;
  if (u32 rc = BeginApp(txn, *app, rec)) return rc;
  FileRecord* file = rec->FindFile(name);
  if (file == nullptr) return SAR_FILE_NOT_EXIST;
  if (!RightHeld(file->writeRight, LoginOf(*app))) return SAR_USER_NOT_LOGGED_IN;
  u32 size = static_cast<u32>(file->data.size());
  if (u4Offset > size || u4Size > size - u4Offset) return SAR_INDATALENERR;
  if (u4Size == 0) return SAR_OK;
  std::memcpy(file->data.data() + u4Offset, pu1Data, u4Size);
  return txn.Commit();
}

OBR_U32 OBR_API OpenFile(OBR_U32 hApp, const char* szFileName, OBR_U32* phFile) {
  std::shared_ptr<AppObj> app;
  if (u32 rc = FindApp(hApp, app)) return rc;
  std::string name;
  if (u32 rc = NameArg(szFileName, kFileNameMax, name)) return rc;
  if (phFile == nullptr) return SAR_INVALIDPARAMERR;
  Token token;
  AppRecord* rec = nullptr;
  if (u32 rc = LoadApp(*app, token, rec)) return rc;
  if (rec->FindFile(name) == nullptr) return SAR_FILE_NOT_EXIST;
  auto file = std::make_shared<FileObj>();
  file->app = app;
  file->name = name;
  State& st = St();
  std::lock_guard<std::mutex> g(st.mu);
  if (st.apps.find(hApp) == st.apps.end()) return SAR_INVALIDHANDLEERR;  // closed meanwhile
  file->handle = st.NewHandle(DRV_HKIND_FILE);
  st.files[file->handle] = file;
  *phFile = file->handle;
  return SAR_OK;
}

// Answers from the open object without loading the token. No length is passed: the caller's buffer
// must hold DRV_FILE_NAME_BUF bytes, all of which are overwritten.
OBR_U32 OBR_API GetFileHandleInfo(OBR_U32 hFile, char* szFileName, OBR_U32* phApp) {
  std::shared_ptr<FileObj> file;
  if (u32 rc = FindFile(hFile, file)) return rc;
  if (szFileName == nullptr || phApp == nullptr) return SAR_INVALIDPARAMERR;
  std::memset(szFileName, 0, DRV_FILE_NAME_BUF);
  std::memcpy(szFileName, file->name.data(), file->name.size());
  *phApp = file->app->handle;
  return SAR_OK;
}

OBR_U32 OBR_API CloseHandle(OBR_U32 hHandle) {
  State& st = St();
  std::lock_guard<std::mutex> g(st.mu);
  if (st.files.erase(hHandle) != 0 || st.keys.erase(hHandle) != 0 ||
      st.symKeys.erase(hHandle) != 0 || st.digests.erase(hHandle) != 0) {
    return SAR_OK;
  }
  if (st.containers.find(hHandle) != st.containers.end()) {
    st.DropContainer(hHandle);
    return SAR_OK;
  }
  if (st.apps.find(hHandle) != st.apps.end()) {
    st.DropApp(hHandle);
    return SAR_OK;
  }
  return SAR_INVALIDHANDLEERR;
}

}  // namespace obr::softtoken
