// RSA key generation through CNG (bcrypt). The full private blob carries every number of the key
// at fixed lengths; they are checked against the blob's size and stripped of leading zeros.
#include <windows.h>
// windows.h first: bcrypt.h relies on its types.
#include <bcrypt.h>

#include <cstring>

#include "crypto/rsa_keygen.h"
#include "base/secure_wipe.h"
#include "base/tagged_alloc.h"

namespace obr {
namespace {

constexpr const char* kTag = "rsa_keygen";

bool Succeeded(NTSTATUS s) { return s >= 0; }

// Takes `len` bytes at *pos as one number, advancing *pos; false when the blob is too short.
bool Take(const u8* blob, ULONG size, ULONG* pos, ULONG len, RsaKeyParts::Number* out) {
  if (len > size || *pos > size - len) return false;
  const u8* p = blob + *pos;
  *pos += len;
  while (len && *p == 0) {
    ++p;
    --len;
  }
  if (len == 0 || len > sizeof out->bytes) return false;
  std::memcpy(out->bytes, p, len);
  out->len = len;
  return true;
}

}  // namespace

bool GenerateRsaKeyParts(u32 bits, RsaKeyParts* out) {
  BCRYPT_ALG_HANDLE alg = nullptr;
  if (!Succeeded(BCryptOpenAlgorithmProvider(&alg, BCRYPT_RSA_ALGORITHM, nullptr, 0)))
    return false;
  BCRYPT_KEY_HANDLE key = nullptr;
  bool ok = Succeeded(BCryptGenerateKeyPair(alg, &key, bits, 0)) &&
            Succeeded(BCryptFinalizeKeyPair(key, 0));
  ULONG size = 0;
  ok = ok && Succeeded(BCryptExportKey(key, nullptr, BCRYPT_RSAFULLPRIVATE_BLOB, nullptr, 0,
                                       &size, 0)) &&
       size >= sizeof(BCRYPT_RSAKEY_BLOB);
  u8* blob = ok ? static_cast<u8*>(TaggedAlloc(size, kTag, __LINE__)) : nullptr;
  ok = ok && blob &&
       Succeeded(BCryptExportKey(key, nullptr, BCRYPT_RSAFULLPRIVATE_BLOB, blob, size, &size, 0)) &&
       size >= sizeof(BCRYPT_RSAKEY_BLOB);
  if (ok) {
    BCRYPT_RSAKEY_BLOB hdr;
    std::memcpy(&hdr, blob, sizeof hdr);
    ULONG pos = sizeof hdr;
    // Layout: exponent, modulus, prime 1, prime 2, exponent 1, exponent 2, coefficient, private
    // exponent.
    ok = hdr.Magic == BCRYPT_RSAFULLPRIVATE_MAGIC &&
         Take(blob, size, &pos, hdr.cbPublicExp, &out->e) &&
         Take(blob, size, &pos, hdr.cbModulus, &out->n) &&
         Take(blob, size, &pos, hdr.cbPrime1, &out->p) &&
         Take(blob, size, &pos, hdr.cbPrime2, &out->q) &&
         Take(blob, size, &pos, hdr.cbPrime1, &out->dP) &&
         Take(blob, size, &pos, hdr.cbPrime2, &out->dQ) &&
         Take(blob, size, &pos, hdr.cbPrime1, &out->qInv) &&
         Take(blob, size, &pos, hdr.cbModulus, &out->d);
  }
  if (blob) {
    WipeSecret(blob, size);
    TaggedFree(blob, kTag, __LINE__);
  }
  if (key) BCryptDestroyKey(key);
  BCryptCloseAlgorithmProvider(alg, 0);
  return ok;
}

}  // namespace obr
