#include "device/device_pin.h"

#include "base/secure_wipe.h"
#include "crypto/sha1.h"

namespace obr {

u32 DeriveDevPinValue(u8* out, const void* pin, u32 length) {
  u8 digest[20];
  Sha1Digest(pin, length, digest);
  // A zero byte would end the value early for a token that reads it as text.
  for (u32 i = 0; i < kDevPinValueBytes; ++i) out[i] = digest[i] == 0 ? 0x55 : digest[i];
  out[kDevPinValueBytes] = 0;
  WipeSecret(digest, sizeof digest);
  return kDevPinValueBytes;
}

}  // namespace obr
