// Montgomery exponentiation in 52-bit digits on AVX-512 IFMA, chosen at run time (HasIfma).
//
// A number modulo m is held in d digits of 52 bits, one per 64-bit lane, d the fewest with
// 52 d >= bits(m) + 2, and the lanes are padded with zeros to whole 512-bit registers. The
// product is the "almost Montgomery" one: inputs below 2m give an output below 2m (4m <= 2^(52 d)),
// so no subtraction is needed between products and the full reduction is done once, on leaving.
// Per digit b[i] of one factor, every lane j of the accumulator gets the low 52 bits of a[j] b[i]
// and of m[j] y (y chosen to clear lane 0), the accumulator moves down one lane (lane 0, now a
// multiple of 2^52, passes its carry up), and then gets the high 52 bits of both products, which
// belong one lane higher and so land in place after the move. Lanes are left unnormalised during
// the d steps (they stay below 2^61) and carried once at the end.
//
// Every product runs the same instructions whatever the values; the exponentiation is the shared
// one (bignum_exp.h): fixed windows and a table read that touches every entry.
#include "crypto/bignum_ifma.h"

#if defined(__x86_64__) && defined(__SIZEOF_INT128__)
#include <cpuid.h>
#include <immintrin.h>

#include "base/secure_wipe.h"
#include "crypto/bignum_exp.h"

namespace obr::bn {

bool HasIfma() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  if (((c >> 27) & 1) == 0) return false;  // OSXSAVE: the system manages extended state
  unsigned lo, hi;
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  // SSE, AVX, opmask and both halves of the 32 ZMM registers are saved by the system.
  if ((lo & 0xE6) != 0xE6) return false;
  if (__get_cpuid_max(0, nullptr) < 7) return false;
  __cpuid_count(7, 0, a, b, c, d);
  return ((b >> 16) & 1) && ((b >> 21) & 1);  // AVX512F, AVX512IFMA
}

namespace {

constexpr u64 kMask52 = (u64(1) << 52) - 1;
constexpr int kLanes = 8;
constexpr int kMaxDigits = ((kIfmaMaxBits + 2 + 51) / 52 + kLanes - 1) / kLanes * kLanes;
constexpr int kMaxRegs = kMaxDigits / kLanes;

// n 64-bit limbs into `digits` 52-bit digits, and back (the value must fit n limbs).
void ToDigits(u64* d, int digits, const Limb* a, int n) {
  for (int k = 0; k < digits; ++k) {
    const int bit = 52 * k, limb = bit / 64, shift = bit % 64;
    u64 v = limb < n ? a[limb] >> shift : 0;
    if (shift > 12 && limb + 1 < n) v |= a[limb + 1] << (64 - shift);
    d[k] = v & kMask52;
  }
}
void FromDigits(Limb* a, int n, const u64* d, int digits) {
  for (int i = 0; i < n; ++i) a[i] = 0;
  for (int k = 0; k < digits; ++k) {
    const int bit = 52 * k, limb = bit / 64, shift = bit % 64;
    if (limb < n) a[limb] |= d[k] << shift;
    if (shift > 12 && limb + 1 < n) a[limb + 1] |= d[k] >> (64 - shift);
  }
}

// GCC 12 takes the undefined upper lanes that its own intrinsic headers use for the lane casts and
// alignments for uninitialised values.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

using AmmFn = void (*)(u64* r, const u64* a, const u64* b, const u64* m, u64 k0, int digits);

// r = a b / 2^(52 digits) mod m, up to one m more, over kRegs registers. r may alias a or b.
template <int kRegs>
__attribute__((target("avx512f,avx512ifma"))) void Amm(u64* r, const u64* a, const u64* b,
                                                       const u64* m, u64 k0, int digits) {
  __m512i A[kRegs], M[kRegs], acc[kRegs];
  for (int j = 0; j < kRegs; ++j) {
    A[j] = _mm512_loadu_si512(a + kLanes * j);
    M[j] = _mm512_loadu_si512(m + kLanes * j);
    acc[j] = _mm512_setzero_si512();
  }
  const __m512i zero = _mm512_setzero_si512();
  const u64 m0 = m[0];
  for (int i = 0; i < digits; ++i) {
    const __m512i bi = _mm512_set1_epi64(static_cast<long long>(b[i]));
    for (int j = 0; j < kRegs; ++j) acc[j] = _mm512_madd52lo_epu64(acc[j], A[j], bi);
    const u64 r0 = static_cast<u64>(_mm_cvtsi128_si64(_mm512_castsi512_si128(acc[0])));
    const u64 y = (r0 * k0) & kMask52;
    const __m512i yv = _mm512_set1_epi64(static_cast<long long>(y));
    for (int j = 0; j < kRegs; ++j) acc[j] = _mm512_madd52lo_epu64(acc[j], M[j], yv);
    // Lane 0 now holds r0 plus the low half of m0 y, a multiple of 2^52.
    const u64 carry = (r0 + ((m0 * y) & kMask52)) >> 52;
    for (int j = 0; j + 1 < kRegs; ++j) acc[j] = _mm512_alignr_epi64(acc[j + 1], acc[j], 1);
    acc[kRegs - 1] = _mm512_alignr_epi64(zero, acc[kRegs - 1], 1);
    acc[0] = _mm512_add_epi64(acc[0], _mm512_zextsi128_si512(_mm_cvtsi64_si128(
                                          static_cast<long long>(carry))));
    for (int j = 0; j < kRegs; ++j) {
      acc[j] = _mm512_madd52hi_epu64(acc[j], A[j], bi);
      acc[j] = _mm512_madd52hi_epu64(acc[j], M[j], yv);
    }
  }
  alignas(64) u64 t[kLanes * kRegs];
  for (int j = 0; j < kRegs; ++j) _mm512_store_si512(t + kLanes * j, acc[j]);
  u64 c = 0;
  for (int k = 0; k < kLanes * kRegs; ++k) {
    const u64 v = t[k] + c;
    r[k] = v & kMask52;
    c = v >> 52;
  }
}

#pragma GCC diagnostic pop

constexpr AmmFn kAmm[kMaxRegs + 1] = {nullptr,  &Amm<1>, &Amm<2>, &Amm<3>,
                                      &Amm<4>,  &Amm<5>, &Amm<6>};
static_assert(kMaxRegs == 6, "one product per register count");

struct Ifma {
  static constexpr int kStore = kMaxDigits;
  const Limb* m64;
  int n;
  int digits;
  int regs;
  u64 k0;  // -m^-1 mod 2^52
  AmmFn amm;
  u64 m[kMaxDigits];
  u64 rr[kMaxDigits];   // 2^(104 digits) mod m: a number times it, reduced, enters the domain
  u64 one[kMaxDigits];  // the plain number 1, for leaving the domain

  Ifma(const Limb* mod, int limbs) : m64(mod), n(limbs) {
    digits = (BitLength(mod, limbs) + 2 + 51) / 52;
    regs = (digits + kLanes - 1) / kLanes;
    amm = kAmm[regs];
    Limb x = mod[0];  // Newton's iteration doubles the correct low bits each step
    for (int i = 0; i < 6; ++i) x *= 2 - mod[0] * x;
    k0 = (Limb(0) - x) & kMask52;
    ToDigits(m, Width(), mod, limbs);
    Limb big[2 * kMaxLimbs];
    const int bit = 104 * digits, bigLimbs = bit / 64 + 1;
    for (int i = 0; i < bigLimbs; ++i) big[i] = 0;
    big[bit / 64] = Limb(1) << (bit % 64);
    Limb rr64[kMaxLimbs];
    Mod(rr64, big, bigLimbs, mod, limbs);
    ToDigits(rr, Width(), rr64, limbs);
    for (int k = 0; k < Width(); ++k) one[k] = 0;
    one[0] = 1;
  }

  int Width() const { return regs * kLanes; }
  void Mul(u64* r, const u64* a, const u64* b) const { amm(r, a, b, m, k0, digits); }
  void Sqr(u64* r, const u64* a) const { amm(r, a, a, m, k0, digits); }
  void Enter(u64* r, const Limb* a) const {
    u64 t[kMaxDigits];
    ToDigits(t, Width(), a, n);
    Mul(r, t, rr);
    WipeSecret(t, sizeof t);
  }
  // Out of the domain gives at most m; m itself (from a multiple of m) becomes 0 here.
  void Leave(Limb* r, const u64* a) const {
    u64 t[kMaxDigits];
    Mul(t, a, one);
    Limb x[kMaxLimbs], d[kMaxLimbs];
    FromDigits(x, n, t, Width());
    const Limb borrow = Sub(d, x, m64, n);
    const Limb keepX = Limb(0) - borrow;  // all ones when x < m
    for (int i = 0; i < n; ++i) r[i] = (x[i] & keepX) | (d[i] & ~keepX);
    WipeSecret(t, sizeof t);
    WipeSecret(x, sizeof x);
    WipeSecret(d, sizeof d);
  }
};

}  // namespace

void ModExpIfma(Limb* r, const Limb* base, const Limb* exp, const Limb* m, int n) {
  const Ifma red(m, n);
  detail::Exp(red, r, base, exp, n);
}

}  // namespace obr::bn

#else

namespace obr::bn {
bool HasIfma() { return false; }
// Never chosen where HasIfma() is false; kept correct all the same.
void ModExpIfma(Limb* r, const Limb* base, const Limb* exp, const Limb* m, int n) {
  ModExpClassic(r, base, exp, m, n);
}
}  // namespace obr::bn

#endif
