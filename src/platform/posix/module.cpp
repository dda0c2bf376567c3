// Modules on POSIX: the own path through the dynamic linker's map of the module that holds this
// code (fixed when the module loads), libraries through dlopen.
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

// The module's full path, resolved once while the module loads. A library loaded by a relative
// name (dlopen("./TovikAPI.so"), a relative search path) is named relative to the working
// directory of that moment; resolved later, after the host changed directory, the name would
// point elsewhere, or at another file of the same name. Trivially destructible: a thread left
// behind may ask for it after the module's static destructors have run.
struct OwnPath {
  char path[PATH_MAX];
  std::size_t length;          // 0: the path could not be read
  char loaderName[PATH_MAX];   // the name in the dynamic linker's map, as the loader has it
  bool program;                // the module is the main program (a test linking the layers)
};

OwnPath ResolveOwnPath() {
  OwnPath own{};
  // The address of this very function names the module the platform layer is linked into: the
  // library when it is built into one, the program when a test links it statically.
  Dl_info info{};
  link_map* map = nullptr;
  if (dladdr1(reinterpret_cast<void*>(&ResolveOwnPath), &info, reinterpret_cast<void**>(&map),
              RTLD_DL_LINKMAP) == 0 || map == nullptr) {
    return own;
  }
  std::string path;
  if (map->l_name == nullptr || map->l_name[0] == '\0') {
    // The main program has no name in the linker's map; the kernel knows its file.
    own.program = true;
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buf) return own;
    path.assign(buf, static_cast<std::size_t>(n));
  } else {
    if (std::strlen(map->l_name) >= sizeof own.loaderName) return own;
    std::strcpy(own.loaderName, map->l_name);
    if (map->l_name[0] != '/') {
      char* full = realpath(map->l_name, nullptr);
      if (full == nullptr) return own;
      path = full;
      std::free(full);
    } else {
      path = map->l_name;
    }
  }
  if (path.size() >= sizeof own.path) return own;
  std::memcpy(own.path, path.c_str(), path.size() + 1);
  own.length = path.size();
  return own;
}

const OwnPath& FixedOwnPath() {
  static const OwnPath own = ResolveOwnPath();
  return own;
}

// Runs while the loader maps the module, before dlopen returns to the host: the relative name
// still means what the loader meant.
__attribute__((constructor)) void FixOwnPathAtLoad() { (void)FixedOwnPath(); }

}  // namespace

std::size_t OwnModulePath(wchar16* out, std::size_t capacity) {
  if (out == nullptr || capacity == 0) return 0;
  const OwnPath& own = FixedOwnPath();
  if (own.length == 0) return 0;
  const std::size_t units = AnsiToUtf16(own.path, own.length, out, capacity - 1);
  if (units == npos) {
    out[0] = 0;
    return 0;
  }
  out[units] = 0;
  return units;
}

bool PinOwnModule() {
  const OwnPath& own = FixedOwnPath();
  // The program itself is never unloaded.
  if (own.program) return true;
  // The loader's own name for the module matches it by its text, whatever the working directory
  // is now; RTLD_NOLOAD only adds the flag to the module that is already there. The reference is
  // never given back.
  void* self = dlopen(own.loaderName, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  return self != nullptr;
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
