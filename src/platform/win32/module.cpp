// Modules on Windows. The own path is that of the module holding this code (found from the
// address of this function), so it names the library when the platform layer is linked into it
// and the program when a test links it statically.
#include <windows.h>

#include "platform/platform.h"

namespace obr::platform {

std::size_t OwnModulePath(wchar16* out, std::size_t capacity) {
  if (out == nullptr || capacity == 0) return 0;
  HMODULE self = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                              GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&OwnModulePath), &self)) {
    return 0;
  }
  const DWORD size = capacity > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<DWORD>(capacity);
  const DWORD n = GetModuleFileNameW(self, reinterpret_cast<wchar_t*>(out), size);
  // A result equal to the buffer size means the path was cut (and may lack its NUL).
  if (n == 0 || n >= size) {
    out[0] = 0;
    return 0;
  }
  return n;
}

bool PinOwnModule() {
  HMODULE self = nullptr;
  return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                            reinterpret_cast<LPCWSTR>(&PinOwnModule), &self) != 0;
}

ModuleHandle LoadModule(const wchar16* path) {
  if (path == nullptr) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return LoadLibraryW(reinterpret_cast<const wchar_t*>(path));
}

void* FindSymbol(ModuleHandle module, const char* name) {
  if (module == nullptr || name == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void FreeModule(ModuleHandle module) {
  if (module != nullptr) FreeLibrary(static_cast<HMODULE>(module));
}

}  // namespace obr::platform
