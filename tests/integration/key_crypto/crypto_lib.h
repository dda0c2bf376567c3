// A fresh library copy with the scripted driver and one key on port 1, and what the key and
// cipher tests program: software keys, asymmetric key handles (slot 96) and public-key blobs
// (slot 61).
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/fresh_library.h"

namespace obr::test {

constexpr u32 kCont = 0x02000077;     // the container the scripted key handles name
constexpr u32 kAsymKey = 0x04000100;  // an asymmetric key handle (slot 96 answers for it)
constexpr u32 kTokenKey = 0x04000200; // a token symmetric key (slot 96: not asymmetric)
constexpr u32 kSoft0 = OBR_SOFTKEY_HANDLE_BASE;

using Bytes = std::vector<u8>;

class CryptoLib : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(lib_.Loaded());
    D().Present({"Key-1"});
    u32 count = 0;
    ASSERT_EQ(M().ObrEnumDev(nullptr, &count), 0u);
    ASSERT_EQ(count, 1u);
    D().ClearLog();
  }

  ObrFunctionList& M() { return lib_.Main(); }
  ScriptedDriver& D() { return lib_.Driver(); }

  // ObrImportSymmKey of a plain key; the handle, or 0 with the failure recorded.
  u32 Import(u32 alg, const Bytes& key, u32* rc = nullptr) {
    SymmKeyBlock blk{alg, 0, key.data()};
    u32 h = 0;
    const u32 r = M().ObrImportSymmKey(0x07000001, &blk, sizeof blk, OBR_SYMM_IMPORT_PLAIN, &h);
    if (rc) *rc = r;
    return r == 0 ? h : 0;
  }
  u32 SetParam(u32 h, u32 type, u32 value) {
    return M().ObrSetSymmKeyParam(h, &value, sizeof value, type);
  }
  // Encrypt or decrypt with u4Flag 1 into a buffer of `room` bytes; the output as long as the
  // library says, or empty with the code in *rc.
  Bytes Crypt(bool encrypt, u32 h, const Bytes& in, u32* rc = nullptr, u32 room = 4096,
              u32 flag = OBR_CRYPT_COMPLETE) {
    Bytes out(room, 0xEE);
    u32 len = room;
    const u32 r = encrypt ? M().ObrEncrypt(h, in.data(), static_cast<u32>(in.size()), out.data(),
                                           &len, flag)
                          : M().ObrDecrypt(h, in.data(), static_cast<u32>(in.size()), out.data(),
                                           &len, flag);
    if (rc) *rc = r;
    if (r != 0) return {};
    out.resize(len);
    return out;
  }

  // kAsymKey names this key of kCont, and slot 61 answers with this blob.
  void AsymKey(u32 sign, u32 priv, const Bytes& blob) {
    D().Set(96, Reply::Words({kCont, sign, priv}));
    D().Set(61, Reply::Data(blob));
  }
  // The driver's RSA blob: modulus bytes right-aligned, exponent 65537.
  static Bytes RsaBlob(u32 bits) {
    DrvRsaPubKeyBlob b;
    std::memset(&b, 0, sizeof b);
    b.m_u4AlgID = DRV_ALG_RSA;
    b.m_u4BitLen = bits;
    const u32 n = bits / 8 <= 256 ? bits / 8 : 256;
    for (u32 i = 0; i < n; ++i) b.m_u1Modulus[256 - n + i] = static_cast<u8>(0x10 + i);
    b.m_u1PublicExponent[1] = 1;
    b.m_u1PublicExponent[3] = 1;
    const auto* p = reinterpret_cast<const u8*>(&b);
    return Bytes(p, p + sizeof b);
  }
  static Bytes EccBlob(u32 bits) {
    DrvEccPubKeyBlob b;
    std::memset(&b, 0, sizeof b);
    b.m_u4BitLen = bits;
    const u32 n = bits / 8 <= 64 ? bits / 8 : 64;
    for (u32 i = 0; i < n; ++i) {
      b.m_u1XCoordinate[64 - n + i] = static_cast<u8>(0x40 + i);
      b.m_u1YCoordinate[64 - n + i] = static_cast<u8>(0x80 + i);
    }
    const auto* p = reinterpret_cast<const u8*>(&b);
    return Bytes(p, p + sizeof b);
  }
  static Bytes Run(u8 first, u32 count) {
    Bytes out(count);
    for (u32 i = 0; i < count; ++i) out[i] = static_cast<u8>(first + i);
    return out;
  }
  static Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  }

  FreshLibrary lib_;
};

}  // namespace obr::test
