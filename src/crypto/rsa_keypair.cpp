// RSA key-pair generation for the aux table: a key from the platform seam, a self-test of every
// number the caller will receive, then the blob or the DER forms.
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "crypto/aux_ops.h"
#include "crypto/bignum.h"
#include "crypto/rsa_der.h"
#include "crypto/rsa_keygen.h"
#include "crypto/rsa_keypair.h"
#include "crypto/rsa_ops.h"
#include "base/secret.h"

namespace obr {
namespace {

// A generator that keeps producing keys that fail the self-test is broken; rather than loop
// for ever the call gives up as if no key could be generated.
constexpr int kMaxAttempts = 16;

// Right-aligns a number in a field of `len` bytes; false when it does not fit.
bool Fit(u8* field, u32 len, const RsaKeyParts::Number& v) {
  if (v.len > len) return false;
  std::memset(field, 0, len - v.len);
  std::memcpy(field + (len - v.len), v.bytes, v.len);
  return true;
}

void PutU32(u8* p, u32 v) { std::memcpy(p, &v, 4); }

int CompareNumbers(const RsaKeyParts::Number& a, const RsaKeyParts::Number& b) {
  if (a.len != b.len) return a.len < b.len ? -1 : 1;
  return std::memcmp(a.bytes, b.bytes, a.len);
}

void SetNumber(RsaKeyParts::Number* out, const bn::Limb* v, int n) {
  u8 be[sizeof out->bytes];
  bn::ToBytes(be, sizeof be, v, n);
  std::size_t skip = 0;
  while (skip < sizeof be - 1 && be[skip] == 0) ++skip;
  out->len = u32(sizeof be - skip);
  std::memcpy(out->bytes, be + skip, out->len);
  WipeSecret(be, sizeof be);
}

}  // namespace

// The CRT combination adds p once to m1 - m2, which suffices only when q < p; OpenSSL always
// puts the larger prime first, other generators need not. So the primes are put in that order,
// their exponents with them, and the coefficient recomputed as q^(p-2) mod p (p is prime).
void OrderRsaPrimes(RsaKeyParts* k) {
  if (CompareNumbers(k->p, k->q) >= 0) return;
  std::swap(k->p, k->q);
  std::swap(k->dP, k->dQ);
  constexpr int n = bn::LimbsForBytes(sizeof k->p.bytes);
  bn::Limb p[bn::kMaxLimbs], q[bn::kMaxLimbs], e[bn::kMaxLimbs], two[bn::kMaxLimbs],
      r[bn::kMaxLimbs];
  bn::FromBytes(p, n, k->p.bytes, k->p.len);
  bn::FromBytes(q, n, k->q.bytes, k->q.len);
  bn::Clear(two, n);
  two[0] = 2;
  bn::Sub(e, p, two, n);
  bn::ModExp(r, q, e, p, n);
  SetNumber(&k->qInv, r, n);
  for (bn::Limb* v : {p, q, e, r}) WipeSecret(v, sizeof p);
}

namespace {

// Numbers of the blob start at the first byte of their field; the exponent ends at its field's
// end (bytes 9..11 for 65537).
void WriteBlob(u8* out, const RsaKeyParts& k, u32 bits) {
  PutU32(out + 4, bits);
  std::memcpy(out + 12 - k.e.len, k.e.bytes, k.e.len);
  const struct {
    std::size_t offset;
    const RsaKeyParts::Number* v;
  } fields[] = {{offsetof(ObrRsaKeyBlob, m_pu1Modulus), &k.n},
                {offsetof(ObrRsaKeyBlob, m_pu1PrivExp), &k.d},
                {offsetof(ObrRsaKeyBlob, m_pu1Prime1), &k.p},
                {offsetof(ObrRsaKeyBlob, m_pu1Prime2), &k.q},
                {offsetof(ObrRsaKeyBlob, m_pu1Exponent1), &k.dP},
                {offsetof(ObrRsaKeyBlob, m_pu1Exponent2), &k.dQ},
                {offsetof(ObrRsaKeyBlob, m_pu1Coefficient), &k.qInv}};
  for (const auto& f : fields) std::memcpy(out + f.offset, f.v->bytes, f.v->len);
}

}  // namespace

bool RsaKeySelfTest(const RsaKeyParts& k, u32 bits) {
  const u32 len = bits / 8, half = len / 2;
  if (k.n.len != len || k.e.len != 3 || k.e.bytes[0] != 0x01 || k.e.bytes[1] != 0x00 ||
      k.e.bytes[2] != 0x01 || CompareNumbers(k.p, k.q) <= 0)
    return false;
  u8 e[4], d[256], p[128], q[128], dP[128], dQ[128], qInv[128];
  u8 plain[256], cipher[256], back[256];
  bool ok = Fit(e, 4, k.e) && Fit(d, len, k.d) && Fit(p, half, k.p) && Fit(q, half, k.q) &&
            Fit(dP, half, k.dP) && Fit(dQ, half, k.dQ) && Fit(qInv, half, k.qInv);
  std::memset(plain, 0x11, len);
  ok = ok && RsaPublicRaw(cipher, plain, e, 4, k.n.bytes, len) == RC_OK &&
       RsaPrivateCrtRaw(back, cipher, p, q, dP, dQ, qInv, len) == RC_OK &&
       std::memcmp(back, plain, len) == 0 &&
       RsaPublicRaw(back, cipher, d, len, k.n.bytes, len) == RC_OK &&
       std::memcmp(back, plain, len) == 0;
  WipeSecret(d, sizeof d);
  for (u8* s : {p, q, dP, dQ, qInv}) WipeSecret(s, sizeof p);
  WipeSecret(back, sizeof back);
  return ok;
}

u32 WriteRsaKeyOutput(const RsaKeyParts& k, u32 bits, u32 flags, u8* out) {
  const bool derPub = flags & OBR_AUX_RSA_DER_PUB, derPriv = flags & OBR_AUX_RSA_DER_PRIV;
  if (!derPub && !derPriv) {
    WriteBlob(out, k, bits);
    return OBR_AUX_RSA_BLOB_SIZE;
  }
  // With both forms the public key comes first and the length reported is the private key's.
  std::size_t at = 0, len = 0;
  if (derPub) at = len = EncodeRsaPublicKeyDer(k, out);
  if (derPriv) len = EncodeRsaPrivateKeyDer(k, out + at);
  return u32(len);
}

}  // namespace obr

using namespace obr;

extern "C" OBR_U32 OBR_API ObrAuxRsaGenKeyPair(OBR_BYTE* pu1Out, OBR_U32* pu4OutLen,
                                               OBR_U32 u4Flags) {
  u32 bits, code;
  if (u4Flags & OBR_AUX_RSA_1024) {
    bits = 1024;
    code = 1;
  } else if (u4Flags & OBR_AUX_RSA_2048) {
    bits = 2048;
    code = 2;
  } else {
    return RC_BAD_ARGUMENT;
  }
  const bool derPub = u4Flags & OBR_AUX_RSA_DER_PUB, derPriv = u4Flags & OBR_AUX_RSA_DER_PRIV;
  if (!pu1Out || ((derPub || derPriv) && !pu4OutLen)) return RC_BAD_ARGUMENT;
  PutU32(pu1Out, code);

  Wiped<RsaKeyParts> parts;  // wiped on every way out
  RsaKeyParts& key = parts.value;
  bool ok = false;
  for (int attempt = 0; attempt < kMaxAttempts && !ok; ++attempt) {
    WipeSecret(&key, sizeof key);  // nothing of a rejected attempt is kept
    if (!GenerateRsaKeyParts(bits, &key)) break;
    OrderRsaPrimes(&key);
    ok = RsaKeySelfTest(key, bits);
  }
  if (!ok) return RC_INVALID_HANDLE;

  const u32 len = WriteRsaKeyOutput(key, bits, u4Flags, pu1Out);
  if (pu4OutLen) *pu4OutLen = len;
  return RC_OK;
}
