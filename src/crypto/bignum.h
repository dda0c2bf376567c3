// Multi-precision arithmetic for the software RSA. Numbers are little-endian arrays of limbs with
// an explicit limb count; every operation works on caller storage, so concurrent computations
// share nothing. Limbs are 64-bit where the compiler offers a 128-bit product, else 32-bit.
#pragma once
#include <cstddef>

#include "base/types.h"

namespace obr::bn {

#if defined(__SIZEOF_INT128__)
using Limb = u64;
using Wide = unsigned __int128;
#else
using Limb = u32;
using Wide = u64;
#endif
constexpr int kLimbBits = int(sizeof(Limb) * 8);

// The largest modulus is 260 bytes (2080 bits); one spare limb keeps carries in range.
constexpr int kMaxModBits = 2080;
constexpr int kMaxLimbs = (kMaxModBits + kLimbBits - 1) / kLimbBits + 1;

constexpr int LimbsForBytes(std::size_t bytes) {
  return int((bytes * 8 + kLimbBits - 1) / kLimbBits);
}

// Big-endian bytes into n limbs (the bytes must fit), and the low `len` bytes of a back out.
void FromBytes(Limb* r, int n, const u8* be, std::size_t len);
void ToBytes(u8* be, std::size_t len, const Limb* a, int n);

void Clear(Limb* r, int n);
void Copy(Limb* r, const Limb* a, int n);
bool IsZero(const Limb* a, int n);
int Compare(const Limb* a, const Limb* b, int n);  // -1, 0, 1
int BitLength(const Limb* a, int n);
int SignificantLimbs(const Limb* a, int n);
Limb Add(Limb* r, const Limb* a, const Limb* b, int n);  // carry out
Limb Sub(Limb* r, const Limb* a, const Limb* b, int n);  // borrow out
// r (2n limbs) = a * b.
void MulFull(Limb* r, const Limb* a, const Limb* b, int n);
// r (nm limbs) = u (nu limbs) mod m (nm limbs); m must not be zero.
void Mod(Limb* r, const Limb* u, int nu, const Limb* m, int nm);

// r[0..n) += a * w; returns the carry out. The portable form, and on x86-64 processors with
// BMI2 and ADX an instruction form on two carry chains, chosen at run time; both are exposed so
// that tests can hold them against each other on machines that have both.
Limb MulAddRowPortable(Limb* r, const Limb* a, Limb w, int n);
bool HasAdx();
Limb MulAddRowAdx(Limb* r, const Limb* a, Limb w, int n);
// True on an x86-64 processor (and system) with AVX-512 F and IFMA: the kIfma form can run.
bool HasIfma();

// r = base^exp mod m over n limbs, for m > 1 and base < m. Odd moduli take the Montgomery path,
// even ones the classical multiply-and-divide path; long exponents are processed in fixed
// windows with a table read that does not depend on the exponent's bits.
void ModExp(Limb* r, const Limb* base, const Limb* exp, const Limb* m, int n);
// Two such exponentiations (k = 0, 1: r[k] = base[k]^exp[k] mod m[k], each as ModExp), such as
// the two halves of a CRT private operation. Where the kIfma form serves both moduli and both
// exponents are longer than 32 bits, they run in lockstep, the vector units working on one while
// the other waits for a result; the fixed windows then run over the longer exponent.
void ModExpPair(Limb* const* r, const Limb* const* base, const Limb* const* exp,
                const Limb* const* m, int n);
// The Montgomery products come in four forms: through the BMI2/ADX instructions (kAdx, only on
// processors that have them: 8-limb blocks with their sums in registers for moduli of 8, 16 and
// 32 limbs, bignum_blocks.h, and the multiply-accumulate row for other lengths), a portable one
// unrolled for the common limb counts (kSized), a portable one for any count (kGeneric), and on
// x86-64 processors with AVX-512 IFMA a whole exponentiation in 52-bit limbs on vector registers
// (kIfma, bignum_ifma.h; moduli up to kIfmaMaxBits). kAuto, the default, takes the fastest the
// processor has (see bignum_ifma.h for whether that includes kIfma). A form the processor lacks
// falls back as kAuto would. Tests select a form to hold them against each other and against the
// classical path; the choice applies to computations started after it, in every thread.
enum class MontgomeryForm { kAuto, kAdx, kSized, kGeneric, kIfma };
void UseMontgomeryFormForTesting(MontgomeryForm form);
// The classical path for any modulus, exposed so that tests can hold the two paths against each
// other on odd moduli.
void ModExpClassic(Limb* r, const Limb* base, const Limb* exp, const Limb* m, int n);

}  // namespace obr::bn
