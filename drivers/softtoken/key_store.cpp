/*
 * Keeps an application's private keys enciphered under a random application key, which is itself
 * stored only sealed under keys derived from PINs. Wrapping and sealing share one path: SealWith
 * and OpenWith lay out the blob and Gcm does the authenticated encryption. A login goes through
 * KeyAfterLogin to obtain the application key, which Seal and Open then take for single private
 * keys. The functions change only the record passed in; writing it to the store is left to the
 * caller.
 */
#include "key_store.h"

#include <gcrypt.h>

#include <cstring>

#include "crypto.h"

namespace obr::softtoken::keystore {
namespace {

constexpr std::size_t kNonceLen = 12;
constexpr std::size_t kTagLen = 16;

bool Gcm(bool encrypt, const u8* key, const u8* nonce, const std::string& label, const u8* in,
         std::size_t length, u8* out, u8* tag) {
  gcry_cipher_hd_t h = nullptr;
  if (gcry_cipher_open(&h, GCRY_CIPHER_AES256, GCRY_CIPHER_MODE_GCM, 0) != 0) return false;
  bool ok = gcry_cipher_setkey(h, key, kAppKeyLen) == 0 &&
            gcry_cipher_setiv(h, nonce, kNonceLen) == 0 &&
            gcry_cipher_authenticate(h, label.data(), label.size()) == 0;
  if (ok) {
    if (encrypt) {
      ok = gcry_cipher_encrypt(h, out, length, in, length) == 0 &&
           gcry_cipher_gettag(h, tag, kTagLen) == 0;
    } else {
      // The plaintext is already in `out` when the tag is checked, so on false the caller must
      // discard it, as OpenWith does.
      ok = gcry_cipher_decrypt(h, out, length, in, length) == 0 &&
           gcry_cipher_checktag(h, tag, kTagLen) == 0;
    }
  }
  gcry_cipher_close(h);
  return ok;
}

// Builds nonce, ciphertext and tag in one buffer: a 32-byte key gives 12 + 32 + 16 = 60 bytes.
void SealWith(const u8* key, const std::string& label, const u8* plain, std::size_t length,
              Bytes& sealed) {
  sealed.assign(kNonceLen + length + kTagLen, 0);
  crypto::Random(sealed.data(), kNonceLen);
  Gcm(true, key, sealed.data(), label, plain, length, sealed.data() + kNonceLen,
      sealed.data() + kNonceLen + length);
}

bool OpenWith(const u8* key, const std::string& label, const Bytes& sealed, Bytes& plain) {
  // Keeps the subtraction below from wrapping around; exactly 28 bytes is accepted and stands for
  // an empty plaintext.
  if (sealed.size() < kNonceLen + kTagLen) return false;
  std::size_t length = sealed.size() - kNonceLen - kTagLen;
  plain.assign(length, 0);
  u8 tag[kTagLen];
  std::memcpy(tag, sealed.data() + kNonceLen + length, kTagLen);
  if (!Gcm(false, key, sealed.data(), label, sealed.data() + kNonceLen, length, plain.data(), tag)) {
    WipeSecret(plain.data(), plain.size());
    plain.clear();
    return false;
  }
  return true;
}

// The label is authenticated with the wrap, so a wrap made for one role does not open as the
// other's, even under the same PIN and salt.
const char* WrapLabel(bool admin) { return admin ? "obrion app key/admin" : "obrion app key/user"; }

}  // namespace

// Replaces only this role's salt and wrap. Unwrap must be given the same iteration count, or it
// derives another key and the tag check fails.
void Wrap(AppRecord& app, bool admin, const void* pin, std::size_t len, u32 iterations,
          const Bytes& appKey) {
  auto& salt = admin ? app.keyWrap.adminSalt : app.keyWrap.userSalt;
  crypto::Random(salt.data(), salt.size());
  u8 kek[kAppKeyLen];
  crypto::Pbkdf2Sha256(pin, len, salt.data(), salt.size(), iterations, kek, sizeof kek);
  SealWith(kek, WrapLabel(admin), appKey.data(), appKey.size(),
           admin ? app.keyWrap.adminWrap : app.keyWrap.userWrap);
  WipeSecret(kek, sizeof kek);
  app.keyWrap.present = true;
}

bool Unwrap(const AppRecord& app, bool admin, const void* pin, std::size_t len, u32 iterations,
            Bytes& appKey) {
  const Bytes& wrap = admin ? app.keyWrap.adminWrap : app.keyWrap.userWrap;
  if (!app.keyWrap.present || wrap.empty()) return false;
  const auto& salt = admin ? app.keyWrap.adminSalt : app.keyWrap.userSalt;
  u8 kek[kAppKeyLen];
  crypto::Pbkdf2Sha256(pin, len, salt.data(), salt.size(), iterations, kek, sizeof kek);
  bool ok = OpenWith(kek, WrapLabel(admin), wrap, appKey) && appKey.size() == kAppKeyLen;
  WipeSecret(kek, sizeof kek);
  return ok;
}

void NewAppKey(AppRecord& app, const void* userPin, std::size_t userLen, const void* adminPin,
               std::size_t adminLen, u32 iterations, Bytes* appKey) {
  Bytes key(kAppKeyLen, 0);
  crypto::Random(key.data(), key.size());
  // Drops both old wraps; keys sealed under a previous application key cannot be opened with the
  // new one.
  app.keyWrap = AppKeyWrap();
  Wrap(app, false, userPin, userLen, iterations, key);
  Wrap(app, true, adminPin, adminLen, iterations, key);
  if (appKey != nullptr) *appKey = key;
}

bool KeyAfterLogin(AppRecord& app, bool admin, const void* pin, std::size_t len, u32 iterations,
                   const Bytes& known, Bytes& appKey, bool& changed) {
  changed = false;
  if (Unwrap(app, admin, pin, len, iterations, appKey)) return true;
  // Only a user login may create the first key; an administrator login without any wrap returns
  // false and leaves the record unchanged.
  if (!app.keyWrap.present && !admin) {
    appKey.assign(kAppKeyLen, 0);
    crypto::Random(appKey.data(), appKey.size());
    Wrap(app, false, pin, len, iterations, appKey);
    changed = true;
    return true;
  }
  // Also reached when a wrap exists but does not open with this PIN; it is then replaced.
  if (app.keyWrap.present && !known.empty()) {
    // This PIN has no wrap yet, but the other role's login has the key at hand.
    appKey = known;
    Wrap(app, admin, pin, len, iterations, appKey);
    changed = true;
    return true;
  }
  return false;
}

// `appKey` must hold kAppKeyLen bytes, since Gcm reads that many, and Open needs the identical
// label.
void Seal(const Bytes& appKey, const std::string& label, const Bytes& plain, Bytes& sealed) {
  SealWith(appKey.data(), label, plain.data(), plain.size(), sealed);
}

bool Open(const Bytes& appKey, const std::string& label, const Bytes& sealed, Bytes& plain) {
  if (appKey.size() != kAppKeyLen) return false;
  return OpenWith(appKey.data(), label, sealed, plain);
}

}  // namespace obr::softtoken::keystore
