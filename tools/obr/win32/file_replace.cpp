// Locks and replacement files on Windows: LockFileEx on the lock file, CREATE_NEW for the
// replacement, ReplaceFileW (which keeps the target's security descriptor, owner and attributes)
// or MoveFileExW for a new target.
#include <windows.h>

#include "file_replace.h"

#include "platform/platform.h"

namespace obr::cli {

namespace {

std::wstring Wide(const std::string& path) {
  std::u16string units(path.size() + 1, u'\0');
  const std::size_t n = platform::AnsiToUtf16(path.data(), path.size(), units.data(), units.size());
  if (n == platform::npos) return std::wstring();
  return std::wstring(reinterpret_cast<const wchar_t*>(units.data()), n);
}

HANDLE AsHandle(long long h) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(h)); }

std::string Code() { return "system error " + std::to_string(GetLastError()); }

// A lock file pending deletion by its last holder refuses new openers for a moment.
constexpr int kDeletePendingTries = 2000;

}  // namespace

FileLock::~FileLock() {
  if (handle_ < 0) return;
  HANDLE h = AsHandle(handle_);
  // Deleted while still held: the name is gone once the last waiter has closed it, and a new
  // writer waits (ERROR_ACCESS_DENIED) until then.
  DeleteFileW(Wide(lockPath_).c_str());
  OVERLAPPED ov{};
  UnlockFileEx(h, 0, 1, 0, &ov);
  CloseHandle(h);
}

bool FileLock::Acquire(const std::string& path, std::string& error) {
  lockPath_ = path + ".lock";
  const std::wstring wide = Wide(lockPath_);
  if (wide.empty()) {
    error = "the path cannot be converted: " + lockPath_;
    return false;
  }
  HANDLE h = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < kDeletePendingTries; ++attempt) {
    h = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h != INVALID_HANDLE_VALUE || GetLastError() != ERROR_ACCESS_DENIED) break;
    platform::SleepMs(5);
  }
  if (h == INVALID_HANDLE_VALUE) {
    error = "cannot open the lock file " + lockPath_ + ": " + Code();
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    CloseHandle(h);
    error = "the lock file " + lockPath_ + " is not a plain file";
    return false;
  }
  OVERLAPPED ov{};
  if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &ov)) {
    error = "cannot lock " + lockPath_ + ": " + Code();
    CloseHandle(h);
    return false;
  }
  handle_ = static_cast<long long>(reinterpret_cast<intptr_t>(h));
  return true;
}

ReplacementFile::~ReplacementFile() {
  if (handle_ >= 0) CloseHandle(AsHandle(handle_));
  if (!tempPath_.empty() && !committed_) DeleteFileW(Wide(tempPath_).c_str());
}

bool ReplacementFile::Create(const std::string& target, std::string& error) {
  target_ = target;
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string name = TemporaryName(target);
    if (name.empty()) {
      error = "the system gives no random bytes for a temporary name";
      return false;
    }
    // No FILE_SHARE_DELETE: while this handle is open the name cannot be removed or renamed, so
    // the library's own open of it reaches this file.
    HANDLE h = CreateFileW(Wide(name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      handle_ = static_cast<long long>(reinterpret_cast<intptr_t>(h));
      tempPath_ = openPath_ = name;
      return true;
    }
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  error = "cannot create a temporary file beside " + target + ": " + Code();
  return false;
}

bool ReplacementFile::Commit(std::string& error) {
  // The library's handle has written and closed the file; this one only kept its name.
  CloseHandle(AsHandle(handle_));
  handle_ = -1;
  const std::wstring from = Wide(tempPath_), to = Wide(target_);
  const bool exists = GetFileAttributesW(to.c_str()) != INVALID_FILE_ATTRIBUTES;
  bool ok = exists ? ReplaceFileW(to.c_str(), from.c_str(), nullptr,
                                  REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0
                   : MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
  // ReplaceFileW refuses some paths that a plain move accepts (Wine answers ERROR_DIRECTORY for
  // a path without a drive letter). The move then replaces the target all the same, only
  // without carrying its security descriptor over: the file keeps the one it was created with
  // in the same directory. A target in use stays refused either way.
  if (!ok && exists && GetLastError() != ERROR_SHARING_VIOLATION &&
      GetLastError() != ERROR_ACCESS_DENIED) {
    ok = MoveFileExW(from.c_str(), to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  }
  if (!ok) {
    error = "cannot replace " + target_ + " with the new file: " + Code();
    return false;
  }
  committed_ = true;
  return true;
}

}  // namespace obr::cli
