#include "device/device_pin.h"

#include "base/secret.h"
#include "crypto/sha1.h"

namespace obr {

u32 DeriveDevPinValue(u8* out, const void* pin, u32 length) {
  Wiped<u8[20]> digest;
  Sha1Digest(pin, length, digest.value);
  // A zero byte would end the value early for a token that reads it as text.
  for (u32 i = 0; i < kDevPinValueBytes; ++i) {
    out[i] = digest.value[i] == 0 ? 0x55 : digest.value[i];
  }
  out[kDevPinValueBytes] = 0;
  return kDevPinValueBytes;
}

}  // namespace obr
