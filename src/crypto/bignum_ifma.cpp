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
#pragma GCC diagnostic ignored "-Wuninitialized"

// Products of K numbers side by side, each with its own modulus and constant: part p of every
// array is [p W, (p + 1) W), W = 8 kRegs. Two parts run in lockstep, so the latency of one
// part's chain (digit, y, products, move) is filled with the other's work.
using AmmFn = void (*)(u64* r, const u64* a, const u64* b, const u64* m, const u64* k0,
                       int digits);

// Carries the lanes (each below 2^61) into 52-bit digits and stores them. One shift of every
// lane's excess into the lane above leaves excesses of at most one; those are carried by adding
// the lane masks as binary numbers, where a lane of all ones passes a carry on (the same steps
// whatever the values).
template <int kRegs>
__attribute__((target("avx512f"))) inline void Normalize(u64* r, __m512i* acc) {
  const __m512i mask = _mm512_set1_epi64(static_cast<long long>(kMask52));
  const __m512i zero = _mm512_setzero_si512();
  __m512i hi[kRegs];
  for (int j = 0; j < kRegs; ++j) {
    hi[j] = _mm512_srli_epi64(acc[j], 52);
    acc[j] = _mm512_and_si512(acc[j], mask);
  }
  for (int j = 0; j < kRegs; ++j) {
    const __m512i up = _mm512_alignr_epi64(hi[j], j == 0 ? zero : hi[j - 1], 7);
    acc[j] = _mm512_add_epi64(acc[j], up);
  }
  u64 generate = 0, propagate = 0;
  for (int j = 0; j < kRegs; ++j) {
    generate |= u64(_mm512_cmpgt_epu64_mask(acc[j], mask)) << (kLanes * j);
    propagate |= u64(_mm512_cmpeq_epu64_mask(acc[j], mask)) << (kLanes * j);
  }
  const u64 plusOne = ((generate << 1) + propagate) ^ propagate;
  const __m512i one = _mm512_set1_epi64(1);
  for (int j = 0; j < kRegs; ++j) {
    const __mmask8 k = static_cast<__mmask8>(plusOne >> (kLanes * j));
    acc[j] = _mm512_and_si512(_mm512_mask_add_epi64(acc[j], k, acc[j], one), mask);
    _mm512_storeu_si512(r + kLanes * j, acc[j]);
  }
}

// r = a b / 2^(52 digits) mod m, up to one m more, for each part. r may alias a or b.
template <int K, int kRegs>
__attribute__((target("avx512f,avx512ifma"))) void Amm(u64* r, const u64* a, const u64* b,
                                                       const u64* m, const u64* k0,
                                                       int digits) {
  constexpr int W = kLanes * kRegs;
  __m512i A[K][kRegs], M[K][kRegs], acc[K][kRegs];
  u64 m0[K];
  for (int p = 0; p < K; ++p) {
    for (int j = 0; j < kRegs; ++j) {
      A[p][j] = _mm512_loadu_si512(a + p * W + kLanes * j);
      M[p][j] = _mm512_loadu_si512(m + p * W + kLanes * j);
      acc[p][j] = _mm512_setzero_si512();
    }
    m0[p] = m[p * W];
  }
  const __m512i zero = _mm512_setzero_si512();
  for (int i = 0; i < digits; ++i) {
    __m512i bi[K], yv[K];
    u64 r0[K], y[K];
    for (int p = 0; p < K; ++p) {
      bi[p] = _mm512_set1_epi64(static_cast<long long>(b[p * W + i]));
      for (int j = 0; j < kRegs; ++j) acc[p][j] = _mm512_madd52lo_epu64(acc[p][j], A[p][j], bi[p]);
    }
    for (int p = 0; p < K; ++p) {
      r0[p] = static_cast<u64>(_mm_cvtsi128_si64(_mm512_castsi512_si128(acc[p][0])));
      y[p] = (r0[p] * k0[p]) & kMask52;
      yv[p] = _mm512_set1_epi64(static_cast<long long>(y[p]));
      for (int j = 0; j < kRegs; ++j) acc[p][j] = _mm512_madd52lo_epu64(acc[p][j], M[p][j], yv[p]);
    }
    for (int p = 0; p < K; ++p) {
      // Lane 0 now holds r0 plus the low half of m0 y, a multiple of 2^52.
      const u64 carry = (r0[p] + ((m0[p] * y[p]) & kMask52)) >> 52;
      for (int j = 0; j + 1 < kRegs; ++j) {
        acc[p][j] = _mm512_alignr_epi64(acc[p][j + 1], acc[p][j], 1);
      }
      acc[p][kRegs - 1] = _mm512_alignr_epi64(zero, acc[p][kRegs - 1], 1);
      acc[p][0] = _mm512_add_epi64(
          acc[p][0], _mm512_zextsi128_si512(_mm_cvtsi64_si128(static_cast<long long>(carry))));
      for (int j = 0; j < kRegs; ++j) {
        acc[p][j] = _mm512_madd52hi_epu64(acc[p][j], A[p][j], bi[p]);
        acc[p][j] = _mm512_madd52hi_epu64(acc[p][j], M[p][j], yv[p]);
      }
    }
  }
  for (int p = 0; p < K; ++p) Normalize<kRegs>(r + p * W, acc[p]);
}

// Limbs [from, from + n) of table[index] (n a multiple of 8), every entry read whole, the
// chosen one kept by a mask: the access pattern does not depend on the index.
template <int kStore>
__attribute__((target("avx512f"))) void SelectVector(Limb* r, const Limb (*table)[kStore],
                                                     int entries, Limb index, int from, int n) {
  for (int j = 0; j < n; j += kLanes) {
    __m512i out = _mm512_setzero_si512();
    for (int k = 0; k < entries; ++k) {
      const __m512i mask = _mm512_set1_epi64(static_cast<long long>(Limb(0) - Limb(Limb(k) == index)));
      out = _mm512_or_si512(out, _mm512_and_si512(_mm512_loadu_si512(table[k] + from + j), mask));
    }
    _mm512_storeu_si512(r + from + j, out);
  }
}

template <int kRegs>
__attribute__((target("avx512f"))) void CarryLanes(u64* r, const u64* lanes) {
  __m512i acc[kRegs];
  for (int j = 0; j < kRegs; ++j) acc[j] = _mm512_loadu_si512(lanes + kLanes * j);
  Normalize<kRegs>(r, acc);
}

#pragma GCC diagnostic pop

// Two parts of up to this many registers each fit the 32 vector registers with their factors.
constexpr int kMaxPairRegs = 3;

template <int K>
AmmFn AmmFor(int regs) {
  static_assert(K == 1 || K == 2, "one or two parts");
  if constexpr (K == 1) {
    constexpr AmmFn table[kMaxRegs + 1] = {nullptr,     &Amm<1, 1>, &Amm<1, 2>, &Amm<1, 3>,
                                           &Amm<1, 4>,  &Amm<1, 5>, &Amm<1, 6>};
    static_assert(kMaxRegs == 6, "one product per register count");
    return table[regs];
  } else {
    constexpr AmmFn table[kMaxPairRegs + 1] = {nullptr, &Amm<2, 1>, &Amm<2, 2>, &Amm<2, 3>};
    return regs <= kMaxPairRegs ? table[regs] : nullptr;
  }
}

int DigitsFor(const Limb* m, int n) { return (BitLength(m, n) + 2 + 51) / 52; }

// K numbers, each modulo its own odd modulus of n limbs, all with the same digit count (that of
// the longest modulus: a longer 2^(52 d) than the fewest digits need serves as well).
template <int K>
struct Ifma {
  static constexpr int kCount = K;
  static constexpr int kStore = K * kMaxDigits;
  const Limb* m64[K];
  int n;
  int digits = 0;
  int regs = 0;
  AmmFn amm;
  u64 k0[K];  // -m^-1 mod 2^52
  u64 m[kStore];
  u64 rr[kStore];   // 2^(104 digits) mod m: a number times it, reduced, enters the domain
  u64 one[kStore];  // the plain number 1 in every part, for leaving the domain

  Ifma(const Limb* const* mods, int limbs) : n(limbs) {
    for (int p = 0; p < K; ++p) {
      const int d = DigitsFor(mods[p], limbs);
      if (d > digits) digits = d;
    }
    regs = (digits + kLanes - 1) / kLanes;
    amm = AmmFor<K>(regs);
    for (int p = 0; p < K; ++p) Prepare(p, mods[p]);
  }

  template <int kS>
  static void Select(Limb* r, const Limb (*table)[kS], int entries, Limb index, int from, int n) {
    SelectVector<kS>(r, table, entries, index, from, n);
  }

  int Width() const { return K * Part(); }
  int Part() const { return regs * kLanes; }
  void Mul(u64* r, const u64* a, const u64* b) const { amm(r, a, b, m, k0, digits); }
  void Sqr(u64* r, const u64* a) const { amm(r, a, a, m, k0, digits); }

  // Part p of r gets a times 2^(52 digits) mod m_p; the other parts are left as they are.
  void Enter(u64* r, int p, const Limb* a) const {
    u64 t[kStore] = {};
    ToDigits(t + p * Part(), Part(), a, n);
    u64 out[kStore];
    Mul(out, t, rr);
    for (int k = p * Part(); k < (p + 1) * Part(); ++k) r[k] = out[k];
    WipeSecret(t, sizeof t);
    WipeSecret(out, sizeof out);
  }
  // Out of the domain gives at most m; m itself (from a multiple of m) becomes 0 here.
  void Leave(Limb* r, int p, const u64* a) const {
    u64 t[kStore];
    Mul(t, a, one);
    Limb x[kMaxLimbs], d[kMaxLimbs];
    FromDigits(x, n, t + p * Part(), Part());
    const Limb borrow = Sub(d, x, m64[p], n);
    const Limb keepX = Limb(0) - borrow;  // all ones when x < m
    for (int i = 0; i < n; ++i) r[i] = (x[i] & keepX) | (d[i] & ~keepX);
    WipeSecret(t, sizeof t);
    WipeSecret(x, sizeof x);
    WipeSecret(d, sizeof d);
  }

 private:
  void Prepare(int p, const Limb* mod) {
    m64[p] = mod;
    Limb x = mod[0];  // Newton's iteration doubles the correct low bits each step
    for (int i = 0; i < 6; ++i) x *= 2 - mod[0] * x;
    k0[p] = (Limb(0) - x) & kMask52;
    ToDigits(m + p * Part(), Part(), mod, n);
    Limb big[2 * kMaxLimbs];
    const int bit = 104 * digits, bigLimbs = bit / 64 + 1;
    for (int i = 0; i < bigLimbs; ++i) big[i] = 0;
    big[bit / 64] = Limb(1) << (bit % 64);
    Limb rr64[kMaxLimbs];
    Mod(rr64, big, bigLimbs, mod, n);
    ToDigits(rr + p * Part(), Part(), rr64, n);
    for (int k = p * Part(); k < (p + 1) * Part(); ++k) one[k] = 0;
    one[p * Part()] = 1;
  }
};

}  // namespace

void ModExpIfma(Limb* r, const Limb* base, const Limb* exp, const Limb* m, int n) {
  const Limb* const mods[1] = {m};
  const Ifma<1> red(mods, n);
  Limb* const rs[1] = {r};
  const Limb* const bases[1] = {base};
  const Limb* const exps[1] = {exp};
  detail::Exp(red, rs, bases, exps, n);
}

bool CarryLanesIfmaForTesting(u64* r, const u64* lanes, int regs) {
  if (!HasIfma()) return false;
  using CarryFn = void (*)(u64*, const u64*);
  constexpr CarryFn table[kMaxRegs + 1] = {nullptr, &CarryLanes<1>, &CarryLanes<2>,
                                           &CarryLanes<3>, &CarryLanes<4>, &CarryLanes<5>,
                                           &CarryLanes<6>};
  if (regs < 1 || regs > kMaxRegs) return false;
  table[regs](r, lanes);
  return true;
}

bool IfmaPairFits(const Limb* m1, const Limb* m2, int n) {
  const int d1 = DigitsFor(m1, n), d2 = DigitsFor(m2, n);
  return (d1 > d2 ? d1 : d2) <= kLanes * kMaxPairRegs;
}

void ModExpPairIfma(Limb* const* r, const Limb* const* base, const Limb* const* exp,
                    const Limb* const* m, int n) {
  const Ifma<2> red(m, n);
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
bool IfmaPairFits(const Limb*, const Limb*, int) { return false; }
bool CarryLanesIfmaForTesting(u64*, const u64*, int) { return false; }
void ModExpPairIfma(Limb* const* r, const Limb* const* base, const Limb* const* exp,
                    const Limb* const* m, int n) {
  for (int k = 0; k < 2; ++k) ModExpClassic(r[k], base[k], exp[k], m[k], n);
}
}  // namespace obr::bn

#endif
