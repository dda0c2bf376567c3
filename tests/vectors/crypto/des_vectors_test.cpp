// NIST CAVP triple-DES vectors through DesCryptBlock and the aux operations. The standard applies
// KEY1 first when encrypting; this system's three-key order applies its third key first, so the
// standard's KEY3 || KEY2 || KEY1 is this system's key. Files whose keys are all equal are
// single DES as well, and MMT2 (KEY1 = KEY3) is two-key triple DES.
#include <gtest/gtest.h>

#include <cstring>

#include "crypto/aux_ops.h"
#include "crypto/des.h"
#include "vector_file.h"

namespace obr::test {
namespace {

// One test case. `k1` to `k3` keep the file's own key numbering, and the reordering for this
// system happens later, where a key is built. `iv` stays empty for files without an IV.
struct TdesVector {
  bool encrypt;
  std::vector<u8> k1, k2, k3, iv, plain, cipher;
};

std::vector<TdesVector> Load(const std::string& file) {
  std::vector<TdesVector> out;
  for (const auto& r : ReadVectorFile(file)) {
    TdesVector v;
    v.encrypt = r.section == "ENCRYPT";
    if (r.has("KEYs")) {
      v.k1 = v.k2 = v.k3 = FromHex(r.at("KEYs"));
    } else {
      v.k1 = FromHex(r.at("KEY1"));
      v.k2 = FromHex(r.at("KEY2"));
      v.k3 = FromHex(r.at("KEY3"));
    }
    if (r.has("IV")) v.iv = FromHex(r.at("IV"));
    v.plain = FromHex(r.at("PLAINTEXT"));
    v.cipher = FromHex(r.at("CIPHERTEXT"));
    out.push_back(v);
  }
  return out;
}

// Builds the key object for one vector; `cbc` requires `v.iv` to hold at least 8 bytes, because
// they are copied without a check.
SymKeyObject KeyObject(const TdesVector& v, u8 alg, bool cbc) {
  SymKeyObject k;
  std::memset(&k, 0, sizeof k);
  if (alg == OBR_AUX_DES_TDES3) {  // this system's order
    std::memcpy(k.m_pu1Key, v.k3.data(), 8);
    std::memcpy(k.m_pu1Key + 8, v.k2.data(), 8);
    std::memcpy(k.m_pu1Key + 16, v.k1.data(), 8);
  } else {
    // Two-key and single DES get KEY1 || KEY2 and KEY3 is left out, which is why they are run on
    // just those files where KEY1 = KEY3.
    std::memcpy(k.m_pu1Key, v.k1.data(), 8);
    std::memcpy(k.m_pu1Key + 8, v.k2.data(), 8);
  }
  // The length is 24 for each algorithm; with two keys the last 8 bytes stay zero from the memset.
  k.m_u1KeyLen = 24;
  k.m_u1AlgId = alg;
  k.m_u1ChainMode = cbc ? OBR_AUX_CHAIN_CBC : 0;
  k.m_u1Padding = OBR_AUX_PAD_NONE;
  if (cbc) std::memcpy(k.m_pu1Iv, v.iv.data(), 8);
  return k;
}

struct FileCase {
  const char* file;
  bool cbc;
  bool twoKey;     // KEY1 = KEY3 throughout
  bool singleKey;  // all keys equal throughout
};

constexpr FileCase kFiles[] = {
    {"TECBinvperm.rsp", false, true, true}, {"TECBpermop.rsp", false, true, true},
    {"TECBsubtab.rsp", false, true, true},  {"TECBvarkey.rsp", false, true, true},
    {"TECBvartext.rsp", false, true, true}, {"TECBMMT1.rsp", false, true, true},
    {"TECBMMT2.rsp", false, true, false},   {"TECBMMT3.rsp", false, false, false},
    {"TCBCinvperm.rsp", true, true, true},  {"TCBCpermop.rsp", true, true, true},
    {"TCBCsubtab.rsp", true, true, true},   {"TCBCvarkey.rsp", true, true, true},
    {"TCBCvartext.rsp", true, true, true},  {"TCBCMMT1.rsp", true, true, true},
    {"TCBCMMT2.rsp", true, true, false},    {"TCBCMMT3.rsp", true, false, false},
};

// Runs one vector through the aux operation in one call.
void CheckAux(const TdesVector& v, u8 alg, bool cbc) {
  SymKeyObject k = KeyObject(v, alg, cbc);
  const auto& in = v.encrypt ? v.plain : v.cipher;
  const auto& want = v.encrypt ? v.cipher : v.plain;
  std::vector<u8> out(in.size() + 8, 0xEE);
  u32 outLen = 0;
  const u32 rc = v.encrypt ? ObrAuxDesEncrypt(&k, in.data(), u32(in.size()), out.data(), &outLen, 1)
                           : ObrAuxDesDecrypt(&k, in.data(), u32(in.size()), out.data(), &outLen, 1);
  ASSERT_EQ(rc, 0u);
  ASSERT_EQ(outLen, want.size());
  EXPECT_EQ(LowerHex(out.data(), outLen), LowerHex(want.data(), want.size()));
}

TEST(TdesVectors, AuxOperationsMatchEveryFile) {
  for (const auto& f : kFiles) {
    SCOPED_TRACE(f.file);
    const auto vectors = Load(f.file);
    // Without this, a file that yields no records would pass, since the loop below would have
    // nothing to check.
    ASSERT_FALSE(vectors.empty());
    for (const auto& v : vectors) {
      CheckAux(v, OBR_AUX_DES_TDES3, f.cbc);
      // The same vector must also come out right under the shorter-key algorithms wherever its
      // keys allow it, so one record can be run up to three times.
      if (f.twoKey) CheckAux(v, OBR_AUX_DES_TDES2, f.cbc);
      if (f.singleKey) CheckAux(v, OBR_AUX_DES_SINGLE, f.cbc);
    }
  }
}

TEST(TdesVectors, BlockPrimitiveMatchesEcbFiles) {
  for (const auto& f : kFiles) {
    if (f.cbc) continue;
    SCOPED_TRACE(f.file);
    for (const auto& v : Load(f.file)) {
      u8 key[24];
      std::memcpy(key, v.k3.data(), 8);
      std::memcpy(key + 8, v.k2.data(), 8);
      std::memcpy(key + 16, v.k1.data(), 8);
      const auto& in = v.encrypt ? v.plain : v.cipher;
      const auto& want = v.encrypt ? v.cipher : v.plain;
      std::vector<u8> out(in.size());
      for (std::size_t b = 0; b < in.size(); b += 8)
        DesCryptBlock(out.data() + b, in.data() + b, key, v.encrypt ? 0x08 : 0x09);
      EXPECT_EQ(LowerHex(out.data(), out.size()), LowerHex(want.data(), want.size()));
      if (f.twoKey) {
        std::memcpy(key, v.k1.data(), 8);
        std::memcpy(key + 8, v.k2.data(), 8);
        for (std::size_t b = 0; b < in.size(); b += 8)
          DesCryptBlock(out.data() + b, in.data() + b, key, v.encrypt ? 0x04 : 0x05);
        EXPECT_EQ(LowerHex(out.data(), out.size()), LowerHex(want.data(), want.size()));
      }
    }
  }
}

}  // namespace
}  // namespace obr::test
