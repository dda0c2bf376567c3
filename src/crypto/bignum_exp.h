// The exponentiation shared by every reduction of the big-number code (bignum.cpp,
// bignum_ifma.cpp). A reducer keeps its numbers in a representation of its own, `Width()` limbs
// of at most `kStore`, and converts at the ends:
//   Enter(r, a)   a (n plain limbs, below the modulus) into the representation
//   Leave(r, a)   back out, fully reduced, n plain limbs
//   Mul(r, a, b), Sqr(r, a)   products in the representation (r may alias a or b)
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

// Reads table[index] by touching every entry, so the memory access pattern does not depend on
// the exponent's bits.
template <int kStore>
void Select(Limb* r, const Limb (*table)[kStore], int entries, Limb index, int n) {
  for (int i = 0; i < n; ++i) r[i] = 0;
  for (int k = 0; k < entries; ++k) {
    const Limb mask = Limb(0) - Limb(Limb(k) == index);
    for (int i = 0; i < n; ++i) r[i] |= table[k][i] & mask;
  }
}

// r = base^exp over n plain limbs. Short exponents (up to 32 bits) are public ones and take the
// binary method; longer ones fixed windows whose table is read whole at every step.
template <typename Reducer>
void Exp(const Reducer& red, Limb* r, const Limb* base, const Limb* exp, int n) {
  constexpr int kStore = Reducer::kStore;
  const int width = red.Width();
  const int bits = BitLength(exp, n);
  Limb b[kStore], acc[kStore];
  Limb one[kMaxLimbs];
  for (int i = 0; i < n; ++i) one[i] = 0;
  one[0] = 1;
  red.Enter(b, base);
  if (bits <= 32) {
    if (bits == 0) {
      red.Enter(acc, one);
    } else {
      for (int i = 0; i < width; ++i) acc[i] = b[i];
      for (int i = bits - 2; i >= 0; --i) {
        red.Sqr(acc, acc);
        if ((exp[i / kLimbBits] >> (i % kLimbBits)) & 1) red.Mul(acc, acc, b);
      }
    }
  } else {
    const int w = bits > 512 ? 5 : 4;
    const int entries = 1 << w;
    Limb table[32][kStore];
    red.Enter(table[0], one);
    for (int i = 0; i < width; ++i) table[1][i] = b[i];
    for (int k = 2; k < entries; ++k) red.Mul(table[k], table[k - 1], b);
    const int windows = (bits + w - 1) / w;
    Select<kStore>(acc, table, entries, BitsAt(exp, n, (windows - 1) * w, w), width);
    Limb pick[kStore];
    for (int k = windows - 2; k >= 0; --k) {
      for (int s = 0; s < w; ++s) red.Sqr(acc, acc);
      Select<kStore>(pick, table, entries, BitsAt(exp, n, k * w, w), width);
      red.Mul(acc, acc, pick);
    }
    WipeSecret(table, sizeof table);
    WipeSecret(pick, sizeof pick);
  }
  red.Leave(r, acc);
  WipeSecret(acc, sizeof acc);
  WipeSecret(b, sizeof b);
}

}  // namespace obr::bn::detail
