#include "driver_state.h"

#include <cstring>

#include "crypto.h"

namespace obr::softtoken {

State& St() {
  static State state;
  return state;
}

u32 State::NewHandle(u32 kind) {
  for (;;) {
    serial_ = (serial_ + 1) & 0x00FFFFFFu;
    if (serial_ == 0) continue;
    // The serial alone is unique among live handles, whatever their kinds.
    bool used = false;
    for (u32 k : {DRV_HKIND_DEVICE, DRV_HKIND_APP, DRV_HKIND_FILE, DRV_HKIND_CONTAINER,
                  DRV_HKIND_KEY, DRV_HKIND_DIGEST}) {
      u32 h = (k << DRV_HKIND_SHIFT) | serial_;
      if (devices.count(h) || apps.count(h) || files.count(h) || containers.count(h) ||
          keys.count(h) || symKeys.count(h) || digests.count(h)) {
        used = true;
      }
    }
    if (!used) return (kind << DRV_HKIND_SHIFT) | serial_;
  }
}

bool State::IsOwner(u32 h) const {
  return devices.count(h) != 0 || apps.count(h) != 0 || containers.count(h) != 0;
}

void State::DropApp(u32 hApp) {
  auto it = apps.find(hApp);
  if (it == apps.end()) return;
  std::shared_ptr<AppObj> app = it->second;
  apps.erase(it);
  std::erase_if(files, [&](const auto& f) { return f.second->app == app; });
  std::vector<u32> containersUnder;
  for (const auto& c : containers) {
    if (c.second->app == app) containersUnder.push_back(c.first);
  }
  for (u32 h : containersUnder) DropContainer(h);
  auto& logins = app->dev->session->logins;
  auto l = logins.find(app->appId);
  if (l != logins.end() && l->second.openHandles > 0 && --l->second.openHandles == 0) logins.erase(l);
}

void State::DropContainer(u32 hContainer) {
  auto it = containers.find(hContainer);
  if (it == containers.end()) return;
  std::shared_ptr<ContainerObj> c = it->second;
  containers.erase(it);
  std::erase_if(keys, [&](const auto& k) { return k.second->container == c; });
}

void State::DropDevice(u32 hDev) {
  auto it = devices.find(hDev);
  if (it == devices.end()) return;
  std::shared_ptr<DeviceObj> dev = it->second;
  devices.erase(it);
  std::vector<u32> under;
  for (const auto& a : apps) {
    if (a.second->dev == dev) under.push_back(a.first);
  }
  for (u32 h : under) DropApp(h);
  std::erase_if(symKeys, [&](const auto& k) { return k.second->dev == dev; });
  std::erase_if(digests, [&](const auto& d) { return d.second->dev == dev; });
  {
    std::lock_guard<std::mutex> g(dev->lockMu);
    dev->closed = true;
    dev->lockCount = 0;
    dev->lockFile.reset();  // closing the lock file releases the device lock
  }
}

namespace {
template <class Map, class Ptr>
u32 Find(Map& map, u32 h, Ptr& out) {
  std::lock_guard<std::mutex> g(St().mu);
  auto it = map.find(h);
  if (it == map.end()) return SAR_INVALIDHANDLEERR;
  out = it->second;
  return SAR_OK;
}
}  // namespace

u32 FindDevice(u32 h, std::shared_ptr<DeviceObj>& out) { return Find(St().devices, h, out); }
u32 FindApp(u32 h, std::shared_ptr<AppObj>& out) { return Find(St().apps, h, out); }
u32 FindFile(u32 h, std::shared_ptr<FileObj>& out) { return Find(St().files, h, out); }
u32 FindContainer(u32 h, std::shared_ptr<ContainerObj>& out) { return Find(St().containers, h, out); }
u32 FindKey(u32 h, std::shared_ptr<KeyObj>& out) { return Find(St().keys, h, out); }
u32 FindSymKey(u32 h, std::shared_ptr<SymKeyObj>& out) { return Find(St().symKeys, h, out); }
u32 FindDigest(u32 h, std::shared_ptr<DigestObj>& out) { return Find(St().digests, h, out); }

u32 FindOwnerDevice(u32 h, std::shared_ptr<DeviceObj>& out) {
  State& st = St();
  std::lock_guard<std::mutex> g(st.mu);
  if (auto d = st.devices.find(h); d != st.devices.end()) {
    out = d->second;
  } else if (auto a = st.apps.find(h); a != st.apps.end()) {
    out = a->second->dev;
  } else if (auto c = st.containers.find(h); c != st.containers.end()) {
    out = c->second->app->dev;
  } else {
    return SAR_INVALIDHANDLEERR;
  }
  return SAR_OK;
}

u32 CheckPresent(const DeviceObj& dev) {
  Store store(dev.storeDir);
  PlugState plug;
  if (store.ReadPlug(dev.stem, plug) != Load::kOk) return SAR_DEVICE_REMOVED;
  if (!plug.present || plug.id != dev.id || plug.generation != dev.generation) {
    return SAR_DEVICE_REMOVED;
  }
  return SAR_OK;
}

u32 LoadToken(const DeviceObj& dev, Token& token) {
  if (u32 rc = CheckPresent(dev)) return rc;
  Store store(dev.storeDir);
  switch (store.ReadToken(dev.stem, token)) {
    case Load::kOk:
      break;
    case Load::kAbsent:
      return SAR_DEVICE_REMOVED;
    case Load::kDamaged:
      return SAR_FILEERR;
  }
  // The two files are read one after the other, so the token may have been replaced since the plug
  // check.
  return token.id == dev.id ? SAR_OK : SAR_DEVICE_REMOVED;
}

// The lock comes before the read, so no other writer can change the token between the two; it is
// held until the Txn is destroyed.
u32 Txn::Begin() {
  lock_ = std::make_unique<WriteLock>(store_, dev_.stem);
  if (!lock_->Held()) return SAR_FILEERR;
  return LoadToken(dev_, token_);
}

u32 Txn::Commit() {
  return store_.SaveToken(dev_.stem, token_) ? SAR_OK : SAR_WRITEFILEERR;
}

bool HasDeviceRight(const DeviceObj& dev) {
  std::lock_guard<std::mutex> g(St().mu);
  return dev.session->deviceRight;
}

AppLogin LoginOf(const AppObj& app) {
  std::lock_guard<std::mutex> g(St().mu);
  auto& logins = app.dev->session->logins;
  auto it = logins.find(app.appId);
  return it == logins.end() ? AppLogin() : it->second;
}

bool RightHeld(u32 right, const AppLogin& login) {
  if (right == DRV_RIGHT_ANYONE) return true;
  // With both bits set, either login is enough.
  if ((right & DRV_RIGHT_USER) != 0 && login.user) return true;
  if ((right & DRV_RIGHT_ADMIN) != 0 && login.admin) return true;
  return false;
}

void MakeVerifier(const void* secret, std::size_t length, u32 iterations, u8 maxRetries,
                  bool isDefault, Verifier& out) {
  out.present = true;
  out.kdf = 1;
  out.iterations = iterations;
  // A fresh salt each time makes equal PINs give different hashes.
  crypto::Random(out.salt.data(), out.salt.size());
  crypto::Pbkdf2Sha256(secret, length, out.salt.data(), out.salt.size(), iterations,
                       out.hash.data(), out.hash.size());
  out.maxRetries = maxRetries;
  out.remaining = maxRetries;
  out.isDefault = isDefault;
}

bool CheckVerifier(const Verifier& v, const void* secret, std::size_t length) {
  Wiped<u8[32]> hash;
  bool derived = crypto::Pbkdf2Sha256(secret, length, v.salt.data(), v.salt.size(), v.iterations,
                                      hash.value, sizeof hash.value);
  bool same = ConstantTimeEqual(hash.value, v.hash.data(), sizeof hash.value);
  return derived && same;
}

// v must lie inside txn.token(), or Commit would save an unchanged counter.
u32 VerifyCounted(Txn& txn, Verifier& v, const void* secret, std::size_t length, u32* retries) {
  if (retries != nullptr) *retries = v.remaining;
  if (v.remaining == 0) return SAR_PIN_LOCKED;
  // Saved first, so that ending the process during the comparison cannot win the try back. With 1
  // try left, a wrong PIN stores 0 and returns SAR_PIN_LOCKED; a right one restores maxRetries.
  --v.remaining;
  if (u32 rc = txn.Commit()) {
    ++v.remaining;
    if (retries != nullptr) *retries = v.remaining;
    return rc;
  }
  if (!CheckVerifier(v, secret, length)) {
    if (retries != nullptr) *retries = v.remaining;
    return v.remaining == 0 ? SAR_PIN_LOCKED : SAR_PIN_INCORRECT;
  }
  v.remaining = v.maxRetries;
  if (retries != nullptr) *retries = v.remaining;
  return txn.Commit();
}

u32 OutputRoom(const void* out, u32* outLen, std::size_t need, bool& go) {
  go = false;
  if (outLen == nullptr) return SAR_INVALIDPARAMERR;
  if (out == nullptr) {
    *outLen = static_cast<u32>(need);
    return SAR_OK;
  }
  if (*outLen < need) {
    *outLen = static_cast<u32>(need);
    return SAR_BUFFER_TOO_SMALL;
  }
  go = true;
  return SAR_OK;
}

u32 GiveOutput(const void* data, std::size_t length, void* out, u32* outLen) {
  bool go = false;
  if (u32 rc = OutputRoom(out, outLen, length, go); rc != SAR_OK || !go) return rc;
  if (length > 0) std::memcpy(out, data, length);
  *outLen = static_cast<u32>(length);
  return SAR_OK;
}

u32 PutList(const std::vector<std::string>& names, char* buffer, u32* size) {
  if (size == nullptr) return SAR_INVALIDPARAMERR;
  std::size_t need = 1;
  for (const auto& n : names) need += n.size() + 1;
  if (names.empty()) need = 2;  // an empty list is two NULs
  bool go = false;
  if (u32 rc = OutputRoom(buffer, size, need, go); rc != SAR_OK || !go) return rc;
  char* p = buffer;
  for (const auto& n : names) {
    std::memcpy(p, n.data(), n.size());
    p += n.size();
    *p++ = '\0';
  }
  *p++ = '\0';
  if (names.empty()) *p++ = '\0';
  *size = static_cast<u32>(need);
  return SAR_OK;
}

std::size_t BoundedLen(const char* text, std::size_t max) {
  std::size_t n = 0;
  while (n <= max && text[n] != '\0') ++n;
  return n;
}

u32 NameArg(const char* text, std::size_t max, std::string& out) {
  if (text == nullptr) return SAR_INVALIDPARAMERR;
  std::size_t len = BoundedLen(text, max);
  if (len == 0 || len > max) return SAR_NAMELENERR;
  out.assign(text, len);
  return SAR_OK;
}

u32 AppIn(Token& token, const AppObj& app, AppRecord*& rec) {
  rec = token.FindAppById(app.appId);
  return rec != nullptr ? SAR_OK : SAR_APPLICATION_NOT_EXISTS;
}

u32 LoadApp(const AppObj& app, Token& token, AppRecord*& rec) {
  if (u32 rc = LoadToken(*app.dev, token)) return rc;
  return AppIn(token, app, rec);
}

u32 BeginApp(Txn& txn, const AppObj& app, AppRecord*& rec) {
  if (u32 rc = txn.Begin()) return rc;
  return AppIn(txn.token(), app, rec);
}

}  // namespace obr::softtoken
