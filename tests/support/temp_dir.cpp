#include "temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "base/utf.h"
#include "platform/platform.h"

namespace obr::test {
namespace fs = std::filesystem;

namespace {

fs::path ToFs(const std::u16string& p) { return fs::path(p); }

std::u16string FromFs(const fs::path& p) { return p.u16string(); }

}  // namespace

// Test text is always valid: a text the strict codec refuses is a mistake in the test itself.
std::u16string Utf16(std::string_view utf8) {
  if (utf8.empty()) return {};
  std::u16string out(utf8.size(), u'\0');
  const std::size_t n = utf::ToUtf16(utf8.data(), utf8.size(), out.data(), out.size());
  if (n == utf::npos) {
    ADD_FAILURE() << "test text is not UTF-8";
    return {};
  }
  out.resize(n);
  return out;
}

std::string Utf8(std::u16string_view utf16) {
  if (utf16.empty()) return {};
  std::string out(utf::MaxUtf8Bytes(utf16.size()), '\0');
  const std::size_t n = utf::ToUtf8(utf16.data(), utf16.size(), out.data(), out.size());
  if (n == utf::npos) {
    ADD_FAILURE() << "test text is not UTF-16";
    return {};
  }
  out.resize(n);
  return out;
}

std::u16string JoinPath(std::u16string_view dir, std::u16string_view name) {
  std::u16string out(dir);
  const char16_t sep = platform::PathSeparator();
  // An empty directory gets no separator, since that would turn a relative name into one at the
  // root.
  if (!out.empty() && out.back() != sep) out.push_back(sep);
  out.append(name);
  return out;
}

std::u16string NativePath(std::string_view path) {
  std::error_code ec;
  fs::path p = fs::absolute(fs::path(Utf16(path)), ec);
  if (ec) p = fs::path(Utf16(path));
  // Works on the text alone, so the path need not exist; "a/b/../c" becomes "a/c". If making it
  // absolute failed, the path as given is cleaned up here instead.
  p = p.lexically_normal();
  p.make_preferred();
  return FromFs(p);
}

bool FileExists(const std::u16string& path) {
  std::error_code ec;
  return fs::is_regular_file(ToFs(path), ec);
}

bool CopyFileTo(const std::u16string& from, const std::u16string& to) {
  std::error_code ec;
  // Tested first so that a missing source, or one that is a directory, fails before the target is
  // touched.
  if (!fs::is_regular_file(ToFs(from), ec)) return false;
  return fs::copy_file(ToFs(from), ToFs(to), fs::copy_options::overwrite_existing, ec) && !ec;
}

bool WriteFileBytes(const std::u16string& path, const std::vector<u8>& bytes) {
  std::ofstream f(ToFs(path), std::ios::binary | std::ios::trunc);
  if (!f) return false;
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

// When the file cannot be opened, bytes keeps its old content; otherwise it is replaced, and an
// empty file leaves it empty.
bool ReadFileBytes(const std::u16string& path, std::vector<u8>& bytes) {
  std::ifstream f(ToFs(path), std::ios::binary);
  if (!f) return false;
  bytes.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return true;
}

bool RemoveFile(const std::u16string& path) {
  std::error_code ec;
  // Also false when there was nothing to remove.
  return fs::remove(ToFs(path), ec);
}

TempDir::TempDir(std::string_view tag) {
  // Shared by all instances in the process, so directories with the same tag get different names;
  // the process ID keeps parallel test programs apart.
  static std::atomic<unsigned> counter{0};
  std::error_code ec;
  // Under Wine the system temporary directory lies inside the Wine prefix; the test's working
  // directory (the build's bin folder) is as good and easier to inspect after a failure.
  fs::path base = fs::temp_directory_path(ec);
  // The backslash is the test for Windows, so this branch is taken on native Windows too.
  if (ec || platform::PathSeparator() == u'\\') base = fs::current_path(ec) / "tmp";
  fs::create_directories(base, ec);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = std::string(tag) + "-" + std::to_string(platform::ProcessId()) + "-" +
                             std::to_string(counter.fetch_add(1)) + "-" +
                             std::to_string(platform::TickCountMs() % 100000);
    fs::path candidate = base / name;
    // create_directory answers false without an error when the name already exists, so a leftover
    // directory is not adopted; the next attempt has a new counter value.
    if (fs::create_directory(candidate, ec) && !ec) {
      candidate.make_preferred();
      path_ = FromFs(fs::absolute(candidate, ec));
      return;
    }
  }
  // This failure does not stop the test: the constructor returns with an empty path_, which Ok()
  // reports.
  ADD_FAILURE() << "cannot create a temporary directory under " << base.string();
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code ec;
  // The error code form keeps a failed removal, such as a file still open on Windows, from
  // throwing out of the destructor.
  fs::remove_all(ToFs(path_), ec);
}

}  // namespace obr::test
