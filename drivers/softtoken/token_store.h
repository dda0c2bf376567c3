// The store: one directory, and per token three files named after the token's name folded to
// lower case and hashed ("t-<32 hex digits>"), so that names of any bytes and any case map to
// file names every file system accepts, and names equal without regard to case share files:
//   t-....token   the token (token_model.h), replaced whole by every change
//   t-....plug    whether it is plugged in, replaced whole by every plug and unplug
//   t-....lock    the lock file; never renamed, replaced or removed
// Writers of a token serialise on byte 0 of its lock file; byte 1 is the device lock of slot 9.
// Readers take no lock: every file is replaced by a rename, so a reader sees the old or the new
// file, never a mixture. A store that another user could change (os::StoreDirProblem) is not
// used at all: nothing is read from it (a token reads as damaged, a listing is empty) and nothing
// is written to it.
#pragma once
#include <string>
#include <vector>

#include "os.h"
#include "token_model.h"

namespace obr::softtoken {

constexpr std::uint32_t kWriteLockByte = 0;
constexpr std::uint32_t kDeviceLockByte = 1;

enum class Load { kOk, kAbsent, kDamaged };

class Store {
 public:
  // The store in use: `explicitDir` when given and not empty, else the directory named by
  // OBR_TOKEN_STORE, else the per-user default. Empty when none can be found.
  static std::string Resolve(const char* explicitDir);

  explicit Store(std::string dir) : dir_(std::move(dir)) {}
  const std::string& Dir() const { return dir_; }
  // Why the store may not be used (judged once per Store object); empty when it may.
  const std::string& Problem() const;
  bool Trusted() const { return Problem().empty(); }
  // Creates the store when it is absent; false when it cannot be, or may not be used.
  bool MakeDir() const;

  static std::string StemFor(const std::string& tokenName);
  std::string TokenPath(const std::string& stem) const { return os::JoinPath(dir_, stem + ".token"); }
  std::string PlugPath(const std::string& stem) const { return os::JoinPath(dir_, stem + ".plug"); }
  std::string LockPath(const std::string& stem) const { return os::JoinPath(dir_, stem + ".lock"); }

  Load ReadToken(const std::string& stem, Token& token) const;
  // A token without a plug file (one whose creation was cut short) counts as unplugged.
  Load ReadPlug(const std::string& stem, PlugState& plug) const;

  // The stems of every token file, and of every plug file.
  std::vector<std::string> TokenStems() const;
  std::vector<std::string> PlugStems() const;

  // Writers call these only while they hold the token's write lock (WriteLock below). Each write
  // goes through a temporary file of a fresh random name ("<stem>.token.tmp-<number>"), created
  // exclusively; only the lock holder writes them, so the ones it finds of its stem were left by
  // a writer that died, and it removes them.
  bool SaveToken(const std::string& stem, Token& token) const;  // raises the change counter
  bool SavePlug(const std::string& stem, const PlugState& plug) const;
  os::Io RemoveToken(const std::string& stem) const;
  os::Io RemovePlug(const std::string& stem) const;

 private:
  std::vector<std::string> Stems(const char* suffix) const;
  bool Replace(const std::string& stem, const char* suffix, const Bytes& image) const;
  void RemoveTemps(const std::string& stem, const char* suffix) const;
  std::string dir_;
  mutable bool judged_ = false;
  mutable std::string problem_;
};

// Holds a token's write lock for its lifetime.
class WriteLock {
 public:
  WriteLock(const Store& store, const std::string& stem);
  bool Held() const { return lock_.IsLocked(); }

 private:
  os::FileLock lock_;
};

}  // namespace obr::softtoken
