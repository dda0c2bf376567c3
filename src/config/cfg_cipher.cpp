#include "config/cfg_cipher.h"

#include <cstring>
#include <string_view>

#include "base/hex.h"
#include "base/secure_wipe.h"
#include "crypto/des.h"

#ifndef OBR_CFG_KEY_HEX
#error "OBR_CFG_KEY_HEX comes from the build setting OBR_CFG_KEY"
#endif

namespace obr {

namespace {

constexpr u8 kDesEncrypt2Key = 0x04;
constexpr u8 kDesDecrypt2Key = 0x05;

constexpr std::string_view kKeyHex = OBR_CFG_KEY_HEX;

constexpr bool AllDigits(std::string_view text) {
  for (char c : text) {
    if (hex::DigitValue(c) < 0) return false;
  }
  return true;
}

static_assert(kKeyHex.size() == 2 * kCfgKeyBytes,
              "the configuration-file key must be 32 hexadecimal digits");
static_assert(AllDigits(kKeyHex),
              "the configuration-file key holds a character that is not a hexadecimal digit");

}  // namespace

CfgKey::CfgKey() { hex::Decode(kKeyHex, bytes_); }

CfgKey::~CfgKey() { WipeSecret(bytes_, sizeof bytes_); }

void DecipherCfgBlocks(const u8* in, u8* out, u32 length) {
  const CfgKey key;
  for (u32 at = 0; at + kCfgCipherBlock <= length; at += kCfgCipherBlock) {
    DesCryptBlock(out + at, in + at, key.data(), kDesDecrypt2Key);
  }
}

u32 EncipherCfgRecords(const u8* in, u32 length, u8* out, u8* padding) {
  const CfgKey key;
  const u32 whole = length / kCfgCipherBlock * kCfgCipherBlock;
  for (u32 at = 0; at < whole; at += kCfgCipherBlock) {
    DesCryptBlock(out + at, in + at, key.data(), kDesEncrypt2Key);
  }
  const u32 rest = length - whole;
  if (rest == 0) {
    *padding = 0;
    return whole;
  }
  const u8 p = static_cast<u8>(kCfgCipherBlock - rest);
  u8 last[kCfgCipherBlock];
  std::memcpy(last, in + whole, rest);
  std::memset(last + rest, p, p);
  DesCryptBlock(out + whole, last, key.data(), kDesEncrypt2Key);
  *padding = p;
  return whole + kCfgCipherBlock;
}

}  // namespace obr
