// The PIN operations of the main table: verify, change and unblock an application's PINs, their
// retry counters and the application's logged-in state. Nothing about PINs is cached, and no PIN
// text reaches the trace: only lengths and types are traced.
#include <cstring>

#include "app/app_api.h"
#include "base/secure_wipe.h"
#include "core/api_call.h"
#include "core/context.h"
#include "core/driver.h"
#include "obrion/obr_result.h"

using namespace obr;

namespace {

constexpr u32 kNoSlot = SAR_NOTSUPPORTYETERR;  // a slot the driver left empty
constexpr u32 kVerifyPinMax = 63;
constexpr u32 kChangePinMax = 31;

// The library's own NUL-terminated copy of a PIN text, wiped when the operation leaves, whatever
// the path.
template <u32 N>
class PinText {
 public:
  PinText() { std::memset(text_, 0, sizeof text_); }
  ~PinText() { WipeSecret(text_, sizeof text_); }
  PinText(const PinText&) = delete;
  PinText& operator=(const PinText&) = delete;
  // Exactly `length` (< N) bytes of the caller's text, NUL behind them.
  void Take(const void* text, u32 length) {
    std::memcpy(text_, text, length);
    text_[length] = 0;
  }
  const char* c_str() const { return text_; }

 private:
  char text_[N];
};

// Both texts of change and unblock (each checked to be at most kChangePinMax long), in the
// library's own copies for the one driver call that takes them.
template <class Call>
u32 WithPinPair(const void* first, u32 firstLen, const void* second, u32 secondLen, Call call) {
  PinText<kChangePinMax + 1> a;
  PinText<kChangePinMax + 1> b;
  a.Take(first, firstLen);
  b.Take(second, secondLen);
  return call(a.c_str(), b.c_str());
}

// The final result of verify, change and unblock: a wrong PIN carries the tries left.
u32 Leave(const ApiCall& call, u32 rc, u32 retries) {
  return call.leave(TranslateDriverCode(rc, retries));
}

u32 PinInfo(const char* name, u32 driverType, OBR_HANDLE hApp, OBR_BYTE* pu1MaxCount,
            OBR_BYTE* pu1LeftCount, OBR_U32* pu4DefaultPinFlag) {
  ApiCall call(name);
  call.value("hApp", hApp);
  if (pu1MaxCount == nullptr || pu1LeftCount == nullptr || pu4DefaultPinFlag == nullptr) {
    return call.fail(RC_BAD_ARGUMENT, __LINE__);
  }
  u32 maxCount = 0;
  u32 leftCount = 0;
  DrvGetPINInfo info = Drv().GetPINInfo;
  // The default-PIN flag is the driver's to write, straight into the caller's variable.
  const u32 rc = info ? info(hApp, driverType, &maxCount, &leftCount, pu4DefaultPinFlag) : kNoSlot;
  if (rc == 0) {
    *pu1MaxCount = static_cast<OBR_BYTE>(maxCount);
    *pu1LeftCount = static_cast<OBR_BYTE>(leftCount);
  }
  call.value("* pu1MaxCount", *pu1MaxCount);
  call.value("* pu1LeftCount", *pu1LeftCount);
  call.value("* pu4DefaultPinFlag", *pu4DefaultPinFlag);
  if (rc) return call.fail(rc, __LINE__);
  return call.done(0);
}

// A content cached while the application was logged in may be one its PIN guards. When the
// login ends (cleared, or a wrong PIN, after which the token no longer counts it as verified)
// the contents are dropped, so the next read goes to the token, which checks the right again;
// serving them from memory would hand a guarded file to a caller who is no longer logged in.
void ForgetCachedContents(u32 hApp) {
  PortCacheLock lock;
  AppEntry* app = nullptr;
  u32 port = 0;
  if (FindAppByHandle(lock, hApp, &app, &port) == 0) UncacheContents(*app);
}

}  // namespace

OBR_EXTERN_C OBR_U32 OBR_API ObrVerifyPin(OBR_HANDLE hApp, const void* pvPin, OBR_U32 u4PinLen,
                                          OBR_U32 u4PinType) {
  ApiCall call("ObrVerifyPin");
  call.value("hApp", hApp);
  call.value("u4PinType", u4PinType);
  call.value("u4PinLen", u4PinLen);
  if (u32 rc = CheckPinArg(pvPin, u4PinLen, u4PinType)) return call.fail(rc, __LINE__);
  u32 driverType;
  if (!MapPinType(u4PinType, &driverType) || u4PinLen > kVerifyPinMax) {
    return call.fail(RC_BAD_ARGUMENT, __LINE__);
  }
  u32 retries = 0;
  u32 rc;
  {
    PinText<kVerifyPinMax + 1> pin;
    pin.Take(pvPin, u4PinLen);
    DrvVerifyPIN verify = Drv().VerifyPIN;
    rc = verify ? verify(hApp, driverType, pin.c_str(), &retries) : kNoSlot;
  }
  if (rc) {
    call.error(rc, __LINE__);
    ForgetCachedContents(hApp);
  }
  return Leave(call, rc, retries);
}

OBR_EXTERN_C OBR_U32 OBR_API ObrChangePin(OBR_HANDLE hApp, const void* pvOldPin,
                                          OBR_U32 u4OldPinLen, const void* pvNewPin,
                                          OBR_U32 u4NewPinLen, OBR_U32 u4PinType) {
  ApiCall call("ObrChangePin");
  call.value("hApp", hApp);
  call.value("u4PinType", u4PinType);
  call.value("u4OldPinLen", u4OldPinLen);
  call.value("u4NewPinLen", u4NewPinLen);
  if (u32 rc = CheckPinArg(pvOldPin, u4OldPinLen, u4PinType)) return call.fail(rc, __LINE__);
  if (u32 rc = CheckPinArg(pvNewPin, u4NewPinLen, u4PinType)) return call.fail(rc, __LINE__);
  u32 driverType;
  if (!MapPinType(u4PinType, &driverType)) return call.fail(RC_BAD_ARGUMENT, __LINE__);
  // Refused like verify's own limit: texts that do not fit the 32-byte buffers.
  if (u4OldPinLen > kChangePinMax) return call.fail(RC_BAD_ARGUMENT, __LINE__);
  if (u4NewPinLen > kChangePinMax) return call.fail(RC_BAD_ARGUMENT, __LINE__);
  u32 retries = 0;
  const u32 rc = WithPinPair(pvOldPin, u4OldPinLen, pvNewPin, u4NewPinLen,
                             [&](const char* oldPin, const char* newPin) {
                               DrvChangePIN change = Drv().ChangePIN;
                               return change ? change(hApp, driverType, oldPin, newPin, &retries)
                                             : kNoSlot;
                             });
  if (rc) call.error(rc, __LINE__);
  return Leave(call, rc, retries);
}

OBR_EXTERN_C OBR_U32 OBR_API ObrUnblockPin(OBR_HANDLE hApp, const void* pvSOPin,
                                           OBR_U32 u4SOPinLen, const void* pvNewUserPin,
                                           OBR_U32 u4NewUserPinLen) {
  ApiCall call("ObrUnblockPin");
  call.value("hApp", hApp);
  call.value("u4SOPinLen", u4SOPinLen);
  call.value("u4NewUserPinLen", u4NewUserPinLen);
  if (u32 rc = CheckPinArg(pvSOPin, u4SOPinLen, OBR_PIN_ADMIN)) return call.fail(rc, __LINE__);
  if (u32 rc = CheckPinArg(pvNewUserPin, u4NewUserPinLen, OBR_PIN_USER)) {
    return call.fail(rc, __LINE__);
  }
  if (u4SOPinLen > kChangePinMax) return call.fail(RC_BAD_ARGUMENT, __LINE__);
  if (u4NewUserPinLen > kChangePinMax) return call.fail(RC_BAD_ARGUMENT, __LINE__);
  u32 retries = 0;
  const u32 rc = WithPinPair(pvSOPin, u4SOPinLen, pvNewUserPin, u4NewUserPinLen,
                             [&](const char* adminPin, const char* userPin) {
                               DrvUnblockPIN unblock = Drv().UnblockPIN;
                               return unblock ? unblock(hApp, adminPin, userPin, &retries) : kNoSlot;
                             });
  if (rc) call.error(rc, __LINE__);
  return Leave(call, rc, retries);
}

OBR_EXTERN_C OBR_U32 OBR_API ObrGetUserPinInfo(OBR_HANDLE hApp, OBR_BYTE* pu1MaxCount,
                                               OBR_BYTE* pu1LeftCount,
                                               OBR_U32* pu4DefaultPinFlag) {
  return PinInfo("ObrGetUserPinInfo", DRV_PIN_USER, hApp, pu1MaxCount, pu1LeftCount,
                 pu4DefaultPinFlag);
}

OBR_EXTERN_C OBR_U32 OBR_API ObrGetAdminPinInfo(OBR_HANDLE hApp, OBR_BYTE* pu1MaxCount,
                                                OBR_BYTE* pu1LeftCount,
                                                OBR_U32* pu4DefaultPinFlag) {
  return PinInfo("ObrGetAdminPinInfo", DRV_PIN_ADMIN, hApp, pu1MaxCount, pu1LeftCount,
                 pu4DefaultPinFlag);
}

OBR_EXTERN_C OBR_U32 OBR_API ObrClearPin(OBR_HANDLE hApp, OBR_U32 u4PinType) {
  ApiCall call("ObrClearPin");
  call.value("hApp", hApp);
  call.value("u4PinType", u4PinType);
  if (u4PinType != OBR_PIN_USER && u4PinType != OBR_PIN_ADMIN) {
    return call.fail(RC_BAD_ARGUMENT, __LINE__);
  }
  // The type is not passed on: the application's whole logged-in state is cleared.
  DrvClearSecureState clear = Drv().ClearSecureState;
  const u32 rc = clear ? clear(hApp) : kNoSlot;
  ForgetCachedContents(hApp);  // whatever the driver says, the login may be gone
  if (rc) return call.fail(rc, __LINE__);
  return call.done(0);
}
