// A private temporary directory for one test, removed with everything in it on destruction, and
// the few file helpers the harness needs. Paths are UTF-16 (what the platform layer takes) and are
// absolute, in the platform's own form (backslashes on Windows, also under Wine).
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "base/types.h"

namespace obr::test {

// UTF-8 <-> UTF-16 for test text and paths (independent of the platform's code page).
std::u16string Utf16(std::string_view utf8);
std::string Utf8(std::u16string_view utf16);

// Joins a directory and a file name with the platform separator.
std::u16string JoinPath(std::u16string_view dir, std::u16string_view name);
// A path from a build-time macro (forward slashes, possibly a Unix path under Wine) made absolute
// in the platform's form.
std::u16string NativePath(std::string_view path);

bool FileExists(const std::u16string& path);
// Copies a file, replacing the target. False (and nothing written) when the source is missing.
bool CopyFileTo(const std::u16string& from, const std::u16string& to);
bool WriteFileBytes(const std::u16string& path, const std::vector<u8>& bytes);
bool ReadFileBytes(const std::u16string& path, std::vector<u8>& bytes);
bool RemoveFile(const std::u16string& path);

class TempDir {
 public:
  // A new directory whose name starts with `tag`; the test fails (ADD_FAILURE) if it cannot be made.
  explicit TempDir(std::string_view tag = "obr");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::u16string& Path() const { return path_; }
  std::u16string File(std::u16string_view name) const { return JoinPath(path_, name); }
  bool Ok() const { return !path_.empty(); }

 private:
  std::u16string path_;
};

}  // namespace obr::test
