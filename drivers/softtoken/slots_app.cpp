// Application and PIN slots.
#include <algorithm>
#include <cstring>

#include "crypto.h"
#include "driver_state.h"
#include "key_store.h"
#include "slots.h"

namespace obr::softtoken {
namespace {

u32 PinOf(AppRecord& rec, OBR_U32 type, Verifier*& out) {
  if (type == DRV_PIN_ADMIN) {
    out = &rec.admin;
  } else if (type == DRV_PIN_USER) {
    out = &rec.user;
  } else {
    return SAR_USER_TYPE_INVALID;
  }
  return SAR_OK;
}

bool PinLengthOk(std::size_t n) { return n >= kPinMinLen && n <= kPinMaxLen; }

// A login holds the application's key (key_store.h) while either role is logged in.
void SetLogin(const AppObj& app, OBR_U32 type, bool on, const Bytes* appKey = nullptr) {
  std::lock_guard<std::mutex> g(St().mu);
  auto& logins = app.dev->session->logins;
  auto it = logins.find(app.appId);
  if (it == logins.end()) return;  // the handle was closed meanwhile
  if (type == DRV_PIN_ADMIN) {
    it->second.admin = on;
  } else {
    it->second.user = on;
  }
  Bytes& key = it->second.appKey;
  if (on && appKey != nullptr && !appKey->empty()) key = *appKey;
  if (!it->second.user && !it->second.admin && !key.empty()) {
    WipeSecret(key.data(), key.size());
    key.clear();
  }
}

// The application's key for a PIN just verified, written back when the login made or extended
// its wraps.
Bytes KeyForLogin(Txn& txn, AppRecord& rec, const AppObj& app, OBR_U32 type, const char* pin,
                  std::size_t len) {
  Bytes known = LoginOf(app).appKey, key;
  bool changed = false;
  if (!keystore::KeyAfterLogin(rec, type == DRV_PIN_ADMIN, pin, len, txn.token().kdfIterations,
                               known, key, changed)) {
    return Bytes();
  }
  if (changed && txn.Commit() != SAR_OK) return Bytes();
  return key;
}

}  // namespace

OBR_U32 OBR_API ChangePIN(OBR_U32 hApp, OBR_U32 u4PinType, const char* szOldPin,
                          const char* szNewPin, OBR_U32* pu4RetryCount) {
  std::shared_ptr<AppObj> app;
  if (u32 rc = FindApp(hApp, app)) return rc;
  if (szOldPin == nullptr || szNewPin == nullptr) return SAR_INVALIDPARAMERR;
  if (u4PinType != DRV_PIN_ADMIN && u4PinType != DRV_PIN_USER) return SAR_USER_TYPE_INVALID;
  std::size_t oldLen = BoundedLen(szOldPin, kPinMaxLen);
  std::size_t newLen = BoundedLen(szNewPin, kPinMaxLen);
  // A PIN outside the length range cannot be right; refusing it spends no try.
  if (!PinLengthOk(oldLen) || !PinLengthOk(newLen)) return SAR_PIN_LEN_RANGE;
  Txn txn(*app->dev);
  AppRecord* rec = nullptr;
  if (u32 rc = BeginApp(txn, *app, rec)) return rc;
  Verifier* pin = nullptr;
  PinOf(*rec, u4PinType, pin);
  if (u32 rc = VerifyCounted(txn, *pin, szOldPin, oldLen, pu4RetryCount)) return rc;
  u8 maxRetries = pin->maxRetries;
  bool admin = u4PinType == DRV_PIN_ADMIN;
  Bytes key;
  if (keystore::Unwrap(*rec, admin, szOldPin, oldLen, txn.token().kdfIterations, key)) {
    keystore::Wrap(*rec, admin, szNewPin, newLen, txn.token().kdfIterations, key);
  }
  MakeVerifier(szNewPin, newLen, txn.token().kdfIterations, maxRetries, false, *pin);
  return txn.Commit();
}

OBR_U32 OBR_API GetPINInfo(OBR_U32 hApp, OBR_U32 u4PinType, OBR_U32* pu4MaxRetry,
                           OBR_U32* pu4RemainRetry, OBR_U32* pbDefaultPin) {
  std::shared_ptr<AppObj> app;
  if (u32 rc = FindApp(hApp, app)) return rc;
  if (pu4MaxRetry == nullptr || pu4RemainRetry == nullptr || pbDefaultPin == nullptr) {
    return SAR_INVALIDPARAMERR;
  }
  Token token;
  AppRecord* rec = nullptr;
  if (u32 rc = LoadApp(*app, token, rec)) return rc;
  Verifier* pin = nullptr;
  if (u32 rc = PinOf(*rec, u4PinType, pin)) return rc;
  *pu4MaxRetry = pin->maxRetries;
  *pu4RemainRetry = pin->remaining;
  *pbDefaultPin = pin->isDefault ? 1 : 0;
  return SAR_OK;
}

OBR_U32 OBR_API VerifyPIN(OBR_U32 hApp, OBR_U32 u4PinType, const char* szPin,
                          OBR_U32* pu4RetryCount) {
  std::shared_ptr<AppObj> app;
  if (u32 rc = FindApp(hApp, app)) return rc;
  if (szPin == nullptr) return SAR_INVALIDPARAMERR;
  if (u4PinType != DRV_PIN_ADMIN && u4PinType != DRV_PIN_USER) return SAR_USER_TYPE_INVALID;
  std::size_t len = BoundedLen(szPin, kPinMaxLen);
  if (!PinLengthOk(len)) return SAR_PIN_LEN_RANGE;
  Txn txn(*app->dev);
  AppRecord* rec = nullptr;
  if (u32 rc = BeginApp(txn, *app, rec)) return rc;
  Verifier* pin = nullptr;
  PinOf(*rec, u4PinType, pin);
  if (u32 rc = VerifyCounted(txn, *pin, szPin, len, pu4RetryCount)) {
    if (rc == SAR_PIN_INCORRECT || rc == SAR_PIN_LOCKED) SetLogin(*app, u4PinType, false);
    return rc;
  }
  Bytes key = KeyForLogin(txn, *rec, *app, u4PinType, szPin, len);
  SetLogin(*app, u4PinType, true, &key);
  return SAR_OK;
}

OBR_U32 OBR_API UnblockPIN(OBR_U32 hApp, const char* szAdminPin, const char* szNewUserPin,
                           OBR_U32* pu4RetryCount) {
  std::shared_ptr<AppObj> app;
  if (u32 rc = FindApp(hApp, app)) return rc;
  if (szAdminPin == nullptr || szNewUserPin == nullptr) return SAR_INVALIDPARAMERR;
  std::size_t adminLen = BoundedLen(szAdminPin, kPinMaxLen);
  std::size_t userLen = BoundedLen(szNewUserPin, kPinMaxLen);
  if (!PinLengthOk(adminLen) || !PinLengthOk(userLen)) return SAR_PIN_LEN_RANGE;
  Txn txn(*app->dev);
  AppRecord* rec = nullptr;
  if (u32 rc = BeginApp(txn, *app, rec)) return rc;
  if (u32 rc = VerifyCounted(txn, rec->admin, szAdminPin, adminLen, pu4RetryCount)) return rc;
  u8 maxRetries = rec->user.maxRetries;
  // The administrator's wrap (or a login of this process) gives the application's key for the
  // new user PIN; without either the private keys stay sealed for the old user PIN.
  Bytes key;
  if (keystore::Unwrap(*rec, true, szAdminPin, adminLen, txn.token().kdfIterations, key) ||
      !(key = LoginOf(*app).appKey).empty()) {
    keystore::Wrap(*rec, false, szNewUserPin, userLen, txn.token().kdfIterations, key);
  }
  MakeVerifier(szNewUserPin, userLen, txn.token().kdfIterations, maxRetries, false, rec->user);
  if (u32 rc = txn.Commit()) return rc;
  // The old user login ended with the old PIN.
  SetLogin(*app, DRV_PIN_USER, false);
  return SAR_OK;
}

OBR_U32 OBR_API ClearSecureState(OBR_U32 hApp) {
  std::shared_ptr<AppObj> app;
  if (u32 rc = FindApp(hApp, app)) return rc;
  SetLogin(*app, DRV_PIN_ADMIN, false);
  SetLogin(*app, DRV_PIN_USER, false);
  return SAR_OK;
}

OBR_U32 OBR_API EnumApplication(OBR_U32 hDev, char* szNameList, OBR_U32* pu4Size) {
  std::shared_ptr<DeviceObj> dev;
  if (u32 rc = FindDevice(hDev, dev)) return rc;
  if (pu4Size == nullptr) return SAR_INVALIDPARAMERR;
  Token token;
  if (u32 rc = LoadToken(*dev, token)) return rc;
  std::vector<std::string> names;
  for (const auto& a : token.apps) names.push_back(a.name);
  return PutList(names, szNameList, pu4Size);
}

OBR_U32 OBR_API DeleteApplication(OBR_U32 hDev, const char* szAppName) {
  std::shared_ptr<DeviceObj> dev;
  if (u32 rc = FindDevice(hDev, dev)) return rc;
  if (szAppName == nullptr) return SAR_INVALIDPARAMERR;
  std::size_t len = BoundedLen(szAppName, kAppNameMax);
  if (len == 0 || len > kAppNameMax) return SAR_APPLICATION_NAME_INVALID;
  Txn txn(*dev);
  if (u32 rc = txn.Begin()) return rc;
  if (!HasDeviceRight(*dev)) return SAR_USER_NOT_LOGGED_IN;
  auto& apps = txn.token().apps;
  std::string name(szAppName, len);
  auto it = std::find_if(apps.begin(), apps.end(), [&](const AppRecord& a) { return a.name == name; });
  if (it == apps.end()) return SAR_APPLICATION_NOT_EXISTS;
  u64 appId = it->id;
  apps.erase(it);
  if (u32 rc = txn.Commit()) return rc;
  std::lock_guard<std::mutex> g(St().mu);
  auto l = dev->session->logins.find(appId);
  if (l != dev->session->logins.end()) l->second.user = l->second.admin = false;
  return SAR_OK;
}

OBR_U32 OBR_API OpenApplication(OBR_U32 hDev, const char* szAppName, OBR_U32* phApp) {
  std::shared_ptr<DeviceObj> dev;
  if (u32 rc = FindDevice(hDev, dev)) return rc;
  if (szAppName == nullptr || phApp == nullptr) return SAR_INVALIDPARAMERR;
  std::size_t len = BoundedLen(szAppName, kAppNameMax);
  if (len == 0 || len > kAppNameMax) return SAR_APPLICATION_NOT_EXISTS;
  Token token;
  if (u32 rc = LoadToken(*dev, token)) return rc;
  AppRecord* rec = token.FindApp(std::string(szAppName, len));
  if (rec == nullptr) return SAR_APPLICATION_NOT_EXISTS;
  auto app = std::make_shared<AppObj>();
  app->dev = dev;
  app->appId = rec->id;
  app->name = rec->name;
  State& st = St();
  std::lock_guard<std::mutex> g(st.mu);
  if (st.devices.find(hDev) == st.devices.end()) return SAR_INVALIDHANDLEERR;  // disconnected meanwhile
  app->handle = st.NewHandle(DRV_HKIND_APP);
  st.apps[app->handle] = app;
  ++dev->session->logins[app->appId].openHandles;
  *phApp = app->handle;
  return SAR_OK;
}

OBR_U32 OBR_API CloseApplication(OBR_U32 hApp) {
  State& st = St();
  std::lock_guard<std::mutex> g(st.mu);
  if (st.apps.find(hApp) == st.apps.end()) return SAR_INVALIDHANDLEERR;
  st.DropApp(hApp);
  return SAR_OK;
}

OBR_U32 OBR_API CreateApplicationEx(OBR_U32 hDev, const char* szAppName, const OBR_BYTE* pu1SoPin,
                                    OBR_U32 u4SoPinLen, OBR_U32 u4SoPinCount,
                                    const OBR_BYTE* pu1UserPin, OBR_U32 u4UserPinLen,
                                    OBR_U32 u4UserPinCount, OBR_U32 u4CreateFileRights,
                                    OBR_U32 u4Mode) {
  std::shared_ptr<DeviceObj> dev;
  if (u32 rc = FindDevice(hDev, dev)) return rc;
  if (szAppName == nullptr || pu1SoPin == nullptr || pu1UserPin == nullptr) {
    return SAR_INVALIDPARAMERR;
  }
  std::size_t len = BoundedLen(szAppName, kAppNameMax);
  if (len == 0 || len > kAppNameMax) return SAR_APPLICATION_NAME_INVALID;
  if (!PinLengthOk(u4SoPinLen) || !PinLengthOk(u4UserPinLen)) return SAR_PIN_LEN_RANGE;
  // The other PIN slots take NUL-terminated text: a PIN holding a NUL could never be entered.
  if (std::memchr(pu1SoPin, 0, u4SoPinLen) != nullptr ||
      std::memchr(pu1UserPin, 0, u4UserPinLen) != nullptr) {
    return SAR_PIN_INVALID;
  }
  if (u4SoPinCount < 1 || u4SoPinCount > kMaxRetryLimit || u4UserPinCount < 1 ||
      u4UserPinCount > kMaxRetryLimit) {
    return SAR_INVALIDPARAMERR;
  }
  if (!ValidRight(u4CreateFileRights)) return SAR_INVALIDPARAMERR;
  if ((u4Mode & ~(DRV_APPMODE_USER_PIN_DEFAULT | DRV_APPMODE_ADMIN_PIN_DEFAULT)) != 0) {
    return SAR_INVALIDPARAMERR;
  }
  Txn txn(*dev);
  if (u32 rc = txn.Begin()) return rc;
  if (!HasDeviceRight(*dev)) return SAR_USER_NOT_LOGGED_IN;
  Token& t = txn.token();
  std::string name(szAppName, len);
  if (t.FindApp(name) != nullptr) return SAR_APPLICATION_EXISTS;
  if (t.apps.size() >= kMaxApps) return SAR_NO_ROOM;
  AppRecord rec;
  rec.name = name;
  do {
    crypto::Random(&rec.id, sizeof rec.id);
  } while (rec.id == 0 || t.FindAppById(rec.id) != nullptr);
  rec.createFileRight = u4CreateFileRights;
  rec.mode = u4Mode;
  MakeVerifier(pu1SoPin, u4SoPinLen, t.kdfIterations, static_cast<u8>(u4SoPinCount),
               (u4Mode & DRV_APPMODE_ADMIN_PIN_DEFAULT) != 0, rec.admin);
  MakeVerifier(pu1UserPin, u4UserPinLen, t.kdfIterations, static_cast<u8>(u4UserPinCount),
               (u4Mode & DRV_APPMODE_USER_PIN_DEFAULT) != 0, rec.user);
  keystore::NewAppKey(rec, pu1UserPin, u4UserPinLen, pu1SoPin, u4SoPinLen, t.kdfIterations);
  t.apps.push_back(std::move(rec));
  return txn.Commit();
}

}  // namespace obr::softtoken
