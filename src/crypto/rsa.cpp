// The software RSA slots. All state lives on the stack of one call, so calls from different
// threads never disturb each other.
//
// The observable rules, kept for every input:
// - byte strings are big-endian of even length; the modulus is 6..260 bytes, the exponent at
//   most 512 bytes, and of an exponent longer than the modulus only its last modulus-length
//   bytes count;
// - an exponent of 0 gives 1 unless the base is 0 as well (then the call fails), and this is
//   decided before the modulus is looked at;
// - otherwise a zero modulus, a base not below the modulus and an exponent not below the
//   modulus fail, and so does a modulus below 2^32, which the reduction cannot work with;
// - the private operation combines the two halves modulo 2^(8 x modulus length), as the
//   half-length CRT numbers are given, so a malformed key gives the same number as ever.
#include "crypto/rsa_ops.h"

#include <initializer_list>

#include "crypto/aux_ops.h"
#include "crypto/bignum.h"
#include "base/secure_wipe.h"

namespace obr {
namespace {

using bn::Limb;
constexpr int kN = bn::kMaxLimbs;

bool LengthsOk(u32 modLen) {
  return modLen % 2 == 0 && modLen >= OBR_AUX_RSA_MIN_MODULUS_BYTES &&
         modLen <= OBR_AUX_RSA_MAX_MODULUS_BYTES;
}

// The failure rules above for base^exp mod m, all numbers over n limbs: false when the
// computation fails; otherwise *one tells whether the answer is 1 without any computation (an
// exponent of 0).
bool ModExpArgsOk(const Limb* base, const Limb* exp, const Limb* m, int n, bool* one) {
  *one = bn::IsZero(exp, n);
  if (*one) return !bn::IsZero(base, n);
  if (bn::IsZero(m, n)) return false;
  if (bn::Compare(base, m, n) >= 0) return false;
  if (bn::Compare(exp, m, n) >= 0) return false;
  return bn::BitLength(m, n) > 32;
}

void SetOne(Limb* r, int n) {
  bn::Clear(r, n);
  r[0] = 1;
}

// base^exp mod m with the failure rules above.
bool CheckedModExp(Limb* r, const Limb* base, const Limb* exp, const Limb* m, int n) {
  bool one = false;
  if (!ModExpArgsOk(base, exp, m, n, &one)) return false;
  if (one) {
    SetOne(r, n);
  } else {
    bn::ModExp(r, base, exp, m, n);
  }
  return true;
}

// Keeps a number inside 8 x bytes bits.
void Truncate(Limb* a, int n, u32 bytes) {
  const int bits = int(bytes * 8);
  for (int i = 0; i < n; ++i) {
    const int low = i * bn::kLimbBits;
    if (low >= bits)
      a[i] = 0;
    else if (bits - low < bn::kLimbBits)
      a[i] &= (Limb(1) << (bits - low)) - 1;
  }
}

}  // namespace

u32 RsaPublicRaw(u8* out, const u8* in, const u8* exp, u32 expLen, const u8* mod, u32 modLen) {
  if (!LengthsOk(modLen) || expLen % 2 || expLen > OBR_AUX_RSA_MAX_EXPONENT_BYTES)
    return RC_RSA_FAILED;
  const int n = bn::LimbsForBytes(modLen);
  Limb b[kN], e[kN], m[kN], r[kN];
  const u32 useExp = expLen < modLen ? expLen : modLen;
  bn::FromBytes(b, n, in, modLen);
  bn::FromBytes(e, n, exp + (expLen - useExp), useExp);
  bn::FromBytes(m, n, mod, modLen);
  const bool ok = CheckedModExp(r, b, e, m, n);
  if (ok) bn::ToBytes(out, modLen, r, n);
  WipeSecret(b, sizeof b);
  WipeSecret(e, sizeof e);
  WipeSecret(r, sizeof r);
  return ok ? RC_OK : RC_RSA_FAILED;
}

u32 RsaPrivateCrtRaw(u8* out, const u8* in, const u8* pb, const u8* qb, const u8* dPb,
                     const u8* dQb, const u8* qInvb, u32 modLen) {
  // The half length must be even as well, or its numbers could not be read whole.
  if (!LengthsOk(modLen) || (modLen / 2) % 2) return RC_RSA_FAILED;
  const u32 half = modLen / 2;
  const int n = bn::LimbsForBytes(modLen);
  Limb x[kN], p[kN], q[kN], dP[kN], dQ[kN], qInv[kN], t[kN], m1[kN], m2[kN], h[kN];
  Limb wide[2 * kN];
  bn::FromBytes(x, n, in, modLen);
  bn::FromBytes(p, n, pb, half);
  bn::FromBytes(q, n, qb, half);
  bn::FromBytes(dP, n, dPb, half);
  bn::FromBytes(dQ, n, dQb, half);
  bn::FromBytes(qInv, n, qInvb, half);

  // m1 = (x mod p)^dP mod p and m2 = (x mod q)^dQ mod q, together where both need computing:
  // the two halves may then run in lockstep.
  bool ok = !bn::IsZero(q, n) && !bn::IsZero(p, n);
  bool oneP = false, oneQ = false;
  if (ok) {
    bn::Mod(t, x, n, q, n);
    bn::Mod(h, x, n, p, n);
    ok = ModExpArgsOk(t, dQ, q, n, &oneQ) && ModExpArgsOk(h, dP, p, n, &oneP);
  }
  if (ok && !oneP && !oneQ) {
    Limb* const results[2] = {m1, m2};
    const Limb* const bases[2] = {h, t};
    const Limb* const exps[2] = {dP, dQ};
    const Limb* const mods[2] = {p, q};
    bn::ModExpPair(results, bases, exps, mods, n);
  } else if (ok) {
    if (oneQ) SetOne(m2, n); else bn::ModExp(m2, t, dQ, q, n);
    if (oneP) SetOne(m1, n); else bn::ModExp(m1, h, dP, p, n);
  }
  if (ok) {
    // h = (m1 - m2) mod p, then result = m2 + q * ((h * qInv) mod p), all modulo 2^(8 modLen).
    if (bn::Sub(h, m1, m2, n)) bn::Add(h, h, p, n);
    Truncate(h, n, modLen);
    bn::MulFull(wide, h, qInv, n);
    Truncate(wide, n, modLen);
    bn::Mod(h, wide, n, p, n);
    bn::MulFull(wide, q, h, n);
    Truncate(wide, n, modLen);
    bn::Add(t, m2, wide, n);
    Truncate(t, n, modLen);
    bn::ToBytes(out, modLen, t, n);
  }
  for (Limb* s : {x, p, q, dP, dQ, qInv, t, m1, m2, h}) WipeSecret(s, sizeof(Limb) * kN);
  WipeSecret(wide, sizeof wide);
  return ok ? RC_OK : RC_RSA_FAILED;
}

}  // namespace obr

using namespace obr;

extern "C" OBR_U32 OBR_API ObrAuxRsaPublic(OBR_BYTE* pu1Out, const OBR_BYTE* pu1In,
                                           const OBR_BYTE* pu1Exp, OBR_U32 u4ExpLen,
                                           const OBR_BYTE* pu1Mod, OBR_U32 u4ModLen) {
  if (!pu1Out || !pu1In || !pu1Mod || (!pu1Exp && u4ExpLen)) return RC_BAD_ARGUMENT;
  return RsaPublicRaw(pu1Out, pu1In, pu1Exp, u4ExpLen, pu1Mod, u4ModLen);
}

extern "C" OBR_U32 OBR_API ObrAuxRsaPrivateCrt(OBR_BYTE* pu1Out, const OBR_BYTE* pu1In,
                                               const OBR_BYTE* pu1P, const OBR_BYTE* pu1Q,
                                               const OBR_BYTE* pu1DP, const OBR_BYTE* pu1DQ,
                                               const OBR_BYTE* pu1QInv, OBR_U32 u4ModLen) {
  if (!pu1Out || !pu1In || !pu1P || !pu1Q || !pu1DP || !pu1DQ || !pu1QInv) return RC_BAD_ARGUMENT;
  return RsaPrivateCrtRaw(pu1Out, pu1In, pu1P, pu1Q, pu1DP, pu1DQ, pu1QInv, u4ModLen);
}
