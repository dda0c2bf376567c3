/*
 * Turns a private key from the DER module into the byte layout the token imports. BuildImportBlob
 * picks the RSA or the SM2 builder by key type; each refuses keys it cannot express, sizes a
 * zeroed buffer, writes the fields at their offsetof positions and sets envType last. After false
 * the blob may be partly filled, so only a true result makes it usable.
 */
#include "key_blob.h"

#include <cstring>

#include "obrion/obr_aux.h"
#include "obrion/obr_driver.h"
#include "obrion/obr_main.h"

namespace obr::cli {
namespace {

// Writes the word in the machine's own byte order; memcpy lets `at` be unaligned.
void PutWord(SecretBytes& b, std::size_t at, u32 v) { std::memcpy(b.data() + at, &v, sizeof v); }

// A number written from the first byte of its field, as the RSA blob wants them (minimal, left
// aligned); false when it does not fit.
bool PutLeft(SecretBytes& b, std::size_t at, std::size_t field, const SecretBytes& number) {
  // Leading zeros do not count towards the length: 129 bytes starting with one 00 are written as
  // 128.
  std::size_t skip = 0;
  while (skip < number.size() && number[skip] == 0) ++skip;
  if (number.size() - skip > field) return false;
  std::memcpy(b.data() + at, number.data() + skip, number.size() - skip);
  return true;
}

bool Significant(const SecretBytes& number, std::size_t bytes) {
  std::size_t skip = 0;
  while (skip < number.size() && number[skip] == 0) ++skip;
  // The length is compared first, so with a nonzero `bytes` an empty or all-zero number never has
  // its top bit read. For a 2048-bit key the caller asks for 2048 / 16 = 128 bytes.
  return number.size() - skip == bytes && (number[skip] & 0x80) != 0;
}

bool RsaBlob(const der::RsaPrivateKey& k, bool sign, ImportBlob& blob, std::string& why) {
  const std::size_t bits = k.Bits();
  if (bits != 1024 && bits != 2048) {
    why = "the token takes RSA keys of 1024 or 2048 bits; this one has " + std::to_string(bits);
    return false;
  }
  // The primes' lengths are known to the token only as half the modulus, top bit set.
  if (!Significant(k.p, bits / 16) || !Significant(k.q, bits / 16)) {
    why = "the key's primes are not of half the modulus' size";
    return false;
  }
  std::size_t eSkip = 0;
  while (eSkip < k.e.size() && k.e[eSkip] == 0) ++eSkip;
  if (k.e.size() - eSkip > 3) {
    why = "the token takes public exponents of at most 24 bits";
    return false;
  }
  // The zeros matter because PutLeft writes only the number itself: a 1024-bit modulus fills 128
  // bytes of its 512-byte field.
  blob.bytes.assign(OBR_AUX_RSA_BLOB_SIZE, 0);
  SecretBytes& b = blob.bytes;
  PutWord(b, offsetof(ObrRsaKeyBlob, m_u4SizeCode), bits == 1024 ? 1 : 2);
  PutWord(b, offsetof(ObrRsaKeyBlob, m_u4Bits), static_cast<u32>(bits));
  // The exponent stands in bytes 1..3 of its field, right-aligned.
  const std::size_t eLen = k.e.size() - eSkip;
  // 65537 is 01 00 01, so eLen is 3 and the copy starts at byte 1; the exponent 3 has eLen 1 and
  // lands in byte 3.
  std::memcpy(b.data() + offsetof(ObrRsaKeyBlob, m_pu1PubExp) + 4 - eLen, k.e.data() + eSkip, eLen);
  const bool fits =
      PutLeft(b, offsetof(ObrRsaKeyBlob, m_pu1Modulus), 512, k.n) &&
      PutLeft(b, offsetof(ObrRsaKeyBlob, m_pu1PrivExp), 512, k.d) &&
      PutLeft(b, offsetof(ObrRsaKeyBlob, m_pu1Prime1), 256, k.p) &&
      PutLeft(b, offsetof(ObrRsaKeyBlob, m_pu1Prime2), 256, k.q) &&
      PutLeft(b, offsetof(ObrRsaKeyBlob, m_pu1Exponent1), 256, k.dp) &&
      PutLeft(b, offsetof(ObrRsaKeyBlob, m_pu1Exponent2), 256, k.dq) &&
      PutLeft(b, offsetof(ObrRsaKeyBlob, m_pu1Coefficient), 256, k.qinv);
  if (!fits) {
    why = "a number of the key is longer than its modulus";
    return false;
  }
  blob.envType = sign ? OBR_ASYM_IMPORT_RSA_SIGN : OBR_ASYM_IMPORT_RSA_EXCHANGE;
  return true;
}

bool Sm2Blob(const der::Sm2PrivateKey& k, bool sign, ImportBlob& blob, std::string& why) {
  if (!k.hasPublic) {
    why = "the key has no public point (openssl pkey writes the key with it)";
    return false;
  }
  // One word that is not passed on, then the driver's record with its coordinates and scalar
  // right-aligned in 64-byte fields.
  constexpr std::size_t kHead = 4;
  blob.bytes.assign(kHead + sizeof(DrvEccKeyPairImport), 0);
  SecretBytes& b = blob.bytes;
  const std::size_t rec = kHead;
  PutWord(b, rec + offsetof(DrvEccKeyPairImport, m_u4SignFlag), sign ? 1 : 0);
  const std::size_t pub = rec + offsetof(DrvEccKeyPairImport, m_PubKey);
  PutWord(b, pub + offsetof(DrvEccPubKeyBlob, m_u4BitLen), 256);
  // The 32-byte coordinate takes bytes 32 to 63 of its field; the first half stays zero.
  std::memcpy(b.data() + pub + offsetof(DrvEccPubKeyBlob, m_u1XCoordinate) + 32, k.pub.x.data(), 32);
  std::memcpy(b.data() + pub + offsetof(DrvEccPubKeyBlob, m_u1YCoordinate) + 32, k.pub.y.data(), 32);
  const std::size_t pri = rec + offsetof(DrvEccKeyPairImport, m_PriKey);
  PutWord(b, pri + offsetof(DrvEccPrivKeyBlob, m_u4BitLen), 256);
  std::memcpy(b.data() + pri + offsetof(DrvEccPrivKeyBlob, m_u1PrivateKey) + 32, k.d.data(), 32);
  // Both SM2 pairs use this type, as the sign flag in the record tells them apart; for RSA the
  // type itself does.
  blob.envType = OBR_ASYM_IMPORT_ECC;
  (void)why;
  return true;
}

}  // namespace

bool BuildImportBlob(const der::PrivateKey& key, bool sign, ImportBlob& blob, std::string& why) {
  if (key.type == der::KeyType::kRsa) return RsaBlob(key.rsa, sign, blob, why);
  return Sm2Blob(key.sm2, sign, blob, why);
}

}  // namespace obr::cli
