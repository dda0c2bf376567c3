// The device-level credentials: the device PIN, which the token only ever sees as its 16-byte
// value (device_pin.h), and device authentication, a challenge of 8 random bytes and 8 zero
// bytes enciphered under the caller's 16-byte key. SM1 and SSF33 cryptograms are computed by the
// token under a session key set for the purpose, SM4 ones by the library.
//
// These operations trace their entry and exit lines only: every argument is a credential or its
// length.
#include <cstring>

#include "base/secret.h"
#include "core/api_call.h"
#include "core/driver.h"
#include "crypto/sm4.h"
#include "device/device_api.h"
#include "device/device_pin.h"
#include "device/port_table.h"

using namespace obr;

namespace {

constexpr u32 kNoSlot = SAR_NOTSUPPORTYETERR;  // a slot the driver left empty
constexpr u32 kNotOffered = 1;                 // the plain value of a mode or cipher not offered
constexpr u32 kChallengeBytes = DRV_DEV_AUTH_LEN;
constexpr u32 kRandomBytes = 8;

// The cipher families of the device-authentication algorithm (its identifier shifted right by
// 8 bits).
constexpr u32 kFamilySm1 = DRV_ALG_FAMILY_SM1 >> 8;
constexpr u32 kFamilySsf33 = DRV_ALG_FAMILY_SSF33 >> 8;
constexpr u32 kFamilySm4 = DRV_ALG_FAMILY_SM4 >> 8;

// The token enciphers the challenge under a session key made from `key`. The session key is
// closed on every path once it was set, and a failure of the cipher steps outranks one of the
// close.
u32 TokenCryptogram(u32 hDev, const u8* key, u32 algId, const u8* challenge, u8* out) {
  const DriverTable& d = Drv();
  u32 hKey = 0;
  if (u32 rc = d.SetSymmKey ? d.SetSymmKey(hDev, key, algId, &hKey) : kNoSlot) return rc;
  DrvBlockCipherParam param;
  std::memset(&param, 0, sizeof param);
  u32 rc = d.EncryptInit ? d.EncryptInit(hKey, param) : kNoSlot;
  if (rc == 0) {
    u32 length = kChallengeBytes;
    rc = d.Encrypt ? d.Encrypt(hKey, challenge, kChallengeBytes, out, &length) : kNoSlot;
  }
  const u32 closed = d.CloseHandle ? d.CloseHandle(hKey) : kNoSlot;
  return rc != 0 ? rc : closed;
}

u32 Authenticate(u32 hDev, const u8* key) {
  const DriverTable& d = Drv();
  u8 challenge[kChallengeBytes] = {};
  if (u32 rc = d.GenRandom ? d.GenRandom(hDev, challenge, kRandomBytes) : kNoSlot) return rc;
  DrvDevInfo info;
  std::memset(&info, 0, sizeof info);
  if (u32 rc = d.GetDevInfo ? d.GetDevInfo(hDev, &info) : kNoSlot) return rc;
  Wiped<u8[kChallengeBytes]> cryptogram;
  switch (info.m_u4DevAuthAlgId >> 8) {
    case kFamilySm1:
      if (u32 rc = TokenCryptogram(hDev, key, DRV_ALG_SM1_ECB, challenge, cryptogram.value)) {
        return rc;
      }
      break;
    case kFamilySsf33:
      if (u32 rc = TokenCryptogram(hDev, key, DRV_ALG_SSF33_ECB, challenge, cryptogram.value)) {
        return rc;
      }
      break;
    case kFamilySm4:
      Sm4EncryptBlock(key, challenge, cryptogram.value);
      break;
    default:
      return kNotOffered;
  }
  return d.DevAuth ? d.DevAuth(hDev, cryptogram.value, kChallengeBytes) : kNoSlot;
}

}  // namespace

OBR_EXTERN_C OBR_U32 OBR_API ObrVerifyDevPin(OBR_U32 u4Port, const void* pvData,
                                             OBR_U32 u4DataLen, OBR_U32 u4Mode) {
  ApiCall call("ObrVerifyDevPin");
  u32 hDev;
  if (u32 rc = GetPortHandle(&hDev, u4Port)) return call.done(rc);
  if (u4Mode == OBR_DEVPIN_MODE_PIN) {
    if (pvData == nullptr || u4DataLen == 0) return call.done(RC_BAD_ARGUMENT);
    Wiped<DevPinValueBuffer> value;
    DeriveDevPinValue(value.value, pvData, u4DataLen);
    DrvVerifyDevPin verify = Drv().VerifyDevPin;
    return call.done(verify ? verify(hDev, value.value, kDevPinValueBytes) : kNoSlot);
  }
  if (u4Mode == OBR_DEVPIN_MODE_AUTHKEY) {
    if (pvData == nullptr || u4DataLen != OBR_DEV_AUTH_KEY_LEN) return call.done(RC_BAD_ARGUMENT);
    return call.done(Authenticate(hDev, static_cast<const u8*>(pvData)));
  }
  return call.done(RC_BAD_ARGUMENT);
}

OBR_EXTERN_C OBR_U32 OBR_API ObrChangeDevPin(OBR_U32 u4Port, const void* pvOldPin,
                                             OBR_U32 u4OldPinLen, const void* pvNewPin,
                                             OBR_U32 u4NewPinLen, OBR_U32 u4Mode) {
  ApiCall call("ObrChangeDevPin");
  u32 hDev;
  if (u32 rc = GetPortHandle(&hDev, u4Port)) return call.done(rc);
  // Changing the authentication key is not offered.
  if (u4Mode == OBR_DEVPIN_MODE_AUTHKEY) return call.done(kNotOffered);
  if (u4Mode != OBR_DEVPIN_MODE_PIN || pvOldPin == nullptr || u4OldPinLen == 0 ||
      pvNewPin == nullptr || u4NewPinLen == 0) {
    return call.done(RC_BAD_ARGUMENT);
  }
  Wiped<DevPinValueBuffer> oldValue;
  Wiped<DevPinValueBuffer> newValue;
  DeriveDevPinValue(oldValue.value, pvOldPin, u4OldPinLen);
  DeriveDevPinValue(newValue.value, pvNewPin, u4NewPinLen);
  DrvChangeDevPin change = Drv().ChangeDevPin;
  return call.done(change ? change(hDev, oldValue.value, newValue.value) : kNoSlot);
}

OBR_EXTERN_C OBR_U32 OBR_API ObrUnblockDevPin(OBR_U32 u4Port, const void* pvAuthData,
                                              OBR_U32 /*u4AuthDataLen*/, const void* pvNewPin,
                                              OBR_U32 /*u4NewPinLen*/) {
  ApiCall call("ObrUnblockDevPin");
  u32 hDev;
  if (u32 rc = GetPortHandle(&hDev, u4Port)) return call.done(rc);
  if (pvAuthData == nullptr || pvNewPin == nullptr) return call.done(RC_BAD_ARGUMENT);
  // Nothing is sent: what unblocking would ask of the token is not settled.
  return call.done(0);
}
