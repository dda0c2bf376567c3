#include "crypto.h"

#include <gcrypt.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "os.h"

namespace obr::softtoken::crypto {
namespace {

// libgcrypt's informational notes are not the host's output (on Windows every gathering of
// randomness tells that disk statistics would help); its warnings and errors still reach stderr.
void Log(void*, int level, const char* format, va_list args) {
  if (level == GCRY_LOG_INFO || level == GCRY_LOG_DEBUG) return;
  std::vfprintf(stderr, format, args);
}

}  // namespace

bool Init() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] {
    // libgcrypt never frees its process-wide state (its random pool, its set-up), so unloading it
    // with this driver would leak that state at every unload, and a reload would seed it again.
    // It stays loaded for the life of the process instead.
    os::KeepLibraryLoaded(reinterpret_cast<void*>(&gcry_check_version));
    // The host may have initialised libgcrypt already (on Linux it is a shared library); its
    // settings stand then.
    if (gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) {
      ready = true;
      return;
    }
    if (!gcry_check_version(GCRYPT_VERSION)) return;
    gcry_set_log_handler(Log, nullptr);
    // No secure-memory pool: secrets live in buffers that this driver wipes itself, and a pool
    // would need privileges to lock its pages.
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    ready = true;
  });
  return ready;
}

void Random(void* out, std::size_t length) {
  gcry_randomize(out, length, GCRY_STRONG_RANDOM);
}

void Sha1(const void* data, std::size_t length, u8 out[kSha1Len]) {
  gcry_md_hash_buffer(GCRY_MD_SHA1, out, data, length);
}

void Sha256(const void* data, std::size_t length, u8 out[kSha256Len]) {
  gcry_md_hash_buffer(GCRY_MD_SHA256, out, data, length);
}

bool Pbkdf2Sha256(const void* secret, std::size_t secretLen, const u8* salt, std::size_t saltLen,
                  u32 iterations, u8* out, std::size_t outLen) {
  // libgcrypt refuses an empty passphrase; callers never pass one (PIN lengths start at 1).
  return gcry_kdf_derive(secret, secretLen, GCRY_KDF_PBKDF2, GCRY_MD_SHA256, salt, saltLen,
                         iterations, outLen, out) == 0;
}

bool Sm4EcbEncrypt(const u8 key[16], const u8* in, u8* out, std::size_t length) {
  if (length % 16 != 0) return false;
  gcry_cipher_hd_t h = nullptr;
  if (gcry_cipher_open(&h, GCRY_CIPHER_SM4, GCRY_CIPHER_MODE_ECB, 0) != 0) return false;
  bool ok = gcry_cipher_setkey(h, key, 16) == 0 && gcry_cipher_encrypt(h, out, length, in, length) == 0;
  gcry_cipher_close(h);  // libgcrypt wipes the key schedule on close
  return ok;
}

void DevPinValueFromText(const void* text, std::size_t length, u8 out[16]) {
  Wiped<u8[kSha1Len]> digest;
  Sha1(text, length, digest.value);
  for (int i = 0; i < 16; ++i) out[i] = digest.value[i] == 0 ? 0x55 : digest.value[i];
}

}  // namespace obr::softtoken::crypto
