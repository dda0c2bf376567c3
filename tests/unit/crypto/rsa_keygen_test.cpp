// Key-pair generation through the platform seam: the flag rules, the blob's fixed fields, the DER
// forms (read back with a small reader, so this runs on every platform), and the self-test.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "base/types.h"
#include "crypto/aux_ops.h"
#include "crypto/rsa_keypair.h"
#include "der_reader.h"

namespace obr {
namespace {

using Bytes = std::vector<u8>;
using test::ReadDerIntegers;
using test::RightAligned;

TEST(AuxRsaGenKeyPair, FlagsWithoutASizeAreRefused) {
  // The values 4, 8 and 12 ask for DER forms without naming a key size, and 0xF0 has neither size
  // bit. A refusal must leave both the buffer and the length as they were, which the fill patterns
  // show.
  for (u32 flags : {0u, 4u, 8u, 12u, 0xF0u}) {
    SCOPED_TRACE(flags);
    Bytes out(OBR_AUX_RSA_BLOB_SIZE, 0xEE);
    u32 len = 0xDEAD;
    EXPECT_EQ(ObrAuxRsaGenKeyPair(out.data(), &len, flags), 0xC0450008u);
    EXPECT_EQ(out, Bytes(OBR_AUX_RSA_BLOB_SIZE, 0xEE));
    EXPECT_EQ(len, 0xDEADu);
  }
  u32 len = 0;
  EXPECT_EQ(ObrAuxRsaGenKeyPair(nullptr, &len, 1), 0xC0450008u);
  Bytes out(OBR_AUX_RSA_BLOB_SIZE);
  EXPECT_EQ(ObrAuxRsaGenKeyPair(out.data(), nullptr, 1 | 8), 0xC0450008u)
      << "a DER form needs somewhere to put its length";
}

TEST(AuxRsaGenKeyPair, BlobHasItsFixedFields) {
  struct Case {
    u32 flags, code, bits;
  } cases[] = {{1, 1, 1024}, {3, 1, 1024}, {2, 2, 2048}};  // bit 0 wins over bit 1
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    // The 0xEE fill marks bytes that were not written; the checks behind each field depend on it.
    Bytes out(OBR_AUX_RSA_BLOB_SIZE, 0xEE);
    u32 len = 0;
    ASSERT_EQ(ObrAuxRsaGenKeyPair(out.data(), &len, c.flags), 0u);
    // Without a DER flag the reported length is that of the whole blob, whatever the key size.
    EXPECT_EQ(len, OBR_AUX_RSA_BLOB_SIZE);
    ObrRsaKeyBlob blob;
    std::memcpy(&blob, out.data(), sizeof blob);
    EXPECT_EQ(blob.m_u4SizeCode, c.code);
    EXPECT_EQ(blob.m_u4Bits, c.bits);
    EXPECT_EQ(Bytes(blob.m_pu1PubExp, blob.m_pu1PubExp + 4), (Bytes{0xEE, 0x01, 0x00, 0x01}))
        << "byte 8 is not written";
    // For 1024 bits k is 128, so index 128 is the first unused modulus byte and index 64 the first
    // unused prime byte.
    const std::size_t k = c.bits / 8;
    EXPECT_GE(blob.m_pu1Modulus[0], 0x80) << "the modulus starts at its field's first byte";
    EXPECT_EQ(blob.m_pu1Modulus[k], 0xEE) << "and nothing is written behind it";
    EXPECT_GE(blob.m_pu1Prime1[0], 0x80);
    EXPECT_EQ(blob.m_pu1Prime1[k / 2], 0xEE);
    // The coefficient can be any number below the first prime, so its top byte has no lower limit
    // and just its end is checked.
    EXPECT_EQ(blob.m_pu1Coefficient[k / 2], 0xEE);
  }
}

// Public then private by CRT, with the DER's numbers right-aligned in half-length fields, gives
// back the input.
void ExpectRoundTrip(const std::vector<Bytes>& ints, std::size_t k) {
  // Must come first, since the indexes below go up to 8. A failure here returns from this helper
  // only, not from the calling test.
  ASSERT_EQ(ints.size(), 9u);
  EXPECT_EQ(ints[0], Bytes{0}) << "version";
  const Bytes n = RightAligned(ints[1], k), e = ints[2];
  EXPECT_EQ(e, (Bytes{0x01, 0x00, 0x01}));
  const std::size_t h = k / 2;
  const Bytes p = RightAligned(ints[4], h), q = RightAligned(ints[5], h),
              dP = RightAligned(ints[6], h), dQ = RightAligned(ints[7], h),
              qInv = RightAligned(ints[8], h);
  Bytes in(k), c(k), back(k);
  ASSERT_EQ(ObrAuxRsaPublic(c.data(), in.data(), e.data(), 3, n.data(), u32(k)), 0xC0450015u)
      << "the DER's three exponent bytes are an odd length";
  // Widening to 00 01 00 01 keeps the value and makes the length even.
  const Bytes e4 = RightAligned(e, 4);
  // Several inputs: a wrong CRT combination shows only for some of them.
  for (int round = 0; round < 16; ++round) {
    // The round changes the bytes by a multiple of 57, so the rounds test different numbers. The
    // top byte is then set to at most 16, below the modulus's top byte of at least 0x80.
    for (std::size_t i = 0; i < k; ++i) in[i] = u8(i * 31 + 7 + round * 57);
    in[0] = u8(round + 1);  // below n
    ASSERT_EQ(ObrAuxRsaPublic(c.data(), in.data(), e4.data(), 4, n.data(), u32(k)), 0u);
    // Without this check, two operations that merely copied their input would pass the round trip.
    EXPECT_NE(c, in);
    ASSERT_EQ(ObrAuxRsaPrivateCrt(back.data(), c.data(), p.data(), q.data(), dP.data(),
                                  dQ.data(), qInv.data(), u32(k)),
              0u);
    EXPECT_EQ(back, in) << "round " << round;
  }
}

TEST(AuxRsaGenKeyPair, DerFormsAndTheirLengths) {
  struct Case {
    u32 flags;
    std::size_t k;
    const char* why;
  } cases[] = {
      {1 | 8, 128, "1024-bit private key only"},
      {2 | 8, 256, "2048-bit private key only"},
      {1 | 4, 128, "public key only: not overwritten by the blob"},
      {1 | 4 | 8, 128, "both: public first, the private key's length reported"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Bytes out(OBR_AUX_RSA_BLOB_SIZE, 0xEE);
    u32 len = 0;
    ASSERT_EQ(ObrAuxRsaGenKeyPair(out.data(), &len, c.flags), 0u);
    // at is where the private key starts: 0 when it stands alone, or the size of the public key
    // when that comes first.
    std::size_t used = 0, at = 0;
    Bytes n;
    if (c.flags & 4) {
      // The reader gets the whole buffer as its limit and reports through used how much the
      // structure really took; that figure is then compared with the reported length.
      const auto pub = ReadDerIntegers(out.data(), out.size(), &used);
      ASSERT_EQ(pub.size(), 2u);
      // The modulus must come back as k bytes, without the zero sign byte that DER puts before a
      // number whose top bit is set.
      EXPECT_EQ(pub[0].size(), c.k);
      EXPECT_EQ(pub[1], (Bytes{0x01, 0x00, 0x01}));
      n = pub[0];
      at = used;
      if (!(c.flags & 8)) {
        EXPECT_EQ(len, used);
        EXPECT_EQ(out[used], 0xEE) << "nothing behind the public key";
      }
    }
    if (c.flags & 8) {
      const auto priv = ReadDerIntegers(out.data() + at, out.size() - at, &used);
      EXPECT_EQ(len, used);
      EXPECT_EQ(out[at + used], 0xEE);
      ExpectRoundTrip(priv, c.k);
      // n is filled only when the public form was requested, so this comparison is made just for
      // the case with both forms.
      if (!n.empty()) {
        EXPECT_EQ(priv[1], n) << "one key in both forms";
      }
    }
  }
}

// The blob and the DER of one key agree field by field.
TEST(RsaKeyOutput, BlobFieldsAgreeWithTheDer) {
  RsaKeyParts key;
  // The steps must keep this order: generate, put the larger prime first, self-test, write. The
  // self-test refuses a key whose primes are in the other order.
  ASSERT_TRUE(GenerateRsaKeyParts(1024, &key));
  OrderRsaPrimes(&key);
  ASSERT_TRUE(RsaKeySelfTest(key, 1024));
  Bytes blob(OBR_AUX_RSA_BLOB_SIZE, 0), der(OBR_AUX_RSA_BLOB_SIZE, 0);
  EXPECT_EQ(WriteRsaKeyOutput(key, 1024, 1, blob.data()), OBR_AUX_RSA_BLOB_SIZE);
  const u32 derLen = WriteRsaKeyOutput(key, 1024, 1 | 8, der.data());
  std::size_t used = 0;
  const auto ints = ReadDerIntegers(der.data(), derLen, &used);
  ASSERT_EQ(ints.size(), 9u);
  EXPECT_EQ(used, derLen);
  // Pairs a blob offset with an index into the DER integers. The offsets leave 512 bytes for the
  // modulus (524 - 12) and for the private exponent, and 256 bytes for a prime. Index 2, the
  // exponent, is checked separately because its value begins one byte inside its field.
  const struct {
    std::size_t offset;
    int index;
  } fields[] = {{12, 1}, {524, 3}, {1036, 4}, {1292, 5}, {1548, 6}, {1804, 7}, {2060, 8}};
  for (const auto& f : fields) {
    SCOPED_TRACE(f.offset);
    const Bytes& v = ints[f.index];
    // Only as many bytes as the DER number has are compared, starting at the field's first byte,
    // since numbers are left-aligned in the blob.
    EXPECT_EQ(Bytes(blob.begin() + std::ptrdiff_t(f.offset),
                    blob.begin() + std::ptrdiff_t(f.offset + v.size())),
              v);
  }
  EXPECT_EQ(Bytes(blob.begin() + 9, blob.begin() + 12), ints[2]);
}

TEST(RsaKeyOutput, SelfTestRejectsKeysWhoseNumbersDoNotBelongTogether) {
  RsaKeyParts good;
  ASSERT_TRUE(GenerateRsaKeyParts(1024, &good));
  OrderRsaPrimes(&good);
  // The untouched key must pass first; otherwise the failures below would prove nothing about the
  // changes.
  ASSERT_TRUE(RsaKeySelfTest(good, 1024));
  struct Case {
    // A plain function pointer is enough, as the lambdas capture nothing. The changes are small:
    // flipping bit 1 of dP or bit 2 of d leaves the number odd, the last exponent byte turns 65537
    // into 65539, and the modulus drops from 128 to 127 bytes.
    void (*spoil)(RsaKeyParts&);
    const char* why;
  } cases[] = {
      {[](RsaKeyParts& k) { k.qInv.bytes[k.qInv.len - 1] ^= 1; }, "qInv"},
      {[](RsaKeyParts& k) { k.dP.bytes[k.dP.len - 1] ^= 2; }, "dP"},
      {[](RsaKeyParts& k) { k.d.bytes[k.d.len - 1] ^= 4; }, "d, which the CRT does not use"},
      {[](RsaKeyParts& k) { k.e.bytes[2] = 3; }, "an exponent other than 65537"},
      {[](RsaKeyParts& k) { k.n.len -= 1; }, "a modulus of the wrong size"},
  };
  for (const auto& c : cases) {
    // Each case spoils a new copy, so changes do not add up.
    RsaKeyParts k = good;
    c.spoil(k);
    EXPECT_FALSE(RsaKeySelfTest(k, 1024)) << c.why;
  }
}

// The CRT combination needs q < p. A generator that gives the primes the other way round (CNG
// may) has them swapped back with a recomputed coefficient; the self-test refuses p < q.
TEST(RsaKeyOutput, PrimesArePutLargerFirst) {
  RsaKeyParts ordered;
  ASSERT_TRUE(GenerateRsaKeyParts(1024, &ordered));
  OrderRsaPrimes(&ordered);
  ASSERT_TRUE(RsaKeySelfTest(ordered, 1024));
  RsaKeyParts k = ordered;
  std::swap(k.p, k.q);
  // dP and dQ belong to their primes and must move with them. Only the coefficient cannot be
  // swapped, because it is the inverse of one prime modulo the other.
  std::swap(k.dP, k.dQ);
  k.qInv.len = 1;  // stale: it belonged to the other order
  EXPECT_FALSE(RsaKeySelfTest(k, 1024));
  OrderRsaPrimes(&k);
  EXPECT_TRUE(RsaKeySelfTest(k, 1024));
  // The inverse of q modulo p is unique below p, so the recomputed coefficient must match the
  // first one byte for byte.
  EXPECT_EQ(Bytes(k.p.bytes, k.p.bytes + k.p.len),
            Bytes(ordered.p.bytes, ordered.p.bytes + ordered.p.len));
  EXPECT_EQ(Bytes(k.qInv.bytes, k.qInv.bytes + k.qInv.len),
            Bytes(ordered.qInv.bytes, ordered.qInv.bytes + ordered.qInv.len));
}

}  // namespace
}  // namespace obr
