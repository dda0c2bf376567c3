// Symmetric encryption and decryption through the main table: software keys on the library's
// DES (ECB, CBC from the slot's IV, PKCS #5 padding, lengths) and token keys through the
// driver's streams.
#include <gtest/gtest.h>

#include "crypto_lib.h"

namespace obr::test {
namespace {

using SymmCrypt = CryptoLib;

const Bytes kDesKey = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
const Bytes kNowIsT = {0x4E, 0x6F, 0x77, 0x20, 0x69, 0x73, 0x20, 0x74};  // "Now is t"
const Bytes kNowIsTDes = {0x3F, 0xA4, 0x0E, 0x8A, 0x98, 0x4D, 0x48, 0x15};

TEST_F(SymmCrypt, SoftKeysOfEachAlgorithm) {
  // The classic DES vector, and triple DES whose keys are all K1, which is DES again.
  struct Case {
    u32 alg;
    Bytes key;
  } cases[] = {
      {SYMM_ALG_DES, kDesKey},
      {SYMM_ALG_3DES_2KEY, Cat({kDesKey, kDesKey})},
      {SYMM_ALG_3DES_3KEY, Cat({kDesKey, kDesKey, kDesKey})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alg);
    const u32 h = Import(c.alg, c.key);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(Crypt(true, h, kNowIsT), kNowIsTDes);
    EXPECT_EQ(Crypt(false, h, kNowIsTDes), kNowIsT);
    EXPECT_EQ(M().ObrCloseHandle(h), 0u);
  }
}

TEST_F(SymmCrypt, TwoSoftKeysKeepTheirOwnBytes) {
  const u32 a = Import(SYMM_ALG_DES, kDesKey);
  const u32 b = Import(SYMM_ALG_DES, Run(0x40, 8));
  EXPECT_EQ(Crypt(true, a, kNowIsT), kNowIsTDes);
  EXPECT_NE(Crypt(true, b, kNowIsT), kNowIsTDes);
  EXPECT_EQ(Crypt(false, b, Crypt(true, b, kNowIsT)), kNowIsT);
}

TEST_F(SymmCrypt, Pkcs5RoundTripAndLengths) {
  const u32 h = Import(SYMM_ALG_3DES_2KEY, Run(1, 16));
  ASSERT_EQ(SetParam(h, OBR_KEYPARAM_PADDING, OBR_PAD_PKCS5), 0u);
  struct Case {
    u32 plain, cipher;
  } cases[] = {{16, 24}, {1, 8}, {8, 16}, {7, 8}, {15, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plain);
    const Bytes plain = Run(0x61, c.plain);
    u32 rc = 0;
    const Bytes cipher = Crypt(true, h, plain, &rc);
    ASSERT_EQ(rc, 0u);
    EXPECT_EQ(cipher.size(), c.cipher);
    EXPECT_EQ(Crypt(false, h, cipher, &rc), plain);
    EXPECT_EQ(rc, 0u);
  }
  // A result that does not fit: the needed length, nothing written.
  Bytes out(23, 0xEE);
  u32 len = 23;
  const Bytes plain = Run(0x61, 16);
  EXPECT_EQ(M().ObrEncrypt(h, plain.data(), 16, out.data(), &len, 1), RC_BUFFER_TOO_SMALL);
  EXPECT_EQ(len, 24u);
  EXPECT_EQ(out, Bytes(23, 0xEE));
  // Bad padding after decryption: the key without padding makes a block whose last byte is
  // not a padding.
  ASSERT_EQ(SetParam(h, OBR_KEYPARAM_PADDING, OBR_PAD_NONE), 0u);
  const Bytes raw = Crypt(true, h, Run(0x61, 8));  // last byte 0x68: no padding
  ASSERT_EQ(SetParam(h, OBR_KEYPARAM_PADDING, OBR_PAD_PKCS5), 0u);
  u32 rc = 0;
  Crypt(false, h, raw, &rc);
  EXPECT_EQ(rc, RC_BAD_DATA);
}

TEST_F(SymmCrypt, InputNotWholeBlocksIsRefused) {
  const u32 h = Import(SYMM_ALG_DES, kDesKey);
  struct Case {
    bool encrypt;
    u32 padding, chaining, length, rc;
  } cases[] = {
      {true, OBR_PAD_NONE, OBR_CHAIN_ECB, 7, RC_BAD_DATA_LENGTH},
      {true, OBR_PAD_NONE, OBR_CHAIN_CBC, 9, RC_BAD_DATA_LENGTH},
      {true, OBR_PAD_PKCS5, OBR_CHAIN_CBC, 9, 0},
      {false, OBR_PAD_PKCS5, OBR_CHAIN_CBC, 9, RC_BAD_DATA_LENGTH},
      {false, OBR_PAD_NONE, OBR_CHAIN_ECB, 15, RC_BAD_DATA_LENGTH},
      {false, OBR_PAD_NONE, OBR_CHAIN_ECB, 16, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    ASSERT_EQ(SetParam(h, OBR_KEYPARAM_PADDING, c.padding), 0u);
    ASSERT_EQ(SetParam(h, OBR_KEYPARAM_CHAINING, c.chaining), 0u);
    u32 rc = 0xFFFF;
    Crypt(c.encrypt, h, Run(1, c.length), &rc);
    EXPECT_EQ(rc, c.rc);
  }
}

TEST_F(SymmCrypt, CbcStartsEveryCallFromTheSlotsIv) {
  const u32 h = Import(SYMM_ALG_3DES_3KEY, Run(1, 24));
  const Bytes plain = Cat({kNowIsT, kNowIsT});
  const Bytes ecb = Crypt(true, h, plain);
  EXPECT_EQ(Bytes(ecb.begin(), ecb.begin() + 8), Bytes(ecb.begin() + 8, ecb.end()));
  ASSERT_EQ(SetParam(h, OBR_KEYPARAM_CHAINING, OBR_CHAIN_CBC), 0u);
  const Bytes first = Crypt(true, h, plain);
  EXPECT_EQ(Crypt(true, h, plain), first) << "the IV is not advanced";
  EXPECT_EQ(Bytes(first.begin(), first.begin() + 8), Bytes(ecb.begin(), ecb.begin() + 8))
      << "a zero IV: the first block as in ECB";
  EXPECT_NE(Bytes(first.begin() + 8, first.end()), Bytes(ecb.begin() + 8, ecb.end()));
  const Bytes iv = Run(0x90, 8);
  ASSERT_EQ(M().ObrSetSymmKeyParam(h, iv.data(), 8, OBR_KEYPARAM_IV), 0u);
  const Bytes withIv = Crypt(true, h, plain);
  EXPECT_NE(withIv, first);
  EXPECT_EQ(Crypt(false, h, withIv), plain);
}

TEST_F(SymmCrypt, SoftKeysHaveNoStreams) {
  const u32 h = Import(SYMM_ALG_DES, kDesKey);
  u32 rc = 0;
  Crypt(true, h, kNowIsT, &rc, 64, OBR_CRYPT_UPDATE);
  EXPECT_EQ(rc, RC_INVALID_HANDLE) << "the driver's word on the handle";
  Crypt(false, h, kNowIsT, &rc, 64, OBR_CRYPT_UPDATE);
  EXPECT_EQ(rc, RC_INVALID_HANDLE);
  EXPECT_EQ(D().Count(107), 0u);
}

TEST_F(SymmCrypt, TokenKeyOneStepAndStreams) {
  // Idle: one step.
  D().Set(65, Reply::Data(Run(0xC0, 16)));
  EXPECT_EQ(Crypt(true, kTokenKey, Run(1, 5)), Run(0xC0, 16));
  EXPECT_EQ(D().Calls(107).back().Arg(1), 1u);
  // An open stream: the update, then the final behind it with the room left.
  D().Set(107, Reply::Code(DRV_STREAM_OPEN));
  D().Set(66, Reply::Data(Run(0xA0, 16)));
  D().Set(67, Reply::Data(Run(0xB0, 16)));
  EXPECT_EQ(Crypt(true, kTokenKey, Run(1, 20), nullptr, 40), Cat({Run(0xA0, 16), Run(0xB0, 16)}));
  const DriverCall final = D().Calls(67).back();
  EXPECT_EQ(final.Arg(0), kTokenKey);
  // The capacity word the final was given is gone with the call; its room shows in the
  // outcome: a final that needs more than is left fails.
  u32 rc = 0;
  Crypt(true, kTokenKey, Run(1, 20), &rc, 31);
  EXPECT_EQ(rc, RC_BUFFER_TOO_SMALL);
  // Another answer of slot 107 is the result.
  D().Set(107, Reply::Code(SAR_INVALIDHANDLEERR));
  Crypt(true, kTokenKey, Run(1, 16), &rc);
  EXPECT_EQ(rc, RC_INVALID_HANDLE);
  // Updates with u4Flag 0 go to slot 66 in both states.
  D().Set(107, Reply::Code(DRV_STREAM_IDLE));
  D().ClearLog();
  EXPECT_EQ(Crypt(true, kTokenKey, Run(1, 16), nullptr, 64, OBR_CRYPT_UPDATE), Run(0xA0, 16));
  EXPECT_EQ(D().Count(66), 1u);
  EXPECT_EQ(D().Count(65), 0u);
}

TEST_F(SymmCrypt, TokenDecryptStreamRemovesPaddingOnlyWhenOn) {
  D().Set(107, Reply::Code(DRV_STREAM_OPEN));
  D().Set(70, Reply::Data(Run(0xA0, 16)));
  Bytes last = Run(0xB0, 16);
  for (u32 i = 12; i < 16; ++i) last[i] = 4;
  D().Set(71, Reply::Data(last));
  const u32 off = 0, on = 1;
  D().Queue(110, Reply::Data(Bytes(reinterpret_cast<const u8*>(&off),
                                   reinterpret_cast<const u8*>(&off) + 4)));
  EXPECT_EQ(Crypt(false, kTokenKey, Run(1, 32)), Cat({Run(0xA0, 16), last}))
      << "padding off: the stream's output as it is";
  EXPECT_EQ(D().Calls(110).back().Arg(1), 3u);
  const Bytes onWord(reinterpret_cast<const u8*>(&on), reinterpret_cast<const u8*>(&on) + 4);
  D().Set(110, Reply::Data(onWord));
  EXPECT_EQ(Crypt(false, kTokenKey, Run(1, 32)),
            Cat({Run(0xA0, 16), Bytes(last.begin(), last.begin() + 12)}));
  // Padding bytes that disagree, a padding longer than the block, one longer than the output.
  struct Case {
    Bytes final;
    const char* why;
  } bad[] = {
      {Cat({Run(0xB0, 13), Bytes{2, 3, 3}}), "bytes disagree"},
      {Cat({Run(0xB0, 15), Bytes{17}}), "above the block size"},
      {Cat({Run(0xB0, 15), Bytes{0}}), "zero"},
  };
  for (const Case& c : bad) {
    SCOPED_TRACE(c.why);
    D().Set(71, Reply::Data(c.final));
    u32 rc = 0;
    Crypt(false, kTokenKey, Run(1, 32), &rc);
    EXPECT_EQ(rc, 1u);
  }
  D().Set(70, Reply::Data({}));
  D().Set(71, Reply::Data(Bytes{9, 9, 9, 9}));
  u32 rc = 0;
  Crypt(false, kTokenKey, Run(1, 16), &rc);
  EXPECT_EQ(rc, 1u) << "a padding of 9 in an output of 4 bytes";
}

}  // namespace
}  // namespace obr::test
