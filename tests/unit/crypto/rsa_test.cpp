// The software RSA slots: known answers (computed independently), every refusal, the results the
// CRT combination gives for malformed keys, and the two arithmetic paths held against each other.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/types.h"
#include "crypto/aux_ops.h"
#include "crypto/bignum.h"
#include "crypto/bignum_ifma.h"
#include "support/hex_text.h"

namespace obr {
namespace {

using Bytes = std::vector<u8>;

Bytes H(std::string_view hex) { return test::FromHex(hex); }
Bytes Num(u64 v, std::size_t len) {
  Bytes out(len, 0);
  for (std::size_t i = 0; i < 8 && i < len; ++i) out[len - 1 - i] = u8(v >> (8 * i));
  return out;
}
Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Ends in d3, so this modulus is odd and takes the Montgomery path.
const std::string kM1024 =
    "86572fa5cd5ce40e6de1bbfd0bab2507d730e1a517e329cdb2c809253b1c7ee97aec2104a87c27f029be1266c607"
    "49689b05b220fd7c52abd22312d3571a0b952a316487a9a50186d862699e18758a1d625da021a49567d326efe80b"
    "8ba901b9851cd0e77a3806d6370a0745847ae8af174d1eed309021adeaf879637e702bd3";
// Ends in 76, so this modulus is even and takes the classical path. The base that goes with it
// starts with zero bytes and is therefore below it.
const std::string kEvenMod =
    "b12c361590d5f94607a77f33a16aef2a12da05c61af73273e43e6a37d999f86bf3ff9f16be49495244957242dde3"
    "d655d99813ab518765ffe3fba960bf41aca2df0c6b7cd519c95d79e734b3f79b6459a5db1949c133f1fda7fef253"
    "281af5b6d1afc919fbd00739bbaf335a1e22649ceee884502ce5ec629d6b7a953aea0376";
const std::string kEvenBase =
    "0000002a086026f411801e4e0b3091b08d628ef89132502a6ba7c2c6ad1615dff2cef60a3354db1fe3d6adadf519"
    "a9e661d0d5973a601946b31d919bdfd709d5f635114a6cdff415787c2f2482e7ad01fb61203d8ee38a0a149bd683"
    "bb82f62f1eaadf0c914bccd81c13008d80e29f31f8f92a9c02e8f216091c2e1b0102b0a9";
const std::string kEvenResult =
    "1fe1158dd558e404ba1d6ba0b46e407ee959c314f92cf5ca7efc2bc214cb53da5d76bee5a3ccbffa1cb89f50ce8d"
    "b824346d8b90bc0958f17e73b91f4f38fc50541e347304c53ce9e9cf73b51c3829aa9db1d3dc1a2cb5466433a9c3"
    "ef24fd66d0b4e8ce3c1bccb589e214a906fafdaa7fb127a0bba029ab4bcd4a50623de10f";
// An odd modulus of the greatest accepted length. The base and the exponent for it start with
// smaller bytes, 00 and 25 against a9, so both are below it as required.
const std::string kM260 =
    "a9584162463ad82a231963a251bf7434dca38da3ceec9363ce1f0dc0d59f285b0220fd9dfa80d11cf471e29b34e2"
    "0808c50b250160d772bb2faa75eda94dccc6170721a56ca014ae0398f462a869497f309d00d117f5c4c46354e6e4"
    "73a9143498ce1a976036238c10c3ea34248abe7ac7f7b0c665aa9c8e76209f75733c73f2006aac737e5dd42a05ea"
    "f724b8aca406bbb6963280a995b3e450a572f4468611ec6f11900a3b67eb16fb22fbb8960da41ac58694770ccb72"
    "b9c4ad11bd04a433994edb8ca5aeb121fca6596dc2c52b3de90d22f1fca679db798f1bc885ae419a2ff035684cf1"
    "89dcece6affd80dee6b4834a2643ed2bc079b0b3c304ea169ff1e62f79ab";
const std::string kB260 =
    "000d47d82719af0491be80cfab09a222e7aad4a1fb8d2e8a123ee0810ef694d6cf8a5d66eb2a0ee4bb37fd456e14"
    "0a46123c8f3651053377b4b29076157a39f513b77135c806ab3f469d2121205f3b7a5a527ee23e4ac6d4feb668f7"
    "6819537a50a6b738d0f59def7099a85c6dffad1612e8ca4ee4cefcc6d77cdf6ab081a3e443cd40bb9e7a6e6c83dc"
    "1176466e0636e37482fed2c9ef8cc976e05a3e7ff00e5ebf0ce27563e61dddf0e438aebfb00cf84c9946e6674f7d"
    "78eb2e6cc80259fee47ab02c4636edd5c3096eae56c2839db01502fe3f997e8016ee648155bdfa10d8d24dd56474"
    "afd534b322553bce829822698d0bcff5228a2e7f7de6812d5a253486c462";
const std::string kE260 =
    "25fa04e7919b62bcf73a0a4f7e0353a878bfbf30aad6693493fc55b2c81a72c000bb36048c9b69c913c80597a7a9"
    "f28297769468de4638303046508f009eb114d461be4932bfe17d7cc8460d5ba699bf2f5d69de1c6a963a0c714696"
    "227d038ab71c145de61c8487d4e0b57b509866c6b950198552c6289db79875e41087e39828a7ad9b68e31e2233c5"
    "1c78164ee50b448b92a0a752baedc6bf81fb41cded6d25ed542ea753f58f8fe18611702b412090ea6bc7ce0c1c72"
    "b359ca675e576e80bf05355494a4d87ce22e00a4cb94b97b23c64fac934c4b70e8ce5fb58a1c2512375391fa8005"
    "caf754ce33e93283ea3d2ff83dbf3ea1fcf1d3095b9973d0bda78ba89920";
const std::string kR260 =
    "72803987e6886cc38fee97ef50fac653c56318152bb5b5f67ba276b9ef03169f530a33d3600444942658445ab9c7"
    "abe22396abb2ddbfd230f5585a8e1220f89e4f459b2cc35bf33b2a9a740de89306e1b0d77a3a33795cba44c4b899"
    "7ccaace337a4d524c4c5b454227dc086775fd6c30debd326e60fd88560c6df82167072735329bcb32e4b42f60e5c"
    "d1663225ddc73a9502ce5d7c884aee01fa970235cb0ff6fb062323bf6211eef8e26fef4e119e47f397bdb3334b46"
    "3e38a13b7101981bc8ab34f59604f166c99492f63fab195aefe3e6bb1a7d086155b637a3c0c9896fbc555cba5b41"
    "b25629ad52e114918ebbe6d7782e11f5e3851e49be4d219bdcf941bea3ac";

// The known answers hold for every form of the Montgomery products.
class FormTest : public testing::TestWithParam<bn::MontgomeryForm> {
 protected:
  void SetUp() override {
    if (GetParam() == bn::MontgomeryForm::kAdx && !bn::HasAdx())
      GTEST_SKIP() << "no instruction form in this build or on this processor";
    if (GetParam() == bn::MontgomeryForm::kIfma && !bn::HasIfma())
      GTEST_SKIP() << "no AVX-512 IFMA in this build or on this processor";
    bn::UseMontgomeryFormForTesting(GetParam());
  }
  void TearDown() override { bn::UseMontgomeryFormForTesting(bn::MontgomeryForm::kAuto); }
};
std::string FormName(const testing::TestParamInfo<bn::MontgomeryForm>& info) {
  switch (info.param) {
    case bn::MontgomeryForm::kIfma: return "Ifma";
    case bn::MontgomeryForm::kAdx: return "Adx";
    case bn::MontgomeryForm::kSized: return "Sized";
    case bn::MontgomeryForm::kGeneric: return "Generic";
    default: return "Auto";
  }
}
#define OBR_FORMS(suite)                                                                 \
  INSTANTIATE_TEST_SUITE_P(Forms, suite,                                                 \
                           testing::Values(bn::MontgomeryForm::kIfma,                    \
                                           bn::MontgomeryForm::kAdx,                     \
                                           bn::MontgomeryForm::kSized,                   \
                                           bn::MontgomeryForm::kGeneric), FormName)
class AuxRsaPublic : public FormTest {};
class AuxRsaPrivateCrt : public FormTest {};
OBR_FORMS(AuxRsaPublic);
OBR_FORMS(AuxRsaPrivateCrt);

// The input has the same length as the modulus, while the exponent has a length of its own. For a
// refusal out is left empty and is not compared.
struct PublicCase {
  Bytes in, exp, mod;
  bool ok;
  Bytes out;  // expected when ok
  const char* why;
};

TEST_P(AuxRsaPublic, KnownAnswersAndRefusals) {
  const Bytes m = H(kM1024), zero(128, 0), ones(128, 0xFF);
  const Bytes two = Num(2, 128), five = Num(5, 128), eight = Num(8, 128), one = Num(1, 128);
  const Bytes e3 = Num(3, 2), e0 = Num(0, 2);
  const Bytes small = Num(0xFFFFFFFBu, 128), just33 = Num(0x10000000Fu, 128);
  const PublicCase cases[] = {
      {two, e3, m, true, eight, "2^3 mod a 1024-bit modulus"},
      {m, e3, m, false, {}, "input equal to the modulus"},
      {two, e3, zero, false, {}, "zero modulus"},
      {five, e0, m, true, one, "exponent 0 gives 1"},
      {zero, e0, m, false, {}, "exponent and base both 0"},
      {five, e0, zero, true, one, "exponent 0 is decided before the modulus is looked at"},
      {ones, e0, m, true, one, "... and before the base is compared"},
      {two, m, m, false, {}, "exponent equal to the modulus"},
      {two, Cat(Bytes(510, 0), e3), m, true, eight, "a 512-byte exponent"},
      {two, Cat(Bytes(512, 0), e3), m, false, {}, "a 514-byte exponent"},
      {two, Num(0x010001, 3), m, false, {}, "an odd exponent length"},
      {two, Cat(Cat(Bytes{0xFF}, Bytes(129, 0)), e3), m, true, eight,
       "only the last modulus-length bytes of a longer exponent count"},
      {two, Bytes{}, m, true, one, "an empty exponent is 0"},
      {two, e3, small, false, {}, "a modulus below 2^32 cannot be reduced"},
      {two, e3, just33, true, eight, "a 33-bit modulus can"},
      {H(kEvenBase), H("0c78414203bb8074"), H(kEvenMod), true, H(kEvenResult), "even modulus"},
      {H("0123456789ab"), H("ffff"), H("f123456789ac"), true, H("c0e0f62e1e8b"),
       "the shortest modulus, 6 bytes, even"},
      {H(kB260), H(kE260), H(kM260), true, H(kR260), "the longest modulus, 260 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Bytes out(c.mod.size(), 0xEE);
    const u32 rc = ObrAuxRsaPublic(out.data(), c.in.data(), c.exp.data(), u32(c.exp.size()),
                                   c.mod.data(), u32(c.mod.size()));
    if (c.ok) {
      EXPECT_EQ(rc, 0u);
      EXPECT_EQ(out, c.out);
    } else {
      EXPECT_EQ(rc, 0xC0450015u);
      EXPECT_EQ(out, Bytes(c.mod.size(), 0xEE)) << "the output stays untouched";
    }
  }
}

TEST_P(AuxRsaPublic, ModulusLengthLimits) {
  struct Case {
    u32 len;
    bool ok;
    const char* why;
  } cases[] = {
      {4, false, "two units"},    {5, false, "odd"},       {6, true, "three units"},
      {127, false, "odd"},        {260, true, "130 units"}, {262, false, "131 units"},
      {0, false, "no modulus"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Bytes mod(c.len ? c.len : 1, 0xFF), in(mod.size(), 0), out(mod.size(), 0xEE);
    in.back() = 2;
    const Bytes e = Num(3, 2);
    EXPECT_EQ(ObrAuxRsaPublic(out.data(), in.data(), e.data(), 2, mod.data(), c.len),
              c.ok ? 0u : 0xC0450015u);
    if (c.ok) {
      EXPECT_EQ(out.back(), 8);
    }
  }
}

// A 128-bit key of two 64-bit primes (half length 8 bytes) and answers worked out from the rules:
// the halves are combined modulo 2^128, so even malformed keys give one defined number.
TEST_P(AuxRsaPrivateCrt, KnownAnswersRefusalsAndMalformedKeys) {
  const Bytes p = H("b58b8ab9e7301203"), q = H("87602b41ee8c3e4d"), dP = H("b58ad52f12010001"),
              dQ = H("7666770f003b6a95"), qInv = H("459cc26c7f3c94d5");
  const Bytes x = H("0123456789abcdef0011223344556677");
  const Bytes z(8, 0);
  struct Case {
    Bytes in, p, q, dP, dQ, qInv;
    bool ok;
    std::string out;
    const char* why;
  } cases[] = {
      {x, p, q, dP, dQ, qInv, true, "2b4a5d9643f48c808998e2b84a4b815e", "a well-formed key"},
      {x, p, z, dP, dQ, qInv, false, "", "q = 0"},
      {x, z, q, dP, dQ, qInv, false, "", "p = 0"},
      {Cat(z, q), p, q, dP, z, qInv, false, "", "input a multiple of q and dQ = 0"},
      {x, p, q, dP, z, qInv, true, "11279a78a640386997a1231632ecc143", "dQ = 0 makes m2 = 1"},
      {x, p, q, dP, q, qInv, false, "", "dQ not below q"},
      {x, p, q, p, dQ, qInv, false, "", "dP not below p"},
      {x, Num(0xFFFFFFFBu, 8), q, Num(3, 8), dQ, qInv, false, "", "p below 2^32"},
      {Bytes(16, 0xFF), p, q, dP, dQ, qInv, true, "17b5f0d9d701721f4dc0fba391d84ac1",
       "an input above the modulus is reduced by each prime"},
      {H("3e484578f54fe931bbbb7afe5b49ce83"), q, p, dQ, dP, H("5377799cbd95959d"), true,
       "2137517bc128d88312173ac99d3a6ce8", "primes swapped: m1 - m2 + p wraps"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Bytes out(16, 0xEE);
    const u32 rc = ObrAuxRsaPrivateCrt(out.data(), c.in.data(), c.p.data(), c.q.data(),
                                       c.dP.data(), c.dQ.data(), c.qInv.data(), 16);
    if (c.ok) {
      EXPECT_EQ(rc, 0u);
      EXPECT_EQ(out, H(c.out));
    } else {
      EXPECT_EQ(rc, 0xC0450015u);
      EXPECT_EQ(out, Bytes(16, 0xEE));
    }
  }
  Bytes out(16);
  EXPECT_EQ(ObrAuxRsaPrivateCrt(out.data(), x.data(), p.data(), q.data(), dP.data(), dQ.data(),
                                qInv.data(), 6),
            0xC0450015u)
      << "half of 6 bytes is odd";
  EXPECT_EQ(ObrAuxRsaPrivateCrt(out.data(), x.data(), p.data(), q.data(), dP.data(), dQ.data(),
                                qInv.data(), 15),
            0xC0450015u);
}

TEST(AuxRsa, NullPointersAreRefused) {
  // An all-zero buffer serves as each valid argument. Base and exponent 0 would be refused with
  // 0xC0450015, so getting 0xC0450008 shows that pointers are checked before the numbers.
  u8 b[16] = {};
  EXPECT_EQ(ObrAuxRsaPublic(nullptr, b, b, 2, b, 16), 0xC0450008u);
  EXPECT_EQ(ObrAuxRsaPublic(b, nullptr, b, 2, b, 16), 0xC0450008u);
  EXPECT_EQ(ObrAuxRsaPublic(b, b, nullptr, 2, b, 16), 0xC0450008u);
  EXPECT_EQ(ObrAuxRsaPublic(b, b, b, 2, nullptr, 16), 0xC0450008u);
  EXPECT_EQ(ObrAuxRsaPrivateCrt(b, b, b, nullptr, b, b, b, 16), 0xC0450008u);
}

// Odd moduli take the Montgomery path; the classical path must agree with it on every size.
TEST(BigNumber, MontgomeryAndClassicalPathsAgree) {
  std::mt19937 rng(1234);
  using bn::Limb;
  std::vector<bn::MontgomeryForm> forms = {bn::MontgomeryForm::kSized,
                                           bn::MontgomeryForm::kGeneric};
  if (bn::HasAdx()) forms.push_back(bn::MontgomeryForm::kAdx);
  if (bn::HasIfma()) {
    forms.push_back(bn::MontgomeryForm::kIfma);
  } else {
    std::printf("no AVX-512 IFMA in this build or on this processor: its form is not compared\n");
  }
  const int nForms = int(forms.size());
  for (int round = 0; round < 48 * nForms; ++round) {
    // Every form of the Montgomery products, each on the sizes of the first rounds.
    bn::UseMontgomeryFormForTesting(forms[std::size_t(round % nForms)]);
    const int slot = round / nForms;
    // The first rounds take the sizes the unrolled form has, the rest any even length of 6..260
    // bytes; some of the first have every bit set in the modulus and the base, which drives the
    // carries of the products to their limits.
    const std::size_t len = slot < 8 ? std::size_t(32) << (slot % 4)
                                       : 6 + 2 * std::size_t(rng() % 128);
    Bytes m(len), b(len), e(len);
    for (auto* v : {&m, &b, &e})
      for (auto& x : *v) x = u8(rng());
    if (slot >= 4 && slot < 8) {
      std::fill(m.begin(), m.end(), 0xFF);
      std::fill(b.begin(), b.end(), 0xFF);
      b.back() = 0xFE;
    }
    m[0] |= 0x80;
    m.back() |= 1;
    if (slot < 4 || slot >= 8) b[0] &= 0x7F;
    e[0] &= 0x7F;
    if (round % 3 == 0) std::fill(e.begin(), e.end() - 3, 0);  // short exponents too
    const int n = bn::LimbsForBytes(len);
    Limb lm[bn::kMaxLimbs], lb[bn::kMaxLimbs], le[bn::kMaxLimbs], r1[bn::kMaxLimbs],
        r2[bn::kMaxLimbs];
    bn::FromBytes(lm, n, m.data(), len);
    bn::FromBytes(lb, n, b.data(), len);
    bn::FromBytes(le, n, e.data(), len);
    bn::ModExp(r1, lb, le, lm, n);
    bn::ModExpClassic(r2, lb, le, lm, n);
    ASSERT_EQ(bn::Compare(r1, r2, n), 0) << "length " << len << " round " << round;
  }
  bn::UseMontgomeryFormForTesting(bn::MontgomeryForm::kAuto);
}

// Two exponentiations in lockstep (the CRT halves) give each the answer it gets alone, in every
// form: moduli of equal and of different lengths (the shorter one then runs with the longer
// one's digit count), exponents of different lengths (the windows run over the longer), and
// all-ones moduli and bases, which drive the carries of the products to their limits.
TEST(BigNumber, PairedExponentiationsAgreeWithSingleOnes) {
  std::mt19937 rng(77);
  using bn::Limb;
  std::vector<bn::MontgomeryForm> forms = {bn::MontgomeryForm::kAuto,
                                           bn::MontgomeryForm::kSized};
  if (bn::HasIfma()) {
    forms.push_back(bn::MontgomeryForm::kIfma);
  } else {
    std::printf("no AVX-512 IFMA in this build or on this processor: pairs run one by one\n");
  }
  for (bn::MontgomeryForm form : forms) {
    bn::UseMontgomeryFormForTesting(form);
    for (int round = 0; round < 40; ++round) {
      SCOPED_TRACE(round);
      const std::size_t len = round < 8 ? std::size_t(64) << (round % 2)
                                        : 6 + 2 * std::size_t(rng() % 80);
      const std::size_t shorter = round % 4 == 3 ? len - 2 * (1 + rng() % (len / 4)) : len;
      const int n = bn::LimbsForBytes(len);
      Limb m[2][bn::kMaxLimbs], b[2][bn::kMaxLimbs], e[2][bn::kMaxLimbs], paired[2][bn::kMaxLimbs],
          single[2][bn::kMaxLimbs];
      for (int k = 0; k < 2; ++k) {
        const std::size_t mLen = k == 1 ? shorter : len;
        Bytes mb(mLen), bb(mLen), eb(mLen);
        for (auto* v : {&mb, &bb, &eb})
          for (auto& x : *v) x = u8(rng());
        if (round >= 4 && round < 8) {
          std::fill(mb.begin(), mb.end(), 0xFF);
          std::fill(bb.begin(), bb.end(), 0xFF);
          bb.back() = 0xFE;
        } else {
          bb[0] &= 0x7F;
        }
        mb[0] |= 0x80;
        mb.back() |= 1;
        eb[0] &= 0x7F;
        eb[0] |= 0x40;
        // One exponent much shorter than the other (still longer than 32 bits).
        const std::size_t eLen = (k == 1 && round % 3 == 1) ? std::min<std::size_t>(mLen, 6) : mLen;
        bn::FromBytes(m[k], n, mb.data(), mLen);
        bn::FromBytes(b[k], n, bb.data(), mLen);
        bn::FromBytes(e[k], n, eb.data() + (mLen - eLen), eLen);
        bn::ModExpClassic(single[k], b[k], e[k], m[k], n);
      }
      Limb* const rs[2] = {paired[0], paired[1]};
      const Limb* const bases[2] = {b[0], b[1]};
      const Limb* const exps[2] = {e[0], e[1]};
      const Limb* const mods[2] = {m[0], m[1]};
      bn::ModExpPair(rs, bases, exps, mods, n);
      for (int k = 0; k < 2; ++k) {
        ASSERT_EQ(bn::Compare(paired[k], single[k], n), 0)
            << "form " << int(form) << " half " << k << " length " << len;
      }
    }
  }
  bn::UseMontgomeryFormForTesting(bn::MontgomeryForm::kAuto);
}

// The last step of an IFMA product carries lanes of up to 61 bits into 52-bit digits with vector
// operations, a run of all-ones digits passing a carry on; it must give what a carry from digit
// to digit gives, runs of such digits included.
TEST(BigNumber, IfmaDigitCarryAgreesWithAPlainCarry) {
  if (!bn::HasIfma()) GTEST_SKIP() << "no AVX-512 IFMA in this build or on this processor";
  std::mt19937_64 rng(9);
  const u64 mask = (u64(1) << 52) - 1;
  // Shapes of 512-bit registers, then of 256-bit ones (lanes 8..48, then 4..48).
  const int wideLanes[] = {0, 8, 16, 24, 32, 40, 48}, narrowLanes[] = {0, 4, 8, 12, 20, 44, 48};
  for (int shape = 1; shape <= 12; ++shape) {
    const bool narrow = shape > 6;
    const int regs = narrow ? shape - 6 : shape;
    for (int round = 0; round < 400; ++round) {
      const std::size_t lanes = std::size_t(narrow ? narrowLanes[regs] : wideLanes[regs]);
      std::vector<u64> in(lanes), got(lanes), want(lanes);
      for (std::size_t k = 0; k < lanes; ++k) {
        const u64 pick = rng() % 6;
        const u64 excess = rng() % 4;
        // All-ones digits (with or without an excess), near-misses and arbitrary 61-bit lanes.
        in[k] = pick == 0   ? mask
                             : pick == 1 ? (excess << 52) | (mask - excess)
                             : pick == 2 ? (excess << 52) | mask
                             : pick == 3 ? mask - 1
                                         : rng() >> 3;
      }
      u64 c = 0;
      for (std::size_t k = 0; k < lanes; ++k) {
        const u64 v = in[k] + c;
        want[k] = v & mask;
        c = v >> 52;
      }
      ASSERT_TRUE(bn::CarryLanesIfmaForTesting(got.data(), in.data(), regs, narrow));
      ASSERT_EQ(got, want) << lanes << " lanes, narrow " << narrow << ", round " << round;
    }
  }
}

// The multiply-accumulate row has an instruction form on processors with ADX; it must agree
// with the portable form on every length, including the tail past the last group of four limbs.
TEST(BigNumber, AccumulateRowFormsAgree) {
  if (!bn::HasAdx()) GTEST_SKIP() << "no instruction form in this build or on this processor";
  std::mt19937_64 rng(5);
  using bn::Limb;
  // Goes through each length from 1 to the maximum, so every remainder after groups of four
  // occurs, and so do rows shorter than one group.
  for (int n = 1; n <= bn::kMaxLimbs; ++n) {
    for (int round = 0; round < 20; ++round) {
      Limb a[bn::kMaxLimbs], r1[bn::kMaxLimbs], r2[bn::kMaxLimbs];
      for (int i = 0; i < n; ++i) {
        a[i] = Limb(rng());
        // The row is added into r in place, so both copies must start equal for the results to be
        // comparable.
        r1[i] = r2[i] = Limb(rng());
      }
      // All-ones rows drive every carry to its limit.
      const Limb w = round == 0 ? ~Limb(0) : Limb(rng());
      // With limb base B, one step is at most (B - 1) * (B - 1) + (B - 1) + (B - 1) = B * B - 1,
      // which just fits in two limbs. This round reaches that limit.
      if (round == 0) {
        std::fill(a, a + n, ~Limb(0));
        std::fill(r1, r1 + n, ~Limb(0));
        std::fill(r2, r2 + n, ~Limb(0));
      }
      // The returned limb is the carry out of the top of the row. It is not part of r, so it has
      // to be compared separately.
      const Limb c1 = bn::MulAddRowPortable(r1, a, w, n);
      const Limb c2 = bn::MulAddRowAdx(r2, a, w, n);
      ASSERT_EQ(c1, c2) << n;
      ASSERT_EQ(bn::Compare(r1, r2, n), 0) << n;
    }
  }
}

}  // namespace
}  // namespace obr
