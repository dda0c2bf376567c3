#include "token_store.h"

#include "base/hex.h"
#include "crypto.h"

namespace obr::softtoken {
namespace {

// Room for the largest token: its file contents plus the records around them.
constexpr std::size_t kMaxTokenFile = 2 * static_cast<std::size_t>(kMaxTotalSpace) + (1u << 20);
// The largest plug image with known records is 370 bytes: 48 of envelope, 30 of record heads and
// 292 of values, with a name of 259 bytes.
constexpr std::size_t kMaxPlugFile = 4096;

bool EndsWith(const std::string& s, const char* suffix) {
  std::size_t n = std::char_traits<char>::length(suffix);
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

}  // namespace

std::string Store::Resolve(const char* explicitDir) {
  if (explicitDir != nullptr && explicitDir[0] != '\0') return std::string(explicitDir);
  std::string fromEnv = os::StoreFromEnvironment();
  if (!fromEnv.empty()) return fromEnv;
  return os::DefaultStore();
}

std::string Store::StemFor(const std::string& tokenName) {
  std::string folded = FoldCase(tokenName);
  u8 digest[crypto::kSha256Len];
  crypto::Sha256(folded.data(), folded.size(), digest);
  return "t-" + hex::ToText(digest, 16, hex::Case::kLower);
}

const std::string& Store::Problem() const {
  if (!judged_) {
    problem_ = os::StoreDirProblem(dir_);
    judged_ = true;
  }
  return problem_;
}

bool Store::MakeDir() const {
  if (!Trusted()) return false;
  if (!os::MakePrivateDirs(dir_)) return false;
  judged_ = false;  // judged again as it now is
  return Trusted();
}

Load Store::ReadToken(const std::string& stem, Token& token) const {
  if (!Trusted()) return Load::kDamaged;
  Bytes image;
  os::Io io = os::ReadWholeFile(TokenPath(stem), kMaxTokenFile, image);
  if (io == os::Io::kNotFound) return Load::kAbsent;
  if (io != os::Io::kOk) return Load::kDamaged;
  if (!DecodeToken(image.data(), image.size(), token)) return Load::kDamaged;
  // A file under another token's stem (copied or renamed by hand) is not this token.
  if (StemFor(token.name) != stem) return Load::kDamaged;
  return Load::kOk;
}

Load Store::ReadPlug(const std::string& stem, PlugState& plug) const {
  if (!Trusted()) return Load::kDamaged;
  Bytes image;
  os::Io io = os::ReadWholeFile(PlugPath(stem), kMaxPlugFile, image);
  if (io == os::Io::kNotFound) return Load::kAbsent;
  if (io != os::Io::kOk) return Load::kDamaged;
  if (!DecodePlug(image.data(), image.size(), plug)) return Load::kDamaged;
  if (StemFor(plug.name) != stem) return Load::kDamaged;
  return Load::kOk;
}

std::vector<std::string> Store::Stems(const char* suffix) const {
  std::vector<std::string> names, stems;
  if (!Trusted() || !os::ListDirectory(dir_, names)) return stems;
  std::size_t n = std::char_traits<char>::length(suffix);
  for (const auto& name : names) {
    if (name.size() == 2 + 32 + n && name.compare(0, 2, "t-") == 0 && EndsWith(name, suffix)) {
      stems.push_back(name.substr(0, name.size() - n));
    }
  }
  return stems;
}

std::vector<std::string> Store::TokenStems() const { return Stems(".token"); }
std::vector<std::string> Store::PlugStems() const { return Stems(".plug"); }

void Store::RemoveTemps(const std::string& stem, const char* suffix) const {
  std::vector<std::string> names;
  if (!os::ListDirectory(dir_, names)) return;
  const std::string prefix = stem + suffix + ".tmp";
  for (const auto& name : names) {
    if (name.compare(0, prefix.size(), prefix) == 0) {
      os::RemoveFileDurably(dir_, os::JoinPath(dir_, name));
    }
  }
}

bool Store::Replace(const std::string& stem, const char* suffix, const Bytes& image) const {
  if (!Trusted()) return false;
  RemoveTemps(stem, suffix);
  u64 unique = 0;
  crypto::Random(&unique, sizeof unique);
  const std::string temp = os::JoinPath(dir_, stem + suffix + ".tmp-" + std::to_string(unique));
  return os::ReplaceFileDurably(dir_, temp, os::JoinPath(dir_, stem + suffix), image);
}

bool Store::SaveToken(const std::string& stem, Token& token) const {
  Bytes image;
  ++token.changeCounter;
  EncodeToken(token, image);
  return Replace(stem, ".token", image);
}

bool Store::SavePlug(const std::string& stem, const PlugState& plug) const {
  Bytes image;
  EncodePlug(plug, image);
  return Replace(stem, ".plug", image);
}

os::Io Store::RemoveToken(const std::string& stem) const {
  if (!Trusted()) return os::Io::kError;
  RemoveTemps(stem, ".token");
  return os::RemoveFileDurably(dir_, TokenPath(stem));
}

os::Io Store::RemovePlug(const std::string& stem) const {
  if (!Trusted()) return os::Io::kError;
  RemoveTemps(stem, ".plug");
  return os::RemoveFileDurably(dir_, PlugPath(stem));
}

// The constructor cannot report failure, so callers must test Held() before they write. The
// directory is made first because the lock file lives in it.
WriteLock::WriteLock(const Store& store, const std::string& stem) {
  if (!store.MakeDir()) return;
  if (!lock_.Open(store.LockPath(stem))) return;
  if (lock_.Lock(kWriteLockByte, os::FileLock::kInfinite) != os::FileLock::kLocked) lock_.Close();
}

}  // namespace obr::softtoken
