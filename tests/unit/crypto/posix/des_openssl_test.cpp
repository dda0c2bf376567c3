// The DES family against OpenSSL's DES routines on random keys, chaining values and lengths, in
// every algorithm, chaining and padding, in one call and in pieces.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <gtest/gtest.h>
#include <openssl/des.h>

#include <cstring>
#include <random>
#include <vector>

#include "base/types.h"
#include "crypto/aux_ops.h"

namespace obr {
namespace {

using Bytes = std::vector<u8>;

// OpenSSL computes this system's compositions with its key schedules in this order:
// single DES K1; two-key EDE (K1, K2, K1); three-key EDE (K3, K2, K1), since this system applies
// K3 first when encrypting.
struct Reference {
  DES_key_schedule ks[3];
  u8 alg;
  // Reads 24 key bytes whatever the algorithm. ks[i] is built from key order[i], so for three keys
  // ks[0] comes from K3 and ks[2] from K1.
  Reference(const u8* key, u8 algorithm) : alg(algorithm) {
    DES_cblock k[3];
    std::memcpy(k, key, 24);
    const int order[3] = {alg == OBR_AUX_DES_TDES3 ? 2 : 0, 1, 0};
    // The unchecked call accepts random bytes; the checking one would refuse keys with wrong
    // parity.
    for (int i = 0; i < 3; ++i) DES_set_key_unchecked(&k[order[i]], &ks[i]);
  }
  // Input must be whole blocks, already padded.
  Bytes Run(const Bytes& in, bool cbc, const u8* ivIn, bool enc) {
    Bytes out(in.size());
    DES_cblock iv;
    // OpenSSL's CBC routines update the value they are given, so a local copy keeps the caller's
    // bytes for a second run.
    std::memcpy(iv, ivIn, 8);
    const int dir = enc ? DES_ENCRYPT : DES_DECRYPT;
    if (alg == OBR_AUX_DES_SINGLE) {
      if (cbc) {
        DES_ncbc_encrypt(in.data(), out.data(), long(in.size()), &ks[0], &iv, dir);
      } else {
        // OpenSSL's ECB routines handle one block per call.
        for (std::size_t b = 0; b < in.size(); b += 8) {
          DES_cblock blockIn, blockOut;
          std::memcpy(blockIn, in.data() + b, 8);
          DES_ecb_encrypt(&blockIn, &blockOut, &ks[0], dir);
          std::memcpy(out.data() + b, blockOut, 8);
        }
      }
    } else if (cbc) {
      DES_ede3_cbc_encrypt(in.data(), out.data(), long(in.size()), &ks[0], &ks[1], &ks[2], &iv,
                           dir);
    } else {
      for (std::size_t b = 0; b < in.size(); b += 8) {
        DES_cblock blockIn, blockOut;
        std::memcpy(blockIn, in.data() + b, 8);
        DES_ecb3_encrypt(&blockIn, &blockOut, &ks[0], &ks[1], &ks[2], dir);
        std::memcpy(out.data() + b, blockOut, 8);
      }
    }
    return out;
  }
};

// Pads independently of the code under test. For 13 bytes r is 5: PKCS #5 appends 3, 3, 3 and the
// 0x80 method 0x80, 0, 0. For whole blocks PKCS #5 appends eight bytes of 8 and the 0x80 method
// nothing.
Bytes Padded(const Bytes& in, u8 padding) {
  Bytes p = in;
  const std::size_t r = in.size() % 8;
  if (padding == OBR_AUX_PAD_PKCS5) {
    p.insert(p.end(), 8 - r, u8(8 - r));
  } else if (padding != OBR_AUX_PAD_NONE && r) {
    p.push_back(0x80);
    p.insert(p.end(), 7 - r, 0);
  }
  return p;
}

TEST(DesAgainstOpenSsl, EveryAlgorithmChainingAndPadding) {
  // A fixed seed repeats the same keys and lengths on each run, so a failure can be reproduced.
  std::mt19937 rng(42);
  auto fill = [&](u8* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) p[i] = u8(rng());
  };
  for (u8 alg : {OBR_AUX_DES_SINGLE, OBR_AUX_DES_TDES2, OBR_AUX_DES_TDES3}) {
    for (u8 chain : {u8(0), u8(OBR_AUX_CHAIN_CBC)}) {
      for (u8 padding : {u8(OBR_AUX_PAD_PKCS5), u8(OBR_AUX_PAD_NONE), u8(OBR_AUX_PAD_ISO)}) {
        SCOPED_TRACE(testing::Message() << "alg " << int(alg) << " chain " << int(chain)
                                        << " padding " << int(padding));
        for (int round = 0; round < 40; ++round) {
          SymKeyObject k;
          std::memset(&k, 0, sizeof k);
          fill(k.m_pu1Key, 24);
          fill(k.m_pu1Iv, 8);
          k.m_u1AlgId = alg;
          k.m_u1ChainMode = chain;
          k.m_u1Padding = padding;
          // Saved because the final encryption clears the field; both the decryption and the
          // reference need the original.
          u8 iv[8];
          std::memcpy(iv, k.m_pu1Iv, 8);
          std::size_t len = rng() % 200;
          // Without padding a partial block would be refused, so the length is rounded down: 199
          // becomes 192.
          if (padding == OBR_AUX_PAD_NONE) len &= ~std::size_t(7);
          Bytes in(len);
          fill(in.data(), len);

          Reference ref(k.m_pu1Key, alg);
          const Bytes padded = Padded(in, padding);
          const Bytes want = ref.Run(padded, chain == OBR_AUX_CHAIN_CBC, iv, true);
          // No padding adds more than 8 bytes.
          Bytes out(len + 8);
          u32 outLen = 0;
          ASSERT_EQ(ObrAuxDesEncrypt(&k, in.data(), u32(len), out.data(), &outLen, 1), 0u);
          out.resize(outLen);
          ASSERT_EQ(out, want);

          // Back again, in pieces of whole blocks with the final flag on the last one.
          std::memcpy(k.m_pu1Iv, iv, 8);
          Bytes back(out.size());
          std::size_t at = 0;
          u32 total = 0;
          // The second condition lets an empty ciphertext, from an empty message without PKCS #5,
          // make one final call with zero bytes.
          while (at < out.size() || at == 0) {
            std::size_t piece = 8 * (1 + rng() % 4);
            if (piece > out.size() - at) piece = out.size() - at;
            const bool last = at + piece == out.size();
            u32 n = 0;
            ASSERT_EQ(ObrAuxDesDecrypt(&k, out.data() + at, u32(piece), back.data() + at, &n,
                                       last),
                      0u);
            // Only the final piece can come out shorter than it went in, so writing each piece at
            // its input offset leaves no gaps.
            total += n;
            at += piece;
            if (last) break;
          }
          back.resize(total);
          // Decryption strips only PKCS #5; 0x80 padding stays in the result.
          EXPECT_EQ(back, padding == OBR_AUX_PAD_PKCS5 ? in : padded);
          EXPECT_EQ(ref.Run(out, chain == OBR_AUX_CHAIN_CBC, iv, false), padded);
        }
      }
    }
  }
}

}  // namespace
}  // namespace obr
