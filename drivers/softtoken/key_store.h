// Private keys at rest. Each application has a random 32-byte key that enciphers its private
// keys (AES-256-GCM, a fresh nonce per sealing). That key is stored only wrapped, once under a
// key derived from the user PIN and once under one derived from the administrator PIN
// (PBKDF2-HMAC-SHA-256 with a salt of each wrap's own and the token's iteration count), so a
// token file read by anyone gives no private key without a PIN. A user login unwraps the key
// into the process's login state; PIN changes and unblocking re-wrap it.
#pragma once
#include <string>

#include "bytes.h"
#include "token_model.h"

namespace obr::softtoken::keystore {

constexpr std::size_t kAppKeyLen = 32;

// A new application key, wrapped under both PINs (application creation).
void NewAppKey(AppRecord& app, const void* userPin, std::size_t userLen, const void* adminPin,
               std::size_t adminLen, u32 iterations, Bytes* appKey = nullptr);
// The application key unwrapped with the PIN of `admin` (false: the user PIN); false when that
// PIN has no wrap or the wrap does not open.
bool Unwrap(const AppRecord& app, bool admin, const void* pin, std::size_t len, u32 iterations,
            Bytes& appKey);
// (Re)wraps `appKey` under the PIN of `admin`.
void Wrap(AppRecord& app, bool admin, const void* pin, std::size_t len, u32 iterations,
          const Bytes& appKey);

// After a PIN of the application was verified: the application key as that PIN opens it.
// An application made before keys were enciphered has none: a user login makes it (wrapped for
// the user PIN; the administrator's wrap is added by the next administrator login while the
// key is at hand). `changed` tells whether the record must be written.
bool KeyAfterLogin(AppRecord& app, bool admin, const void* pin, std::size_t len, u32 iterations,
                   const Bytes& known, Bytes& appKey, bool& changed);

// Enciphers and deciphers one private key; `label` binds it to its place (container and pair).
void Seal(const Bytes& appKey, const std::string& label, const Bytes& plain, Bytes& sealed);
bool Open(const Bytes& appKey, const std::string& label, const Bytes& sealed, Bytes& plain);

}  // namespace obr::softtoken::keystore
