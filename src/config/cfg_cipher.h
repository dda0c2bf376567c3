// The encipherment of the item block: two-key triple DES in ECB under the configuration-file key
// the library was built with (the build setting OBR_CFG_KEY), padded to whole 8-byte blocks with
// P bytes of value P.
#pragma once
#include <cstddef>

#include "base/types.h"

namespace obr {

// Size of the configuration-file key: two DES keys K1, K2.
inline constexpr std::size_t kCfgKeyBytes = 16;
inline constexpr u32 kCfgCipherBlock = 8;

// The configuration-file key, decoded from the build setting for as long as the object lives and
// wiped when it dies, so no copy outlives the operation that needed it.
class CfgKey {
 public:
  CfgKey();
  ~CfgKey();
  CfgKey(const CfgKey&) = delete;
  CfgKey& operator=(const CfgKey&) = delete;
  const u8* data() const { return bytes_; }

 private:
  u8 bytes_[kCfgKeyBytes];
};

// Deciphers the whole 8-byte blocks of `length` bytes (a remainder is left alone).
void DecipherCfgBlocks(const u8* in, u8* out, u32 length);

// Enciphers `length` bytes into `out` (room for length + 8); returns the enciphered length and
// the padding count through `padding`.
u32 EncipherCfgRecords(const u8* in, u32 length, u8* out, u8* padding);

}  // namespace obr
