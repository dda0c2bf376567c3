// Locks and replacement files on POSIX systems: flock on the lock file, open with
// O_CREAT|O_EXCL|O_NOFOLLOW, fchmod/fchown, rename.
#include "file_replace.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/platform.h"

namespace obr::cli {

namespace {

std::string Reason() { return std::strerror(errno); }

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

FileLock::~FileLock() {
  if (handle_ < 0) return;
  // Removed while still held: a writer waiting on this file finds, once it holds the lock, that
  // the name no longer leads to it, and starts again on a new one.
  unlink(lockPath_.c_str());
  close(static_cast<int>(handle_));
}

bool FileLock::Acquire(const std::string& path, std::string& error) {
  lockPath_ = path + ".lock";
  for (;;) {
    const int fd = open(lockPath_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      error = "cannot open the lock file " + lockPath_ + ": " +
              (errno == ELOOP ? std::string("it is a symbolic link") : Reason());
      return false;
    }
    struct stat held {};
    if (fstat(fd, &held) != 0 || !S_ISREG(held.st_mode) || held.st_uid != geteuid()) {
      close(fd);
      error = "the lock file " + lockPath_ + " is not a regular file of this user";
      return false;
    }
    int rc;
    while ((rc = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (rc != 0) {
      error = "cannot lock " + lockPath_ + ": " + Reason();
      close(fd);
      return false;
    }
    struct stat named {};
    if (lstat(lockPath_.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
        named.st_ino == held.st_ino) {
      handle_ = fd;
      return true;
    }
    close(fd);  // the holder before us removed it: lock the one that is there now
  }
}

ReplacementFile::~ReplacementFile() {
  if (handle_ < 0) return;
  if (!committed_) unlink(tempPath_.c_str());
  close(static_cast<int>(handle_));
}

bool ReplacementFile::Create(const std::string& target, std::string& error) {
  target_ = target;
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string name = TemporaryName(target);
    if (name.empty()) {
      error = "the system gives no random bytes for a temporary name";
      return false;
    }
    tempPath_ = name;
    const int fd =
        open(tempPath_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      handle_ = fd;
      // The library opens the file by name; this name cannot be redirected to another file.
      const std::string byDescriptor = "/proc/self/fd/" + std::to_string(fd);
      struct stat viaProc {}, own {};
      const bool procWorks = stat(byDescriptor.c_str(), &viaProc) == 0 && fstat(fd, &own) == 0 &&
                             viaProc.st_ino == own.st_ino && viaProc.st_dev == own.st_dev;
      openPath_ = procWorks ? byDescriptor : tempPath_;
      return true;
    }
    if (errno != EEXIST) break;
  }
  error = "cannot create a temporary file beside " + target + ": " + Reason();
  return false;
}

bool ReplacementFile::Commit(std::string& error) {
  const int fd = static_cast<int>(handle_);
  struct stat st {};
  if (stat(target_.c_str(), &st) == 0) {
    if (fchmod(fd, st.st_mode & 07777) != 0) {
      error = "cannot give the new file the mode of " + target_ + ": " + Reason();
      return false;
    }
    if ((st.st_uid != geteuid() || st.st_gid != getegid()) &&
        fchown(fd, st.st_uid, st.st_gid) != 0) {
      error = "cannot give the new file the owner of " + target_ + ": " + Reason();
      return false;
    }
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    if (fchmod(fd, 0666 & ~mask) != 0) {
      error = "cannot set the mode of the new file: " + Reason();
      return false;
    }
  }
  if (fsync(fd) != 0) {
    error = "cannot write the new file to the disk: " + Reason();
    return false;
  }
  if (rename(tempPath_.c_str(), target_.c_str()) != 0) {
    error = "cannot replace " + target_ + " with the new file: " + Reason();
    return false;
  }
  committed_ = true;
  const int dir = open(DirectoryOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}

}  // namespace obr::cli
