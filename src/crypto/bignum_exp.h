// The exponentiation shared by every reduction of the big-number code (bignum.cpp,
// bignum_ifma.cpp). A reducer works on kCount numbers side by side (1, or 2 for a pair of
// exponentiations run in lockstep, each with its own modulus), each in a representation of its
// own of Part() limbs; Width() = kCount x Part() limbs, at most kStore. It converts at the ends:
//   Enter(r, k, a)   a (n plain limbs, below modulus k) into part k of r
//   Leave(r, k, a)   part k of a back out, fully reduced, n plain limbs
//   Mul(r, a, b), Sqr(r, a)   products of every part at once (r may alias a or b)
// Internal to the crypto layer.
#pragma once
#include "base/secure_wipe.h"
#include "crypto/bignum.h"

namespace obr::bn::detail {

// `w` bits of the exponent from bit `pos` up (bits beyond n limbs read as 0).
inline Limb BitsAt(const Limb* e, int n, int pos, int w) {
  Limb v = 0;
  for (int i = 0; i < w; ++i) {
    const int bit = pos + i, limb = bit / kLimbBits;
    if (limb < n) v |= ((e[limb] >> (bit % kLimbBits)) & 1) << i;
  }
  return v;
}

// Limbs [from, from + n) of table[index], read by touching every entry, so the memory access
// pattern does not depend on the exponent's bits. Where the processor has SSE2, 32 bytes of limbs
// at a time are gathered over every entry in two 16-byte vectors before they are stored, else one
// limb at a time: each entry's mask is made once, and the accumulators stay in registers, where an
// or into r would go through memory (the compiler cannot tell that r is not part of the table).
template <int kStore>
void Select(Limb* r, const Limb (*table)[kStore], int entries, Limb index, int from, int n) {
  Limb masks[32];
  for (int k = 0; k < entries; ++k) masks[k] = Limb(0) - Limb(Limb(k) == index);
  int i = from;
#if defined(__SSE2__)  // without vector registers the compiler would emulate the vectors in memory
  typedef Limb Pair __attribute__((vector_size(16)));
  constexpr int kPer = int(16 / sizeof(Limb));
  for (; i + 2 * kPer <= from + n; i += 2 * kPer) {
    Pair lo = {}, hi = {};
    for (int k = 0; k < entries; ++k) {
      Pair x, y;
      __builtin_memcpy(&x, &table[k][i], sizeof x);
      __builtin_memcpy(&y, &table[k][i + kPer], sizeof y);
      lo |= x & masks[k];
      hi |= y & masks[k];
    }
    __builtin_memcpy(&r[i], &lo, sizeof lo);
    __builtin_memcpy(&r[i + kPer], &hi, sizeof hi);
  }
#endif
  for (; i < from + n; ++i) {
    Limb acc = 0;
    for (int k = 0; k < entries; ++k) acc |= table[k][i] & masks[k];
    r[i] = acc;
  }
}

// t[0..n) plus the bit `top` above it, below 2m, into r fully reduced: m is subtracted once
// when the value is not below m, chosen without a branch on the value. r may alias t.
inline void ReduceOnce(Limb* r, const Limb* t, Limb top, const Limb* m, int n) {
  Limb d[kMaxLimbs];
  const Limb borrow = Sub(d, t, m, n);
  const Limb keepT = Limb(0) - Limb(borrow & (top == 0));  // all ones when t < m
  for (int i = 0; i < n; ++i) r[i] = (t[i] & keepT) | (d[i] & ~keepT);
}

// The reducers' table read where they have none faster of their own.
struct PlainTableRead {
  template <int kStore>
  static void Select(Limb* r, const Limb (*table)[kStore], int entries, Limb index, int from,
                     int n) {
    detail::Select<kStore>(r, table, entries, index, from, n);
  }
};

// r[k] = base[k]^exp[k] over n plain limbs, for each of the reducer's numbers. A single short
// exponent (up to 32 bits) is a public one and takes the binary method; otherwise fixed windows
// over the longest exponent, with a table read whole at every step.
template <typename Reducer>
void Exp(const Reducer& red, Limb* const* r, const Limb* const* base, const Limb* const* exp,
         int n) {
  constexpr int kStore = Reducer::kStore;
  constexpr int kCount = Reducer::kCount;
  const int width = red.Width(), part = red.Part();
  int bits = 0;
  for (int k = 0; k < kCount; ++k) {
    const int b = BitLength(exp[k], n);
    if (b > bits) bits = b;
  }
  Limb b[kStore], acc[kStore];
  Limb one[kMaxLimbs];
  for (int i = 0; i < n; ++i) one[i] = 0;
  one[0] = 1;
  for (int k = 0; k < kCount; ++k) red.Enter(b, k, base[k]);
  if (kCount == 1 && bits <= 32) {
    if (bits == 0) {
      red.Enter(acc, 0, one);
    } else {
      for (int i = 0; i < width; ++i) acc[i] = b[i];
      for (int i = bits - 2; i >= 0; --i) {
        red.Sqr(acc, acc);
        if ((exp[0][i / kLimbBits] >> (i % kLimbBits)) & 1) red.Mul(acc, acc, b);
      }
    }
  } else {
    const int w = bits > 512 ? 5 : 4;
    const int entries = 1 << w;
    Limb table[32][kStore];
    for (int k = 0; k < kCount; ++k) red.Enter(table[0], k, one);
    for (int i = 0; i < width; ++i) table[1][i] = b[i];
    for (int k = 2; k < entries; ++k) red.Mul(table[k], table[k - 1], b);
    const int windows = (bits + w - 1) / w;
    for (int k = 0; k < kCount; ++k) {
      red.template Select<kStore>(acc, table, entries, BitsAt(exp[k], n, (windows - 1) * w, w),
                                  k * part, part);
    }
    Limb pick[kStore];
    for (int i = windows - 2; i >= 0; --i) {
      for (int s = 0; s < w; ++s) red.Sqr(acc, acc);
      for (int k = 0; k < kCount; ++k) {
        red.template Select<kStore>(pick, table, entries, BitsAt(exp[k], n, i * w, w), k * part,
                                    part);
      }
      red.Mul(acc, acc, pick);
    }
    WipeSecret(table, sizeof table);
    WipeSecret(pick, sizeof pick);
  }
  for (int k = 0; k < kCount; ++k) red.Leave(r[k], k, acc);
  WipeSecret(acc, sizeof acc);
  WipeSecret(b, sizeof b);
}

}  // namespace obr::bn::detail
