#include "crypto/bignum_blocks.h"

#include <type_traits>
#include <utility>

namespace obr::bn::detail {

#if defined(__x86_64__) && defined(__SIZEOF_INT128__)

namespace {

// The accumulators of every kernel live in r8..r15: limb k of the running sum in register k mod 8
// (r8 for k = 0), so that a row that finishes its lowest limb stores it and takes that register
// for the limb that enters at the top. rax and rbx take the halves of each product, rdx the
// multiplier. A row adds the low halves on the CF chain (adcx) and the high halves, one limb up,
// on the OF chain (adox); the row's last high half lands in the entering register directly, and
// both chains' last carries close into it. Nothing carries out of a row's nine limbs: see the
// bounds at each kernel. mulx, mov and lea leave the flags alone.
#define OBR_R0 "%%r8"
#define OBR_R1 "%%r9"
#define OBR_R2 "%%r10"
#define OBR_R3 "%%r11"
#define OBR_R4 "%%r12"
#define OBR_R5 "%%r13"
#define OBR_R6 "%%r14"
#define OBR_R7 "%%r15"

// The accumulators from and to the eight limbs at P + OFF.
#define OBR_LOAD8(P, OFF)                          \
  "movq " #OFF "+0(%[" P "]), %%r8\n\t"            \
  "movq " #OFF "+8(%[" P "]), %%r9\n\t"            \
  "movq " #OFF "+16(%[" P "]), %%r10\n\t"          \
  "movq " #OFF "+24(%[" P "]), %%r11\n\t"          \
  "movq " #OFF "+32(%[" P "]), %%r12\n\t"          \
  "movq " #OFF "+40(%[" P "]), %%r13\n\t"          \
  "movq " #OFF "+48(%[" P "]), %%r14\n\t"          \
  "movq " #OFF "+56(%[" P "]), %%r15\n\t"
#define OBR_STORE8(P, OFF)                         \
  "movq %%r8, " #OFF "+0(%[" P "])\n\t"            \
  "movq %%r9, " #OFF "+8(%[" P "])\n\t"            \
  "movq %%r10, " #OFF "+16(%[" P "])\n\t"          \
  "movq %%r11, " #OFF "+24(%[" P "])\n\t"          \
  "movq %%r12, " #OFF "+32(%[" P "])\n\t"          \
  "movq %%r13, " #OFF "+40(%[" P "])\n\t"          \
  "movq %%r14, " #OFF "+48(%[" P "])\n\t"          \
  "movq %%r15, " #OFF "+56(%[" P "])\n\t"
// ROW(OFF, A0..A7) for rows 1..7 and for all eight, the registers turned by one limb a row.
#define OBR_ROWS_1_TO_7(ROW)                                                      \
  ROW("8", OBR_R1, OBR_R2, OBR_R3, OBR_R4, OBR_R5, OBR_R6, OBR_R7, OBR_R0)       \
  ROW("16", OBR_R2, OBR_R3, OBR_R4, OBR_R5, OBR_R6, OBR_R7, OBR_R0, OBR_R1)      \
  ROW("24", OBR_R3, OBR_R4, OBR_R5, OBR_R6, OBR_R7, OBR_R0, OBR_R1, OBR_R2)      \
  ROW("32", OBR_R4, OBR_R5, OBR_R6, OBR_R7, OBR_R0, OBR_R1, OBR_R2, OBR_R3)      \
  ROW("40", OBR_R5, OBR_R6, OBR_R7, OBR_R0, OBR_R1, OBR_R2, OBR_R3, OBR_R4)      \
  ROW("48", OBR_R6, OBR_R7, OBR_R0, OBR_R1, OBR_R2, OBR_R3, OBR_R4, OBR_R5)      \
  ROW("56", OBR_R7, OBR_R0, OBR_R1, OBR_R2, OBR_R3, OBR_R4, OBR_R5, OBR_R6)
#define OBR_ROWS_0_TO_7(ROW)                                                      \
  ROW("0", OBR_R0, OBR_R1, OBR_R2, OBR_R3, OBR_R4, OBR_R5, OBR_R6, OBR_R7)       \
  OBR_ROWS_1_TO_7(ROW)
// What every kernel overwrites.
#define OBR_KERNEL_CLOBBERS \
  "rax", "rbx", "rdx", "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15", "cc", "memory"

// One step of a row: the product of the multiplier and limb J of the operand at X.
#define OBR_STEP(X, J, LO, HI)                      \
  "mulxq " J "(%[" X "]), %%rax, %%rbx\n\t"          \
  "adcxq %%rax, " LO "\n\t"                          \
  "adoxq %%rbx, " HI "\n\t"
// The last step of a row: the high half of the product with limb 7 lands in TOP, the limb that
// enters above A7, and both chains close into it.
#define OBR_ROW_CLOSE(X, A7, TOP)                  \
  "mulxq 56(%[" X "]), %%rax, " TOP "\n\t"         \
  "adcxq %%rax, " A7 "\n\t"                        \
  "movl $0, %%eax\n\t"                             \
  "adcxq %%rax, " TOP "\n\t"                       \
  "adoxq %%rax, " TOP "\n\t"
// Steps 1..6 and the last one of a row whose running limbs sit in A0..A7 (A0 the lowest); A0's
// register then holds the limb above A7.
#define OBR_ROW_REST(X, A0, A1, A2, A3, A4, A5, A6, A7)                             \
  OBR_STEP(X, "8", A1, A2) OBR_STEP(X, "16", A2, A3) OBR_STEP(X, "24", A3, A4)      \
  OBR_STEP(X, "32", A4, A5) OBR_STEP(X, "40", A5, A6) OBR_STEP(X, "48", A6, A7)     \
  OBR_ROW_CLOSE(X, A7, A0)

// Row i >= 1 of the product (OFF = 8 i): multiplier b[i]; the finished limb goes to r[i].
#define OBR_MUL_ROW(OFF, A0, A1, A2, A3, A4, A5, A6, A7)  \
  "movq " OFF "(%[b]), %%rdx\n\t"                         \
  "xorl %%eax, %%eax\n\t"                                 \
  OBR_STEP("a", "0", A0, A1)                              \
  "movq " A0 ", " OFF "(%[r])\n\t"                        \
  OBR_ROW_REST("a", A0, A1, A2, A3, A4, A5, A6, A7)

// r[0..16) = a[0..8) * b[0..8); r must not overlap a or b. Each row's sum, a[0..8) * b[i] plus
// the eight limbs it adds to, is below 2^576, so the nine limbs hold it.
inline void Mul8(Limb* r, const Limb* a, const Limb* b) {
  __asm__ volatile(
      // Row 0 writes the product of b[0] straight into the accumulators on one carry chain.
      "movq 0(%[b]), %%rdx\n\t"
      "mulxq 0(%[a]), %%r8, %%r9\n\t"
      "movq %%r8, 0(%[r])\n\t"
      "mulxq 8(%[a]), %%rax, %%r10\n\t"
      "addq %%rax, %%r9\n\t"
      "mulxq 16(%[a]), %%rax, %%r11\n\t"
      "adcq %%rax, %%r10\n\t"
      "mulxq 24(%[a]), %%rax, %%r12\n\t"
      "adcq %%rax, %%r11\n\t"
      "mulxq 32(%[a]), %%rax, %%r13\n\t"
      "adcq %%rax, %%r12\n\t"
      "mulxq 40(%[a]), %%rax, %%r14\n\t"
      "adcq %%rax, %%r13\n\t"
      "mulxq 48(%[a]), %%rax, %%r15\n\t"
      "adcq %%rax, %%r14\n\t"
      "mulxq 56(%[a]), %%rax, %%r8\n\t"
      "adcq %%rax, %%r15\n\t"
      "adcq $0, %%r8\n\t"
      OBR_ROWS_1_TO_7(OBR_MUL_ROW)
      OBR_STORE8("r", 64)
      :
      : [r] "r"(r), [a] "r"(a), [b] "r"(b)
      : OBR_KERNEL_CLOBBERS);
}

// r[0..16) = r[0..8) + a[0..8) * b[0..8); r must not overlap a or b. The sum is below 2^1024,
// and the part of it row i has formed below 2^(64 (i + 9)): nothing carries out.
inline void MulAdd8(Limb* r, const Limb* a, const Limb* b) {
  __asm__ volatile(
      OBR_LOAD8("r", 0)
      OBR_ROWS_0_TO_7(OBR_MUL_ROW)
      OBR_STORE8("r", 64)
      :
      : [r] "r"(r), [a] "r"(a), [b] "r"(b)
      : OBR_KERNEL_CLOBBERS);
}

// A row of the products below the diagonal: its multiplier a[OFF / 8], and the two limbs it
// leaves final stored.
#define OBR_TRI_HEAD(OFF) "movq " OFF "(%[a]), %%rdx\n\t" "xorl %%eax, %%eax\n\t"
#define OBR_TRI_DONE(F1, OFF1, F2, OFF2) \
  "movq " F1 ", " OFF1 "(%[r])\n\t" "movq " F2 ", " OFF2 "(%[r])\n\t"
// Limbs 2i and 2i + 1 (in X and Y, loaded by LX and LY) doubled, plus a[i]^2 (AOFF = 8 i).
#define OBR_DIAG(AOFF, X, Y, LX, LY, XOFF, YOFF)        \
  "movq " AOFF "(%[a]), %%rdx\n\t"                     \
  "mulxq %%rdx, %%rax, %%rbx\n\t"                      \
  LX LY                                                 \
  "adcxq " X ", " X "\n\t"                              \
  "adoxq %%rax, " X "\n\t"                              \
  "adcxq " Y ", " Y "\n\t"                              \
  "adoxq %%rbx, " Y "\n\t"                              \
  "movq " X ", " XOFF "(%[r])\n\t"                      \
  "movq " Y ", " YOFF "(%[r])\n\t"

// r[0..16) = a[0..8)^2; r must not overlap a. The products below the diagonal first, each
// once: row i, a[i] * a[i + 1..8), adds into limbs 2i + 1..i + 8, so the window shrinks by one
// limb a row and limbs 2i + 1 and 2i + 2 are final after it. The sum of those products is below
// 2^1023, so no row carries out of its window.
inline void Sqr8(Limb* r, const Limb* a) {
  __asm__ volatile(
      // Row 0: a[0] * a[1..8) into limbs 1..8 on one carry chain.
      "movq 0(%[a]), %%rdx\n\t"
      "mulxq 8(%[a]), " OBR_R1 ", " OBR_R2 "\n\t"
      "mulxq 16(%[a]), %%rax, " OBR_R3 "\n\t"
      "addq %%rax, " OBR_R2 "\n\t"
      "mulxq 24(%[a]), %%rax, " OBR_R4 "\n\t"
      "adcq %%rax, " OBR_R3 "\n\t"
      "mulxq 32(%[a]), %%rax, " OBR_R5 "\n\t"
      "adcq %%rax, " OBR_R4 "\n\t"
      "mulxq 40(%[a]), %%rax, " OBR_R6 "\n\t"
      "adcq %%rax, " OBR_R5 "\n\t"
      "mulxq 48(%[a]), %%rax, " OBR_R7 "\n\t"
      "adcq %%rax, " OBR_R6 "\n\t"
      "mulxq 56(%[a]), %%rax, " OBR_R0 "\n\t"
      "adcq %%rax, " OBR_R7 "\n\t"
      "adcq $0, " OBR_R0 "\n\t"
      OBR_TRI_DONE(OBR_R1, "8", OBR_R2, "16")
      // Row 1: a[1] * a[2..8) into limbs 3..9.
      OBR_TRI_HEAD("8")
      OBR_STEP("a", "16", OBR_R3, OBR_R4)
      OBR_STEP("a", "24", OBR_R4, OBR_R5)
      OBR_STEP("a", "32", OBR_R5, OBR_R6)
      OBR_STEP("a", "40", OBR_R6, OBR_R7)
      OBR_STEP("a", "48", OBR_R7, OBR_R0)
      OBR_ROW_CLOSE("a", OBR_R0, OBR_R1)
      OBR_TRI_DONE(OBR_R3, "24", OBR_R4, "32")
      // Row 2: a[2] * a[3..8) into limbs 5..10.
      OBR_TRI_HEAD("16")
      OBR_STEP("a", "24", OBR_R5, OBR_R6)
      OBR_STEP("a", "32", OBR_R6, OBR_R7)
      OBR_STEP("a", "40", OBR_R7, OBR_R0)
      OBR_STEP("a", "48", OBR_R0, OBR_R1)
      OBR_ROW_CLOSE("a", OBR_R1, OBR_R2)
      OBR_TRI_DONE(OBR_R5, "40", OBR_R6, "48")
      // Row 3: a[3] * a[4..8) into limbs 7..11.
      OBR_TRI_HEAD("24")
      OBR_STEP("a", "32", OBR_R7, OBR_R0)
      OBR_STEP("a", "40", OBR_R0, OBR_R1)
      OBR_STEP("a", "48", OBR_R1, OBR_R2)
      OBR_ROW_CLOSE("a", OBR_R2, OBR_R3)
      OBR_TRI_DONE(OBR_R7, "56", OBR_R0, "64")
      // Row 4: a[4] * a[5..8) into limbs 9..12.
      OBR_TRI_HEAD("32")
      OBR_STEP("a", "40", OBR_R1, OBR_R2)
      OBR_STEP("a", "48", OBR_R2, OBR_R3)
      OBR_ROW_CLOSE("a", OBR_R3, OBR_R4)
      OBR_TRI_DONE(OBR_R1, "72", OBR_R2, "80")
      // Row 5: a[5] * a[6..8) into limbs 11..13.
      OBR_TRI_HEAD("40")
      OBR_STEP("a", "48", OBR_R3, OBR_R4)
      OBR_ROW_CLOSE("a", OBR_R4, OBR_R5)
      OBR_TRI_DONE(OBR_R3, "88", OBR_R4, "96")
      // Row 6: a[6] * a[7..8) into limbs 13..14.
      OBR_TRI_HEAD("48")
      OBR_ROW_CLOSE("a", OBR_R5, OBR_R6)
      OBR_TRI_DONE(OBR_R5, "104", OBR_R6, "112")
      // Limbs 0 and 15 of the sum are zero. The sum doubled on the CF chain (adcx x, x), the
      // squares of the limbs added on the OF chain; nothing between them touches the flags.
      "xorl %%eax, %%eax\n\t"
      OBR_DIAG("0", "%%r8", "%%r9", "movl $0, %%r8d\n\t", "movq 8(%[r]), " "%%r9" "\n\t", "0", "8")
      OBR_DIAG("8", "%%r10", "%%r11", "movq 16(%[r]), " "%%r10" "\n\t", "movq 24(%[r]), " "%%r11" "\n\t", "16", "24")
      OBR_DIAG("16", "%%r8", "%%r9", "movq 32(%[r]), " "%%r8" "\n\t", "movq 40(%[r]), " "%%r9" "\n\t", "32", "40")
      OBR_DIAG("24", "%%r10", "%%r11", "movq 48(%[r]), " "%%r10" "\n\t", "movq 56(%[r]), " "%%r11" "\n\t", "48", "56")
      OBR_DIAG("32", "%%r8", "%%r9", "movq 64(%[r]), " "%%r8" "\n\t", "movq 72(%[r]), " "%%r9" "\n\t", "64", "72")
      OBR_DIAG("40", "%%r10", "%%r11", "movq 80(%[r]), " "%%r10" "\n\t", "movq 88(%[r]), " "%%r11" "\n\t", "80", "88")
      OBR_DIAG("48", "%%r8", "%%r9", "movq 96(%[r]), " "%%r8" "\n\t", "movq 104(%[r]), " "%%r9" "\n\t", "96", "104")
      OBR_DIAG("56", "%%r10", "%%r11", "movq 112(%[r]), " "%%r10" "\n\t", "movl $0, %%r11d\n\t", "112", "120")
      :
      : [r] "r"(r), [a] "r"(a)
      : OBR_KERNEL_CLOBBERS);
}

// Row i of the reduction (UOFF the place of its quotient digit in w): u = A0 * m0inv clears A0
// once u * m is added.
#define OBR_REDC_ROW(UOFF, A0, A1, A2, A3, A4, A5, A6, A7)  \
  "movq " A0 ", %%rdx\n\t"                                  \
  "imulq 64(%[w]), %%rdx\n\t"                               \
  "movq %%rdx, " UOFF "(%[w])\n\t"                          \
  "xorl %%eax, %%eax\n\t"                                   \
  OBR_STEP("m", "0", A0, A1)                                \
  OBR_ROW_REST("m", A0, A1, A2, A3, A4, A5, A6, A7)

// The reduction of 8 low limbs t[0..8): w[0..8) gets the quotient digits u, so that
// t + u * m[0..8) has its low 8 limbs zero, and w[16..24) what that sum carries above them,
// (t + u * m[0..8)) / 2^512; w[8] holds m0inv. t + u[0..i] * m[0..8) < 2^(64 (i + 9)): the nine
// limbs of row i hold it. t may not overlap w.
inline void Redc8(const Limb* t, Limb* w, const Limb* m) {
  __asm__ volatile(
      OBR_LOAD8("t", 0)
      OBR_ROWS_0_TO_7(OBR_REDC_ROW)
      OBR_STORE8("w", 128)
      :
      : [t] "r"(t), [w] "r"(w), [m] "r"(m)
      : OBR_KERNEL_CLOBBERS);
}

#undef OBR_REDC_ROW
#undef OBR_DIAG
#undef OBR_TRI_DONE
#undef OBR_TRI_HEAD
#undef OBR_ROW_CLOSE
#undef OBR_KERNEL_CLOBBERS
#undef OBR_ROWS_0_TO_7
#undef OBR_ROWS_1_TO_7
#undef OBR_STORE8
#undef OBR_LOAD8
#undef OBR_MUL_ROW
#undef OBR_ROW_REST
#undef OBR_STEP
#undef OBR_R0
#undef OBR_R1
#undef OBR_R2
#undef OBR_R3
#undef OBR_R4
#undef OBR_R5
#undef OBR_R6
#undef OBR_R7

// The sums between the kernels are unrolled by the assembler (.rept, with the offset in an
// assembler symbol) so that the carry stays in its flag from limb to limb: the compiler's form of
// such a chain moves the carry through a register at every limb where it keeps a loop, a chain
// three cycles long.

// t[0, kLen + kProp) += p[0, kLen), the carry run through the kProp limbs above.
template <int kLen, int kProp>
inline void AddInto(Limb* t, const Limb* p) {
  static_assert(kLen >= 1 && kProp >= 0);
  __asm__ volatile(
      "movq (%[p]), %%rax\n\t"
      "addq %%rax, (%[t])\n\t"
      ".set obr_at, 8\n\t"
      ".rept %c[len] - 1\n\t"
      "movq obr_at(%[p]), %%rax\n\t"
      "adcq %%rax, obr_at(%[t])\n\t"
      ".set obr_at, obr_at + 8\n\t"
      ".endr\n\t"
      ".rept %c[prop]\n\t"
      "adcq $0, obr_at(%[t])\n\t"
      ".set obr_at, obr_at + 8\n\t"
      ".endr\n\t"
      :
      : [t] "r"(t), [p] "r"(p), [len] "i"(kLen), [prop] "i"(kProp)
      : "rax", "cc", "memory");
}

// t[0, kLen + kProp) += 2 p[0, kLen), on two carry chains in one pass.
template <int kLen, int kProp>
inline void AddTwiceInto(Limb* t, const Limb* p) {
  static_assert(kLen >= 1 && kProp >= 0);
  __asm__ volatile(
      "xorl %%eax, %%eax\n\t"
      ".set obr_at, 0\n\t"
      ".rept %c[len]\n\t"
      "movq obr_at(%[p]), %%rax\n\t"
      "movq obr_at(%[t]), %%rdx\n\t"
      "adcxq %%rax, %%rdx\n\t"
      "adoxq %%rax, %%rdx\n\t"
      "movq %%rdx, obr_at(%[t])\n\t"
      ".set obr_at, obr_at + 8\n\t"
      ".endr\n\t"
      "movl $0, %%eax\n\t"
      ".rept %c[prop]\n\t"
      "movq obr_at(%[t]), %%rdx\n\t"
      "adcxq %%rax, %%rdx\n\t"
      "adoxq %%rax, %%rdx\n\t"
      "movq %%rdx, obr_at(%[t])\n\t"
      ".set obr_at, obr_at + 8\n\t"
      ".endr\n\t"
      :
      : [t] "r"(t), [p] "r"(p), [len] "i"(kLen), [prop] "i"(kProp)
      : "rax", "rdx", "cc", "memory");
}

// d[0, kN) = t[0, kN) - m[0, kN); returns all ones when it borrows, else 0.
template <int kN>
inline Limb SubBorrowMask(Limb* d, const Limb* t, const Limb* m) {
  Limb mask = 0;
  __asm__ volatile(
      "movq (%[t]), %%rax\n\t"
      "subq (%[m]), %%rax\n\t"
      "movq %%rax, (%[d])\n\t"
      ".set obr_at, 8\n\t"
      ".rept %c[n] - 1\n\t"
      "movq obr_at(%[t]), %%rax\n\t"
      "sbbq obr_at(%[m]), %%rax\n\t"
      "movq %%rax, obr_at(%[d])\n\t"
      ".set obr_at, obr_at + 8\n\t"
      ".endr\n\t"
      "sbbq %[mask], %[mask]\n\t"
      : [mask] "+r"(mask)
      : [d] "r"(d), [t] "r"(t), [m] "r"(m), [n] "i"(kN)
      : "rax", "cc", "memory");
  return mask;
}

// f(std::integral_constant<int, k>) for k = 0 .. kCount - 1, so that each step's offsets and
// lengths are constants.
template <int kCount, typename F>
inline void ForEachConstant(F&& f) {
  [&]<int... K>(std::integer_sequence<int, K...>) {
    (f(std::integral_constant<int, K>{}), ...);
  }(std::make_integer_sequence<int, kCount>{});
}

// q[0, 8 (k + 1)) = q[0, 8) + x[0, 8) * y[0, 8 k): block products chained upwards, each adding
// the low half of the next into the high half of the one before, so nothing carries between
// them (each partial sum is below 2^(64 (8 j + 16))). q must not overlap x or y.
inline void ChainedProduct(Limb* q, const Limb* x, const Limb* y, int k) {
  for (int j = 0; j < k; ++j) MulAdd8(q + 8 * j, x, y + 8 * j);
}

// t[0, n) plus the bit top above it, below 2m, fully reduced into r: m subtracted once unless
// the value is below m, chosen by a mask.
template <int kN>
inline void SubtractOnce(Limb* r, const Limb* t, Limb top, const Limb* m) {
  Limb d[kN];
  const Limb borrow = SubBorrowMask<kN>(d, t, m);
  const Limb keepT = borrow & (Limb(0) - Limb(top == 0));  // all ones when t < m
  for (int i = 0; i < kN; ++i) r[i] = (t[i] & keepT) | (d[i] & ~keepT);
}

// The Montgomery reduction of t[0, 2n] (the top limb 0 or 1) into r, one block of 8 low limbs
// at a time: its quotient digits u, then t += u * m, whose low block is zero.
template <int NB>
inline void Reduce(Limb* r, Limb* t, const Limb* m, Limb m0inv) {
  constexpr int n = 8 * NB, kTop = 2 * n + 1;
  // w: u in [0, 8), m0inv at 8, then q = carry + u * m[8, n) from 16 on (Redc8's layout).
  Limb w[16 + n];
  w[8] = m0inv;
  Limb* const q = w + 16;
  ForEachConstant<NB>([&](auto kc) {
    constexpr int k = decltype(kc)::value;
    Redc8(t + 8 * k, w, m);  // t[8k, 8k + 8) is now zero; its carry in q[0, 8)
    ChainedProduct(q, w, m + 8, NB - 1);
    AddInto<n, kTop - (8 * k + 8 + n)>(t + 8 * k + 8, q);
  });
  SubtractOnce<n>(r, t + n, t[2 * n], m);
}

template <int NB>
void MulAdxBlocks(Limb* r, const Limb* a, const Limb* b, const Limb* m, Limb m0inv, int) {
  constexpr int n = 8 * NB, kTop = 2 * n + 1;
  // Row i of blocks, a[8i, 8i + 8) * b, is a chain of block products; row 0 lands in t itself.
  Limb t[kTop], q[n + 8];
  Mul8(t, a, b);
  ChainedProduct(t + 8, a, b + 8, NB - 1);
  for (int k = n + 8; k < kTop; ++k) t[k] = 0;
  ForEachConstant<NB - 1>([&](auto ic) {
    constexpr int i = decltype(ic)::value + 1;
    Mul8(q, a + 8 * i, b);
    ChainedProduct(q + 8, a + 8 * i, b + 8, NB - 1);
    AddInto<n + 8, kTop - (8 * i + n + 8)>(t + 8 * i, q);
  });
  Reduce<NB>(r, t, m, m0inv);
}

template <int NB>
void SqrAdxBlocks(Limb* r, const Limb* a, const Limb* m, Limb m0inv, int) {
  constexpr int n = 8 * NB, kTop = 2 * n + 1;
  Limb t[kTop];
  for (int i = 0; i < NB; ++i) Sqr8(t + 16 * i, a + 8 * i);
  t[2 * n] = 0;
  // Each product of two different blocks stands twice in the square: row i of them is
  // a[8i, 8i + 8) * a[8 (i + 1), n), added twice.
  Limb q[n];
  ForEachConstant<NB - 1>([&](auto ic) {
    constexpr int i = decltype(ic)::value, k = NB - 1 - i, at = 8 * (2 * i + 1);
    Mul8(q, a + 8 * i, a + 8 * (i + 1));
    ChainedProduct(q + 8, a + 8 * i, a + 8 * (i + 2), k - 1);
    AddTwiceInto<8 * k + 8, kTop - (at + 8 * k + 8)>(t + at, q);
  });
  Reduce<NB>(r, t, m, m0inv);
}

}  // namespace

bool AdxBlocksFor(int n, MontMulFn* mul, MontSqrFn* sqr) {
  switch (n) {
    case 8: *mul = &MulAdxBlocks<1>; *sqr = &SqrAdxBlocks<1>; return true;
    case 16: *mul = &MulAdxBlocks<2>; *sqr = &SqrAdxBlocks<2>; return true;
    case 32: *mul = &MulAdxBlocks<4>; *sqr = &SqrAdxBlocks<4>; return true;
    default: return false;
  }
}

#else

bool AdxBlocksFor(int, MontMulFn*, MontSqrFn*) { return false; }

#endif

}  // namespace obr::bn::detail
