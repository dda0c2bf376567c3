// POSIX: the hashed bytes are written to a sealed memory file and that is loaded, so the loaded
// image is the checked one even if the file on disk is rewritten in place. Where memory files
// are not available the opened descriptor itself is loaded through /proc/self/fd, which still
// holds the checked file when another is renamed over it.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "ui/checked_module.h"

namespace obr {

u32 CheckedModuleFile::Open(const wchar16* path) {
  Close();
  std::size_t units = 0;
  while (path != nullptr && path[units] != 0) ++units;
  std::string utf8(units * 3 + 1, '\0');
  const std::size_t n = platform::Utf16ToAnsi(path, units, utf8.data(), utf8.size() - 1);
  if (path == nullptr || n == platform::npos) return EINVAL;
  utf8.resize(n);
  const int fd = ::open(utf8.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return static_cast<u32>(errno);
  handle_ = fd;
  path_ = path;
  return 0;
}

bool CheckedModuleFile::Size(std::size_t* size) {
  struct stat st {};
  if (handle_ < 0 || fstat(static_cast<int>(handle_), &st) != 0 || !S_ISREG(st.st_mode) ||
      st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > 0xFFFFFFF0ull) {
    return false;
  }
  *size = static_cast<std::size_t>(st.st_size);
  return true;
}

u32 CheckedModuleFile::ReadAll(u8* out, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = pread(static_cast<int>(handle_), out + done, size - done,
                              static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return static_cast<u32>(errno);
    if (got == 0) return EIO;  // the file shrank under us
    done += static_cast<std::size_t>(got);
  }
  image_ = out;
  imageSize_ = size;
  return 0;
}

platform::ModuleHandle CheckedModuleFile::Load() {
  if (handle_ < 0 || image_ == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  char name[64];
  const int mem = memfd_create("ExtUI", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (mem >= 0) {
    std::size_t done = 0;
    bool ok = true;
    while (ok && done < imageSize_) {
      const ssize_t put = write(mem, image_ + done, imageSize_ - done);
      if (put < 0 && errno == EINTR) continue;
      ok = put > 0;
      if (ok) done += static_cast<std::size_t>(put);
    }
    ok = ok && fcntl(mem, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) == 0;
    if (ok) {
      std::snprintf(name, sizeof name, "/proc/self/fd/%d", mem);
      void* module = dlopen(name, RTLD_NOW | RTLD_LOCAL);
      ::close(mem);  // the loader keeps its own mapping
      if (module == nullptr) errno = ENOEXEC;
      return module;
    }
    ::close(mem);
  }
  std::snprintf(name, sizeof name, "/proc/self/fd/%d", static_cast<int>(handle_));
  void* module = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) errno = ENOEXEC;
  return module;
}

void CheckedModuleFile::Close() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  handle_ = -1;
  path_ = nullptr;
  image_ = nullptr;
  imageSize_ = 0;
}

}  // namespace obr
