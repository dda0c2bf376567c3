// Windows: LockFileEx on a handle of the lock file, FlushFileBuffers and
// MoveFileExW(MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH), directory change notification
// with an event to wake the wait, and a DACL that admits only the current user. Files of the
// store are opened as themselves (a reparse point is not followed) and used only when they are
// plain disk files; the store directory's owner and DACL are checked before it is used.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

#include <cstring>
#include <memory>

#include "os.h"

namespace obr::softtoken::os {
namespace {

// The first call measures and the second converts. The length is passed explicitly, so no
// terminator is counted. Empty or unconvertible text gives an empty string.
std::wstring Wide(const std::string& text) {
  if (text.empty()) return std::wstring();
  int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n);
  return out;
}

std::string Utf8(const wchar_t* text, std::size_t units) {
  if (units == 0) return std::string();
  int n = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(units), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(units), &out[0], n, nullptr, nullptr);
  return out;
}

std::string EnvUtf8(const wchar_t* name) {
  wchar_t buf[1024];
  DWORD n = ::GetEnvironmentVariableW(name, buf, 1024);
  // On success the count excludes the terminator, so 1023 units is the longest value that fits. A
  // longer one returns the size it needs and is treated as if it were not set.
  if (n == 0 || n >= 1024) return std::string();
  return Utf8(buf, n);
}

// A security descriptor whose DACL grants everything to the current user and nothing to anyone
// else. When it cannot be built, objects are created with the defaults of their directory.
class OwnerOnly {
 public:
  // Builds the chain from the user's SID to the ACL, the descriptor and the attributes. Every
  // early return leaves `ok_` false, and get() then yields null. The parts point at each other
  // inside this object, so it must stay in place until the create call has returned.
  explicit OwnerOnly(bool inherit) {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return;
    // The first query has no buffer and is meant to fail; it only reports the size needed, which
    // is then compared with the fixed buffer.
    DWORD need = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &need);
    if (need == 0 || need > sizeof user_) {
      ::CloseHandle(token);
      return;
    }
    bool got = ::GetTokenInformation(token, TokenUser, user_, sizeof user_, &need) != 0;
    ::CloseHandle(token);
    if (!got) return;
    PSID sid = reinterpret_cast<TOKEN_USER*>(user_)->User.Sid;
    ACL* acl = reinterpret_cast<ACL*>(acl_);
    if (!::InitializeAcl(acl, sizeof acl_, ACL_REVISION)) return;
    // For a directory the entry is passed on to the files and directories made in it later; for a
    // file there is nothing to pass on.
    DWORD flags = inherit ? (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE) : 0;
    if (!::AddAccessAllowedAceEx(acl, ACL_REVISION, flags, GENERIC_ALL, sid)) return;
    if (!::InitializeSecurityDescriptor(&sd_, SECURITY_DESCRIPTOR_REVISION)) return;
    // The protected flag set next keeps inheritable entries of the parent directory out, so the
    // user's entry stays the only one.
    if (!::SetSecurityDescriptorDacl(&sd_, TRUE, acl, FALSE)) return;
    ::SetSecurityDescriptorControl(&sd_, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    sa_.nLength = sizeof sa_;
    sa_.lpSecurityDescriptor = &sd_;
    sa_.bInheritHandle = FALSE;
    ok_ = true;
  }
  SECURITY_ATTRIBUTES* get() { return ok_ ? &sa_ : nullptr; }

 private:
  // The raw buffers are used as TOKEN_USER and ACL, which need the alignment of a pointer and of a
  // DWORD. The SID itself also lies in `user_`.
  alignas(8) BYTE user_[256] = {};
  alignas(8) BYTE acl_[256] = {};
  SECURITY_DESCRIPTOR sd_{};
  SECURITY_ATTRIBUTES sa_{};
  bool ok_ = false;
};

// Writes at most 1 MiB per call and advances by what was really written: 2.5 MiB takes at least
// three calls. A call that succeeds with 0 bytes counts as failure, or the loop would never end.
bool WriteAll(HANDLE h, const u8* data, std::size_t length) {
  while (length > 0) {
    DWORD chunk = length > 0x100000 ? 0x100000 : static_cast<DWORD>(length);
    DWORD done = 0;
    if (!::WriteFile(h, data, chunk, &done, nullptr) || done == 0) return false;
    data += done;
    length -= done;
  }
  return true;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// What the system hands out is given back however the scope is left: an allocation that fails
// between (a std::bad_alloc on its way to the slot's frame) must leak nothing.
struct CloseFile {
  void operator()(HANDLE h) const { ::CloseHandle(h); }
};
struct CloseFind {
  void operator()(HANDLE h) const { ::FindClose(h); }
};
struct FreeLocal {
  void operator()(void* p) const { ::LocalFree(p); }
};
using File = std::unique_ptr<void, CloseFile>;

// Opens a file of the store without following a reparse point and keeps it only when it is a
// plain file on a disk: a link, a directory, a pipe or a device in its place is refused.
HANDLE OpenStoreFile(const std::wstring& path, DWORD access, DWORD disposition,
                     SECURITY_ATTRIBUTES* sa) {
  HANDLE h = ::CreateFileW(path.c_str(), access, kShareAll, sa, disposition,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return h;
  BY_HANDLE_FILE_INFORMATION info;
  if (::GetFileType(h) != FILE_TYPE_DISK || !::GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    ::CloseHandle(h);
    ::SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  return h;
}

// The current user's SID (in `buffer`) and whether the process token is an administrator's.
PSID CurrentUser(BYTE (&buffer)[256], bool& admin) {
  admin = false;
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
  DWORD need = 0;
  bool got = ::GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &need) != 0;
  ::CloseHandle(token);
  if (!got) return nullptr;
  BYTE admins[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof admins;
  BOOL member = FALSE;
  if (::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins, &size) &&
      ::CheckTokenMembership(nullptr, admins, &member)) {
    admin = member != FALSE;
  }
  return reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid;
}

std::string SidText(PSID sid) {
  LPWSTR text = nullptr;
  if (!::ConvertSidToStringSidW(sid, &text)) return "an unknown SID";
  std::unique_ptr<void, FreeLocal> held(text);
  return Utf8(text, std::wcslen(text));
}

bool IsWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type) { return ::IsWellKnownSid(sid, type) != FALSE; }

}  // namespace

char Separator() { return '\\'; }

std::string StoreFromEnvironment() { return EnvUtf8(L"OBR_TOKEN_STORE"); }

std::string DefaultStore() {
  std::string base = EnvUtf8(L"LOCALAPPDATA");
  if (base.empty()) {
    wchar_t path[MAX_PATH];
    if (::SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, path) != S_OK) return std::string();
    base = Utf8(path, std::wcslen(path));
  }
  if (base.empty()) return std::string();
  return JoinPath(JoinPath(base, "Obrion"), "tokens");
}

std::string StoreDirProblem(const std::string& dir) {
  if (dir.empty()) return "no token store is named";
  const std::string named = "the token store " + dir;
  std::wstring w = Wide(dir);
  DWORD attr = ::GetFileAttributesW(w.c_str());
  if (attr == INVALID_FILE_ATTRIBUTES) {
    DWORD e = ::GetLastError();
    // An absent store is created with a DACL of this user alone (MakePrivateDirs).
    if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) return std::string();
    return named + " cannot be examined (error " + std::to_string(e) + ")";
  }
  if ((attr & FILE_ATTRIBUTE_DIRECTORY) == 0) return named + " is not a directory";
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  DWORD e = ::GetNamedSecurityInfoW(w.c_str(), SE_FILE_OBJECT,
                                    OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                    &owner, nullptr, &dacl, nullptr, &sd);
  if (e != ERROR_SUCCESS) return named + " cannot be examined (error " + std::to_string(e) + ")";
  std::unique_ptr<void, FreeLocal> held(sd);
  std::string problem;
  BYTE userBuffer[256];
  bool admin = false;
  PSID user = CurrentUser(userBuffer, admin);
  if (user == nullptr) {
    problem = named + ": the current user cannot be told";
  } else if (owner == nullptr ||
             !(::EqualSid(owner, user) ||
               (admin && IsWellKnown(owner, WinBuiltinAdministratorsSid)))) {
    problem = named + " is owned by another user (" + (owner ? SidText(owner) : "none") + ")";
  } else if (dacl == nullptr) {
    problem = named + " has no DACL: everyone may write to it";
  } else {
    constexpr DWORD kWrite = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA |
                             FILE_DELETE_CHILD | FILE_WRITE_ATTRIBUTES | DELETE | WRITE_DAC |
                             WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
    for (DWORD i = 0; i < dacl->AceCount && problem.empty(); ++i) {
      void* ace = nullptr;
      if (!::GetAce(dacl, i, &ace)) continue;
      auto* header = static_cast<ACE_HEADER*>(ace);
      if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE)) continue;
      auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
      PSID who = reinterpret_cast<PSID>(&allowed->SidStart);
      const char* group = IsWellKnown(who, WinWorldSid)                 ? "Everyone"
                          : IsWellKnown(who, WinBuiltinUsersSid)        ? "Users"
                          : IsWellKnown(who, WinAuthenticatedUserSid)   ? "Authenticated Users"
                                                                          : nullptr;
      if (group != nullptr && (allowed->Mask & kWrite) != 0) {
        problem = named + " is writable by " + group;
      }
    }
  }
  return problem;
}

// Creates missing parents from the top down. For "C:\a\b" with neither present, it calls itself
// for "C:\a"; there the separator follows the colon, so the drive root is not tried. An existing
// path succeeds only if it is a directory.
bool MakePrivateDirs(const std::string& dir) {
  if (dir.empty()) return false;
  std::wstring w = Wide(dir);
  DWORD attr = ::GetFileAttributesW(w.c_str());
  if (attr != INVALID_FILE_ATTRIBUTES) return (attr & FILE_ATTRIBUTE_DIRECTORY) != 0;
  std::size_t cut = dir.find_last_of("\\/");
  if (cut != std::string::npos && cut > 0 && dir[cut - 1] != ':') {
    if (!MakePrivateDirs(dir.substr(0, cut))) return false;
  }
  OwnerOnly sa(true);
  if (::CreateDirectoryW(w.c_str(), sa.get())) return true;
  // Another process may have created the directory since the first check, so a failed create still
  // succeeds if the directory is there now.
  attr = ::GetFileAttributesW(w.c_str());
  return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

Io ReadWholeFile(const std::string& path, std::size_t maxBytes, Bytes& out) {
  out.clear();
  // Shared for deletion too, so that a writer can rename over the file while it is being read.
  HANDLE h = OpenStoreFile(Wide(path), GENERIC_READ, OPEN_EXISTING, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD e = ::GetLastError();
    return (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) ? Io::kNotFound : Io::kError;
  }
  File file(h);
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(h, &size) || size.QuadPart < 0 ||
      static_cast<unsigned long long>(size.QuadPart) > maxBytes) {
    return Io::kError;
  }
  out.resize(static_cast<std::size_t>(size.QuadPart));
  std::size_t got = 0;
  while (got < out.size()) {
    DWORD n = 0;
    DWORD want = static_cast<DWORD>(out.size() - got > 0x100000 ? 0x100000 : out.size() - got);
    if (!::ReadFile(h, out.data() + got, want, &n, nullptr) || n == 0) break;
    got += n;
  }
  return got == out.size() ? Io::kOk : Io::kError;
}

bool ReplaceFileDurably(const std::string& dir, const std::string& tempPath,
                        const std::string& finalPath, const Bytes& data) {
  (void)dir;  // MOVEFILE_WRITE_THROUGH returns only after the rename is on the disk
  std::wstring wtemp = Wide(tempPath), wfinal = Wide(finalPath);
  OwnerOnly sa(false);
  // A new file or nothing: whatever already has the name makes the write fail.
  HANDLE h = ::CreateFileW(wtemp.c_str(), GENERIC_WRITE, 0, sa.get(), CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = WriteAll(h, data.data(), data.size()) && ::FlushFileBuffers(h);
  ok = ::CloseHandle(h) && ok;
  if (!ok) {
    ::DeleteFileW(wtemp.c_str());
    return false;
  }
  // A reader that opened the old file without sharing deletion (another program, a scanner) makes
  // the rename fail for a moment: try again for about a second.
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (::MoveFileExW(wtemp.c_str(), wfinal.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return true;
    }
    DWORD e = ::GetLastError();
    if (e != ERROR_ACCESS_DENIED && e != ERROR_SHARING_VIOLATION) break;
    ::Sleep(10);
  }
  ::DeleteFileW(wtemp.c_str());
  return false;
}

Io RemoveFileDurably(const std::string& dir, const std::string& path) {
  (void)dir;
  if (::DeleteFileW(Wide(path).c_str())) return Io::kOk;
  DWORD e = ::GetLastError();
  return (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) ? Io::kNotFound : Io::kError;
}

bool ListDirectory(const std::string& dir, std::vector<std::string>& names) {
  names.clear();
  WIN32_FIND_DATAW fd;
  HANDLE h = ::FindFirstFileW(Wide(JoinPath(dir, "*")).c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) {
    return ::GetLastError() == ERROR_FILE_NOT_FOUND;  // an empty directory without "." entries
  }
  std::unique_ptr<void, CloseFind> find(h);
  do {
    if (std::wcscmp(fd.cFileName, L".") == 0 || std::wcscmp(fd.cFileName, L"..") == 0) continue;
    names.push_back(Utf8(fd.cFileName, std::wcslen(fd.cFileName)));
  } while (::FindNextFileW(h, &fd));
  return true;
}

bool FileExists(const std::string& path) {
  return ::GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// ---- FileLock ------------------------------------------------------------------------------

bool FileLock::Open(const std::string& path) {
  Close();
  OwnerOnly sa(false);
  HANDLE h = OpenStoreFile(Wide(path), GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, sa.get());
  if (h == INVALID_HANDLE_VALUE) return false;
  handle_ = reinterpret_cast<std::intptr_t>(h);
  return true;
}

// Locks the single byte at `offset`, so locks on different bytes of one file do not hinder each
// other. An object holds one lock at a time; a second call before Unlock returns kError.
FileLock::Result FileLock::Lock(std::uint32_t offset, std::uint32_t timeoutMs) {
  if (handle_ == -1 || locked_) return kError;
  HANDLE h = reinterpret_cast<HANDLE>(handle_);
  OVERLAPPED ov;
  std::memset(&ov, 0, sizeof ov);
  ov.Offset = offset;
  if (timeoutMs == kInfinite) {
    // On a handle opened for synchronous use the call returns once the lock is granted.
    if (!::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &ov)) return kError;
  } else {
    // The deadline is tested after a failed try, so a timeout of 0 still makes one attempt.
    std::uint64_t deadline = MonotonicMs() + timeoutMs;
    for (;;) {
      std::memset(&ov, 0, sizeof ov);
      ov.Offset = offset;
      if (::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &ov)) break;
      DWORD e = ::GetLastError();
      // These codes mean that someone else holds the byte, and the loop tries again. Other errors
      // will not go away by waiting.
      if (e != ERROR_LOCK_VIOLATION && e != ERROR_IO_PENDING) return kError;
      if (MonotonicMs() >= deadline) return kTimeout;
      ::Sleep(5);
    }
  }
  offset_ = offset;
  locked_ = true;
  return kLocked;
}

void FileLock::Unlock() {
  if (!locked_) return;
  OVERLAPPED ov;
  std::memset(&ov, 0, sizeof ov);
  // Unlocking must name exactly the range that was locked, hence the offset kept by Lock.
  ov.Offset = offset_;
  ::UnlockFileEx(reinterpret_cast<HANDLE>(handle_), 0, 1, 0, &ov);
  locked_ = false;
}

void FileLock::Close() {
  if (handle_ != -1) {
    // Unlocks explicitly because Windows releases the locks of a closed handle at a time of its
    // own choosing, and a waiting process could be held up.
    Unlock();
    ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = -1;
  }
  locked_ = false;
}

// ---- Waker and DirWatch ------------------------------------------------------------------------

Waker::~Waker() {
  if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool Waker::Create() {
  HANDLE e = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);  // manual reset: stays signalled
  if (e == nullptr) return false;
  handle_ = reinterpret_cast<std::intptr_t>(e);
  return true;
}

void Waker::Signal() {
  if (handle_ != -1) ::SetEvent(reinterpret_cast<HANDLE>(handle_));
}

// False covers both a timeout and a failed wait. The event is not reset, so after one Signal each
// later wait returns true at once.
bool Waker::WaitMs(std::uint32_t ms) {
  return ::WaitForSingleObject(reinterpret_cast<HANDLE>(handle_), ms) == WAIT_OBJECT_0;
}

DirWatch::~DirWatch() {
  if (handle_ != -1) ::FindCloseChangeNotification(reinterpret_cast<HANDLE>(handle_));
}

bool DirWatch::Start(const std::string& dir, const std::string& suffix) {
  suffix_ = suffix;  // change notifications carry no names: every change counts
  HANDLE h = ::FindFirstChangeNotificationW(
      Wide(dir).c_str(), FALSE, FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE);
  if (h == INVALID_HANDLE_VALUE) return false;
  handle_ = reinterpret_cast<std::intptr_t>(h);
  return true;
}

// When both handles are signalled the lower index is reported, so the waker stands first and a
// request to stop waiting wins over a stream of changes.
DirWatch::Result DirWatch::Wait(Waker& waker) {
  if (handle_ == -1) return kError;
  HANDLE both[2] = {reinterpret_cast<HANDLE>(waker.Native()), reinterpret_cast<HANDLE>(handle_)};
  DWORD r = ::WaitForMultipleObjects(2, both, FALSE, INFINITE);
  if (r == WAIT_OBJECT_0) return kWoken;
  if (r == WAIT_OBJECT_0 + 1) {
    // Rearms the notification before returning. Changes made while the caller looks at the
    // directory then end the next Wait instead of being lost.
    if (!::FindNextChangeNotification(both[1])) return kError;
    return kChanged;
  }
  return kError;
}

void KeepLibraryLoaded(void*) {}  // libgcrypt is linked into this DLL

std::uint64_t NowNs() {
  FILETIME ft;
  ::GetSystemTimeAsFileTime(&ft);
  // The two halves are joined by shifting, since FILETIME need not have the alignment of a 64-bit
  // integer.
  std::uint64_t t = (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  // 100-ns units since 1601 to nanoseconds since 1970.
  return (t - 116444736000000000ull) * 100u;
}

// Counts from system start, so setting the clock does not shorten or stretch the deadlines in
// FileLock::Lock.
std::uint64_t MonotonicMs() { return ::GetTickCount64(); }

std::uint32_t ProcessId() { return ::GetCurrentProcessId(); }

void SleepMs(std::uint32_t ms) { ::Sleep(ms); }

}  // namespace obr::softtoken::os
