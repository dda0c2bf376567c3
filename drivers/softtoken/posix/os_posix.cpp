// Linux: OFD locks (fcntl F_OFD_SETLK[W]), fsync of file and directory, inotify with an eventfd
// to wake the wait. Every file of the store is opened without following a symbolic link and
// checked on its open descriptor (a regular file of this user) before it is used, and the store
// directory is judged the way StrictModes of OpenSSH judges a home directory.
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "os.h"

namespace obr::softtoken::os {
namespace {

// What the system hands out is given back however the scope is left: an allocation that fails
// between (a std::bad_alloc on its way to the slot's frame) must leak nothing.
struct FreeC {
  void operator()(char* p) const { std::free(p); }
};
struct CloseDir {
  void operator()(DIR* d) const { ::closedir(d); }
};
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

bool WriteAll(int fd, const u8* data, std::size_t length) {
  while (length > 0) {
    ssize_t n = ::write(fd, data, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

bool SyncDirectory(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// A file of the store as opened: a regular file that this user owns. Anything else (a FIFO or
// device put in its place, a file of another user) is refused before a byte of it is used.
bool OwnRegularFile(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
}

// Opens a file of the store. O_NONBLOCK keeps the open of a FIFO from waiting for a writer (the
// check after it refuses the FIFO); on a regular file it has no effect and is cleared anyway.
int OpenStoreFile(const std::string& path, int flags, mode_t mode = 0) {
  int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
  if (fd < 0) return -1;
  if (!OwnRegularFile(fd)) {
    ::close(fd);
    errno = EPERM;
    return -1;
  }
  int fl = ::fcntl(fd, F_GETFL);
  if (fl != -1) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return fd;
}

std::string Mode(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? std::string(v) : std::string();
}

}  // namespace

char Separator() { return '/'; }

std::string StoreFromEnvironment() { return Env("OBR_TOKEN_STORE"); }

std::string DefaultStore() {
  std::string base = Env("XDG_DATA_HOME");
  if (base.empty() || base[0] != '/') {  // relative values are to be ignored
    std::string home = Env("HOME");
    if (home.empty()) {
      struct passwd* pw = ::getpwuid(::getuid());
      if (pw != nullptr && pw->pw_dir != nullptr) home = pw->pw_dir;
    }
    if (home.empty()) return std::string();
    base = JoinPath(JoinPath(home, ".local"), "share");
  }
  return JoinPath(JoinPath(base, "obrion"), "tokens");
}

bool MakePrivateDirs(const std::string& dir) {
  if (dir.empty()) return false;
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  std::size_t cut = dir.find_last_of('/');
  if (cut != std::string::npos && cut > 0) {
    if (!MakePrivateDirs(dir.substr(0, cut))) return false;
  }
  if (::mkdir(dir.c_str(), 0700) == 0) return true;
  return errno == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string StoreDirProblem(const std::string& dir) {
  if (dir.empty()) return "no token store is named";
  const std::string named = "the token store " + dir;
  const std::string unreadable = named + " cannot be examined: ";
  // The real directory, symbolic links resolved: its own parent is the one that can swap it. An
  // absent store is created below the nearest directory that exists, and what is created there
  // belongs to this user alone (MakePrivateDirs): that directory is judged as its parent.
  std::string real;
  bool exists = true;
  for (std::string at = dir;;) {
    std::unique_ptr<char, FreeC> resolved(::realpath(at.c_str(), nullptr));
    if (resolved != nullptr) {
      real = resolved.get();
      break;
    }
    if (errno != ENOENT || at == "/" || at == ".") return unreadable + std::strerror(errno);
    exists = false;
    std::size_t cut = at.find_last_of('/');
    at = cut == std::string::npos ? std::string(".") : cut == 0 ? std::string("/") : at.substr(0, cut);
  }

  const uid_t me = ::geteuid();
  struct stat st;
  std::string parent = real;
  if (exists) {
    if (::stat(real.c_str(), &st) != 0) return unreadable + std::strerror(errno);
    if (!S_ISDIR(st.st_mode)) return named + " is not a directory";
    if (st.st_uid != me) {
      return named + " is owned by another user (uid " + std::to_string(st.st_uid) + ")";
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
      return named + " is writable by group or others (mode " + Mode(st.st_mode) + ")";
    }
    if (real == "/") return std::string();
    std::size_t cut = real.find_last_of('/');
    parent = cut == 0 ? std::string("/") : real.substr(0, cut);
  }
  // Whoever may rename entries of the directory the store sits in can swap the store for one of
  // their own. Root and this user may; a sticky directory shared by everyone (/tmp) lets the
  // others rename only their own entries.
  const std::string above = named + ": the directory " + parent + " above it";
  if (::stat(parent.c_str(), &st) != 0) return above + " cannot be examined: " + std::strerror(errno);
  if (st.st_uid != me && st.st_uid != 0) {
    return above + " is owned by another user (uid " + std::to_string(st.st_uid) + ")";
  }
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0) {
    return above + " is writable by group or others without the sticky bit (mode " +
           Mode(st.st_mode) + ")";
  }
  return std::string();
}

Io ReadWholeFile(const std::string& path, std::size_t maxBytes, Bytes& out) {
  out.clear();
  Fd fd(OpenStoreFile(path, O_RDONLY));
  if (fd.get() < 0) return errno == ENOENT ? Io::kNotFound : Io::kError;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0 || static_cast<unsigned long long>(st.st_size) > maxBytes) {
    return Io::kError;
  }
  out.resize(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  while (got < out.size()) {
    ssize_t n = ::read(fd.get(), out.data() + got, out.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  // A file replaced by rename never changes under an open descriptor, so a short read is damage.
  if (got != out.size()) return Io::kError;
  return Io::kOk;
}

bool ReplaceFileDurably(const std::string& dir, const std::string& tempPath,
                        const std::string& finalPath, const Bytes& data) {
  // A new file or nothing: whatever already has the name (a symbolic link above all) is left
  // alone, and the write fails.
  int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, data.data(), data.size()) && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (!ok) {
    ::unlink(tempPath.c_str());
    return false;
  }
  if (::rename(tempPath.c_str(), finalPath.c_str()) != 0) {
    ::unlink(tempPath.c_str());
    return false;
  }
  return SyncDirectory(dir);
}

Io RemoveFileDurably(const std::string& dir, const std::string& path) {
  if (::unlink(path.c_str()) != 0) return errno == ENOENT ? Io::kNotFound : Io::kError;
  return SyncDirectory(dir) ? Io::kOk : Io::kError;
}

bool ListDirectory(const std::string& dir, std::vector<std::string>& names) {
  names.clear();
  std::unique_ptr<DIR, CloseDir> d(::opendir(dir.c_str()));
  if (d == nullptr) return false;
  while (struct dirent* e = ::readdir(d.get())) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    names.emplace_back(e->d_name);
  }
  return true;
}

bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// ---- FileLock ------------------------------------------------------------------------------

bool FileLock::Open(const std::string& path) {
  Close();
  int fd = OpenStoreFile(path, O_RDWR | O_CREAT, 0600);
  if (fd < 0) return false;
  handle_ = fd;
  return true;
}

FileLock::Result FileLock::Lock(std::uint32_t offset, std::uint32_t timeoutMs) {
  if (handle_ < 0 || locked_) return kError;
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  fl.l_len = 1;
  fl.l_pid = 0;  // required by OFD locks
  int fd = static_cast<int>(handle_);
  if (timeoutMs == kInfinite) {
    while (::fcntl(fd, F_OFD_SETLKW, &fl) != 0) {
      if (errno != EINTR) return kError;
    }
  } else {
    // No timed form of the lock exists: try, then sleep briefly, until the deadline.
    std::uint64_t deadline = MonotonicMs() + timeoutMs;
    while (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
      if (errno != EAGAIN && errno != EACCES && errno != EINTR) return kError;
      if (MonotonicMs() >= deadline) return kTimeout;
      SleepMs(5);
    }
  }
  offset_ = offset;
  locked_ = true;
  return kLocked;
}

void FileLock::Unlock() {
  if (!locked_) return;
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = offset_;
  fl.l_len = 1;
  ::fcntl(static_cast<int>(handle_), F_OFD_SETLK, &fl);
  locked_ = false;
}

void FileLock::Close() {
  if (handle_ >= 0) {
    ::close(static_cast<int>(handle_));  // drops the lock with the open file
    handle_ = -1;
  }
  locked_ = false;
}

// ---- Waker and DirWatch ------------------------------------------------------------------------

Waker::~Waker() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

bool Waker::Create() {
  int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) return false;
  handle_ = fd;
  return true;
}

void Waker::Signal() {
  std::uint64_t one = 1;
  if (handle_ >= 0) {
    ssize_t n = ::write(static_cast<int>(handle_), &one, sizeof one);
    (void)n;
  }
}

bool Waker::WaitMs(std::uint32_t ms) {
  struct pollfd p;
  p.fd = static_cast<int>(handle_);
  p.events = POLLIN;
  p.revents = 0;
  return ::poll(&p, 1, static_cast<int>(ms)) > 0;
}

DirWatch::~DirWatch() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

bool DirWatch::Start(const std::string& dir, const std::string& suffix) {
  int fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (fd < 0) return false;
  int wd = ::inotify_add_watch(fd, dir.c_str(),
                               IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM |
                                   IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF);
  if (wd < 0) {
    ::close(fd);
    return false;
  }
  handle_ = fd;
  watch_ = wd;
  suffix_ = suffix;
  return true;
}

DirWatch::Result DirWatch::Wait(Waker& waker) {
  if (handle_ < 0) return kError;
  alignas(struct inotify_event) char buf[8192];
  for (;;) {
    struct pollfd fds[2];
    fds[0].fd = static_cast<int>(handle_);
    fds[0].events = POLLIN;
    fds[1].fd = static_cast<int>(waker.Native());
    fds[1].events = POLLIN;
    fds[0].revents = fds[1].revents = 0;
    int n = ::poll(fds, 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return kError;
    }
    if (fds[1].revents != 0) return kWoken;
    if (fds[0].revents == 0) continue;
    bool changed = false, lost = false;
    for (;;) {
      ssize_t got = ::read(static_cast<int>(handle_), buf, sizeof buf);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      for (ssize_t at = 0; at < got;) {
        const struct inotify_event* ev = reinterpret_cast<const struct inotify_event*>(buf + at);
        at += static_cast<ssize_t>(sizeof(struct inotify_event) + ev->len);
        if (ev->mask & (IN_Q_OVERFLOW | IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
          lost = true;  // events were dropped or the directory went away: rescan
          continue;
        }
        if (ev->len == 0) continue;
        std::size_t len = std::strlen(ev->name);
        if (len >= suffix_.size() &&
            std::memcmp(ev->name + len - suffix_.size(), suffix_.data(), suffix_.size()) == 0) {
          changed = true;
        }
      }
    }
    if (lost) return kError;
    if (changed) return kChanged;
  }
}

void KeepLibraryLoaded(void* symbol) {
  Dl_info info;
  if (::dladdr(symbol, &info) == 0 || info.dli_fname == nullptr) return;
  // A reference of our own that the system never drops: the module stays when we go.
  ::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

std::uint64_t NowNs() {
  struct timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000u + static_cast<std::uint64_t>(ts.tv_nsec);
}

std::uint64_t MonotonicMs() {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}

std::uint32_t ProcessId() { return static_cast<std::uint32_t>(::getpid()); }

void SleepMs(std::uint32_t ms) {
  struct timespec ts;
  ts.tv_sec = ms / 1000;
  ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

}  // namespace obr::softtoken::os
