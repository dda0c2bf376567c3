// What a virtual token holds, as the driver works on it in memory. The store (token_store.h)
// loads and saves it; token_format.cpp turns it into the versioned file image and back.
#pragma once
#include <array>
#include <string>
#include <vector>

#include "bytes.h"

namespace obr::softtoken {

// Limits of one token. The application and file counts are those the middleware caches per
// device and per application; names leave room for their NUL in the middleware's buffers.
constexpr std::size_t kTokenNameMax = 259;
constexpr std::size_t kLabelMax = 32;
constexpr std::size_t kSerialMax = 32;
constexpr std::size_t kMakerTextMax = 64;
constexpr std::size_t kAppNameMax = 31;
constexpr std::size_t kFileNameMax = 32;
constexpr std::size_t kMaxApps = 16;
constexpr std::size_t kMaxFilesPerApp = 32;
constexpr u32 kMaxTotalSpace = 16u << 20;
constexpr u32 kDefaultTotalSpace = 64u << 10;
constexpr u32 kMaxRetryLimit = 15;
// PIN texts of applications, in bytes.
constexpr std::size_t kPinMinLen = 6;
constexpr std::size_t kPinMaxLen = 16;
// Cost of the PIN verifiers. The retry counters stop guessing through the driver; the cost is what
// slows an attacker who has copied the token file.
constexpr u32 kDefaultKdfIterations = 100000;
constexpr u32 kMinKdfIterations = 1000;
constexpr u32 kMaxKdfIterations = 10000000;
// Containers of one application, and what they hold.
constexpr std::size_t kContainerNameMax = 63;
constexpr std::size_t kMaxContainersPerApp = 16;
constexpr std::size_t kCertMax = 8192;
constexpr std::size_t kPrivateKeyMax = 4096;
// Largest input of SM2 encryption and decryption (slots 105, 106) and of one symmetric or digest
// call's output; reported in the device information.
constexpr u32 kMaxEccData = 4096;
constexpr u32 kMaxCipherData = 1u << 20;  // an enciphered private key, with its framing

using TokenId = std::array<u8, 16>;

// A record this version of the driver does not know. It is kept and written back unchanged, so a
// token written by a later driver keeps what that driver stored when an older one changes it.
struct ExtraRecord {
  u16 tag = 0;
  Bytes value;
};

// Salted verifier of a secret (an application PIN, or the 16-byte device PIN value), with its
// retry counter. The secret itself is never stored.
struct Verifier {
  bool present = false;
  u8 kdf = 1;  // 1: PBKDF2-HMAC-SHA-256
  u32 iterations = 0;
  std::array<u8, 16> salt{};
  std::array<u8, 32> hash{};
  u8 maxRetries = 0;
  u8 remaining = 0;
  bool isDefault = false;  // still the PIN set when the application was created
};

struct FileRecord {
  std::string name;
  u32 readRight = 0;
  u32 writeRight = 0;
  Bytes data;  // the file's fixed size is data.size()
  std::vector<ExtraRecord> extra;
};

// One key pair of a container. The public key is kept plain: RSA n (bits / 8 bytes) followed
// by e (4 bytes, big-endian), SM2 X then Y (32 bytes each). The private key is kept only
// enciphered under the application's key (key_store.h).
struct KeyPair {
  bool present = false;
  u32 bits = 0;
  Bytes pub;
  Bytes sealedPriv;
  Bytes cert;  // DER, empty when none is stored
};

struct ContainerRecord {
  std::string name;
  u32 type = 0;  // DRV_CONTAINER_*: the family of its pairs; empty while it holds none
  KeyPair sign;
  KeyPair exch;
  std::vector<ExtraRecord> extra;

  KeyPair& Pair(bool signPair) { return signPair ? sign : exch; }
};

// The application's key, which enciphers its private keys: random, kept only wrapped under keys
// derived from the user PIN and from the administrator PIN (each with a salt of its own).
struct AppKeyWrap {
  bool present = false;
  std::array<u8, 16> userSalt{};
  Bytes userWrap;   // empty: not wrapped for this PIN (yet)
  std::array<u8, 16> adminSalt{};
  Bytes adminWrap;
};

struct AppRecord {
  std::string name;
  u64 id = 0;  // random; handles name an application by it, so a re-created namesake is another
  Verifier admin;
  Verifier user;
  u32 createFileRight = 0;
  u32 mode = 0;
  std::vector<FileRecord> files;
  std::vector<ContainerRecord> containers;
  AppKeyWrap keyWrap;
  std::vector<ExtraRecord> extra;

  FileRecord* FindFile(const std::string& fileName);
  ContainerRecord* FindContainer(const std::string& containerName);
};

struct Token {
  std::string name;
  TokenId id{};
  u64 created = 0;  // nanoseconds since 1970; orders the device list
  std::string label;
  std::string serial;
  std::string manufacturer;
  std::string issuer;
  u32 totalSpace = kDefaultTotalSpace;
  u32 kdfIterations = kDefaultKdfIterations;
  bool formatted = false;  // has a device-authentication key and a device PIN
  std::array<u8, 16> authKey{};
  Verifier devPin;
  u64 changeCounter = 0;  // raised by every write
  std::vector<AppRecord> apps;
  std::vector<ExtraRecord> extra;

  Token() = default;
  Token(const Token&) = default;
  Token& operator=(const Token&) = default;
  ~Token() { WipeSecret(authKey.data(), authKey.size()); }

  AppRecord* FindApp(const std::string& appName);
  AppRecord* FindAppById(u64 appId);
  u32 UsedSpace() const;
  u32 FreeSpace() const;
};

// Whether a token is plugged in, kept in a small file of its own so that the event wait reads
// little and a write of the token's contents does not look like a plug or an unplug.
struct PlugState {
  std::string name;
  TokenId id{};
  u64 created = 0;
  u64 generation = 0;  // raised by every plug and unplug
  bool present = false;
};

// File images. Decode checks the envelope (magic, version, length, SHA-256 checksum) before it
// parses anything, then every field against the limits above; false means the file is damaged.
void EncodeToken(const Token& token, Bytes& out);
bool DecodeToken(const u8* data, std::size_t length, Token& token);
// The parser of a token body alone, without the envelope and its checksum (for fuzzing).
bool DecodeTokenBody(const u8* body, std::size_t length, Token& token);
void EncodePlug(const PlugState& plug, Bytes& out);
bool DecodePlug(const u8* data, std::size_t length, PlugState& plug);

bool ValidRight(u32 right);
// Token names: 1..259 bytes, no NUL. Compared without regard to ASCII case.
bool ValidTokenName(const std::string& name);
std::string FoldCase(const std::string& text);

}  // namespace obr::softtoken
