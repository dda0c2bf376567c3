// Writing a user's file safely beside itself: an exclusive lock over the whole
// read-modify-write, and a replacement created exclusively under a random name, never through a
// link, then renamed over the file with the file's mode and owner. Platform code lives in
// posix/file_replace.cpp and win32/file_replace.cpp.
#pragma once
#include <string>

namespace obr::cli {

// An exclusive lock on the sibling FILE.lock, the user's own regular file (a link there is
// refused, not followed). A lock on FILE itself would not do: the rename that replaces FILE
// leaves a waiting writer holding the old file. The lock file is removed when the lock is let
// go, in a way that keeps the exclusion for writers already waiting.
class FileLock {
 public:
  FileLock() = default;
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  // Waits until the lock on `path`.lock is held. False with words in `error`.
  bool Acquire(const std::string& path, std::string& error);

 private:
  std::string lockPath_;
  long long handle_ = -1;
};

// A new file beside `target` under a random name, created exclusively and without following a
// link. Removed when the object dies, unless it was committed.
class ReplacementFile {
 public:
  ReplacementFile() = default;
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  bool Create(const std::string& target, std::string& error);
  // A path that opens this very file, whatever happens to its name meanwhile (POSIX: the
  // descriptor's name under /proc/self/fd; Windows: its own name, which no one can delete or
  // rename while it is open here).
  const std::string& OpenPath() const { return openPath_; }
  const std::string& Name() const { return tempPath_; }
  // Gives it the mode and owner of the target (a new target: the mode new files get), pushes it
  // to the disk and renames it over the target. False with words in `error`.
  bool Commit(std::string& error);

 private:
  std::string target_, tempPath_, openPath_;
  long long handle_ = -1;
  bool committed_ = false;
};

// "TARGET.tmp-" and twelve random hexadecimal digits; empty when the system gives no random
// bytes (file_replace.cpp).
std::string TemporaryName(const std::string& target);

}  // namespace obr::cli
