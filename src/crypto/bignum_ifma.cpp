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

#include <utility>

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
// Digits of the longest modulus with its two spare bits, rounded up to whole 512-bit registers.
constexpr int kMaxDigits = ((kIfmaMaxBits + 2 + 51) / 52 + 7) / 8 * 8;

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
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#pragma GCC diagnostic ignored "-Wuninitialized"

#define OBR_IFMA_TARGET __attribute__((target("avx512f,avx512vl,avx512ifma"), always_inline))

// The products run on 512-bit registers (8 digits each) or, where that would leave half a register
// or more of padding, on 256-bit ones (4 digits each, half the cost per instruction): 20 digits
// (1024-bit halves of RSA-2048) take five of those where 512-bit ones would carry 24.
struct Zmm {
  using V = __m512i;
  static constexpr int kLanes = 8;
  static OBR_IFMA_TARGET inline V Load(const u64* p) { return _mm512_loadu_si512(p); }
  static OBR_IFMA_TARGET inline void Store(u64* p, V v) { _mm512_storeu_si512(p, v); }
  static OBR_IFMA_TARGET inline V Zero() { return _mm512_setzero_si512(); }
  static OBR_IFMA_TARGET inline V Set1(u64 x) { return _mm512_set1_epi64(static_cast<long long>(x)); }
  static OBR_IFMA_TARGET inline V MulLo(V acc, V a, V b) { return _mm512_madd52lo_epu64(acc, a, b); }
  static OBR_IFMA_TARGET inline V MulHi(V acc, V a, V b) { return _mm512_madd52hi_epu64(acc, a, b); }
  // Lanes 1.. of lo, then lane 0 of hi: one lane down.
  static OBR_IFMA_TARGET inline V Down(V hi, V lo) { return _mm512_alignr_epi64(hi, lo, 1); }
  // Lane 7 of lo, then lanes ..6 of hi: one lane up.
  static OBR_IFMA_TARGET inline V Up(V hi, V lo) { return _mm512_alignr_epi64(hi, lo, 7); }
  static OBR_IFMA_TARGET inline u64 Lane0(V v) {
    return static_cast<u64>(_mm_cvtsi128_si64(_mm512_castsi512_si128(v)));
  }
  static OBR_IFMA_TARGET inline V AddLane0(V v, u64 x) {
    return _mm512_add_epi64(v, _mm512_zextsi128_si512(_mm_cvtsi64_si128(static_cast<long long>(x))));
  }
  static OBR_IFMA_TARGET inline V AddLaneTop(V v, u64 x) {
    return _mm512_mask_add_epi64(v, 0x80, v, _mm512_set1_epi64(static_cast<long long>(x)));
  }
  static OBR_IFMA_TARGET inline V Add(V a, V b) { return _mm512_add_epi64(a, b); }
  static OBR_IFMA_TARGET inline V And(V a, V b) { return _mm512_and_si512(a, b); }
  static OBR_IFMA_TARGET inline V Or(V a, V b) { return _mm512_or_si512(a, b); }
  static OBR_IFMA_TARGET inline V Shr52(V a) { return _mm512_srli_epi64(a, 52); }
  static OBR_IFMA_TARGET inline u64 Greater(V a, V b) { return _mm512_cmpgt_epu64_mask(a, b); }
  static OBR_IFMA_TARGET inline u64 Equal(V a, V b) { return _mm512_cmpeq_epu64_mask(a, b); }
  static OBR_IFMA_TARGET inline V AddOneWhere(V a, u64 lanes) {
    return _mm512_mask_add_epi64(a, static_cast<__mmask8>(lanes), a, _mm512_set1_epi64(1));
  }
};

struct Ymm {
  using V = __m256i;
  static constexpr int kLanes = 4;
  static OBR_IFMA_TARGET inline V Load(const u64* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  }
  static OBR_IFMA_TARGET inline void Store(u64* p, V v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
  }
  static OBR_IFMA_TARGET inline V Zero() { return _mm256_setzero_si256(); }
  static OBR_IFMA_TARGET inline V Set1(u64 x) { return _mm256_set1_epi64x(static_cast<long long>(x)); }
  static OBR_IFMA_TARGET inline V MulLo(V acc, V a, V b) { return _mm256_madd52lo_epu64(acc, a, b); }
  static OBR_IFMA_TARGET inline V MulHi(V acc, V a, V b) { return _mm256_madd52hi_epu64(acc, a, b); }
  static OBR_IFMA_TARGET inline V Down(V hi, V lo) { return _mm256_alignr_epi64(hi, lo, 1); }
  static OBR_IFMA_TARGET inline V Up(V hi, V lo) { return _mm256_alignr_epi64(hi, lo, 3); }
  static OBR_IFMA_TARGET inline u64 Lane0(V v) {
    return static_cast<u64>(_mm_cvtsi128_si64(_mm256_castsi256_si128(v)));
  }
  static OBR_IFMA_TARGET inline V AddLane0(V v, u64 x) {
    return _mm256_add_epi64(v, _mm256_zextsi128_si256(_mm_cvtsi64_si128(static_cast<long long>(x))));
  }
  static OBR_IFMA_TARGET inline V AddLaneTop(V v, u64 x) {
    return _mm256_mask_add_epi64(v, 0x8, v, _mm256_set1_epi64x(static_cast<long long>(x)));
  }
  static OBR_IFMA_TARGET inline V Add(V a, V b) { return _mm256_add_epi64(a, b); }
  static OBR_IFMA_TARGET inline V And(V a, V b) { return _mm256_and_si256(a, b); }
  static OBR_IFMA_TARGET inline V Or(V a, V b) { return _mm256_or_si256(a, b); }
  static OBR_IFMA_TARGET inline V Shr52(V a) { return _mm256_srli_epi64(a, 52); }
  static OBR_IFMA_TARGET inline u64 Greater(V a, V b) { return _mm256_cmpgt_epu64_mask(a, b); }
  static OBR_IFMA_TARGET inline u64 Equal(V a, V b) { return _mm256_cmpeq_epu64_mask(a, b); }
  static OBR_IFMA_TARGET inline V AddOneWhere(V a, u64 lanes) {
    return _mm256_mask_add_epi64(a, static_cast<__mmask8>(lanes), a, _mm256_set1_epi64x(1));
  }
};

// Carries the lanes (each below 2^61) into 52-bit digits and stores them. One shift of every
// lane's excess into the lane above leaves excesses of at most one; those are carried by adding
// the lane masks as binary numbers, where a lane of all ones passes a carry on (the same steps
// whatever the values). The carry out of the top lane is dropped.
template <class Vec, int kRegs>
OBR_IFMA_TARGET inline void Normalize(u64* r, typename Vec::V* acc) {
  using V = typename Vec::V;
  static_assert(Vec::kLanes * kRegs <= 64, "one bit per lane in a word");
  const V mask = Vec::Set1(kMask52);
  V hi[kRegs];
  for (int j = 0; j < kRegs; ++j) {
    hi[j] = Vec::Shr52(acc[j]);
    acc[j] = Vec::And(acc[j], mask);
  }
  for (int j = 0; j < kRegs; ++j) acc[j] = Vec::Add(acc[j], Vec::Up(hi[j], j == 0 ? Vec::Zero() : hi[j - 1]));
  u64 generate = 0, propagate = 0;
  for (int j = 0; j < kRegs; ++j) {
    generate |= Vec::Greater(acc[j], mask) << (Vec::kLanes * j);
    propagate |= Vec::Equal(acc[j], mask) << (Vec::kLanes * j);
  }
  const u64 plusOne = ((generate << 1) + propagate) ^ propagate;
  const u64 laneBits = (u64(1) << Vec::kLanes) - 1;
  for (int j = 0; j < kRegs; ++j) {
    acc[j] = Vec::And(Vec::AddOneWhere(acc[j], (plusOne >> (Vec::kLanes * j)) & laneBits), mask);
    Vec::Store(r + Vec::kLanes * j, acc[j]);
  }
}

// Products of K numbers side by side, each with its own modulus and constant: part p of every
// array is [p W, (p + 1) W), W = lanes x kRegs. Two parts run in lockstep, so the latency of one
// part's chain (digit, y, products, move) is filled with the other's work.
using AmmFn = void (*)(u64* r, const u64* a, const u64* b, const u64* m, const u64* k0,
                       int digits);

// r = a b / 2^(52 digits) mod m, up to one m more, for each part. r may alias a or b.
//
// The high halves are added before the move, from copies of a and m one lane up (lane j holds
// digit j - 1, lane 0 zero), so that the chain from one step's lane 0 to the next one's is the
// low product, y, the low product of m y and the move; the high product of m y runs beside it
// into an accumulator of its own. The high halves of the top lane's products belong one lane
// above the registers; they are added, from scalar products, to the top lane after the move.
template <class Vec, int K, int kRegs>
__attribute__((target("avx512f,avx512vl,avx512ifma"))) void Amm(u64* r, const u64* a,
                                                                const u64* b, const u64* m,
                                                                const u64* k0, int digits) {
  using V = typename Vec::V;
  constexpr int W = Vec::kLanes * kRegs;
  V A[K][kRegs], Aup[K][kRegs], M[K][kRegs], Mup[K][kRegs], acc[K][kRegs];
  u64 m0[K], aTop[K], mTop[K];
  for (int p = 0; p < K; ++p) {
    for (int j = 0; j < kRegs; ++j) {
      A[p][j] = Vec::Load(a + p * W + Vec::kLanes * j);
      M[p][j] = Vec::Load(m + p * W + Vec::kLanes * j);
      acc[p][j] = Vec::Zero();
    }
    aTop[p] = a[p * W + W - 1];
    mTop[p] = m[p * W + W - 1];
    for (int j = 0; j < kRegs; ++j) {
      Aup[p][j] = Vec::Up(A[p][j], j == 0 ? Vec::Zero() : A[p][j - 1]);
      Mup[p][j] = Vec::Up(M[p][j], j == 0 ? Vec::Zero() : M[p][j - 1]);
    }
    m0[p] = m[p * W];
  }
  for (int i = 0; i < digits; ++i) {
    V bi[K], yv[K];
    u64 r0[K], y[K], bs[K];
    for (int p = 0; p < K; ++p) {
      bs[p] = b[p * W + i];
      bi[p] = Vec::Set1(bs[p]);
      for (int j = 0; j < kRegs; ++j) acc[p][j] = Vec::MulLo(acc[p][j], A[p][j], bi[p]);
      r0[p] = Vec::Lane0(acc[p][0]);
      for (int j = 0; j < kRegs; ++j) acc[p][j] = Vec::MulHi(acc[p][j], Aup[p][j], bi[p]);
    }
    for (int p = 0; p < K; ++p) {
      y[p] = (r0[p] * k0[p]) & kMask52;
      yv[p] = Vec::Set1(y[p]);
      V hi[kRegs];
      for (int j = 0; j < kRegs; ++j) {
        hi[j] = Vec::MulHi(Vec::Zero(), Mup[p][j], yv[p]);
        acc[p][j] = Vec::Add(Vec::MulLo(acc[p][j], M[p][j], yv[p]), hi[j]);
      }
      // Lane 0 now holds r0 plus the low half of m0 y, a multiple of 2^52.
      const u64 carry = (r0[p] + ((m0[p] * y[p]) & kMask52)) >> 52;
      for (int j = 0; j + 1 < kRegs; ++j) acc[p][j] = Vec::Down(acc[p][j + 1], acc[p][j]);
      acc[p][kRegs - 1] = Vec::Down(Vec::Zero(), acc[p][kRegs - 1]);
      acc[p][0] = Vec::AddLane0(acc[p][0], carry);
      const u64 top = u64((Wide(aTop[p]) * bs[p]) >> 52) + u64((Wide(mTop[p]) * y[p]) >> 52);
      acc[p][kRegs - 1] = Vec::AddLaneTop(acc[p][kRegs - 1], top);
    }
  }
  for (int p = 0; p < K; ++p) Normalize<Vec, kRegs>(r + p * W, acc[p]);
}

// G registers' worth of table[index] from limb `at`: every entry read whole, the chosen one kept
// by a mask, computed once per entry for all G registers.
template <int kStore, int G>
__attribute__((target("avx512f,avx512vl"), always_inline)) inline void SelectGroup(
    Limb* r, const Limb (*table)[kStore], int entries, Limb index, int at) {
  __m256i out[G];
  for (int g = 0; g < G; ++g) out[g] = _mm256_setzero_si256();
  for (int k = 0; k < entries; ++k) {
    const __m256i mask =
        _mm256_set1_epi64x(static_cast<long long>(Limb(0) - Limb(Limb(k) == index)));
    for (int g = 0; g < G; ++g) {
      const __m256i entry =
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(table[k] + at + Ymm::kLanes * g));
      out[g] = _mm256_or_si256(out[g], _mm256_and_si256(entry, mask));
    }
  }
  for (int g = 0; g < G; ++g)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(r + at + Ymm::kLanes * g), out[g]);
}

// Limbs [from, from + n) of table[index] (n a multiple of 4), every entry read whole: the access
// pattern does not depend on the index. Up to eight registers of the result stay in registers
// across the pass over the entries (a part of 20 digits is five).
template <int kStore>
__attribute__((target("avx512f,avx512vl"))) void SelectVector(Limb* r, const Limb (*table)[kStore],
                                                              int entries, Limb index, int from,
                                                              int n) {
  constexpr int kGroup = 8 * Ymm::kLanes;
  int at = from;
  for (; from + n - at >= kGroup; at += kGroup) SelectGroup<kStore, 8>(r, table, entries, index, at);
  switch ((from + n - at) / Ymm::kLanes) {
    case 7: SelectGroup<kStore, 7>(r, table, entries, index, at); break;
    case 6: SelectGroup<kStore, 6>(r, table, entries, index, at); break;
    case 5: SelectGroup<kStore, 5>(r, table, entries, index, at); break;
    case 4: SelectGroup<kStore, 4>(r, table, entries, index, at); break;
    case 3: SelectGroup<kStore, 3>(r, table, entries, index, at); break;
    case 2: SelectGroup<kStore, 2>(r, table, entries, index, at); break;
    case 1: SelectGroup<kStore, 1>(r, table, entries, index, at); break;
    default: break;
  }
}

template <class Vec, int kRegs>
__attribute__((target("avx512f,avx512vl,avx512ifma"))) void CarryLanes(u64* r, const u64* lanes) {
  typename Vec::V acc[kRegs];
  for (int j = 0; j < kRegs; ++j) acc[j] = Vec::Load(lanes + Vec::kLanes * j);
  Normalize<Vec, kRegs>(r, acc);
}

#pragma GCC diagnostic pop
#undef OBR_IFMA_TARGET

// The register shape for d digits: 256-bit registers where 512-bit ones would pad by half a
// register or more.
bool NarrowFor(int digits) {
  const int rest = digits % Zmm::kLanes;
  return rest != 0 && rest <= Ymm::kLanes;
}
int LanesFor(int digits) { return NarrowFor(digits) ? Ymm::kLanes : Zmm::kLanes; }

// The kernels by register count: up to 48 digits alone, up to 24 (1248 bits) per part in pairs.
template <class Vec, int K, int... kRegs>
constexpr AmmFn PickAmm(int regs, std::integer_sequence<int, kRegs...>) {
  AmmFn found = nullptr;
  ((regs == kRegs + 1 ? (found = &Amm<Vec, K, kRegs + 1>) : found), ...);
  return found;
}
constexpr int kMaxPairDigits = 24;

template <int K>
AmmFn AmmFor(int digits) {
  static_assert(K == 1 || K == 2, "one or two parts");
  constexpr int kMax = K == 1 ? kMaxDigits : kMaxPairDigits;
  if (NarrowFor(digits)) {
    return PickAmm<Ymm, K>((digits + 3) / 4, std::make_integer_sequence<int, kMax / 4>{});
  }
  return PickAmm<Zmm, K>((digits + 7) / 8, std::make_integer_sequence<int, kMax / 8>{});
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
  int lanes = 0;  // per register
  int regs = 0;   // per part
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
    lanes = LanesFor(digits);
    regs = (digits + lanes - 1) / lanes;
    amm = AmmFor<K>(digits);
    for (int p = 0; p < K; ++p) Prepare(p, mods[p]);
  }

  template <int kS>
  static void Select(Limb* r, const Limb (*table)[kS], int entries, Limb index, int from, int n) {
    SelectVector<kS>(r, table, entries, index, from, n);
  }

  int Width() const { return K * Part(); }
  int Part() const { return regs * lanes; }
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

bool CarryLanesIfmaForTesting(u64* r, const u64* lanes, int regs, bool narrow) {
  if (!HasIfma()) return false;
  using CarryFn = void (*)(u64*, const u64*);
  constexpr CarryFn wide[] = {nullptr, &CarryLanes<Zmm, 1>, &CarryLanes<Zmm, 2>,
                              &CarryLanes<Zmm, 3>, &CarryLanes<Zmm, 4>, &CarryLanes<Zmm, 5>,
                              &CarryLanes<Zmm, 6>};
  constexpr CarryFn thin[] = {nullptr, &CarryLanes<Ymm, 1>, &CarryLanes<Ymm, 2>,
                              &CarryLanes<Ymm, 3>, &CarryLanes<Ymm, 5>, &CarryLanes<Ymm, 11>,
                              &CarryLanes<Ymm, 12>};
  if (regs < 1 || regs > 6) return false;
  (narrow ? thin : wide)[regs](r, lanes);
  return true;
}

bool IfmaPairFits(const Limb* m1, const Limb* m2, int n) {
  const int d1 = DigitsFor(m1, n), d2 = DigitsFor(m2, n);
  return (d1 > d2 ? d1 : d2) <= kMaxPairDigits;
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
bool CarryLanesIfmaForTesting(u64*, const u64*, int, bool) { return false; }
void ModExpPairIfma(Limb* const* r, const Limb* const* base, const Limb* const* exp,
                    const Limb* const* m, int n) {
  for (int k = 0; k < 2; ++k) ModExpClassic(r[k], base[k], exp[k], m[k], n);
}
}  // namespace obr::bn

#endif
