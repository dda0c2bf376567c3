// The extension library is checked and loaded from one opening of its file, so that nothing can
// put another file in its place between the digest check and the load. POSIX loads the very
// bytes that were read (from a sealed in-memory copy, or else the opened descriptor); Windows
// keeps the file open without write or delete sharing until the loader has mapped it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/types.h"
#include "platform/platform.h"

namespace obr {

class CheckedModuleFile {
 public:
  CheckedModuleFile() = default;
  CheckedModuleFile(const CheckedModuleFile&) = delete;
  CheckedModuleFile& operator=(const CheckedModuleFile&) = delete;
  ~CheckedModuleFile() { Close(); }

  // Opens the file for reading: 0 or the system's error code.
  u32 Open(const wchar16* path);
  // The file's size; false when it cannot be determined or exceeds 32 bits.
  bool Size(std::size_t* size);
  // Reads the whole file (exactly `size` bytes, as Size gave) into `out`: 0 or the system's
  // error code (a short read counts as an error).
  u32 ReadAll(u8* out, std::size_t size);
  // Loads the bytes ReadAll read as a library; null with the system's error code in the
  // last-error value.
  platform::ModuleHandle Load();
  void Close();

 private:
  const wchar16* path_ = nullptr;
  std::intptr_t handle_ = -1;        // descriptor or file handle
  const u8* image_ = nullptr;   // what ReadAll read (POSIX copies it into the loaded image)
  std::size_t imageSize_ = 0;
};

}  // namespace obr
