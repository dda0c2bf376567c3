// Modules on POSIX: the own path through the dynamic linker's map of the module that holds this
// code, libraries through dlopen.
#include <dlfcn.h>
#include <link.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace obr::platform {
namespace {

// UTF-16 path to a NUL-terminated UTF-8 string; false when it cannot be converted.
bool ToUtf8Path(const wchar16* path, std::string& out) {
  if (path == nullptr) return false;
  std::size_t units = 0;
  while (path[units] != 0) ++units;
  out.assign(units * 3 + 1, '\0');
  const std::size_t n = Utf16ToAnsi(path, units, out.data(), out.size() - 1);
  if (n == npos) return false;
  out.resize(n);
  return true;
}

}  // namespace

std::size_t OwnModulePath(wchar16* out, std::size_t capacity) {
  if (out == nullptr || capacity == 0) return 0;
  // The address of this very function names the module the platform layer is linked into: the
  // library when it is built into one, the program when a test links it statically.
  Dl_info info{};
  link_map* map = nullptr;
  if (dladdr1(reinterpret_cast<void*>(&OwnModulePath), &info, reinterpret_cast<void**>(&map),
              RTLD_DL_LINKMAP) == 0 || map == nullptr) {
    return 0;
  }
  std::string path;
  if (map->l_name == nullptr || map->l_name[0] == '\0') {
    // The main program has no name in the linker's map; the kernel knows its file.
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buf) return 0;
    path.assign(buf, static_cast<std::size_t>(n));
  } else if (map->l_name[0] != '/') {
    // A library loaded by a relative path: its sibling files are found from its full path.
    char* full = realpath(map->l_name, nullptr);
    if (full == nullptr) return 0;
    path = full;
    std::free(full);
  } else {
    path = map->l_name;
  }
  const std::size_t units = AnsiToUtf16(path.data(), path.size(), out, capacity - 1);
  if (units == npos) {
    out[0] = 0;
    return 0;
  }
  out[units] = 0;
  return units;
}

ModuleHandle LoadModule(const wchar16* path) {
  std::string utf8;
  if (!ToUtf8Path(path, utf8)) {
    errno = EINVAL;
    return nullptr;
  }
  // dlopen reports through dlerror only; leave a meaningful errno for the caller's trace.
  struct stat st {};
  if (stat(utf8.c_str(), &st) != 0) return nullptr;  // errno from stat (ENOENT, EACCES...)
  void* module = dlopen(utf8.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) errno = ENOEXEC;
  return module;
}

void* FindSymbol(ModuleHandle module, const char* name) {
  if (module == nullptr || name == nullptr) return nullptr;
  return dlsym(module, name);
}

void FreeModule(ModuleHandle module) {
  if (module != nullptr) dlclose(module);
}

}  // namespace obr::platform
