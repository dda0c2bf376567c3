/*
 * Sm2SignerZ hashes the signer's identity and public point into Z, and Sm2MessageDigest feeds that
 * Z ahead of the message. A hash context that could not be opened shows only in the result of
 * Final, since Update then does nothing.
 */
#include "sm2_digest.h"

#include "der/sm2_curve.h"
#include "soft_digest.h"

namespace obr::cli {

static_assert(kSm2FieldLen == der::kSm2Bytes);

bool Sm2SignerZ(const u8 x[kSm2FieldLen], const u8 y[kSm2FieldLen], std::string_view id,
                u8 z[kSm2FieldLen]) {
  if (id.size() > kSm2MaxIdLen) return false;
  const std::size_t bits = id.size() * 8;
  // The 16-byte default identity has 128 bits, which gives the bytes 00 80.
  const u8 entl[2] = {static_cast<u8>(bits >> 8), static_cast<u8>(bits)};
  SoftDigest d(DigestAlg::Sm3);
  d.Update(entl, sizeof entl);
  d.Update(id.data(), id.size());
  d.Update(der::kSm2CurveForZ, sizeof der::kSm2CurveForZ);
  d.Update(x, kSm2FieldLen);
  d.Update(y, kSm2FieldLen);
  return d.Final(z);
}

bool Sm2MessageDigest(const u8 x[kSm2FieldLen], const u8 y[kSm2FieldLen], std::string_view id,
                      const u8* message, std::size_t length, u8 e[kSm2FieldLen]) {
  u8 z[kSm2FieldLen];
  if (!Sm2SignerZ(x, y, id, z)) return false;
  SoftDigest d(DigestAlg::Sm3);
  d.Update(z, sizeof z);
  d.Update(message, length);
  return d.Final(e);
}

}  // namespace obr::cli
