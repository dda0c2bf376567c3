// Session keys, the SM4 slots and the digest slots of the software token, against the published
// test vectors of SM4 and SM3 and FIPS 180's SHA examples.
#include <cstring>

#include "harness.h"
#include "support/hex_text.h"

namespace obr::sttest {
namespace {

// Gives the tests a key under the application handle hApp_ and a short way to set its 4-byte
// parameters. A fresh key works block by block without padding until SetWord turns on chaining or
// padding.
class SoftTokenCipher : public SoftTokenAppTest {
 protected:
  // SetSymmKey is given no key length, so the vector must hold a whole key, 16 bytes for SM4. A
  // refusal is recorded as a failure, but the helper still returns, so the caller goes on with
  // whatever h holds.
  u32 NewKey(const std::vector<u8>& key, u32 alg = DRV_ALG_SM4_PARAM) {
    u32 h = 0;
    EXPECT_EQ(T().SetSymmKey(hApp_, key.data(), alg, &h), SAR_OK);
    return h;
  }
  // Returns void because the fatal ASSERT macros need that. A failure leaves this helper only; the
  // calling test continues.
  void SetWord(u32 hKey, u32 type, u32 v) {
    ASSERT_EQ(T().SetSymmKeyParam(hKey, type, &v, 4), SAR_OK);
  }
};

const std::vector<u8> kSm4Key = test::FromHex("0123456789abcdeffedcba9876543210");

// The vector uses the same 16 bytes as key and as plaintext, hence kSm4Key in both places. One
// block in and exactly one block out also shows that a new key adds no padding, since a padded
// block would need 32 bytes.
TEST_F(SoftTokenCipher, Sm4MatchesItsPublishedVector) {
  u32 hKey = NewKey(kSm4Key);
  EXPECT_EQ(DRV_HANDLE_KIND(hKey), DRV_HKIND_KEY);
  std::vector<u8> out(16);
  u32 len = 16;
  ASSERT_EQ(T().Encrypt(hKey, kSm4Key.data(), 16, out.data(), &len), SAR_OK);
  EXPECT_EQ(out, test::FromHex("681edf34d206965e86b3e94f536e4246"));
  std::vector<u8> back(16);
  len = 16;
  ASSERT_EQ(T().DecryptOneStep(hKey, out.data(), 16, back.data(), &len), SAR_OK);
  EXPECT_EQ(back, kSm4Key);
}

TEST_F(SoftTokenCipher, SetKeyAndParametersCheckTheirArguments) {
  u32 h = 0;
  struct Case {
    u32 owner, alg, rc;
    const char* why;
  } cases[] = {
      {0, DRV_ALG_SM4_PARAM, SAR_OK, "on the device"},
      {1, DRV_ALG_SM4_ECB, SAR_OK, "on the application, SM4 ECB"},
      {1, DRV_ALG_SM1_PARAM, SAR_NOTSUPPORTYETERR, "SM1"},
      {1, DRV_ALG_SSF33_PARAM, SAR_NOTSUPPORTYETERR, "SSF33"},
      {1, DRV_ALG_SM4_OFB, SAR_NOTSUPPORTYETERR, "a mode not offered"},
      {2, DRV_ALG_SM4_PARAM, SAR_INVALIDHANDLEERR, "no such owner"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // Real handles exist only at run time, so the table holds 0, 1 or 2 and the loop maps them to
    // the device, the application or a value that was not handed out.
    u32 owner = c.owner == 0 ? hDev_ : c.owner == 1 ? hApp_ : 0x07ABCDEFu;
    EXPECT_EQ(T().SetSymmKey(owner, kSm4Key.data(), c.alg, &h), c.rc);
  }
  u32 hKey = NewKey(kSm4Key);
  // Chaining is a switch: these tests set 0 and 1, and 2 is refused. The next call has a valid
  // value but a length of 2 instead of 4, so value and length are checked separately.
  u32 v = 2, len = 0;
  EXPECT_EQ(T().SetSymmKeyParam(hKey, DRV_KEYPARAM_CHAINING, &v, 4), SAR_INVALIDPARAMERR);
  v = 1;
  EXPECT_EQ(T().SetSymmKeyParam(hKey, DRV_KEYPARAM_CHAINING, &v, 2), SAR_INVALIDPARAMERR);
  // The algorithm is fixed when the key is set. It can be read back, as below, but not changed.
  EXPECT_EQ(T().SetSymmKeyParam(hKey, DRV_KEYPARAM_ALG, &v, 4), SAR_INVALIDPARAMERR);
  u8 iv[17] = {};
  // An IV is one 16-byte block; 17 bytes is the first length too long.
  EXPECT_EQ(T().SetSymmKeyParam(hKey, DRV_KEYPARAM_IV, iv, 17), SAR_INVALIDPARAMERR);
  ASSERT_EQ(T().GetSymmKeyParam(hKey, DRV_KEYPARAM_ALG, nullptr, &len), SAR_OK);
  EXPECT_EQ(len, 4u);
  u32 alg = 0;
  // One byte less than the 4 that the length query reported.
  len = 3;
  EXPECT_EQ(T().GetSymmKeyParam(hKey, DRV_KEYPARAM_ALG, &alg, &len), SAR_BUFFER_TOO_SMALL);
  len = 4;
  ASSERT_EQ(T().GetSymmKeyParam(hKey, DRV_KEYPARAM_ALG, &alg, &len), SAR_OK);
  EXPECT_EQ(alg, DRV_ALG_SM4_PARAM);
  EXPECT_EQ(T().GetStreamState(0x04FFFFFEu, 1), SAR_INVALIDHANDLEERR);
  EXPECT_EQ(T().CloseHandle(hKey), SAR_OK);
  EXPECT_EQ(T().GetStreamState(hKey, 1), SAR_INVALIDHANDLEERR);
  // A reset that closes the handles under the device closes its keys and digests too.
  hKey = NewKey(kSm4Key);
  u32 hHash = 0;
  ASSERT_EQ(T().DigestInit(hDev_, DRV_HASH_SM3, nullptr, nullptr, 0, &hHash), SAR_OK);
  // The key belongs to the application and the digest directly to the device, so the two checks
  // after this reset cover both levels under the device handle.
  ASSERT_EQ(T().ResetDev(hDev_, 1, 0), SAR_OK);
  EXPECT_EQ(T().GetStreamState(hKey, 1), SAR_INVALIDHANDLEERR);
  EXPECT_EQ(T().DigestUpdate(hHash, kSm4Key.data(), 16), SAR_INVALIDHANDLEERR);
}

TEST_F(SoftTokenCipher, CbcWithPaddingOneStepAndStreamed) {
  u32 hKey = NewKey(kSm4Key);
  SetWord(hKey, DRV_KEYPARAM_CHAINING, 1);
  SetWord(hKey, DRV_KEYPARAM_PADDING, DRV_PADDING_PKCS7);
  std::vector<u8> iv = test::FromHex("000102030405060708090a0b0c0d0e0f");
  ASSERT_EQ(T().SetSymmKeyParam(hKey, DRV_KEYPARAM_IV, iv.data(), 16), SAR_OK);
  // 37 bytes are two whole blocks and 5 bytes over. PKCS#7 fills the third block with 11 bytes of
  // value 11, so the ciphertext has 48 bytes.
  std::vector<u8> msg(37);
  for (std::size_t i = 0; i < msg.size(); ++i) msg[i] = static_cast<u8>(i);

  u32 len = 0;
  ASSERT_EQ(T().Encrypt(hKey, msg.data(), 37, nullptr, &len), SAR_OK);
  EXPECT_EQ(len, 48u);
  std::vector<u8> one(48);
  len = 47;
  EXPECT_EQ(T().Encrypt(hKey, msg.data(), 37, one.data(), &len), SAR_BUFFER_TOO_SMALL);
  len = 48;
  ASSERT_EQ(T().Encrypt(hKey, msg.data(), 37, one.data(), &len), SAR_OK);

  // The stream gives the same ciphertext in pieces; the state says when one is open.
  EXPECT_EQ(T().GetStreamState(hKey, 1), DRV_STREAM_IDLE);
  std::vector<u8> streamed(64);
  u32 at = 0, fed = 0;
  for (u32 piece : {5u, 20u, 12u}) {
    // The length is the room left on entry and the bytes written on return, so it has to be set
    // again for each piece.
    u32 l = static_cast<u32>(streamed.size()) - at;
    ASSERT_EQ(T().EncryptUpdate(hKey, msg.data() + fed, piece, streamed.data() + at, &l), SAR_OK);
    fed += piece;
    at += l;
    EXPECT_EQ(T().GetStreamState(hKey, 1), DRV_STREAM_OPEN);
  }
  // The pieces add up to 5, 25 and 37 bytes. Only the two full blocks have come out by now; the
  // last 5 bytes wait for EncryptFinal, which pads them to 16.
  EXPECT_EQ(at, 32u);
  u32 l = 16;
  ASSERT_EQ(T().EncryptFinal(hKey, streamed.data() + at, &l), SAR_OK);
  EXPECT_EQ(l, 16u) << "the final adds the padding";
  streamed.resize(at + l);
  // Equality also means that the one-step call left the key's IV as it was set: had it moved on,
  // the stream would have started from another IV.
  EXPECT_EQ(streamed, one);
  EXPECT_EQ(T().GetStreamState(hKey, 1), DRV_STREAM_IDLE);

  // One-step decryption removes the padding; the stream leaves it for the caller.
  std::vector<u8> back(48);
  len = 48;
  ASSERT_EQ(T().DecryptOneStep(hKey, one.data(), 48, back.data(), &len), SAR_OK);
  back.resize(len);
  EXPECT_EQ(back, msg);
  std::vector<u8> dec(64);
  l = 64;
  // All 48 bytes go in at once, yet 32 come out. The caller must therefore size the final's buffer
  // for one more block.
  ASSERT_EQ(T().DecryptUpdate(hKey, one.data(), 48, dec.data(), &l), SAR_OK);
  EXPECT_EQ(l, 32u) << "the last block is held for the final";
  // The second argument picks the direction: 1 is used for the encryption stream, 0 for the
  // decryption stream.
  EXPECT_EQ(T().GetStreamState(hKey, 0), DRV_STREAM_OPEN);
  u32 l2 = 16;
  ASSERT_EQ(T().DecryptFinal(hKey, dec.data() + l, &l2), SAR_OK);
  ASSERT_EQ(l2, 16u);
  EXPECT_EQ(dec[47], 11) << "padding kept";
  // Compares the 37 message bytes only; the 11 padding bytes behind them stay in dec.
  EXPECT_TRUE(std::equal(msg.begin(), msg.end(), dec.begin()));

  // Errors.
  len = 48;
  // 47 is not a multiple of the block size, so this is a length error and not a padding error.
  EXPECT_EQ(T().DecryptOneStep(hKey, one.data(), 47, back.data(), &len), SAR_INDATALENERR);
  std::vector<u8> spoiled = one;
  // A change in the last ciphertext block scrambles that whole block on decryption, so the padding
  // no longer fits. Key, IV and message are fixed, which makes the result the same in every run.
  spoiled[47] ^= 0x55;
  len = 48;
  EXPECT_EQ(T().DecryptOneStep(hKey, spoiled.data(), 48, back.data(), &len), SAR_DECRYPTPADERR);
  SetWord(hKey, DRV_KEYPARAM_PADDING, DRV_PADDING_NONE);
  len = 48;
  // Without padding, one-step input has to be whole blocks, and 37 is not.
  EXPECT_EQ(T().Encrypt(hKey, msg.data(), 37, one.data(), &len), SAR_INDATALENERR);
  l = 64;
  // An update accepts a partial block, because more data may follow. Only the final can tell that
  // the input ended in the middle of a block.
  ASSERT_EQ(T().EncryptUpdate(hKey, msg.data(), 5, dec.data(), &l), SAR_OK);
  l = 16;
  EXPECT_EQ(T().EncryptFinal(hKey, dec.data(), &l), SAR_INDATALENERR) << "a partial block without padding";
  l = 64;
  ASSERT_EQ(T().DecryptUpdate(hKey, msg.data(), 5, dec.data(), &l), SAR_OK);
  l = 16;
  EXPECT_EQ(T().DecryptFinal(hKey, dec.data(), &l), SAR_INDATALENERR);
  // Setting a parameter abandons an open stream.
  l = 64;
  // The 5 buffered bytes are dropped when the parameter changes; otherwise they would be finished
  // under another chaining mode.
  ASSERT_EQ(T().EncryptUpdate(hKey, msg.data(), 5, dec.data(), &l), SAR_OK);
  SetWord(hKey, DRV_KEYPARAM_CHAINING, 0);
  EXPECT_EQ(T().GetStreamState(hKey, 1), DRV_STREAM_IDLE);
}

TEST_F(SoftTokenCipher, DigestsMatchTheirVectors) {
  struct Case {
    u32 alg;
    const char* digest;
  } cases[] = {
      {DRV_HASH_SM3, "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0"},
      {DRV_HASH_SHA1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {DRV_HASH_SHA256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.alg);
    std::vector<u8> want = test::FromHex(c.digest);
    u32 h = 0;
    ASSERT_EQ(T().DigestInit(hDev_, c.alg, nullptr, nullptr, 0, &h), SAR_OK);
    EXPECT_EQ(DRV_HANDLE_KIND(h), DRV_HKIND_DIGEST);
    u32 len = 0;
    // A null output asks for the length and must not hash the input; the full call further down
    // would give another digest if it did.
    ASSERT_EQ(T().Digest(h, reinterpret_cast<const u8*>("abc"), 3, nullptr, &len), SAR_OK);
    EXPECT_EQ(len, want.size()) << "a length query";
    std::vector<u8> out(64);
    len = static_cast<u32>(want.size()) - 1;
    EXPECT_EQ(T().Digest(h, reinterpret_cast<const u8*>("abc"), 3, out.data(), &len), SAR_BUFFER_TOO_SMALL);
    len = 64;
    ASSERT_EQ(T().Digest(h, reinterpret_cast<const u8*>("abc"), 3, out.data(), &len), SAR_OK);
    out.resize(len);
    EXPECT_EQ(out, want) << "the queries consumed nothing";
    // Streamed, after the one step: the handle started afresh.
    ASSERT_EQ(T().DigestUpdate(h, reinterpret_cast<const u8*>("a"), 1), SAR_OK);
    ASSERT_EQ(T().DigestUpdate(h, reinterpret_cast<const u8*>("bc"), 2), SAR_OK);
    len = 0;
    // The same rule for the final: with a null buffer it reports the length and keeps the hash
    // state, so the second DigestFinal can still deliver the digest.
    ASSERT_EQ(T().DigestFinal(h, nullptr, &len), SAR_OK);
    std::vector<u8> out2(len);
    ASSERT_EQ(T().DigestFinal(h, out2.data(), &len), SAR_OK);
    EXPECT_EQ(out2, want);
    EXPECT_EQ(T().CloseHandle(h), SAR_OK);
  }
  u32 h = 0;
  EXPECT_EQ(T().DigestInit(hDev_, 3, nullptr, nullptr, 0, &h), SAR_NOTSUPPORTYETERR);
  DrvEccPubKeyBlob pub{};
  // A public key asks for the SM2 signer value Z to be hashed first. That is defined with SM3, so
  // the key is refused together with SHA-256.
  pub.m_u4BitLen = 256;
  EXPECT_EQ(T().DigestInit(hDev_, DRV_HASH_SHA256, &pub, nullptr, 0, &h), SAR_INVALIDPARAMERR)
      << "Z belongs to SM3 only";
  EXPECT_EQ(T().DigestInit(0x01FFFFFFu, DRV_HASH_SM3, nullptr, nullptr, 0, &h), SAR_INVALIDHANDLEERR);
}

}  // namespace
}  // namespace obr::sttest
