/*
 * Checks the DES block primitive and the key-object calls ObrAuxDesEncrypt and ObrAuxDesDecrypt.
 * Key() builds a new object for nearly each case, because a final call clears the chaining field
 * and an object cannot simply be used again for CBC. E() and D() run single DES through the
 * primitive and supply expected values, anchored by one known ciphertext. The table tests pin
 * result codes, reported lengths, output buffers left untouched on errors, and the chaining field
 * after queries, refusals, non-final and final calls.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/types.h"
#include "crypto/aux_ops.h"
#include "crypto/des.h"

namespace obr {
namespace {

using Bytes = std::vector<u8>;

// K1, K2 and K3 lie at offsets 0, 8 and 16. They differ from one another, so a composition that
// picks the wrong key for a step gives another ciphertext.
const u8 kKey[24] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xFE, 0xDC, 0xBA, 0x98,
                     0x76, 0x54, 0x32, 0x10, 0x89, 0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67};
const u8 kIv[8] = {0x12, 0x34, 0x56, 0x78, 0x90, 0xAB, 0xCD, 0xEF};

// Zeroing the object first leaves bytes 8 to 31 of the chaining field at 0; only the first 8 are
// set from kIv. All 24 key bytes are loaded whatever the algorithm, so a case changes algorithm
// without changing the key.
SymKeyObject Key(u8 alg, u8 chain, u8 padding) {
  SymKeyObject k;
  std::memset(&k, 0, sizeof k);
  std::memcpy(k.m_pu1Key, kKey, 24);
  k.m_u1KeyLen = 24;
  k.m_u1AlgId = alg;
  k.m_u1ChainMode = chain;
  k.m_u1Padding = padding;
  std::memcpy(k.m_pu1Iv, kIv, 8);
  return k;
}

// Bytes count up from 0x30, so Message(5) is 30 31 32 33 34 and a shorter message is a prefix of a
// longer one.
Bytes Message(std::size_t n) {
  Bytes m(n);
  for (std::size_t i = 0; i < n; ++i) m[i] = u8(0x30 + i);
  return m;
}

// Reads exactly 8 bytes, so p must have a whole block behind it.
Bytes Block(const u8* p) { return Bytes(p, p + 8); }

// Mode 0x02 is single-DES encryption and uses 8 key bytes, which is why a pointer into the middle
// of kKey selects K2 or K3.
Bytes E(const u8* key8, const Bytes& in) {
  Bytes out(8);
  DesCryptBlock(out.data(), in.data(), key8, 0x02);
  return out;
}
// The inverse of E(): bit 0 of the mode turns encryption into decryption.
Bytes D(const u8* key8, const Bytes& in) {
  Bytes out(8);
  DesCryptBlock(out.data(), in.data(), key8, 0x03);
  return out;
}

// Mode bits: bit 0 decrypts, bit 2 selects two-key and bit 3 three-key operation. The expected
// values are nested single-DES calls, read from the inside out: for 0x08 the block is encrypted
// with K3, decrypted with K2, then encrypted with K1.
TEST(DesCryptBlock, ComposesSingleDesAsTabled) {
  const Bytes in = {0x4E, 0x6F, 0x77, 0x20, 0x69, 0x73, 0x20, 0x74};
  const u8 *k1 = kKey, *k2 = kKey + 8, *k3 = kKey + 16;
  struct Case {
    u8 mode;
    Bytes expected;
    const char* why;
  } cases[] = {
      {0x00, E(k1, in), "bit 1 means nothing: 0 is single-DES encryption as 2 is"},
      {0x04, E(k1, D(k2, E(k1, in))), "two-key"},
      {0x08, E(k1, D(k2, E(k3, in))), "three-key applies K3 first"},
      {0x0C, E(k1, D(k2, E(k1, in))), "bit 2 wins over bit 3"},
      {0x01, D(k1, in), "single decryption"},
      {0x05, D(k1, E(k2, D(k1, in))), "two-key decryption"},
      {0x09, D(k3, E(k2, D(k1, in))), "three-key decryption ends with K3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Bytes out(8);
    DesCryptBlock(out.data(), in.data(), kKey, c.mode);
    EXPECT_EQ(out, c.expected);
    // Source and destination are the same block here, so the primitive must have read its whole
    // input before it stores any output.
    Bytes inPlace = in;
    DesCryptBlock(inPlace.data(), inPlace.data(), kKey, c.mode);
    EXPECT_EQ(inPlace, c.expected) << "in place";
  }
  // The classic single-DES example under the key 0123456789ABCDEF.
  EXPECT_EQ(E(k1, in), (Bytes{0x3F, 0xA4, 0x0E, 0x8A, 0x98, 0x4D, 0x48, 0x15}));
  // Parity bits are ignored.
  u8 flipped[8];
  // The lowest bit of a DES key byte is its parity bit. Flipping it turns 0x01 into 0x00 and 0x23
  // into 0x22, yet the ciphertext must stay the same.
  for (int i = 0; i < 8; ++i) flipped[i] = kKey[i] ^ 1;
  EXPECT_EQ(E(flipped, in), E(k1, in));
}

// With K1 equal to K2 the middle decryption undoes the first encryption, which leaves a single
// encryption with K1.
TEST(DesCryptBlock, TwoKeyWithEqualHalvesIsSingleDes) {
  u8 key[16];
  std::memcpy(key, kKey, 8);
  std::memcpy(key + 8, kKey, 8);
  const Bytes in = Message(8);
  Bytes out(8);
  DesCryptBlock(out.data(), in.data(), key, 0x04);
  EXPECT_EQ(out, E(kKey, in));
}

// outLen is the value expected in the caller's length variable after the call, on errors as well
// as on success.
struct EncryptCase {
  u8 padding;
  std::size_t inLen;
  u32 final;
  u32 result;
  u32 outLen;
  const char* why;
};

// A partial block needs the final flag and a padding method. Without the flag the result is
// 0xFFFFFFFE; with the flag but no padding it is 0xC0450031. Both leave the length of the whole
// blocks in outLen: 8 for 13 bytes, 0 for 5.
TEST(AuxDesEncrypt, LengthsPaddingsAndErrors) {
  const EncryptCase cases[] = {
      {OBR_AUX_PAD_PKCS5, 16, 1, 0, 24, "PKCS #5 adds a whole block to whole blocks"},
      {OBR_AUX_PAD_PKCS5, 5, 1, 0, 8, "PKCS #5 fills the partial block"},
      {OBR_AUX_PAD_PKCS5, 16, 0, 0, 24, "PKCS #5 pads a non-final call too"},
      {OBR_AUX_PAD_PKCS5, 0, 1, 0, 8, "empty input: one block of padding"},
      {OBR_AUX_PAD_ISO, 16, 1, 0, 16, "0x80 method adds nothing to whole blocks"},
      {OBR_AUX_PAD_ISO, 5, 1, 0, 8, "0x80 method fills a partial block"},
      {7, 13, 1, 0, 16, "any unknown padding value is the 0x80 method"},
      {OBR_AUX_PAD_NONE, 16, 1, 0, 16, "no padding"},
      {OBR_AUX_PAD_ISO, 5, 0, 0xFFFFFFFE, 0, "partial block without the final flag"},
      {OBR_AUX_PAD_PKCS5, 13, 0, 0xFFFFFFFE, 8, "the whole-block length is stored first"},
      {OBR_AUX_PAD_NONE, 5, 1, 0xC0450031, 0, "no padding and a partial block"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // The block is 8 bytes for each of the three algorithms, so one table of lengths serves them
    // all.
    for (u8 alg : {OBR_AUX_DES_SINGLE, OBR_AUX_DES_TDES2, OBR_AUX_DES_TDES3}) {
      SymKeyObject k = Key(alg, 0, c.padding);
      const Bytes in = Message(c.inLen);
      // 40 bytes exceed the longest expected output of 24, so out[c.outLen] below is always a
      // filler byte inside the buffer.
      Bytes out(40, 0xEE);
      // A start value that no case expects shows that the call stores a length even when it fails
      // with 0.
      u32 outLen = 0xDEAD;
      EXPECT_EQ(ObrAuxDesEncrypt(&k, in.data(), u32(in.size()), out.data(), &outLen, c.final),
                c.result);
      EXPECT_EQ(outLen, c.outLen);
      if (c.result != 0) {
        EXPECT_EQ(out, Bytes(40, 0xEE)) << "no output on an error";
      } else {
        EXPECT_EQ(out[c.outLen], 0xEE) << "nothing beyond the output";
      }
    }
  }
}

// Looks at the padding itself by decrypting the last ciphertext block. Chain mode 0 leaves blocks
// independent, so D() with K1 recovers the padded plaintext without any chaining value.
TEST(AuxDesEncrypt, PaddingBlocksHoldWhatTheyShould) {
  struct Case {
    u8 padding;
    std::size_t inLen;
    Bytes lastPlain;
  } cases[] = {
      {OBR_AUX_PAD_PKCS5, 16, Bytes(8, 0x08)},
      {OBR_AUX_PAD_PKCS5, 5, {0x30, 0x31, 0x32, 0x33, 0x34, 3, 3, 3}},
      {OBR_AUX_PAD_ISO, 5, {0x30, 0x31, 0x32, 0x33, 0x34, 0x80, 0, 0}},
      {OBR_AUX_PAD_ISO, 15, {0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x80}},
  };
  for (const auto& c : cases) {
    SymKeyObject k = Key(OBR_AUX_DES_SINGLE, 0, c.padding);
    const Bytes in = Message(c.inLen);
    Bytes out(32);
    u32 outLen = 0;
    // A failure must stop the test here: with outLen still 0, the outLen - 8 below would point
    // before the buffer.
    ASSERT_EQ(ObrAuxDesEncrypt(&k, in.data(), u32(in.size()), out.data(), &outLen, 1), 0u);
    EXPECT_EQ(D(kKey, Block(out.data() + outLen - 8)), c.lastPlain);
  }
}

// A null output pointer asks for a buffer size. 16 input bytes give 24 for all three paddings,
// although a real call without padding or with the 0x80 method stores only 16.
TEST(AuxDesEncrypt, NullOutputReportsAnUpperBound) {
  for (u8 padding : {OBR_AUX_PAD_PKCS5, OBR_AUX_PAD_ISO, OBR_AUX_PAD_NONE}) {
    SymKeyObject k = Key(OBR_AUX_DES_TDES3, OBR_AUX_CHAIN_CBC, padding);
    const Bytes in = Message(16);
    u32 outLen = 0;
    // The final flag is set on purpose: a real final call would clear the chaining field, a query
    // must not.
    EXPECT_EQ(ObrAuxDesEncrypt(&k, in.data(), 16, nullptr, &outLen, 1), 0u);
    EXPECT_EQ(outLen, 24u);
    EXPECT_EQ(std::memcmp(k.m_pu1Iv, kIv, 8), 0) << "a length query changes no state";
  }
}

// A key object must name one algorithm with no direction bit. Some values refused here do work as
// block modes: 0 and 3 are single encryption and decryption for DesCryptBlock, and 0x0C runs as
// two-key.
TEST(AuxDes, BadKeyObjects) {
  const Bytes in = Message(8);
  Bytes out(16, 0xEE);
  u32 outLen = 0;
  struct Case {
    bool null;
    u8 alg;
    const char* why;
  } cases[] = {
      {true, OBR_AUX_DES_SINGLE, "null key object (decryption checks it too)"},
      {false, 3, "a decrypt mode is not an algorithm"},
      {false, 0, "no algorithm"},
      {false, 0x0C, "two bits at once"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    SymKeyObject k = Key(c.alg, 0, OBR_AUX_PAD_NONE);
    SymKeyObject* pk = c.null ? nullptr : &k;
    EXPECT_EQ(ObrAuxDesEncrypt(pk, in.data(), 8, out.data(), &outLen, 1), 0xFFFFFFFFu);
    EXPECT_EQ(ObrAuxDesDecrypt(pk, in.data(), 8, out.data(), &outLen, 1), 0xFFFFFFFFu);
    EXPECT_EQ(out, Bytes(16, 0xEE));
  }
}

TEST(AuxDesDecrypt, LengthsAndPkcs5Checks) {
  // Ciphertexts made by encrypting a last plaintext block of our choosing without padding.
  auto cipherEndingWith = [](u8 chain, const Bytes& lastBlock) {
    // Encrypting without padding lets a case place any last block, including malformed padding
    // that the PKCS #5 path would never produce. Key and chaining value match those of the
    // decrypting object.
    SymKeyObject k = Key(OBR_AUX_DES_TDES2, chain, OBR_AUX_PAD_NONE);
    Bytes plain = Message(8);
    plain.insert(plain.end(), lastBlock.begin(), lastBlock.end());
    Bytes out(16);
    u32 len = 0;
    EXPECT_EQ(ObrAuxDesEncrypt(&k, plain.data(), 16, out.data(), &len, 1), 0u);
    return out;
  };
  // On a padding error outLen holds the full input length, 16. On success it is 16 less the pad
  // count: a last byte of 3 gives 13. The empty flag skips building a ciphertext, since the lambda
  // needs a full 8-byte last block.
  struct Case {
    Bytes last;
    bool empty;
    u8 padding;
    u32 final;
    u32 result;
    u32 outLen;
    const char* why;
  } cases[] = {
      {{9, 9, 9, 9, 9, 3, 3, 3}, false, OBR_AUX_PAD_PKCS5, 1, 0, 13, "strips what the last byte says"},
      {{8, 8, 8, 8, 8, 8, 8, 8}, false, OBR_AUX_PAD_PKCS5, 1, 0, 8, "a whole block of padding"},
      {{1, 2, 3, 4, 5, 6, 7, 1}, false, OBR_AUX_PAD_PKCS5, 0, 0, 16, "no final flag: nothing stripped"},
      {{1, 2, 3, 4, 5, 6, 7, 0}, false, OBR_AUX_PAD_PKCS5, 1, 0xC0450036, 16, "padding byte 0"},
      {{1, 2, 3, 4, 5, 6, 7, 9}, false, OBR_AUX_PAD_PKCS5, 1, 0xC0450036, 16, "padding byte 9"},
      {{1, 2, 3, 4, 5, 6, 7, 0xFF}, false, OBR_AUX_PAD_PKCS5, 1, 0xC0450036, 16, "padding 255"},
      {{9, 9, 9, 9, 9, 9, 9, 3}, false, OBR_AUX_PAD_PKCS5, 1, 0xC0450036, 16, "only the last pad byte"},
      {{9, 9, 9, 9, 9, 3, 4, 3}, false, OBR_AUX_PAD_PKCS5, 1, 0xC0450036, 16, "a middle pad byte"},
      {{1, 2, 3, 4, 5, 6, 3, 2}, false, OBR_AUX_PAD_PKCS5, 1, 0xC0450036, 16, "pad 2, byte 7 wrong"},
      {{7, 8, 8, 8, 8, 8, 8, 8}, false, OBR_AUX_PAD_PKCS5, 1, 0xC0450036, 16, "pad 8, byte 1 wrong"},
      {{}, true, OBR_AUX_PAD_PKCS5, 1, 0xC0450036, 0, "final call on empty input"},
      {{}, true, OBR_AUX_PAD_PKCS5, 0, 0, 0, "non-final empty call is fine"},
      {{1, 2, 3, 4, 5, 0x80, 0, 0}, false, OBR_AUX_PAD_ISO, 1, 0, 16, "0x80 padding is kept"},
      {{1, 2, 3, 4, 5, 6, 7, 0}, false, OBR_AUX_PAD_NONE, 1, 0, 16, "no padding: no check"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // Under CBC the last plaintext block appears only after the XOR with the ciphertext block
    // before it, so the padding check must see the unchained bytes in both modes.
    for (u8 chain : {u8(0), u8(OBR_AUX_CHAIN_CBC)}) {
      const Bytes cipher = c.empty ? Bytes{} : cipherEndingWith(chain, c.last);
      SymKeyObject k = Key(OBR_AUX_DES_TDES2, chain, c.padding);
      Bytes out(24, 0xEE);
      u32 outLen = 0;
      EXPECT_EQ(ObrAuxDesDecrypt(&k, cipher.data(), u32(cipher.size()), out.data(), &outLen,
                                 c.final),
                c.result);
      EXPECT_EQ(outLen, c.outLen);
      if (c.result != 0) {
        EXPECT_EQ(out, Bytes(24, 0xEE)) << "a rejected message writes nothing";
        EXPECT_EQ(std::memcmp(k.m_pu1Iv, kIv, 8), 0) << "and keeps the chaining value";
      } else if (!c.empty) {
        EXPECT_EQ(Bytes(out.begin(), out.begin() + 8), Message(8));
        // The padding bytes are written too, even where outLen says 13 or 8. A caller's buffer
        // therefore needs room for the whole ciphertext, not just for the stripped message.
        EXPECT_EQ(Bytes(out.begin() + 8, out.begin() + 16), c.last);
      }
    }
  }
  SymKeyObject k = Key(OBR_AUX_DES_SINGLE, 0, OBR_AUX_PAD_PKCS5);
  u8 buf[16] = {};
  u32 outLen = 0xDEAD;
  // 12 is not a multiple of 8. Decryption refuses it before storing a length, unlike encryption,
  // which stores the whole-block length first.
  EXPECT_EQ(ObrAuxDesDecrypt(&k, buf, 12, buf, &outLen, 1), 0xFFFFFFFEu);
  EXPECT_EQ(outLen, 0xDEADu) << "the length check comes first";
}

TEST(AuxDesDecrypt, Pkcs5AcceptsEveryPadLength) {
  for (u8 alg : {OBR_AUX_DES_SINGLE, OBR_AUX_DES_TDES2, OBR_AUX_DES_TDES3}) {
    for (u8 chain : {u8(0), u8(OBR_AUX_CHAIN_CBC)}) {
      for (u32 pad = 1; pad <= 8; ++pad) {
        SCOPED_TRACE(testing::Message() << "alg " << int(alg) << " chain " << int(chain)
                                        << " pad " << pad);
        // Pad counts 1 to 8 go with messages of 15 down to 8 bytes, so each ciphertext is exactly
        // 16 bytes.
        const Bytes plain = Message(16 - pad);
        SymKeyObject enc = Key(alg, chain, OBR_AUX_PAD_PKCS5);
        Bytes buf(16);
        u32 len = 0;
        ASSERT_EQ(ObrAuxDesEncrypt(&enc, plain.data(), u32(plain.size()), buf.data(), &len, 1),
                  0u);
        ASSERT_EQ(len, 16u);
        // The final encryption cleared the chaining field of enc, so CBC decryption needs an
        // object with the original value.
        SymKeyObject dec = Key(alg, chain, OBR_AUX_PAD_PKCS5);
        ASSERT_EQ(ObrAuxDesDecrypt(&dec, buf.data(), 16, buf.data(), &len, 1), 0u);
        EXPECT_EQ(len, 16 - pad);
        EXPECT_EQ(Bytes(buf.begin(), buf.begin() + len), plain);
      }
    }
  }
}

// Under this wrong key the last block of the ciphertext ends in 0x03, so a check of the last
// byte alone takes it for three bytes of padding and hands back 13 bytes of garbage.
TEST(AuxDesDecrypt, WrongKeyEndingInAPlausiblePadByteIsRefused) {
  SymKeyObject enc = Key(OBR_AUX_DES_TDES2, 0, OBR_AUX_PAD_PKCS5);
  // 13 bytes leave three to fill, so the right key would find 3, 3, 3 at the end.
  const Bytes plain = Message(13);
  Bytes cipher(16);
  u32 len = 0;
  ASSERT_EQ(ObrAuxDesEncrypt(&enc, plain.data(), 13, cipher.data(), &len, 1), 0u);

  SymKeyObject wrong = Key(OBR_AUX_DES_TDES2, 0, OBR_AUX_PAD_PKCS5);
  // 0x10 and 0x02 differ in bits 1 and 4, neither of them the parity bit, so this is a different
  // key for DES.
  wrong.m_pu1Key[15] = 0x02;  // K2's last byte, 0x10 in the right key
  u8 last[8];
  // Chain mode 0 lets the second block be decrypted alone; adding bit 0 to the algorithm value
  // gives the decrypting mode.
  DesCryptBlock(last, cipher.data() + 8, wrong.m_pu1Key, OBR_AUX_DES_TDES2 | 1);
  ASSERT_EQ(last[7], 3) << "the case needs a last byte that looks like padding";
  // Three bytes of padding would need 3 in each of the last three places, so this byte alone makes
  // the full check fail.
  ASSERT_NE(last[6], 3);

  Bytes out(16, 0xEE);
  len = 0xDEAD;
  EXPECT_EQ(ObrAuxDesDecrypt(&wrong, cipher.data(), 16, out.data(), &len, 1), 0xC0450036u);
  EXPECT_EQ(out, Bytes(16, 0xEE));
}

// Within 8 bytes of 4 GiB the output length would wrap past 32 bits. The refusal comes before
// anything is read, so a count of billions stands over a few bytes of input here.
TEST(AuxDes, RefusesAnOutputLengthBeyond32Bits) {
  // The query's bound is the input rounded down to whole blocks plus 8. For 0xFFFFFFF7 that is
  // 0xFFFFFFF0 + 8 = 0xFFFFFFF8, which fits; for 0xFFFFFFF8 the sum is 2^32, which does not. A
  // refusal leaves the whole-block length in outLen.
  struct Case {
    u32 inLen;
    u8 padding;
    bool query;
    u32 result;
    u32 outLen;
    const char* why;
  } cases[] = {
      {0xFFFFFFF8, OBR_AUX_PAD_PKCS5, true, 0xC0450031, 0xFFFFFFF8, "query: a bound of 4 GiB"},
      {0xFFFFFFF8, OBR_AUX_PAD_NONE, true, 0xC0450031, 0xFFFFFFF8,
       "the bound counts a block whatever the padding"},
      {0xFFFFFFFF, OBR_AUX_PAD_ISO, true, 0xC0450031, 0xFFFFFFF8, "query, partial block"},
      {0xFFFFFFF8, OBR_AUX_PAD_PKCS5, false, 0xC0450031, 0xFFFFFFF8, "PKCS #5 block after it"},
      {0xFFFFFFFF, OBR_AUX_PAD_PKCS5, false, 0xC0450031, 0xFFFFFFF8, "PKCS #5, partial block"},
      {0xFFFFFFF9, OBR_AUX_PAD_ISO, false, 0xC0450031, 0xFFFFFFF8, "0x80 method, partial block"},
      {0xFFFFFFF0, OBR_AUX_PAD_PKCS5, true, 0, 0xFFFFFFF8, "the largest bound that fits"},
      {0xFFFFFFF7, OBR_AUX_PAD_ISO, true, 0, 0xFFFFFFF8, "the largest partial input that fits"},
  };
  const u8 in[8] = {};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    SymKeyObject k = Key(OBR_AUX_DES_TDES3, OBR_AUX_CHAIN_CBC, c.padding);
    Bytes out(16, 0xEE);
    u32 outLen = 0;
    EXPECT_EQ(ObrAuxDesEncrypt(&k, in, c.inLen, c.query ? nullptr : out.data(), &outLen, 1),
              c.result);
    EXPECT_EQ(outLen, c.outLen);
    EXPECT_EQ(out, Bytes(16, 0xEE));
    EXPECT_EQ(std::memcmp(k.m_pu1Iv, kIv, 8), 0);
  }
  // Decryption's output is never longer than its input: the query reports it unchanged.
  SymKeyObject k = Key(OBR_AUX_DES_TDES3, OBR_AUX_CHAIN_CBC, OBR_AUX_PAD_PKCS5);
  u32 outLen = 0;
  EXPECT_EQ(ObrAuxDesDecrypt(&k, in, 0xFFFFFFF8, nullptr, &outLen, 1), 0u);
  EXPECT_EQ(outLen, 0xFFFFFFF8u);
}

// The chaining value carries CBC across calls; a final call clears the whole 32-byte field.
TEST(AuxDes, CbcAcrossCallsEqualsOneCall) {
  for (u8 alg : {OBR_AUX_DES_SINGLE, OBR_AUX_DES_TDES2, OBR_AUX_DES_TDES3}) {
    SCOPED_TRACE(int(alg));
    const Bytes in = Message(16);
    SymKeyObject one = Key(alg, OBR_AUX_CHAIN_CBC, OBR_AUX_PAD_NONE);
    // Key() leaves these 24 bytes zero, so without a filler the check for a fully cleared field
    // could not tell clearing from leaving them alone.
    std::memset(one.m_pu1Iv + 8, 0x77, 24);  // only the first 8 bytes are used
    Bytes whole(16);
    u32 len = 0;
    ASSERT_EQ(ObrAuxDesEncrypt(&one, in.data(), 16, whole.data(), &len, 1), 0u);
    EXPECT_EQ(Bytes(one.m_pu1Iv, one.m_pu1Iv + 32), Bytes(32, 0));

    SymKeyObject two = Key(alg, OBR_AUX_CHAIN_CBC, OBR_AUX_PAD_NONE);
    Bytes pieces(16);
    ASSERT_EQ(ObrAuxDesEncrypt(&two, in.data(), 8, pieces.data(), &len, 0), 0u);
    // After a non-final call the field holds the last ciphertext block, which is what the next CBC
    // block is XORed with.
    EXPECT_EQ(Bytes(two.m_pu1Iv, two.m_pu1Iv + 8), Block(pieces.data()));
    ASSERT_EQ(ObrAuxDesEncrypt(&two, in.data() + 8, 8, pieces.data() + 8, &len, 1), 0u);
    EXPECT_EQ(pieces, whole);
    EXPECT_EQ(Bytes(two.m_pu1Iv, two.m_pu1Iv + 32), Bytes(32, 0));

    // Decryption in pieces, in place.
    SymKeyObject dec = Key(alg, OBR_AUX_CHAIN_CBC, OBR_AUX_PAD_NONE);
    Bytes buf = whole;
    // Decrypting in place overwrites the first ciphertext block with plaintext. The call must have
    // kept that block in the chaining field, or the second piece would come out wrong.
    ASSERT_EQ(ObrAuxDesDecrypt(&dec, buf.data(), 8, buf.data(), &len, 0), 0u);
    ASSERT_EQ(ObrAuxDesDecrypt(&dec, buf.data() + 8, 8, buf.data() + 8, &len, 1), 0u);
    EXPECT_EQ(buf, in);
    EXPECT_EQ(Bytes(dec.m_pu1Iv, dec.m_pu1Iv + 32), Bytes(32, 0));
  }
}

// One object can serve both calls because ECB ignores the chaining field. The non-final encryption
// still pads, so 8 bytes become 16, and the final decryption strips them back to 8.
TEST(AuxDes, EcbFinalCallClearsTheChainingFieldToo) {
  SymKeyObject k = Key(OBR_AUX_DES_TDES2, 0, OBR_AUX_PAD_PKCS5);
  const Bytes in = Message(8);
  Bytes out(16);
  u32 len = 0;
  ASSERT_EQ(ObrAuxDesEncrypt(&k, in.data(), 8, out.data(), &len, 0), 0u);
  EXPECT_EQ(std::memcmp(k.m_pu1Iv, kIv, 8), 0) << "ECB does not chain";
  ASSERT_EQ(ObrAuxDesDecrypt(&k, out.data(), 16, out.data(), &len, 1), 0u);
  EXPECT_EQ(len, 8u);
  EXPECT_EQ(Bytes(k.m_pu1Iv, k.m_pu1Iv + 32), Bytes(32, 0));
}

}  // namespace
}  // namespace obr
