// The file images of a token and of its plug state.
//
// Envelope: 8-byte magic, 16-bit format version, 16-bit zero, 32-bit body length, the body, and
// the SHA-256 digest of everything before it. Integers are little-endian on every platform, so a
// store can move between Linux and Windows. The body is a sequence of records (16-bit tag, 32-bit
// length, value); applications and files are records holding records. Records of unknown tags
// are kept and written back, so later drivers can add objects (containers, keys) without a new
// version; a change that older drivers must not read raises kTokenVersion.
#include <algorithm>
#include <cstring>

#include "base/ascii.h"
#include "crypto.h"
#include "obrion/obr_driver.h"
#include "token_model.h"

namespace obr::softtoken {
namespace {

constexpr char kTokenMagic[8] = {'O', 'B', 'R', 'T', 'O', 'K', 'E', 'N'};
constexpr char kPlugMagic[8] = {'O', 'B', 'R', 'P', 'L', 'U', 'G', '0'};
constexpr u16 kTokenVersion = 1;
constexpr u16 kPlugVersion = 1;
constexpr std::size_t kHeadLen = 16;
constexpr std::size_t kVerifierLen = 1 + 4 + 16 + 32 + 3;

enum TokenTag : u16 {
  kTagName = 0x0001,
  kTagId = 0x0002,
  kTagCreated = 0x0003,
  kTagLabel = 0x0004,
  kTagSerial = 0x0005,
  kTagManufacturer = 0x0006,
  kTagIssuer = 0x0007,
  kTagTotalSpace = 0x0008,
  kTagKdfIterations = 0x0009,
  kTagAuthKey = 0x000A,
  kTagDevPin = 0x000B,
  kTagChangeCounter = 0x000C,
  kTagApp = 0x0010,
};
enum AppTag : u16 {
  kTagAppName = 0x0101,
  kTagAppId = 0x0102,
  kTagAdminPin = 0x0103,
  kTagUserPin = 0x0104,
  kTagCreateFileRight = 0x0105,
  kTagMode = 0x0106,
  kTagFile = 0x0110,
  kTagContainer = 0x0120,
  kTagAppKeyWrap = 0x0130,
};
enum ContainerTag : u16 {
  kTagContainerName = 0x0301,
  kTagContainerType = 0x0302,
  kTagSignPair = 0x0310,
  kTagExchPair = 0x0311,
};
enum PairTag : u16 {
  kTagPairBits = 0x0401,
  kTagPairPublic = 0x0402,
  kTagPairSealed = 0x0403,
  kTagPairCert = 0x0404,
};
enum KeyWrapTag : u16 {
  kTagWrapUserSalt = 0x0501,
  kTagWrapUser = 0x0502,
  kTagWrapAdminSalt = 0x0503,
  kTagWrapAdmin = 0x0504,
};
enum FileTag : u16 {
  kTagFileName = 0x0201,
  kTagReadRight = 0x0202,
  kTagWriteRight = 0x0203,
  kTagData = 0x0204,
};
enum PlugTag : u16 {
  kTagPlugName = 0x0001,
  kTagPlugId = 0x0002,
  kTagPlugCreated = 0x0003,
  kTagPlugGeneration = 0x0004,
  kTagPlugPresent = 0x0005,
};

void Seal(const char magic[8], u16 version, Bytes& out, const Bytes& body) {
  out.clear();
  out.reserve(kHeadLen + body.size() + crypto::kSha256Len);
  Writer w(out);
  w.Raw(magic, 8);
  w.U16(version);
  w.U16(0);
  w.U32(static_cast<u32>(body.size()));
  w.Raw(body.data(), body.size());
  u8 digest[crypto::kSha256Len];
  crypto::Sha256(out.data(), out.size(), digest);
  w.Raw(digest, sizeof digest);
}

// The body of a sealed image, or null when the envelope is not intact.
const u8* Unseal(const char magic[8], u16 version, const u8* data, std::size_t length,
                 std::size_t& bodyLen) {
  if (length < kHeadLen + crypto::kSha256Len) return nullptr;
  if (std::memcmp(data, magic, 8) != 0) return nullptr;
  Reader r(data + 8, 8);
  u16 v = 0, zero = 0;
  u32 n = 0;
  r.U16(v);
  r.U16(zero);
  r.U32(n);
  if (!r.ok() || v != version || zero != 0) return nullptr;
  if (n != length - kHeadLen - crypto::kSha256Len) return nullptr;
  u8 digest[crypto::kSha256Len];
  crypto::Sha256(data, kHeadLen + n, digest);
  if (!ConstantTimeEqual(digest, data + kHeadLen + n, sizeof digest)) return nullptr;
  bodyLen = n;
  return data + kHeadLen;
}

bool Text(const u8* v, std::size_t n, std::size_t min, std::size_t max, std::string& out) {
  if (n < min || n > max) return false;
  if (std::memchr(v, 0, n) != nullptr) return false;
  out.assign(reinterpret_cast<const char*>(v), n);
  return true;
}

bool Word(const u8* v, std::size_t n, u32& out) {
  Reader r(v, n);
  return r.U32(out) && r.AtEnd();
}

bool Word64(const u8* v, std::size_t n, u64& out) {
  Reader r(v, n);
  return r.U64(out) && r.AtEnd();
}

void PutVerifier(Writer& w, u16 tag, const Verifier& pin) {
  if (!pin.present) return;
  std::size_t at = w.Open(tag);
  w.U8(pin.kdf);
  w.U32(pin.iterations);
  w.Raw(pin.salt.data(), pin.salt.size());
  w.Raw(pin.hash.data(), pin.hash.size());
  w.U8(pin.maxRetries);
  w.U8(pin.remaining);
  w.U8(pin.isDefault ? 1 : 0);
  w.Close(at);
}

bool GetVerifier(const u8* v, std::size_t n, Verifier& pin) {
  if (n != kVerifierLen) return false;
  Reader r(v, n);
  u8 flags = 0;
  r.U8(pin.kdf);
  r.U32(pin.iterations);
  r.Raw(pin.salt.data(), pin.salt.size());
  r.Raw(pin.hash.data(), pin.hash.size());
  r.U8(pin.maxRetries);
  r.U8(pin.remaining);
  r.U8(flags);
  if (!r.ok() || pin.kdf != 1) return false;
  if (pin.iterations < kMinKdfIterations || pin.iterations > kMaxKdfIterations) return false;
  if (pin.maxRetries < 1 || pin.maxRetries > kMaxRetryLimit || pin.remaining > pin.maxRetries) {
    return false;
  }
  if (flags > 1) return false;
  pin.isDefault = flags == 1;
  pin.present = true;
  return true;
}

// Records of an unknown tag are kept; a known tag seen twice means damage.
struct SeenTags {
  std::vector<u16> tags;
  bool First(u16 tag) {
    if (std::find(tags.begin(), tags.end(), tag) != tags.end()) return false;
    tags.push_back(tag);
    return true;
  }
};

void KeepExtra(std::vector<ExtraRecord>& extra, u16 tag, const u8* v, std::size_t n) {
  ExtraRecord e;
  e.tag = tag;
  e.value.assign(v, v + n);
  extra.push_back(std::move(e));
}

void PutExtra(Writer& w, const std::vector<ExtraRecord>& extra) {
  for (const auto& e : extra) w.Record(e.tag, e.value.data(), e.value.size());
}

bool DecodeFile(const u8* data, std::size_t length, FileRecord& file) {
  Reader r(data, length);
  SeenTags seen;
  bool haveRead = false, haveWrite = false, haveData = false;
  while (!r.AtEnd()) {
    u16 tag = 0;
    const u8* v = nullptr;
    std::size_t n = 0;
    if (!r.Record(tag, v, n)) return false;
    switch (tag) {
      case kTagFileName:
        if (!seen.First(tag) || !Text(v, n, 1, kFileNameMax, file.name)) return false;
        break;
      case kTagReadRight:
        if (!seen.First(tag) || !Word(v, n, file.readRight) || !ValidRight(file.readRight)) return false;
        haveRead = true;
        break;
      case kTagWriteRight:
        if (!seen.First(tag) || !Word(v, n, file.writeRight) || !ValidRight(file.writeRight)) return false;
        haveWrite = true;
        break;
      case kTagData:
        if (!seen.First(tag) || n == 0 || n > kMaxTotalSpace) return false;
        file.data.assign(v, v + n);
        haveData = true;
        break;
      default:
        KeepExtra(file.extra, tag, v, n);
    }
  }
  return !file.name.empty() && haveRead && haveWrite && haveData;
}

// A pair record holds its bit length, public key and sealed private key, or only a certificate
// (a certificate may be stored before its pair is made).
bool DecodePair(const u8* data, std::size_t length, u32 type, KeyPair& pair) {
  Reader r(data, length);
  SeenTags seen;
  while (!r.AtEnd()) {
    u16 tag = 0;
    const u8* v = nullptr;
    std::size_t n = 0;
    if (!r.Record(tag, v, n)) return false;
    switch (tag) {
      case kTagPairBits:
        if (!seen.First(tag) || !Word(v, n, pair.bits)) return false;
        break;
      case kTagPairPublic:
        if (!seen.First(tag) || n == 0 || n > 260) return false;
        pair.pub.assign(v, v + n);
        break;
      case kTagPairSealed:
        if (!seen.First(tag) || n == 0 || n > kPrivateKeyMax) return false;
        pair.sealedPriv.assign(v, v + n);
        break;
      case kTagPairCert:
        if (!seen.First(tag) || n == 0 || n > kCertMax) return false;
        pair.cert.assign(v, v + n);
        break;
      default:
        return false;  // a pair is not extended in place: a later driver adds a new pair tag
    }
  }
  pair.present = !pair.pub.empty();
  if (!pair.present) return pair.bits == 0 && pair.sealedPriv.empty();
  if (pair.sealedPriv.empty()) return false;
  if (type == DRV_CONTAINER_RSA) {
    return (pair.bits == 1024 || pair.bits == 2048) && pair.pub.size() == pair.bits / 8 + 4;
  }
  return type == DRV_CONTAINER_ECC && pair.bits == 256 && pair.pub.size() == 64;
}

bool DecodeContainer(const u8* data, std::size_t length, ContainerRecord& c) {
  Reader r(data, length);
  SeenTags seen;
  bool haveType = false;
  const u8* pairs[2] = {nullptr, nullptr};
  std::size_t pairLen[2] = {0, 0};
  while (!r.AtEnd()) {
    u16 tag = 0;
    const u8* v = nullptr;
    std::size_t n = 0;
    if (!r.Record(tag, v, n)) return false;
    switch (tag) {
      case kTagContainerName:
        if (!seen.First(tag) || !Text(v, n, 1, kContainerNameMax, c.name)) return false;
        break;
      case kTagContainerType:
        if (!seen.First(tag) || !Word(v, n, c.type) || c.type > DRV_CONTAINER_ECC) return false;
        haveType = true;
        break;
      case kTagSignPair:
      case kTagExchPair:
        if (!seen.First(tag)) return false;
        pairs[tag == kTagSignPair ? 0 : 1] = v;
        pairLen[tag == kTagSignPair ? 0 : 1] = n;
        break;
      default:
        KeepExtra(c.extra, tag, v, n);
    }
  }
  if (c.name.empty() || !haveType) return false;
  // The pairs are read once the type is known, whatever the order of the records.
  if (pairs[0] != nullptr && !DecodePair(pairs[0], pairLen[0], c.type, c.sign)) return false;
  if (pairs[1] != nullptr && !DecodePair(pairs[1], pairLen[1], c.type, c.exch)) return false;
  return (c.type == DRV_CONTAINER_EMPTY) == (!c.sign.present && !c.exch.present);
}

bool DecodeKeyWrap(const u8* data, std::size_t length, AppKeyWrap& wrap) {
  Reader r(data, length);
  SeenTags seen;
  bool haveUserSalt = false, haveAdminSalt = false;
  while (!r.AtEnd()) {
    u16 tag = 0;
    const u8* v = nullptr;
    std::size_t n = 0;
    if (!r.Record(tag, v, n)) return false;
    switch (tag) {
      case kTagWrapUserSalt:
      case kTagWrapAdminSalt: {
        auto& salt = tag == kTagWrapUserSalt ? wrap.userSalt : wrap.adminSalt;
        if (!seen.First(tag) || n != salt.size()) return false;
        std::memcpy(salt.data(), v, n);
        (tag == kTagWrapUserSalt ? haveUserSalt : haveAdminSalt) = true;
        break;
      }
      case kTagWrapUser:
      case kTagWrapAdmin:
        if (!seen.First(tag) || n == 0 || n > 256) return false;
        (tag == kTagWrapUser ? wrap.userWrap : wrap.adminWrap).assign(v, v + n);
        break;
      default:
        return false;
    }
  }
  if (wrap.userWrap.empty() == haveUserSalt || wrap.adminWrap.empty() == haveAdminSalt) return false;
  wrap.present = true;
  return !wrap.userWrap.empty() || !wrap.adminWrap.empty();
}

void PutPair(Writer& w, u16 tag, const KeyPair& pair) {
  if (!pair.present && pair.cert.empty()) return;
  std::size_t at = w.Open(tag);
  if (pair.present) {
    w.RecordU32(kTagPairBits, pair.bits);
    w.Record(kTagPairPublic, pair.pub.data(), pair.pub.size());
    w.Record(kTagPairSealed, pair.sealedPriv.data(), pair.sealedPriv.size());
  }
  if (!pair.cert.empty()) w.Record(kTagPairCert, pair.cert.data(), pair.cert.size());
  w.Close(at);
}

bool DecodeApp(const u8* data, std::size_t length, AppRecord& app) {
  Reader r(data, length);
  SeenTags seen;
  bool haveId = false, haveRight = false, haveMode = false;
  while (!r.AtEnd()) {
    u16 tag = 0;
    const u8* v = nullptr;
    std::size_t n = 0;
    if (!r.Record(tag, v, n)) return false;
    switch (tag) {
      case kTagAppName:
        if (!seen.First(tag) || !Text(v, n, 1, kAppNameMax, app.name)) return false;
        break;
      case kTagAppId:
        if (!seen.First(tag) || !Word64(v, n, app.id)) return false;
        haveId = true;
        break;
      case kTagAdminPin:
        if (!seen.First(tag) || !GetVerifier(v, n, app.admin)) return false;
        break;
      case kTagUserPin:
        if (!seen.First(tag) || !GetVerifier(v, n, app.user)) return false;
        break;
      case kTagCreateFileRight:
        if (!seen.First(tag) || !Word(v, n, app.createFileRight) || !ValidRight(app.createFileRight)) {
          return false;
        }
        haveRight = true;
        break;
      case kTagMode:
        if (!seen.First(tag) || !Word(v, n, app.mode)) return false;
        haveMode = true;
        break;
      case kTagFile: {
        if (app.files.size() >= kMaxFilesPerApp) return false;
        FileRecord file;
        if (!DecodeFile(v, n, file) || app.FindFile(file.name) != nullptr) return false;
        app.files.push_back(std::move(file));
        break;
      }
      case kTagContainer: {
        if (app.containers.size() >= kMaxContainersPerApp) return false;
        ContainerRecord c;
        if (!DecodeContainer(v, n, c) || app.FindContainer(c.name) != nullptr) return false;
        app.containers.push_back(std::move(c));
        break;
      }
      case kTagAppKeyWrap:
        if (!seen.First(tag) || !DecodeKeyWrap(v, n, app.keyWrap)) return false;
        break;
      default:
        KeepExtra(app.extra, tag, v, n);
    }
  }
  return !app.name.empty() && haveId && haveRight && haveMode && app.admin.present &&
         app.user.present;
}

bool ParseTokenBody(const u8* body, std::size_t length, Token& token) {
  Reader r(body, length);
  SeenTags seen;
  bool haveId = false, haveCreated = false, haveSpace = false, haveKdf = false, haveKey = false;
  while (!r.AtEnd()) {
    u16 tag = 0;
    const u8* v = nullptr;
    std::size_t n = 0;
    if (!r.Record(tag, v, n)) return false;
    switch (tag) {
      case kTagName:
        if (!seen.First(tag) || !Text(v, n, 1, kTokenNameMax, token.name)) return false;
        break;
      case kTagId:
        if (!seen.First(tag) || n != token.id.size()) return false;
        std::memcpy(token.id.data(), v, n);
        haveId = true;
        break;
      case kTagCreated:
        if (!seen.First(tag) || !Word64(v, n, token.created)) return false;
        haveCreated = true;
        break;
      case kTagLabel:
        if (!seen.First(tag) || !Text(v, n, 0, kLabelMax, token.label)) return false;
        break;
      case kTagSerial:
        if (!seen.First(tag) || !Text(v, n, 0, kSerialMax, token.serial)) return false;
        break;
      case kTagManufacturer:
        if (!seen.First(tag) || !Text(v, n, 0, kMakerTextMax, token.manufacturer)) return false;
        break;
      case kTagIssuer:
        if (!seen.First(tag) || !Text(v, n, 0, kMakerTextMax, token.issuer)) return false;
        break;
      case kTagTotalSpace:
        if (!seen.First(tag) || !Word(v, n, token.totalSpace) || token.totalSpace > kMaxTotalSpace) {
          return false;
        }
        haveSpace = true;
        break;
      case kTagKdfIterations:
        if (!seen.First(tag) || !Word(v, n, token.kdfIterations) ||
            token.kdfIterations < kMinKdfIterations || token.kdfIterations > kMaxKdfIterations) {
          return false;
        }
        haveKdf = true;
        break;
      case kTagAuthKey:
        if (!seen.First(tag) || n != token.authKey.size()) return false;
        std::memcpy(token.authKey.data(), v, n);
        haveKey = true;
        break;
      case kTagDevPin:
        if (!seen.First(tag) || !GetVerifier(v, n, token.devPin)) return false;
        break;
      case kTagChangeCounter:
        if (!seen.First(tag) || !Word64(v, n, token.changeCounter)) return false;
        break;
      case kTagApp: {
        if (token.apps.size() >= kMaxApps) return false;
        AppRecord app;
        if (!DecodeApp(v, n, app) || token.FindApp(app.name) != nullptr ||
            token.FindAppById(app.id) != nullptr) {
          return false;
        }
        token.apps.push_back(std::move(app));
        break;
      }
      default:
        KeepExtra(token.extra, tag, v, n);
    }
  }
  // A formatted token has both device credentials, an unformatted one neither.
  if (haveKey != token.devPin.present) return false;
  token.formatted = haveKey;
  if (!ValidTokenName(token.name) || !haveId || !haveCreated || !haveSpace || !haveKdf) return false;
  return token.UsedSpace() <= token.totalSpace;
}

}  // namespace

bool ValidRight(u32 right) {
  return right == DRV_RIGHT_NONE || right == DRV_RIGHT_ADMIN || right == DRV_RIGHT_USER ||
         right == DRV_RIGHT_ANYONE;
}

bool ValidTokenName(const std::string& name) {
  return !name.empty() && name.size() <= kTokenNameMax && name.find('\0') == std::string::npos;
}

std::string FoldCase(const std::string& text) { return ascii::Lowered(text); }

FileRecord* AppRecord::FindFile(const std::string& fileName) {
  for (auto& f : files) {
    if (f.name == fileName) return &f;
  }
  return nullptr;
}

ContainerRecord* AppRecord::FindContainer(const std::string& containerName) {
  for (auto& c : containers) {
    if (c.name == containerName) return &c;
  }
  return nullptr;
}

AppRecord* Token::FindApp(const std::string& appName) {
  for (auto& a : apps) {
    if (a.name == appName) return &a;
  }
  return nullptr;
}

AppRecord* Token::FindAppById(u64 appId) {
  for (auto& a : apps) {
    if (a.id == appId) return &a;
  }
  return nullptr;
}

u32 Token::UsedSpace() const {
  u64 used = 0;
  for (const auto& a : apps) {
    for (const auto& f : a.files) used += f.data.size();
    for (const auto& c : a.containers) {
      for (const KeyPair* p : {&c.sign, &c.exch}) used += p->pub.size() + p->sealedPriv.size() + p->cert.size();
    }
  }
  return used > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(used);
}

u32 Token::FreeSpace() const {
  u32 used = UsedSpace();
  return used >= totalSpace ? 0 : totalSpace - used;
}

void EncodeToken(const Token& token, Bytes& out) {
  Bytes body;
  Writer w(body);
  w.RecordText(kTagName, token.name);
  w.Record(kTagId, token.id.data(), token.id.size());
  w.RecordU64(kTagCreated, token.created);
  w.RecordText(kTagLabel, token.label);
  w.RecordText(kTagSerial, token.serial);
  w.RecordText(kTagManufacturer, token.manufacturer);
  w.RecordText(kTagIssuer, token.issuer);
  w.RecordU32(kTagTotalSpace, token.totalSpace);
  w.RecordU32(kTagKdfIterations, token.kdfIterations);
  if (token.formatted) {
    w.Record(kTagAuthKey, token.authKey.data(), token.authKey.size());
    PutVerifier(w, kTagDevPin, token.devPin);
  }
  w.RecordU64(kTagChangeCounter, token.changeCounter);
  for (const auto& app : token.apps) {
    std::size_t at = w.Open(kTagApp);
    w.RecordText(kTagAppName, app.name);
    w.RecordU64(kTagAppId, app.id);
    PutVerifier(w, kTagAdminPin, app.admin);
    PutVerifier(w, kTagUserPin, app.user);
    w.RecordU32(kTagCreateFileRight, app.createFileRight);
    w.RecordU32(kTagMode, app.mode);
    for (const auto& file : app.files) {
      std::size_t fat = w.Open(kTagFile);
      w.RecordText(kTagFileName, file.name);
      w.RecordU32(kTagReadRight, file.readRight);
      w.RecordU32(kTagWriteRight, file.writeRight);
      w.Record(kTagData, file.data.data(), file.data.size());
      PutExtra(w, file.extra);
      w.Close(fat);
    }
    for (const auto& c : app.containers) {
      std::size_t cat = w.Open(kTagContainer);
      w.RecordText(kTagContainerName, c.name);
      w.RecordU32(kTagContainerType, c.type);
      PutPair(w, kTagSignPair, c.sign);
      PutPair(w, kTagExchPair, c.exch);
      PutExtra(w, c.extra);
      w.Close(cat);
    }
    if (app.keyWrap.present) {
      std::size_t kat = w.Open(kTagAppKeyWrap);
      const AppKeyWrap& k = app.keyWrap;
      if (!k.userWrap.empty()) {
        w.Record(kTagWrapUserSalt, k.userSalt.data(), k.userSalt.size());
        w.Record(kTagWrapUser, k.userWrap.data(), k.userWrap.size());
      }
      if (!k.adminWrap.empty()) {
        w.Record(kTagWrapAdminSalt, k.adminSalt.data(), k.adminSalt.size());
        w.Record(kTagWrapAdmin, k.adminWrap.data(), k.adminWrap.size());
      }
      w.Close(kat);
    }
    PutExtra(w, app.extra);
    w.Close(at);
  }
  PutExtra(w, token.extra);
  Seal(kTokenMagic, kTokenVersion, out, body);
}

bool DecodeTokenBody(const u8* body, std::size_t length, Token& token) {
  Token parsed;
  if (!ParseTokenBody(body, length, parsed)) return false;
  token = std::move(parsed);
  return true;
}

bool DecodeToken(const u8* data, std::size_t length, Token& token) {
  std::size_t bodyLen = 0;
  const u8* body = Unseal(kTokenMagic, kTokenVersion, data, length, bodyLen);
  if (body == nullptr) return false;
  Token parsed;
  if (!ParseTokenBody(body, bodyLen, parsed)) return false;
  token = std::move(parsed);
  return true;
}

void EncodePlug(const PlugState& plug, Bytes& out) {
  Bytes body;
  Writer w(body);
  w.RecordText(kTagPlugName, plug.name);
  w.Record(kTagPlugId, plug.id.data(), plug.id.size());
  w.RecordU64(kTagPlugCreated, plug.created);
  w.RecordU64(kTagPlugGeneration, plug.generation);
  u8 present = plug.present ? 1 : 0;
  w.Record(kTagPlugPresent, &present, 1);
  Seal(kPlugMagic, kPlugVersion, out, body);
}

bool DecodePlug(const u8* data, std::size_t length, PlugState& plug) {
  std::size_t bodyLen = 0;
  const u8* body = Unseal(kPlugMagic, kPlugVersion, data, length, bodyLen);
  if (body == nullptr) return false;
  PlugState parsed;
  Reader r(body, bodyLen);
  SeenTags seen;
  bool haveId = false, haveGen = false, havePresent = false;
  while (!r.AtEnd()) {
    u16 tag = 0;
    const u8* v = nullptr;
    std::size_t n = 0;
    if (!r.Record(tag, v, n)) return false;
    switch (tag) {
      case kTagPlugName:
        if (!seen.First(tag) || !Text(v, n, 1, kTokenNameMax, parsed.name)) return false;
        break;
      case kTagPlugId:
        if (!seen.First(tag) || n != parsed.id.size()) return false;
        std::memcpy(parsed.id.data(), v, n);
        haveId = true;
        break;
      case kTagPlugCreated:
        if (!seen.First(tag) || !Word64(v, n, parsed.created)) return false;
        break;
      case kTagPlugGeneration:
        if (!seen.First(tag) || !Word64(v, n, parsed.generation)) return false;
        haveGen = true;
        break;
      case kTagPlugPresent:
        if (!seen.First(tag) || n != 1 || v[0] > 1) return false;
        parsed.present = v[0] == 1;
        havePresent = true;
        break;
      default:
        break;  // the plug file is rewritten whole by its writer; unknown records are not kept
    }
  }
  if (parsed.name.empty() || !haveId || !haveGen || !havePresent) return false;
  plug = std::move(parsed);
  return true;
}

}  // namespace obr::softtoken
