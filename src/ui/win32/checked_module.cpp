// Windows: the file stays open with read sharing only from the digest check until the loader has
// mapped it, so no one can write, replace, rename or delete it in between; the loader's own
// opening (read and execute, read sharing) is compatible with ours.
#include <windows.h>

#include "ui/checked_module.h"

namespace obr {

u32 CheckedModuleFile::Open(const wchar16* path) {
  Close();
  if (path == nullptr) return ERROR_INVALID_PARAMETER;
  HANDLE h = CreateFileW(reinterpret_cast<const wchar_t*>(path), GENERIC_READ, FILE_SHARE_READ,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return GetLastError();
  handle_ = reinterpret_cast<intptr_t>(h);
  path_ = path;
  return 0;
}

bool CheckedModuleFile::Size(std::size_t* size) {
  LARGE_INTEGER li{};
  if (handle_ == -1 || !GetFileSizeEx(reinterpret_cast<HANDLE>(handle_), &li) ||
      li.QuadPart < 0 || li.QuadPart > 0x7FFFFFF0LL) {
    return false;
  }
  *size = static_cast<std::size_t>(li.QuadPart);
  return true;
}

u32 CheckedModuleFile::ReadAll(u8* out, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(size - done);
    if (!ReadFile(reinterpret_cast<HANDLE>(handle_), out + done, want, &got, nullptr)) {
      return GetLastError();
    }
    if (got == 0) return ERROR_HANDLE_EOF;
    done += got;
  }
  image_ = out;
  imageSize_ = size;
  return 0;
}

platform::ModuleHandle CheckedModuleFile::Load() {
  if (handle_ == -1 || path_ == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return LoadLibraryW(reinterpret_cast<const wchar_t*>(path_));
}

void CheckedModuleFile::Close() {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = -1;
  path_ = nullptr;
  image_ = nullptr;
  imageSize_ = 0;
}

}  // namespace obr
