// A token written before private keys were sealed: its applications have no application key.
// It still loads; the first user login makes the key, an administrator login beside it adds the
// administrator's wrap, and from then on unblocking carries the key pairs over.
#include <openssl/sha.h>

#include <cstring>

#include "../harness.h"

namespace obr::sttest {
namespace {

constexpr u16 kTagApp = 0x0010, kTagAppKeyWrap = 0x0130;

u32 Le32(const u8* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (u32{p[3]} << 24); }
void PutLe32(std::vector<u8>& out, u32 v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<u8>(v >> (8 * i)));
}

// The records of `data` without those tagged `drop`; records tagged `descend` are rewritten the
// same way inside.
std::vector<u8> Without(const u8* data, std::size_t length, u16 descend, u16 drop) {
  std::vector<u8> out;
  for (std::size_t at = 0; at + 6 <= length;) {
    u16 tag = static_cast<u16>(data[at] | (data[at + 1] << 8));
    u32 n = Le32(data + at + 2);
    const u8* v = data + at + 6;
    at += 6 + n;
    if (tag == drop) continue;
    std::vector<u8> value = tag == descend ? Without(v, n, 0, drop) : std::vector<u8>(v, v + n);
    out.push_back(static_cast<u8>(tag));
    out.push_back(static_cast<u8>(tag >> 8));
    PutLe32(out, static_cast<u32>(value.size()));
    out.insert(out.end(), value.begin(), value.end());
  }
  return out;
}

std::vector<u8> Reseal(const std::vector<u8>& image, const std::vector<u8>& body) {
  std::vector<u8> out(image.begin(), image.begin() + 12);
  PutLe32(out, static_cast<u32>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  u8 digest[32];
  SHA256(out.data(), out.size(), digest);
  out.insert(out.end(), digest, digest + 32);
  return out;
}

class SoftTokenLegacy : public SoftTokenTest {};

TEST_F(SoftTokenLegacy, AnApplicationWithoutAKeyGetsOneAndKeepsItsPairsThroughAnUnblock) {
  Create("KeyA");
  const std::u16string file = StoreFile(TokenFileOf("KeyA"));
  std::vector<u8> image;
  ASSERT_TRUE(test::ReadFileBytes(file, image));
  std::vector<u8> body = Without(image.data() + 16, image.size() - 48, kTagApp, kTagAppKeyWrap);
  ASSERT_LT(body.size(), image.size() - 48) << "the application key record was there";
  ASSERT_TRUE(test::WriteFileBytes(file, Reseal(image, body)));

  u32 hApp = OpenApp(Connect("KeyA"));
  LoginUser(hApp);
  u32 hCont = 0;
  ASSERT_EQ(T().CreateContainer(hApp, "c", &hCont), SAR_OK);
  ASSERT_EQ(T().GenKeyPair(hCont, DRV_GEN_USAGE_SIGN | DRV_GEN_ECC256, 0), SAR_OK);
  LoginAdmin(hApp);  // with the user's key at hand: the administrator's wrap is added
  ASSERT_EQ(T().ClearSecureState(hApp), SAR_OK);
  u32 r = 0;
  ASSERT_EQ(T().UnblockPIN(hApp, kAdminPin, "after-unblock", &r), SAR_OK);
  ASSERT_EQ(T().VerifyPIN(hApp, DRV_PIN_USER, "after-unblock", &r), SAR_OK);
  u8 e[32] = {3}, sig[64];
  u32 zero = 0, len = 64;
  EXPECT_EQ(T().PriKeyOperation(hCont, 1, DRV_PRIOP_SIGN, reinterpret_cast<OBR_ENTRY>(&zero), e, 32, sig, &len), SAR_OK);
}

}  // namespace
}  // namespace obr::sttest
