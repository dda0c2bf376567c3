// The RSA arithmetic against OpenSSL: raw public and private operations of generated 1024- and
// 2048-bit keys, modular exponentiation over random odd and even moduli of every length, and key
// pairs generated here whose DER forms OpenSSL parses and checks.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <memory>
#include <random>
#include <vector>

#include "base/types.h"
#include "crypto/aux_ops.h"

namespace obr {
namespace {

using Bytes = std::vector<u8>;

// Writes the number big-endian with zeros in front up to width, because the calls under test take
// fields of fixed size. A number too large for the width fails the check.
Bytes BnBytes(const BIGNUM* v, std::size_t width) {
  Bytes out(width);
  EXPECT_EQ(BN_bn2binpad(v, out.data(), int(width)), int(width));
  return out;
}

TEST(RsaAgainstOpenSsl, GeneratedKeysPublicAndPrivate) {
  std::mt19937 rng(7);
  for (int bits : {1024, 2048}) {
    SCOPED_TRACE(bits);
    // k is the modulus length in bytes, h that of each prime and CRT value: 128 and 64 for 1024
    // bits.
    const std::size_t k = std::size_t(bits) / 8, h = k / 2;
    RSA* rsa = RSA_new();
    BIGNUM* e = BN_new();
    BN_set_word(e, 65537);
    ASSERT_EQ(RSA_generate_key_ex(rsa, bits, e, nullptr), 1);
    // These pointers are borrowed from rsa and stay valid only until RSA_free, so they are not
    // freed separately.
    const BIGNUM *n, *ee, *d, *p, *q, *dp, *dq, *qi;
    RSA_get0_key(rsa, &n, &ee, &d);
    RSA_get0_factors(rsa, &p, &q);
    RSA_get0_crt_params(rsa, &dp, &dq, &qi);
    const Bytes nb = BnBytes(n, k), pb = BnBytes(p, h), qb = BnBytes(q, h), dpb = BnBytes(dp, h),
                dqb = BnBytes(dq, h), qib = BnBytes(qi, h), eb = BnBytes(ee, 4);
    for (int round = 0; round < 20; ++round) {
      Bytes in(k);
      for (auto& b : in) b = u8(rng());
      // The remainder is smaller than the top byte of n, so the whole input is below n, as the raw
      // operations require. That byte is at least 0x80, since n has its full bit length, so it is
      // never a zero divisor.
      in[0] = u8(in[0] % nb[0]);  // below n
      Bytes mine(k), theirs(k);
      ASSERT_EQ(ObrAuxRsaPublic(mine.data(), in.data(), eb.data(), 4, nb.data(), u32(k)), 0u);
      ASSERT_EQ(RSA_public_encrypt(int(k), in.data(), theirs.data(), rsa, RSA_NO_PADDING),
                int(k));
      EXPECT_EQ(mine, theirs);
      ASSERT_EQ(ObrAuxRsaPrivateCrt(mine.data(), in.data(), pb.data(), qb.data(), dpb.data(),
                                    dqb.data(), qib.data(), u32(k)),
                0u);
      // The random input stands in for a ciphertext: without padding the private operation accepts
      // any number below n.
      ASSERT_EQ(RSA_private_decrypt(int(k), in.data(), theirs.data(), rsa, RSA_NO_PADDING),
                int(k));
      EXPECT_EQ(mine, theirs);
    }
    BN_free(e);
    RSA_free(rsa);
  }
}

TEST(RsaAgainstOpenSsl, ModularExponentiationOnRandomModuli) {
  std::mt19937 rng(99);
  BN_CTX* ctx = BN_CTX_new();
  for (int round = 0; round < 300; ++round) {
    // Even lengths from 6 to 260 bytes.
    const std::size_t len = 6 + 2 * (rng() % 128);
    Bytes m(len), b(len), x(len);
    for (auto* v : {&m, &b, &x})
      for (auto& c : *v) c = u8(rng());
    // Leading zero bytes in some moduli; even moduli in half of the rounds.
    const std::size_t lead = (round % 5 == 0) ? rng() % (len - 5) : 0;
    std::fill(m.begin(), m.begin() + std::ptrdiff_t(lead), 0);
    // Fixes the modulus at exactly len - lead significant bytes, at least 6 of them.
    m[lead] |= 0x80;
    m.back() = u8(round % 2 ? m.back() | 1 : m.back() & ~1);
    // One more zero byte than in the modulus keeps the base below it.
    std::fill(b.begin(), b.begin() + std::ptrdiff_t(lead + 1), 0);
    std::fill(x.begin(), x.begin() + std::ptrdiff_t(lead + 1), 0);
    // Some rounds use an exponent of at most 32 bits behind a long run of zeros.
    if (round % 7 == 0) std::fill(x.begin(), x.end() - 4, 0);
    BIGNUM *bm = BN_bin2bn(m.data(), int(len), nullptr), *bb = BN_bin2bn(b.data(), int(len), nullptr),
           *bx = BN_bin2bn(x.data(), int(len), nullptr), *br = BN_new();
    ASSERT_EQ(BN_mod_exp(br, bb, bx, bm, ctx), 1);
    Bytes mine(len);
    ASSERT_EQ(ObrAuxRsaPublic(mine.data(), b.data(), x.data(), u32(len), m.data(), u32(len)), 0u)
        << "length " << len;
    EXPECT_EQ(mine, BnBytes(br, len)) << "length " << len << " modulus odd " << (round % 2);
    for (BIGNUM* v : {bm, bb, bx, br}) BN_free(v);
  }
  BN_CTX_free(ctx);
}

TEST(RsaAgainstOpenSsl, GeneratedDerFormsParse) {
  for (u32 size : {OBR_AUX_RSA_1024, OBR_AUX_RSA_2048}) {
    SCOPED_TRACE(size);
    Bytes out(OBR_AUX_RSA_BLOB_SIZE);
    u32 len = 0;
    ASSERT_EQ(ObrAuxRsaGenKeyPair(out.data(), &len, size | OBR_AUX_RSA_DER_PUB |
                                                        OBR_AUX_RSA_DER_PRIV),
              0u);
    const u8* p = out.data();
    // The parser moves p past what it has read, so p then points at the private form, which
    // follows directly.
    RSA* pub = d2i_RSAPublicKey(nullptr, &p, long(out.size()));
    ASSERT_NE(pub, nullptr);
    const std::size_t pubLen = std::size_t(p - out.data());
    RSA* priv = d2i_RSAPrivateKey(nullptr, &p, long(len));
    ASSERT_NE(priv, nullptr);
    // The reported length covers the private form alone, not both.
    EXPECT_EQ(std::size_t(p - out.data()), pubLen + len) << "the reported length is exact";
    // Checks that the primes, exponents and CRT values belong together, which parsing alone does
    // not.
    EXPECT_EQ(RSA_check_key(priv), 1);
    EXPECT_EQ(RSA_bits(priv), size == OBR_AUX_RSA_1024 ? 1024 : 2048);
    EXPECT_EQ(BN_cmp(RSA_get0_n(pub), RSA_get0_n(priv)), 0);
    EXPECT_EQ(BN_get_word(RSA_get0_e(pub)), 65537u);
    RSA_free(pub);
    RSA_free(priv);
  }
}

}  // namespace
}  // namespace obr
