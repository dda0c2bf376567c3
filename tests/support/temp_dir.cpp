/*
 * Gives a test its own directory and the file and path helpers around it. Paths travel as UTF-16
 * strings and become filesystem paths only inside each helper, through ToFs and FromFs. Most
 * filesystem calls take an error code, so a failure comes back as a result and not as an
 * exception. TempDir keeps the created path as its only state: an empty one means creation failed,
 * and the destructor then has nothing to remove.
 */
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/platform.h"

namespace obr::test {
namespace fs = std::filesystem;

namespace {

fs::path ToFs(const std::u16string& p) { return fs::path(p); }

std::u16string FromFs(const fs::path& p) { return p.u16string(); }

}  // namespace

// The lead byte gives the length and the top bits, and each following byte adds six more. E4 B8
// AD: 4, then 0x138, then 0x4E2D.
std::u16string Utf16(std::string_view utf8) {
  std::u16string out;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    u32 cp;
    std::size_t n;
    if (b < 0x80) { cp = b; n = 1; }
    else if ((b & 0xE0) == 0xC0) { cp = b & 0x1F; n = 2; }
    else if ((b & 0xF0) == 0xE0) { cp = b & 0x0F; n = 3; }
    else { cp = b & 0x07; n = 4; }
    // The second bound keeps a sequence that is cut by the end of the text from reading past it.
    for (std::size_t k = 1; k < n && i + k < utf8.size(); ++k) {
      cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    }
    i += n;
    if (cp >= 0x10000) {
      // Values above 0xFFFF become a surrogate pair: 0x1F600 less 0x10000 is 0xF600, whose upper
      // ten bits give D83D and lower ten DE00.
      out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string Utf8(std::u16string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    u32 cp = s[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size()) {
      // The ++i consumes the second half of the pair as well. D83D DE00 gives 0x10000 + 0xF400 +
      // 0x200 = 0x1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<u32>(s[++i]) - 0xDC00);
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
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
