// Modular exponentiation in 52-bit limbs with the AVX-512 IFMA instructions (vpmadd52luq,
// vpmadd52huq), for odd moduli, on x86-64 processors that have them (HasIfma, bignum.h). Every
// other build and processor keeps the 64-bit forms of bignum.cpp; the 32-bit DLL never has this
// path. Internal to the crypto layer: ModExp (bignum.cpp) chooses it.
#pragma once
#include "crypto/bignum.h"

namespace obr::bn {

// The largest modulus the path takes: the longest modulus the library accepts.
constexpr int kIfmaMaxBits = kMaxModBits;
// Whether kAuto takes this path where the processor has it.
constexpr bool kIfmaByDefault = true;

// r = base^exp mod m over n limbs, for an odd m > 1 of at most kIfmaMaxBits bits and base < m;
// the same fixed windows and whole-table reads as the 64-bit forms. Only where HasIfma() is true.
void ModExpIfma(Limb* r, const Limb* base, const Limb* exp, const Limb* m, int n);
// Whether two moduli of n limbs fit the lockstep form below (up to 1248 bits each).
bool IfmaPairFits(const Limb* m1, const Limb* m2, int n);
// r[k] = base[k]^exp[k] mod m[k] for k = 0, 1, in lockstep (windows over the longer exponent;
// both exponents longer than 32 bits); each as ModExpIfma.
void ModExpPairIfma(Limb* const* r, const Limb* const* base, const Limb* const* exp,
                    const Limb* const* m, int n);

// For tests: the carry of a product's last step over lanes (each below 2^61) into 52-bit digits,
// the top carry dropped; false where the path cannot run. `shape` 1..6 names 1..6 512-bit
// registers (8 to 48 lanes), or with `narrow` 1, 2, 3, 5, 11 or 12 256-bit ones (4 to 48 lanes).
bool CarryLanesIfmaForTesting(u64* r, const u64* lanes, int shape, bool narrow);

}  // namespace obr::bn
