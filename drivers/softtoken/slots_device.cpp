// Device slots: connection, state, label, information, locking, raw commands, device
// authentication, the device PIN, random bytes, reset, blank, format and library control.
#include <cstring>

#include "base/hex.h"
#include "crypto.h"
#include "driver_state.h"
#include "slots.h"

namespace obr::softtoken {
namespace {

constexpr u32 kMaxRandom = 1u << 20;

std::string SessionKey(const DeviceObj& dev) {
  std::string key = dev.storeDir + '\n' + dev.stem + '\n';
  hex::AppendTo(key, dev.id.data(), dev.id.size(), hex::Case::kLower);
  return key + '\n' + std::to_string(dev.generation);
}

void CopyText(char* field, std::size_t width, const std::string& text) {
  std::memset(field, 0, width);
  std::memcpy(field, text.data(), text.size() < width ? text.size() : width);
}

// Ends every login of the device's session, and with `alsoRight` the device-level right too.
void ClearSecurity(DeviceObj& dev, bool alsoRight) {
  std::lock_guard<std::mutex> g(St().mu);
  for (auto& l : dev.session->logins) {
    l.second.user = l.second.admin = false;
    Bytes& key = l.second.appKey;
    if (!key.empty()) WipeSecret(key.data(), key.size());
    key.clear();
  }
  if (alsoRight) dev.session->deviceRight = false;
  dev.hasChallenge = false;
}

}  // namespace

OBR_U32 OBR_API ConnectDev(const char* szName, OBR_U32* phDev) {
  if (szName == nullptr || phDev == nullptr) return SAR_INVALIDPARAMERR;
  if (!crypto::Init()) return SAR_FAIL;
  std::size_t len = BoundedLen(szName, kTokenNameMax);
  if (len == 0 || len > kTokenNameMax) return SAR_INVALIDPARAMERR;
  std::string name(szName, len);
  std::string dir = Store::Resolve(nullptr);
  if (dir.empty()) return SAR_INVALIDPARAMERR;
  Store store(dir);
  std::string stem = Store::StemFor(name);
  PlugState plug;
  Load pl = store.ReadPlug(stem, plug);
  if (pl == Load::kDamaged) return SAR_FILEERR;
  if (pl != Load::kOk || !plug.present) return SAR_INVALIDPARAMERR;
  Token token;
  Load tl = store.ReadToken(stem, token);
  if (tl == Load::kDamaged) return SAR_FILEERR;
  if (tl != Load::kOk || token.id != plug.id) return SAR_INVALIDPARAMERR;

  auto dev = std::make_shared<DeviceObj>();
  dev->storeDir = dir;
  dev->stem = stem;
  dev->name = token.name;
  dev->id = token.id;
  dev->generation = plug.generation;
  std::string key = SessionKey(*dev);
  State& st = St();
  std::lock_guard<std::mutex> g(st.mu);
  std::shared_ptr<Session> session = st.sessions[key].lock();
  if (!session) {
    session = std::make_shared<Session>();
    st.sessions[key] = session;
  }
  // Sessions of devices that are gone leave their entries behind; drop the expired ones.
  for (auto it = st.sessions.begin(); it != st.sessions.end();) {
    it = it->second.expired() ? st.sessions.erase(it) : std::next(it);
  }
  dev->session = session;
  dev->handle = st.NewHandle(DRV_HKIND_DEVICE);
  st.devices[dev->handle] = dev;
  *phDev = dev->handle;
  return SAR_OK;
}

OBR_U32 OBR_API DisConnectDev(OBR_U32 hDev) {
  std::shared_ptr<DeviceObj> dev;
  if (u32 rc = FindDevice(hDev, dev)) return rc;
  std::lock_guard<std::mutex> g(St().mu);
  St().DropDevice(hDev);
  return SAR_OK;
}

OBR_U32 OBR_API GetDevState(const char* szName, OBR_U32* pu4State) {
  if (szName == nullptr || pu4State == nullptr) return SAR_INVALIDPARAMERR;
  if (!crypto::Init()) return SAR_FAIL;
  std::size_t len = BoundedLen(szName, kTokenNameMax);
  if (len == 0 || len > kTokenNameMax) return SAR_INVALIDPARAMERR;
  *pu4State = DRV_DEV_ABSENT;
  std::string dir = Store::Resolve(nullptr);
  if (dir.empty()) return SAR_OK;
  Store store(dir);
  std::string stem = Store::StemFor(std::string(szName, len));
  PlugState plug;
  Load pl = store.ReadPlug(stem, plug);
  if (pl == Load::kDamaged) {
    *pu4State = DRV_DEV_UNKNOWN;
    return SAR_OK;
  }
  if (pl != Load::kOk || !plug.present) return SAR_OK;
  Token token;
  Load tl = store.ReadToken(stem, token);
  if (tl == Load::kDamaged || (tl == Load::kOk && token.id != plug.id)) {
    *pu4State = DRV_DEV_UNKNOWN;
  } else if (tl == Load::kOk) {
    *pu4State = DRV_DEV_PRESENT;
  }
  return SAR_OK;
}

OBR_U32 OBR_API SetLabel(OBR_U32 hDev, const char* szLabel) {
  std::shared_ptr<DeviceObj> dev;
  if (u32 rc = FindDevice(hDev, dev)) return rc;
  if (szLabel == nullptr) return SAR_INVALIDPARAMERR;
  std::size_t len = BoundedLen(szLabel, kLabelMax);
  if (len > kLabelMax) return SAR_NAMELENERR;
  Txn txn(*dev);
  if (u32 rc = txn.Begin()) return rc;
  txn.token().label.assign(szLabel, len);
  return txn.Commit();
}

OBR_U32 OBR_API GetDevInfo(OBR_U32 hDev, DrvDevInfo* pInfo) {
  std::shared_ptr<DeviceObj> dev;
  if (u32 rc = FindDevice(hDev, dev)) return rc;
  if (pInfo == nullptr) return SAR_INVALIDPARAMERR;
  Token token;
  if (u32 rc = LoadToken(*dev, token)) return rc;
  DrvDevInfo info;
  std::memset(&info, 0, sizeof info);
  info.m_Version.m_u1Major = 1;
  info.m_Version.m_u1Minor = 0;
  CopyText(info.m_szManufacturer, sizeof info.m_szManufacturer, token.manufacturer);
  CopyText(info.m_szIssuer, sizeof info.m_szIssuer, token.issuer);
  CopyText(info.m_szLabel, sizeof info.m_szLabel, token.label);
  CopyText(info.m_szSerialNumber, sizeof info.m_szSerialNumber, token.serial);
  info.m_HWVersion.m_u1Major = 1;
  info.m_FirmwareVersion.m_u1Major = 1;
  // What the key slots offer: SM4 in ECB and CBC, RSA and SM2 signing and encryption (GM/T
  // 0006-2012 numbering; no SM2 key exchange), SM3, SHA-1 and SHA-256. The two buffer sizes bound
  // the data of one SM2 encryption or decryption and of one cipher call. SM4 in DevAuthAlgId is
  // the cipher of device authentication (slot 13).
  info.m_u4AlgSymCap = DRV_ALG_SM4_ECB | DRV_ALG_SM4_CBC;
  info.m_u4AlgAsymCap = DRV_ALG_RSA | DRV_ALG_SM2 | DRV_ALG_SM2_SIGN | DRV_ALG_SM2_ENCRYPT;
  info.m_u4AlgHashCap = DRV_HASH_SM3 | DRV_HASH_SHA1 | DRV_HASH_SHA256;
  info.m_u4DevAuthAlgId = DRV_ALG_SM4_ECB;
  info.m_u4TotalSpace = token.totalSpace;
  info.m_u4FreeSpace = token.FreeSpace();
  info.m_u4MaxECCBufferSize = kMaxEccData;
  info.m_u4MaxBufferSize = kMaxCipherData;
  std::memcpy(pInfo, &info, sizeof info);
  return SAR_OK;
}

OBR_U32 OBR_API LockDev(OBR_U32 hDev, OBR_U32 u4TimeoutMs) {
  std::shared_ptr<DeviceObj> dev;
  if (u32 rc = FindDevice(hDev, dev)) return rc;
  if (u32 rc = CheckPresent(*dev)) return rc;
  {
    std::lock_guard<std::mutex> g(dev->lockMu);
    if (dev->closed) return SAR_INVALIDHANDLEERR;
    if (dev->lockCount > 0) {
      ++dev->lockCount;
      return SAR_OK;
    }
  }
  // Wait without holding anything of ours: a disconnect from another thread must not block.
  auto lock = std::make_unique<os::FileLock>();
  if (!Store(dev->storeDir).MakeDir() || !lock->Open(Store(dev->storeDir).LockPath(dev->stem))) {
    return SAR_FILEERR;
  }
  switch (lock->Lock(kDeviceLockByte, u4TimeoutMs)) {
    case os::FileLock::kLocked:
      break;
    case os::FileLock::kTimeout:
      return SAR_TIMEOUTERR;
    case os::FileLock::kError:
      return SAR_FAIL;
  }
  std::lock_guard<std::mutex> g(dev->lockMu);
  if (dev->closed) return SAR_INVALIDHANDLEERR;  // our lock is released as `lock` goes
  if (dev->lockCount > 0) {
    ++dev->lockCount;
    return SAR_OK;
  }
  dev->lockFile = std::move(lock);
  dev->lockCount = 1;
  return SAR_OK;
}

OBR_U32 OBR_API UnlockDev(OBR_U32 hDev) {
  std::shared_ptr<DeviceObj> dev;
  if (u32 rc = FindDevice(hDev, dev)) return rc;
  std::lock_guard<std::mutex> g(dev->lockMu);
  if (dev->lockCount == 0) return SAR_FAIL;
  if (--dev->lockCount == 0) dev->lockFile.reset();
  return SAR_OK;
}

OBR_U32 OBR_API Transmit(OBR_U32 hDev, const OBR_BYTE* pu1Command, OBR_U32 u4CommandLen,
                         OBR_BYTE* pu1Response, OBR_U32* pu4ResponseLen) {
  std::shared_ptr<DeviceObj> dev;
  if (u32 rc = FindDevice(hDev, dev)) return rc;
  if (pu1Command == nullptr || u4CommandLen == 0 || pu4ResponseLen == nullptr) {
    return SAR_INVALIDPARAMERR;
  }
  if (u32 rc = CheckPresent(*dev)) return rc;
  // The token understands one command, GET CHALLENGE (00 84 00 00 Le); everything else is an
  // instruction it does not know.
  Bytes response;
  auto status = [&response](u8 sw1, u8 sw2) {
    response.push_back(sw1);
    response.push_back(sw2);
  };
  if (u4CommandLen < 4) {
    status(0x67, 0x00);
  } else if (pu1Command[0] != 0x00 || pu1Command[1] != 0x84) {
    status(0x6D, 0x00);
  } else if (pu1Command[2] != 0x00 || pu1Command[3] != 0x00) {
    status(0x6A, 0x86);
  } else if (u4CommandLen != 5) {
    status(0x67, 0x00);
  } else {
    u32 le = pu1Command[4] == 0 ? 256u : pu1Command[4];
    response.resize(le);
    crypto::Random(response.data(), le);
    status(0x90, 0x00);
  }
  return GiveOutput(response.data(), response.size(), pu1Response, pu4ResponseLen);
}

OBR_U32 OBR_API DevAuth(OBR_U32 hDev, const OBR_BYTE* pu1AuthData, OBR_U32 u4Len) {
  std::shared_ptr<DeviceObj> dev;
  if (u32 rc = FindDevice(hDev, dev)) return rc;
  if (pu1AuthData == nullptr) return SAR_INVALIDPARAMERR;
  if (u4Len != DRV_DEV_AUTH_LEN) return SAR_INDATALENERR;
  u8 block[16] = {};
  bool had = false;
  {
    // One challenge, one try: the challenge is spent whatever the outcome.
    std::lock_guard<std::mutex> g(St().mu);
    had = dev->hasChallenge;
    std::memcpy(block, dev->challenge, 8);
    dev->hasChallenge = false;
  }
  if (!had) return SAR_FAIL;
  Token token;
  if (u32 rc = LoadToken(*dev, token)) return rc;
  if (!token.formatted) return SAR_NOTINITIALIZEERR;
  Wiped<u8[16]> expected;
  bool ok = crypto::Sm4EcbEncrypt(token.authKey.data(), block, expected.value, 16) &&
            ConstantTimeEqual(expected.value, pu1AuthData, 16);
  if (!ok) return SAR_FAIL;
  std::lock_guard<std::mutex> g(St().mu);
  dev->session->deviceRight = true;
  return SAR_OK;
}

OBR_U32 OBR_API GenRandom(OBR_U32 hDev, OBR_BYTE* pu1Random, OBR_U32 u4Len) {
  std::shared_ptr<DeviceObj> dev;
  if (u32 rc = FindDevice(hDev, dev)) return rc;
  if (pu1Random == nullptr || u4Len == 0) return SAR_INVALIDPARAMERR;
  if (u4Len > kMaxRandom) return SAR_INDATALENERR;
  if (u32 rc = CheckPresent(*dev)) return rc;
  crypto::Random(pu1Random, u4Len);
  std::lock_guard<std::mutex> g(St().mu);
  std::memset(dev->challenge, 0, sizeof dev->challenge);
  std::memcpy(dev->challenge, pu1Random, u4Len < 8 ? u4Len : 8);
  dev->hasChallenge = true;
  return SAR_OK;
}

OBR_U32 OBR_API ResetDev(OBR_U32 hDev, OBR_U32 u4ResetType, OBR_U32 u4Reserved) {
  std::shared_ptr<DeviceObj> dev;
  if (u32 rc = FindDevice(hDev, dev)) return rc;
  if (u4ResetType > 1) return SAR_INVALIDPARAMERR;
  if (u32 rc = CheckPresent(*dev)) return rc;
  ClearSecurity(*dev, true);
  if (u4ResetType == 1) {
    State& st = St();
    std::lock_guard<std::mutex> g(st.mu);
    std::vector<u32> under;
    for (const auto& a : st.apps) {
      if (a.second->dev == dev) under.push_back(a.first);
    }
    for (u32 h : under) st.DropApp(h);
    std::erase_if(st.symKeys, [&](const auto& k) { return k.second->dev == dev; });
    std::erase_if(st.digests, [&](const auto& d) { return d.second->dev == dev; });
  }
  return SAR_OK;
}

OBR_U32 OBR_API BlankDev(OBR_U32 hDev) {
  std::shared_ptr<DeviceObj> dev;
  if (u32 rc = FindDevice(hDev, dev)) return rc;
  Txn txn(*dev);
  if (u32 rc = txn.Begin()) return rc;
  if (!HasDeviceRight(*dev)) return SAR_USER_NOT_LOGGED_IN;
  txn.token().apps.clear();
  if (u32 rc = txn.Commit()) return rc;
  ClearSecurity(*dev, false);
  return SAR_OK;
}

OBR_U32 OBR_API FormatDev(OBR_U32 hDev, const OBR_BYTE* pu1AuthKey, OBR_U32 u4AuthKeyLen,
                          const OBR_BYTE* pu1DevPinValue, OBR_U32 u4DevPinValueLen,
                          OBR_U32 u4RetryLimit) {
  std::shared_ptr<DeviceObj> dev;
  if (u32 rc = FindDevice(hDev, dev)) return rc;
  if (pu1AuthKey == nullptr || pu1DevPinValue == nullptr) return SAR_INVALIDPARAMERR;
  if (u4AuthKeyLen != DRV_DEV_AUTH_KEY_LEN || u4DevPinValueLen != DRV_DEV_PIN_VALUE_LEN) {
    return SAR_INDATALENERR;
  }
  if (u4RetryLimit < 1 || u4RetryLimit > kMaxRetryLimit) return SAR_INVALIDPARAMERR;
  Txn txn(*dev);
  if (u32 rc = txn.Begin()) return rc;
  Token& t = txn.token();
  if (t.formatted && !HasDeviceRight(*dev)) return SAR_USER_NOT_LOGGED_IN;
  std::memcpy(t.authKey.data(), pu1AuthKey, 16);
  MakeVerifier(pu1DevPinValue, 16, t.kdfIterations, static_cast<u8>(u4RetryLimit), false, t.devPin);
  t.formatted = true;
  t.apps.clear();
  if (u32 rc = txn.Commit()) return rc;
  ClearSecurity(*dev, false);
  // Whoever set the new credentials holds them: the right stays (or starts) with this session.
  std::lock_guard<std::mutex> g(St().mu);
  dev->session->deviceRight = true;
  return SAR_OK;
}

OBR_U32 OBR_API VerifyDevPin(OBR_U32 hDev, const OBR_BYTE* pu1DevPinValue, OBR_U32 u4Len) {
  std::shared_ptr<DeviceObj> dev;
  if (u32 rc = FindDevice(hDev, dev)) return rc;
  if (pu1DevPinValue == nullptr) return SAR_INVALIDPARAMERR;
  if (u4Len != DRV_DEV_PIN_VALUE_LEN) return SAR_INDATALENERR;
  Txn txn(*dev);
  if (u32 rc = txn.Begin()) return rc;
  if (!txn.token().formatted) return SAR_NOTINITIALIZEERR;
  if (u32 rc = VerifyCounted(txn, txn.token().devPin, pu1DevPinValue, 16, nullptr)) return rc;
  std::lock_guard<std::mutex> g(St().mu);
  dev->session->deviceRight = true;
  return SAR_OK;
}

OBR_U32 OBR_API ChangeDevPin(OBR_U32 hDev, const OBR_BYTE* pu1OldValue, const OBR_BYTE* pu1NewValue) {
  std::shared_ptr<DeviceObj> dev;
  if (u32 rc = FindDevice(hDev, dev)) return rc;
  if (pu1OldValue == nullptr || pu1NewValue == nullptr) return SAR_INVALIDPARAMERR;
  Txn txn(*dev);
  if (u32 rc = txn.Begin()) return rc;
  Token& t = txn.token();
  if (!t.formatted) return SAR_NOTINITIALIZEERR;
  if (u32 rc = VerifyCounted(txn, t.devPin, pu1OldValue, 16, nullptr)) return rc;
  MakeVerifier(pu1NewValue, 16, t.kdfIterations, t.devPin.maxRetries, false, t.devPin);
  return txn.Commit();
}

OBR_U32 OBR_API LibControl(OBR_U32 u4Reserved1, OBR_U32 u4Command, OBR_U32 u4Reserved3,
                           OBR_U32 u4Reserved4) {
  if (u4Command != DRV_LIBCTL_RESET_SESSION) return SAR_NOTSUPPORTYETERR;
  State& st = St();
  std::lock_guard<std::mutex> g(st.mu);
  std::vector<u32> all;
  for (const auto& d : st.devices) all.push_back(d.first);
  for (u32 h : all) st.DropDevice(h);
  return SAR_OK;
}

}  // namespace obr::softtoken
