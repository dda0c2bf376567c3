// A fresh library copy with the scripted driver and one key on port 1, and the driver records
// the container and key tests program: container information and public-key blobs.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/fresh_library.h"

namespace obr::test {

// Handles the tests hand the library; it passes them to the driver as they are.
constexpr u32 kApp = 0x07000042;
constexpr u32 kCont = 0x02000077;

class KeyLib : public ::testing::Test {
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

  static DrvContainerInfo Info(u32 type, u32 signBits, u32 exchBits, const char* name = "C") {
    DrvContainerInfo info;
    std::memset(&info, 0, sizeof info);
    info.m_u4Type = type;
    info.m_u4SignKeyBits = signBits;
    info.m_u4ExchKeyBits = exchBits;
    std::strncpy(info.m_szName, name, sizeof info.m_szName);
    return info;
  }
  // The standing answer of slot 97.
  void Container(u32 type, u32 signBits, u32 exchBits) {
    D().Set(97, Reply::Record(Info(type, signBits, exchBits)));
  }

  // The driver's RSA blob of `bits` bits: modulus bytes 0x10, 0x11, ... right-aligned in the
  // 256-byte field, the rest of the field 0xCC (so a conversion that takes too much shows),
  // exponent 00 01 00 01.
  static std::vector<u8> RsaBlob(u32 bits) {
    DrvRsaPubKeyBlob b;
    std::memset(&b, 0xCC, sizeof b);
    b.m_u4AlgID = DRV_ALG_RSA;
    b.m_u4BitLen = bits;
    const u32 n = bits / 8 <= 256 ? bits / 8 : 256;
    for (u32 i = 0; i < n; ++i) b.m_u1Modulus[256 - n + i] = static_cast<u8>(0x10 + i);
    const u8 e[4] = {0, 1, 0, 1};
    std::memcpy(b.m_u1PublicExponent, e, 4);
    const auto* p = reinterpret_cast<const u8*>(&b);
    return std::vector<u8>(p, p + sizeof b);
  }
  // The driver's elliptic-curve blob: X bytes 0x40.., Y bytes 0x80.., right-aligned, the rest of
  // each field 0xCC.
  static std::vector<u8> EccBlob(u32 bits) {
    DrvEccPubKeyBlob b;
    std::memset(&b, 0xCC, sizeof b);
    b.m_u4BitLen = bits;
    const u32 n = bits / 8 <= 64 ? bits / 8 : 64;
    for (u32 i = 0; i < n; ++i) {
      b.m_u1XCoordinate[64 - n + i] = static_cast<u8>(0x40 + i);
      b.m_u1YCoordinate[64 - n + i] = static_cast<u8>(0x80 + i);
    }
    const auto* p = reinterpret_cast<const u8*>(&b);
    return std::vector<u8>(p, p + sizeof b);
  }
  static std::vector<u8> Word(u32 v) {
    std::vector<u8> out(4);
    std::memcpy(out.data(), &v, 4);
    return out;
  }
  static std::vector<u8> Run(u8 first, u32 count) {
    std::vector<u8> out(count);
    for (u32 i = 0; i < count; ++i) out[i] = static_cast<u8>(first + i);
    return out;
  }
  static std::vector<u8> Cat(std::initializer_list<std::vector<u8>> parts) {
    std::vector<u8> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  }

  FreshLibrary lib_;
};

}  // namespace obr::test
