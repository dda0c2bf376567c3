#include "crypto/bignum.h"

#include <atomic>
#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

#include "base/secure_wipe.h"
#include "crypto/bignum_blocks.h"
#include "crypto/bignum_exp.h"
#include "crypto/bignum_ifma.h"

namespace obr::bn {

void Clear(Limb* r, int n) {
  for (int i = 0; i < n; ++i) r[i] = 0;
}
void Copy(Limb* r, const Limb* a, int n) {
  for (int i = 0; i < n; ++i) r[i] = a[i];
}
bool IsZero(const Limb* a, int n) {
  Limb acc = 0;
  for (int i = 0; i < n; ++i) acc |= a[i];
  return acc == 0;
}
int Compare(const Limb* a, const Limb* b, int n) {
  for (int i = n - 1; i >= 0; --i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}
int SignificantLimbs(const Limb* a, int n) {
  while (n > 0 && a[n - 1] == 0) --n;
  return n;
}
static int LimbBits(Limb x) {
  int b = 0;
  while (x) {
    ++b;
    x >>= 1;
  }
  return b;
}
int BitLength(const Limb* a, int n) {
  n = SignificantLimbs(a, n);
  return n ? (n - 1) * kLimbBits + LimbBits(a[n - 1]) : 0;
}

void FromBytes(Limb* r, int n, const u8* be, std::size_t len) {
  Clear(r, n);
  for (std::size_t i = 0; i < len; ++i) {
    const std::size_t pos = len - 1 - i;  // byte significance
    r[pos / sizeof(Limb)] |= Limb(be[i]) << (8 * (pos % sizeof(Limb)));
  }
}

void ToBytes(u8* be, std::size_t len, const Limb* a, int n) {
  for (std::size_t pos = 0; pos < len; ++pos) {
    const std::size_t limb = pos / sizeof(Limb);
    be[len - 1 - pos] = limb < std::size_t(n) ? u8(a[limb] >> (8 * (pos % sizeof(Limb)))) : 0;
  }
}

Limb Add(Limb* r, const Limb* a, const Limb* b, int n) {
  Limb carry = 0;
  for (int i = 0; i < n; ++i) {
    const Wide s = Wide(a[i]) + b[i] + carry;
    r[i] = Limb(s);
    carry = Limb(s >> kLimbBits);
  }
  return carry;
}

Limb Sub(Limb* r, const Limb* a, const Limb* b, int n) {
  Limb borrow = 0;
  for (int i = 0; i < n; ++i) {
    const Limb x = a[i], y = b[i];
    const Limb d = x - y;
    const Limb b1 = x < y;
    r[i] = d - borrow;
    borrow = b1 | (d < borrow);
  }
  return borrow;
}

// The last n % 4 limbs of an ADX row, with the carry in.
[[maybe_unused]] static Limb MulAddRowTail(Limb* r, const Limb* a, Limb w, int n, Limb carryIn) {
  Limb carry = carryIn;
  for (int j = 0; j < n; ++j) {
    const Wide s = Wide(a[j]) * w + r[j] + carry;
    r[j] = Limb(s);
    carry = Limb(s >> kLimbBits);
  }
  return carry;
}

Limb MulAddRowPortable(Limb* r, const Limb* a, Limb w, int n) {
  Limb carry = 0;
  for (int j = 0; j < n; ++j) {
    const Wide s = Wide(a[j]) * w + r[j] + carry;
    r[j] = Limb(s);
    carry = Limb(s >> kLimbBits);
  }
  return carry;
}

#if defined(__x86_64__) && defined(__SIZEOF_INT128__)
bool HasAdx() {
  unsigned a, b, c, d;
  if (__get_cpuid_max(0, nullptr) < 7) return false;
  __cpuid_count(7, 0, a, b, c, d);
  return ((b >> 8) & 1) && ((b >> 19) & 1);  // BMI2 (mulx) and ADX (adcx, adox)
}

// Four limbs per step on two carry chains: CF adds the low halves of the products, OF the high
// halves into the next limb. lea and jrcxz leave both flags alone between steps.
__attribute__((target("bmi2,adx"))) Limb MulAddRowAdx(Limb* r, const Limb* a, Limb w, int n) {
  unsigned long steps = unsigned(n) / 4;
  Limb hi = 0;
  if (steps) {
    __asm__ volatile(
        "xorl %%eax, %%eax\n\t"
        "1:\n\t"
        "mulxq 0(%[a]), %%rax, %%r8\n\t"
        "movq 0(%[r]), %%r9\n\t"
        "adcxq %%rax, %%r9\n\t"
        "adoxq %[hi], %%r9\n\t"
        "movq %%r9, 0(%[r])\n\t"
        "mulxq 8(%[a]), %%rax, %[hi]\n\t"
        "movq 8(%[r]), %%r9\n\t"
        "adcxq %%rax, %%r9\n\t"
        "adoxq %%r8, %%r9\n\t"
        "movq %%r9, 8(%[r])\n\t"
        "mulxq 16(%[a]), %%rax, %%r8\n\t"
        "movq 16(%[r]), %%r9\n\t"
        "adcxq %%rax, %%r9\n\t"
        "adoxq %[hi], %%r9\n\t"
        "movq %%r9, 16(%[r])\n\t"
        "mulxq 24(%[a]), %%rax, %[hi]\n\t"
        "movq 24(%[r]), %%r9\n\t"
        "adcxq %%rax, %%r9\n\t"
        "adoxq %%r8, %%r9\n\t"
        "movq %%r9, 24(%[r])\n\t"
        "leaq 32(%[a]), %[a]\n\t"
        "leaq 32(%[r]), %[r]\n\t"
        "leaq -1(%[steps]), %[steps]\n\t"
        "jrcxz 2f\n\t"
        "jmp 1b\n\t"
        "2:\n\t"
        // The carry out is the last high half plus what is left on both chains; it fits in a
        // limb because r + a * w < 2^(64 (n + 1)).
        "movl $0, %%eax\n\t"
        "adcxq %%rax, %[hi]\n\t"
        "adoxq %%rax, %[hi]\n\t"
        : [a] "+r"(a), [r] "+r"(r), [hi] "+r"(hi), [steps] "+c"(steps)
        : "d"(w)
        : "rax", "r8", "r9", "cc", "memory");
  }
  const int rest = n % 4;
  return rest ? MulAddRowTail(r, a, w, rest, hi) : hi;
}

#else
bool HasAdx() { return false; }
Limb MulAddRowAdx(Limb* r, const Limb* a, Limb w, int n) { return MulAddRowPortable(r, a, w, n); }
#endif

namespace {
using RowFn = Limb (*)(Limb*, const Limb*, Limb, int);
RowFn ChooseRow() { return HasAdx() ? &MulAddRowAdx : &MulAddRowPortable; }
// Chosen once; every thread makes the same choice.
Limb Row(Limb* r, const Limb* a, Limb w, int n) {
  static const RowFn fn = ChooseRow();
  return fn(r, a, w, n);
}
}  // namespace

void MulFull(Limb* r, const Limb* a, const Limb* b, int n) {
  Limb t[2 * kMaxLimbs];
  Clear(t, 2 * n);
  for (int i = 0; i < n; ++i) t[i + n] = Row(t + i, a, b[i], n);
  Copy(r, t, 2 * n);
}

namespace {
// (hi:lo) / d for hi < d, so that the quotient fits a limb; the remainder goes to *rem. On x86-64
// one divide instruction: the compiler's double-width division is a library call that handles
// any quotient, several times slower, and the Montgomery constants of every exponentiation pay
// for a few dozen of these.
inline Limb DivideStep(Limb hi, Limb lo, Limb d, Limb* rem) {
#if defined(__x86_64__) && defined(__SIZEOF_INT128__)
  Limb q, r;
  __asm__("divq %4" : "=a"(q), "=d"(r) : "a"(lo), "d"(hi), "rm"(d) : "cc");
  *rem = r;
  return q;
#else
  const Wide num = (Wide(hi) << kLimbBits) | lo;
  *rem = Limb(num % d);
  return Limb(num / d);
#endif
}
}  // namespace

// Knuth's algorithm D, remainder only.
void Mod(Limb* r, const Limb* u, int nu, const Limb* m, int nm) {
  const int nv = SignificantLimbs(m, nm);
  nu = SignificantLimbs(u, nu);
  Clear(r, nm);
  if (nu < nv || (nu == nv && Compare(u, m, nv) < 0)) {
    Copy(r, u, nu);
    return;
  }
  if (nv == 1) {
    Limb rem = 0;
    for (int i = nu - 1; i >= 0; --i) DivideStep(rem, u[i], m[0], &rem);
    r[0] = rem;
    return;
  }
  Limb vn[kMaxLimbs];
  Limb un[2 * kMaxLimbs + 1];
  const int s = kLimbBits - LimbBits(m[nv - 1]);
  for (int i = nv - 1; i > 0; --i)
    vn[i] = s ? (m[i] << s) | (m[i - 1] >> (kLimbBits - s)) : m[i];
  vn[0] = m[0] << s;
  un[nu] = s ? u[nu - 1] >> (kLimbBits - s) : 0;
  for (int i = nu - 1; i > 0; --i)
    un[i] = s ? (u[i] << s) | (u[i - 1] >> (kLimbBits - s)) : u[i];
  un[0] = u[0] << s;

  const Wide base = Wide(1) << kLimbBits;
  const Limb vTop = vn[nv - 1], vNext = vn[nv - 2];
  for (int j = nu - nv; j >= 0; --j) {
    const Wide num = (Wide(un[j + nv]) << kLimbBits) | un[j + nv - 1];
    Limb qhat;
    Wide rhat;
    if (un[j + nv] >= vTop) {
      qhat = ~Limb(0);
      rhat = num - Wide(qhat) * vTop;
    } else {
      Limb rem;
      qhat = DivideStep(un[j + nv], un[j + nv - 1], vTop, &rem);
      rhat = rem;
    }
    while (rhat < base && Wide(qhat) * vNext > ((rhat << kLimbBits) | un[j + nv - 2])) {
      --qhat;
      rhat += vTop;
    }
    // un[j .. j+nv] -= qhat * vn
    Limb carry = 0, borrow = 0;
    for (int i = 0; i < nv; ++i) {
      const Wide p = Wide(qhat) * vn[i] + carry;
      carry = Limb(p >> kLimbBits);
      const Limb pl = Limb(p), x = un[i + j];
      const Limb d = x - pl;
      const Limb b1 = x < pl;
      un[i + j] = d - borrow;
      borrow = b1 | (d < borrow);
    }
    const Limb x = un[j + nv];
    const Limb d = x - carry;
    const Limb b1 = x < carry;
    un[j + nv] = d - borrow;
    if (b1 | (d < borrow)) {  // one too many: add the divisor back
      Limb c = 0;
      for (int i = 0; i < nv; ++i) {
        const Wide t = Wide(un[i + j]) + vn[i] + c;
        un[i + j] = Limb(t);
        c = Limb(t >> kLimbBits);
      }
      un[j + nv] += c;
    }
  }
  for (int i = 0; i < nv; ++i)
    r[i] = s ? (un[i] >> s) | (un[i + 1] << (kLimbBits - s)) : un[i];
  WipeSecret(un, sizeof un);
}

namespace {

// Montgomery arithmetic modulo an odd m of n limbs, R = 2^(n * kLimbBits). N is the limb count
// fixed at compile time for the common sizes, so that the compiler unrolls and keeps the carries
// in registers; N == 0 takes the count from the argument. Both forms do the same operations on
// every input: nothing here branches on the values.
template <int N>
struct MontOps {
  // Product and reduction fused in one pass per limb of b (coarsely integrated operand
  // scanning): each row adds a * b[i] and u * m, where u clears the low limb, and shifts down.
  static void Mul(Limb* r, const Limb* a, const Limb* b, const Limb* m, Limb m0inv, int nRun) {
    const int n = N ? N : nRun;
    Limb t[kMaxLimbs + 1];
    for (int j = 0; j <= n; ++j) t[j] = 0;
    for (int i = 0; i < n; ++i) {
      const Limb bi = b[i];
      Wide s1 = Wide(a[0]) * bi + t[0];
      const Limb u = Limb(s1) * m0inv;
      Wide s2 = Wide(u) * m[0] + Limb(s1);
      Limb c1 = Limb(s1 >> kLimbBits), c2 = Limb(s2 >> kLimbBits);
      for (int j = 1; j < n; ++j) {
        s1 = Wide(a[j]) * bi + t[j] + c1;
        c1 = Limb(s1 >> kLimbBits);
        s2 = Wide(u) * m[j] + Limb(s1) + c2;
        c2 = Limb(s2 >> kLimbBits);
        t[j - 1] = Limb(s2);
      }
      const Wide top = Wide(t[n]) + c1 + c2;
      t[n - 1] = Limb(top);
      t[n] = Limb(top >> kLimbBits);
    }
    detail::ReduceOnce(r, t, t[n], m, n);  // t[0..n] is below 2m
  }

  // a^2: the products below the diagonal once, doubled, and the squares of the limbs added;
  // then n reduction rows that each clear one low limb.
  static void Sqr(Limb* r, const Limb* a, const Limb* m, Limb m0inv, int nRun) {
    const int n = N ? N : nRun;
    Limb t[2 * kMaxLimbs];
    for (int j = 0; j < 2 * n; ++j) t[j] = 0;
    for (int i = 0; i < n - 1; ++i) {
      const Limb ai = a[i];
      Limb c = 0;
      for (int j = i + 1; j < n; ++j) {
        const Wide s = Wide(a[j]) * ai + t[i + j] + c;
        t[i + j] = Limb(s);
        c = Limb(s >> kLimbBits);
      }
      t[i + n] = c;
    }
    Limb hiBit = 0;
    for (int j = 0; j < 2 * n; ++j) {
      const Limb x = t[j];
      t[j] = (x << 1) | hiBit;
      hiBit = x >> (kLimbBits - 1);
    }
    Limb c = 0;
    for (int i = 0; i < n; ++i) {
      const Wide sq = Wide(a[i]) * a[i];
      Wide s = Wide(t[2 * i]) + Limb(sq) + c;
      t[2 * i] = Limb(s);
      s = Wide(t[2 * i + 1]) + Limb(sq >> kLimbBits) + Limb(s >> kLimbBits);
      t[2 * i + 1] = Limb(s);
      c = Limb(s >> kLimbBits);
    }
    // The top carry of each row goes into the limb above it together with the previous row's
    // overflow.
    Limb hi = 0;
    for (int i = 0; i < n; ++i) {
      const Limb u = t[i] * m0inv;
      Limb cr = 0;
      for (int j = 0; j < n; ++j) {
        const Wide s = Wide(u) * m[j] + t[i + j] + cr;
        t[i + j] = Limb(s);
        cr = Limb(s >> kLimbBits);
      }
      const Wide s = Wide(t[i + n]) + cr + hi;
      t[i + n] = Limb(s);
      hi = Limb(s >> kLimbBits);
    }
    detail::ReduceOnce(r, t + n, hi, m, n);
  }
};

using MulFn = detail::MontMulFn;
using SqrFn = detail::MontSqrFn;

// The same products through the multiply-accumulate row on processors with BMI2 and ADX, for
// the lengths the 8-limb blocks (bignum_blocks.h) do not serve: a product of n rows then n
// reduction rows, or for a square the rows above the diagonal once, doubled, the squares of the
// limbs added, then the reduction rows.
struct AdxOps {
  static void Reduce(Limb* r, Limb* t, const Limb* m, Limb m0inv, int n) {
    // The top carry of each row goes into the limb above it together with the previous row's
    // overflow.
    Limb hi = 0;
    for (int i = 0; i < n; ++i) {
      const Limb c = MulAddRowAdx(t + i, m, t[i] * m0inv, n);
      const Wide s = Wide(t[i + n]) + c + hi;
      t[i + n] = Limb(s);
      hi = Limb(s >> kLimbBits);
    }
    detail::ReduceOnce(r, t + n, hi, m, n);
  }
  static void Mul(Limb* r, const Limb* a, const Limb* b, const Limb* m, Limb m0inv, int n) {
    Limb t[2 * kMaxLimbs];
    Clear(t, 2 * n);
    for (int i = 0; i < n; ++i) t[i + n] = MulAddRowAdx(t + i, a, b[i], n);
    Reduce(r, t, m, m0inv, n);
  }
  static void Sqr(Limb* r, const Limb* a, const Limb* m, Limb m0inv, int n) {
    Limb t[2 * kMaxLimbs];
    Clear(t, 2 * n);
    for (int i = 0; i < n - 1; ++i) t[i + n] = MulAddRowAdx(t + 2 * i + 1, a + i + 1, a[i], n - 1 - i);
    Limb hiBit = 0;
    for (int j = 0; j < 2 * n; ++j) {
      const Limb x = t[j];
      t[j] = (x << 1) | hiBit;
      hiBit = x >> (kLimbBits - 1);
    }
    Limb c = 0;
    for (int i = 0; i < n; ++i) {
      const Wide sq = Wide(a[i]) * a[i];
      Wide s = Wide(t[2 * i]) + Limb(sq) + c;
      t[2 * i] = Limb(s);
      s = Wide(t[2 * i + 1]) + Limb(sq >> kLimbBits) + Limb(s >> kLimbBits);
      t[2 * i + 1] = Limb(s);
      c = Limb(s >> kLimbBits);
    }
    Reduce(r, t, m, m0inv, n);
  }
};

// The form the next computations take; kAuto until a test chooses.
std::atomic<int> gForm{int(MontgomeryForm::kAuto)};


// Montgomery multiplication modulo an odd m of n limbs.
struct Montgomery : detail::PlainTableRead {
  static constexpr int kStore = kMaxLimbs;
  static constexpr int kCount = 1;
  const Limb* m;
  int n;
  Limb m0inv;           // -m^-1 mod 2^kLimbBits
  Limb rr[kMaxLimbs];   // R^2 mod m
  Limb one[kMaxLimbs];  // the plain number 1, for leaving the domain
  MulFn mul = &MontOps<0>::Mul;
  SqrFn sqr = &MontOps<0>::Sqr;

  template <int N>
  void Pick() {
    mul = &MontOps<N>::Mul;
    sqr = &MontOps<N>::Sqr;
  }
  void PickAdx() {
    mul = &AdxOps::Mul;
    sqr = &AdxOps::Sqr;
  }
  Montgomery(const Limb* mod, int limbs) : m(mod), n(limbs) {
    Limb x = m[0];  // Newton's iteration doubles the correct low bits each step
    for (int i = 0; i < 6; ++i) x *= 2 - m[0] * x;
    m0inv = Limb(0) - x;
    // The processor's abilities do not change, so every thread makes the same choice.
    static const bool adx = HasAdx();
    auto form = MontgomeryForm(gForm.load(std::memory_order_relaxed));
    // The 52-bit form is not taken here (ModExp hands it the whole exponentiation); where it
    // was asked for but cannot serve, the choice falls back as for kAuto.
    if (form == MontgomeryForm::kAuto || form == MontgomeryForm::kIfma) {
      form = adx ? MontgomeryForm::kAdx : MontgomeryForm::kSized;
    }
    if (form == MontgomeryForm::kAdx) {
      // The blocks serve 8, 16 and 32 limbs; every other length takes the rows.
      if (!detail::AdxBlocksFor(n, &mul, &sqr)) PickAdx();
    } else if (form == MontgomeryForm::kSized) {
      constexpr int k512 = 512 / kLimbBits;
      if (n == k512 / 2) Pick<k512 / 2>();
      else if (n == k512) Pick<k512>();
      else if (n == 2 * k512) Pick<2 * k512>();
      else if (n == 4 * k512) Pick<4 * k512>();
    }
    Limb big[2 * kMaxLimbs + 1];
    Clear(big, 2 * n + 1);
    big[2 * n] = 1;
    Mod(rr, big, 2 * n + 1, m, n);
    Clear(one, n);
    one[0] = 1;
  }

  int Width() const { return n; }
  int Part() const { return n; }
  void Mul(Limb* r, const Limb* a, const Limb* b) const { mul(r, a, b, m, m0inv, n); }
  void Sqr(Limb* r, const Limb* a) const { sqr(r, a, m, m0inv, n); }
  void Enter(Limb* r, int, const Limb* a) const { Mul(r, a, rr); }
  void Leave(Limb* r, int, const Limb* a) const { Mul(r, a, one); }
};

// Plain products reduced by division, for any modulus.
struct Classical : detail::PlainTableRead {
  static constexpr int kStore = kMaxLimbs;
  static constexpr int kCount = 1;
  const Limb* m;
  int n;
  Classical(const Limb* mod, int limbs) : m(mod), n(limbs) {}
  int Width() const { return n; }
  int Part() const { return n; }
  void Mul(Limb* r, const Limb* a, const Limb* b) const {
    Limb t[2 * kMaxLimbs];
    MulFull(t, a, b, n);
    Mod(r, t, 2 * n, m, n);
  }
  void Sqr(Limb* r, const Limb* a) const { Mul(r, a, a); }
  void Enter(Limb* r, int, const Limb* a) const { Copy(r, a, n); }
  void Leave(Limb* r, int, const Limb* a) const { Copy(r, a, n); }
};

}  // namespace

void UseMontgomeryFormForTesting(MontgomeryForm form) {
  gForm.store(int(form), std::memory_order_relaxed);
}

namespace {
template <typename Reducer>
void Run(const Reducer& red, Limb* r, const Limb* base, const Limb* exp, int n) {
  Limb* const rs[1] = {r};
  const Limb* const bases[1] = {base};
  const Limb* const exps[1] = {exp};
  detail::Exp(red, rs, bases, exps, n);
}

bool UsesIfma(int bits) {
  static const bool ifma = HasIfma();
  if (!ifma || bits > kIfmaMaxBits) return false;
  const auto form = MontgomeryForm(gForm.load(std::memory_order_relaxed));
  return form == MontgomeryForm::kIfma || (form == MontgomeryForm::kAuto && kIfmaByDefault);
}

// kAuto's one exception to the 52-bit form where the processor has it: a public exponent (up to
// 32 bits) modulo at most 1024 bits, where the ADX blocks serve the modulus. Its few products do
// not repay the conversions into and out of 52-bit digits (measured: RSA-1024 public 3.3 us on the
// blocks, 3.7 us in 52-bit digits; from RSA-2048 on, and for long exponents, the 52-bit form wins).
bool BlocksBeatIfma(const Limb* exp, int n, const Limb* m, int nm) {
  static const bool adx = HasAdx();
  if (!adx || MontgomeryForm(gForm.load(std::memory_order_relaxed)) != MontgomeryForm::kAuto)
    return false;
  detail::MontMulFn mul;
  detail::MontSqrFn sqr;
  return BitLength(exp, n) <= 32 && BitLength(m, nm) <= 1024 && detail::AdxBlocksFor(nm, &mul, &sqr);
}
}  // namespace

void ModExp(Limb* r, const Limb* base, const Limb* exp, const Limb* m, int n) {
  const int nm = SignificantLimbs(m, n);
  Limb out[kMaxLimbs];
  if ((m[0] & 1) && UsesIfma(BitLength(m, nm)) && !BlocksBeatIfma(exp, n, m, nm)) {
    ModExpIfma(out, base, exp, m, nm);
  } else if (m[0] & 1) {
    const Montgomery red(m, nm);
    Run(red, out, base, exp, nm);
  } else {
    const Classical red(m, nm);
    Run(red, out, base, exp, nm);
  }
  Clear(r, n);
  Copy(r, out, nm);
  WipeSecret(out, sizeof out);
}

void ModExpPair(Limb* const* r, const Limb* const* base, const Limb* const* exp,
                const Limb* const* m, int n) {
  bool pair = true;
  for (int k = 0; k < 2; ++k) {
    pair = pair && (m[k][0] & 1) && UsesIfma(BitLength(m[k], n)) && BitLength(exp[k], n) > 32;
  }
  if (pair && IfmaPairFits(m[0], m[1], n)) {
    Limb out0[kMaxLimbs], out1[kMaxLimbs];
    Limb* const outs[2] = {out0, out1};
    ModExpPairIfma(outs, base, exp, m, n);
    for (int k = 0; k < 2; ++k) Copy(r[k], outs[k], n);
    WipeSecret(out0, sizeof out0);
    WipeSecret(out1, sizeof out1);
    return;
  }
  for (int k = 0; k < 2; ++k) ModExp(r[k], base[k], exp[k], m[k], n);
}

void ModExpClassic(Limb* r, const Limb* base, const Limb* exp, const Limb* m, int n) {
  const int nm = SignificantLimbs(m, n);
  Limb out[kMaxLimbs];
  const Classical red(m, nm);
  Run(red, out, base, exp, nm);
  Clear(r, n);
  Copy(r, out, nm);
  WipeSecret(out, sizeof out);
}

}  // namespace obr::bn
