// Montgomery products built from 8-limb blocks whose accumulators stay in registers, on x86-64
// processors with BMI2 and ADX (HasAdx, bignum.h), for moduli of 8, 16 and 32 limbs: the halves
// and whole moduli of RSA-1024 and RSA-2048. Internal to the crypto layer: the Montgomery reducer
// of bignum.cpp chooses them for the kAdx form.
//
// Four kernels do the work: an 8 x 8 product into 16 limbs; the same product added to 8 limbs
// that it extends to 16, so that the block products of a row chain upwards with nothing carried
// between them; the square of 8 limbs; and the reduction of 8 low limbs (their 8 quotient digits
// and what the low block carries above itself). A product of n = 8 NB limbs is NB rows of
// chained block products, a square the NB block squares and the rows above the diagonal added
// twice; the reduction runs over the NB low blocks, each one reduction kernel and a chain of its
// quotient digits by the modulus' upper blocks. Every step runs the same instructions whatever
// the values.
#pragma once
#include "crypto/bignum.h"

namespace obr::bn::detail {

using MontMulFn = void (*)(Limb* r, const Limb* a, const Limb* b, const Limb* m, Limb m0inv,
                          int n);
using MontSqrFn = void (*)(Limb* r, const Limb* a, const Limb* m, Limb m0inv, int n);

// The block products for a modulus of n limbs: true, with *mul and *sqr set, where this build
// has them (x86-64) and n is 8, 16 or 32; the processor must have BMI2 and ADX. The products
// compute r = a * b / R mod m and r = a^2 / R mod m, fully reduced, for a, b < m, with
// m0inv = -m^-1 mod 2^64; r may alias a or b.
bool AdxBlocksFor(int n, MontMulFn* mul, MontSqrFn* sqr);

}  // namespace obr::bn::detail
