// The operating-system services of the token store: files written durably, locks that belong to
// one open file, directory change notification and the per-user places. One declaration here; the
// definitions are whole files under posix/ and win32/. Paths are UTF-8 text on both platforms.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "bytes.h"

namespace obr::softtoken::os {

char Separator();
inline std::string JoinPath(const std::string& dir, const std::string& name) {
  if (!dir.empty() && (dir.back() == '/' || dir.back() == Separator())) return dir + name;
  return dir + Separator() + name;
}

// The store named by the environment variable OBR_TOKEN_STORE; empty when it is not set.
std::string StoreFromEnvironment();
// The per-user default store (Linux: $XDG_DATA_HOME/obrion/tokens, else
// ~/.local/share/obrion/tokens; Windows: %LOCALAPPDATA%\Obrion\tokens); empty when the user's
// data directory cannot be found.
std::string DefaultStore();

enum class Io { kOk, kNotFound, kError };

// Why the store directory may not be used, in words that name it; empty when it may. Refused is
// a store that another user could change or swap for one of their own: POSIX, one owned by
// another user, writable by group or others, or in a directory that someone but this user and
// root may rename entries in (unless that directory is sticky, as /tmp is); Windows, one whose
// owner is not this user (nor the Administrators group for an administrator) or whose DACL lets
// Everyone, Users or Authenticated Users write. An absent store is judged by the directory it
// would be created in.
std::string StoreDirProblem(const std::string& dir);

// Creates the directory and any missing parent, those it creates readable by the owner only.
bool MakePrivateDirs(const std::string& dir);
// Reads a whole file of at most maxBytes (a longer file is kError). A symbolic link, anything
// but a regular file (a FIFO is refused without waiting for a writer) and a file of another user
// are kError too.
Io ReadWholeFile(const std::string& path, std::size_t maxBytes, Bytes& out);
// Writes `data` to tempPath, which must not exist (a fresh random name: whatever has the name,
// a planted symbolic link too, makes the write fail), created readable by the owner only,
// flushes it to the disk, renames it over finalPath and flushes the directory, so that after a
// crash at any moment finalPath holds either its old or its new content.
bool ReplaceFileDurably(const std::string& dir, const std::string& tempPath,
                        const std::string& finalPath, const Bytes& data);
// Removes a file and flushes the directory. kNotFound when there was none.
Io RemoveFileDurably(const std::string& dir, const std::string& path);
// The names of the directory's entries. False when the directory cannot be read.
bool ListDirectory(const std::string& dir, std::vector<std::string>& names);
bool FileExists(const std::string& path);

// An exclusive lock on one byte of a lock file. The lock belongs to this object's own open file,
// so no other open file of the same path (in this process or another) can take or drop it, and
// the system drops it when the process dies.
class FileLock {
 public:
  enum Result { kLocked, kTimeout, kError };
  static constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;

  FileLock() = default;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock() { Close(); }

  // Opens the lock file, creating it (owner only) when it does not exist. Refused like a file
  // that ReadWholeFile refuses: only this user's processes can hold or wait on the lock.
  bool Open(const std::string& path);
  // Waits up to timeoutMs milliseconds (kInfinite: without limit) for the byte at `offset`.
  Result Lock(std::uint32_t offset, std::uint32_t timeoutMs);
  void Unlock();
  void Close();
  bool IsLocked() const { return locked_; }

 private:
  std::intptr_t handle_ = -1;
  std::uint32_t offset_ = 0;
  bool locked_ = false;
};

// Wakes a DirWatch::Wait in another thread; a signal given before the wait starts ends it too.
class Waker {
 public:
  Waker() = default;
  Waker(const Waker&) = delete;
  Waker& operator=(const Waker&) = delete;
  ~Waker();
  bool Create();
  void Signal();
  // Waits up to ms milliseconds for the signal; true when it came.
  bool WaitMs(std::uint32_t ms);
  std::intptr_t Native() const { return handle_; }

 private:
  std::intptr_t handle_ = -1;
};

// Notices changes of a directory's entries from Start on, without polling where the platform
// offers notification.
class DirWatch {
 public:
  enum Result { kChanged, kWoken, kError };
  DirWatch() = default;
  DirWatch(const DirWatch&) = delete;
  DirWatch& operator=(const DirWatch&) = delete;
  ~DirWatch();
  // Only entries whose names end in `suffix` count as changes (where the platform tells names).
  bool Start(const std::string& dir, const std::string& suffix);
  // Blocks until a change since Start or the previous Wait, or until the waker is signalled.
  Result Wait(Waker& waker);

 private:
  std::intptr_t handle_ = -1;
  std::intptr_t watch_ = -1;
  std::string suffix_;
  bool pending_ = false;
};

// Keeps the shared library that holds `symbol` loaded until the process ends, even after this
// driver is unloaded (no-op where the library is linked in statically).
void KeepLibraryLoaded(void* symbol);

std::uint64_t NowNs();  // wall-clock nanoseconds since 1970
std::uint64_t MonotonicMs();  // for time-outs; never goes back
std::uint32_t ProcessId();
void SleepMs(std::uint32_t ms);

}  // namespace obr::softtoken::os
