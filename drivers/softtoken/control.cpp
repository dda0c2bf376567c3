// The control export: tokens created, deleted, plugged, unplugged and listed. Every change runs
// under the token's write lock, like the slots' changes, and a plug or unplug is one durable
// replacement of the token's plug file, which is what the event waits of every process watch.
#include <algorithm>
#include <cstring>

#include "base/hex.h"
#include "crypto.h"
#include "obrion/obr_driver.h"
#include "softtoken/softtoken_control.h"
#include "driver_state.h"
#include "key_store.h"

namespace obr::softtoken {
namespace {

constexpr std::size_t kDevPinTextMax = 64;
constexpr std::size_t kPinMin = 6;
constexpr std::size_t kPinMax = 16;

// Counts at most kTokenNameMax + 1 characters, so an overlong name is recognised without reading
// on to its end. An empty name gets the same SAR_NAMELENERR as an overlong one, while a null
// pointer is a different error.
u32 NameArg(const char* szName, std::string& out) {
  if (szName == nullptr) return SAR_INVALIDPARAMERR;
  std::size_t n = 0;
  while (n <= kTokenNameMax && szName[n] != '\0') ++n;
  if (n == 0 || n > kTokenNameMax) return SAR_NAMELENERR;
  out.assign(szName, n);
  return SAR_OK;
}

// Init goes first because creation later draws random bytes and derives PIN hashes. An empty
// string from Resolve means that no store directory could be determined.
u32 OpenStore(const char* szStore, std::string& dir) {
  if (!crypto::Init()) return SAR_FAIL;
  dir = Store::Resolve(szStore);
  return dir.empty() ? SAR_FILEERR : SAR_OK;
}

std::string RandomSerial() {
  u8 raw[8];
  crypto::Random(raw, sizeof raw);
  return hex::ToText(raw, sizeof raw, hex::Case::kUpper);
}

// A text argument that is optional: its default when null, refused when longer than max.
bool OptionalText(const char* text, const char* fallback, std::size_t min, std::size_t max,
                  std::string& out) {
  // Only null selects the default. An empty text is kept as given, so it passes when min is 0 and
  // fails when min is 1; the default goes through the same length check.
  const char* t = text != nullptr ? text : fallback;
  std::size_t n = 0;
  while (n <= max && t[n] != '\0') ++n;
  if (n < min || n > max) return false;
  out.assign(t, n);
  return true;
}

// Zero has two meanings: as input it asks for the default, as result it reports a count above
// kMaxRetryLimit. Callers therefore refuse a result of 0.
u32 Retries(u32 given) {
  if (given == 0) return SOFTTOKEN_DEFAULT_RETRIES;
  return given <= kMaxRetryLimit ? given : 0;
}

u32 SetPlug(const char* szStore, const char* szName, bool present) {
  std::string name, dir;
  if (u32 rc = NameArg(szName, name)) return rc;
  if (u32 rc = OpenStore(szStore, dir)) return rc;
  Store store(dir);
  std::string stem = Store::StemFor(name);
  if (!os::FileExists(store.TokenPath(stem))) return SAR_FILE_NOT_EXIST;  // and makes no lock file
  WriteLock lock(store, stem);
  if (!lock.Held()) return SAR_WRITEFILEERR;
  Token token;
  // Looked up again under the lock, because another process may have deleted the token since the
  // check above.
  switch (store.ReadToken(stem, token)) {
    case Load::kOk:
      break;
    case Load::kAbsent:
      return SAR_FILE_NOT_EXIST;
    case Load::kDamaged:
      return SAR_FILEERR;
  }
  PlugState plug;
  Load pl = store.ReadPlug(stem, plug);
  // A readable plug file can belong to an earlier token of the same name; its present flag then
  // says nothing about this one, and a new state is written.
  bool sameToken = pl == Load::kOk && plug.id == token.id;
  // Asking for the state that already holds writes nothing, so the generation stays and handles
  // already connected remain valid.
  if (sameToken && plug.present == present) return SAR_OK;
  // The generation grows with each change, which lets CheckPresent notice an unplug followed by a
  // plug: a device connected at 4 finds 6 afterwards and counts as removed. Counting goes on even
  // from another token's plug file, and starts at 1 when none can be read.
  u64 generation = pl == Load::kOk ? plug.generation + 1 : 1;
  plug = PlugState();
  plug.name = token.name;
  plug.id = token.id;
  plug.created = token.created;
  plug.generation = generation;
  plug.present = present;
  return store.SavePlug(stem, plug) ? SAR_OK : SAR_WRITEFILEERR;
}

OBR_U32 OBR_API CtlCreate(const char* szStore, const SoftTokenCreateParams* p) {
  if (p == nullptr || p->m_u4Size < sizeof(SoftTokenCreateParams)) return SAR_INVALIDPARAMERR;
  std::string name, dir;
  if (u32 rc = NameArg(p->m_szName, name)) return rc;
  if (u32 rc = OpenStore(szStore, dir)) return rc;

  Token t;
  t.name = name;
  crypto::Random(t.id.data(), t.id.size());
  t.created = os::NowNs();
  std::string label = name.substr(0, kLabelMax);
  if (!OptionalText(p->m_szLabel, label.c_str(), 0, kLabelMax, t.label)) return SAR_INVALIDPARAMERR;
  std::string serial = RandomSerial();
  if (!OptionalText(p->m_szSerial, serial.c_str(), 0, kSerialMax, t.serial)) return SAR_INVALIDPARAMERR;
  t.manufacturer = "Obrion";
  t.issuer = "Obrion software token";
  t.totalSpace = p->m_u4TotalSpace != 0 ? p->m_u4TotalSpace : SOFTTOKEN_DEFAULT_TOTAL_SPACE;
  if (t.totalSpace > kMaxTotalSpace) return SAR_INVALIDPARAMERR;
  t.kdfIterations = p->m_u4KdfIterations != 0 ? p->m_u4KdfIterations : SOFTTOKEN_DEFAULT_KDF_ITER;
  if (t.kdfIterations < kMinKdfIterations || t.kdfIterations > kMaxKdfIterations) {
    return SAR_INVALIDPARAMERR;
  }
  if ((p->m_u4Flags & ~(SOFTTOKEN_CREATE_UNPLUGGED | SOFTTOKEN_CREATE_NO_APP |
                         SOFTTOKEN_CREATE_UNFORMATTED)) != 0) {
    return SAR_INVALIDPARAMERR;
  }
  if ((p->m_u4Flags & SOFTTOKEN_CREATE_UNFORMATTED) == 0) {
    const char* pin = p->m_szDevPin != nullptr ? p->m_szDevPin : SOFTTOKEN_DEFAULT_DEV_PIN;
    std::size_t n = 0;
    while (n <= kDevPinTextMax && pin[n] != '\0') ++n;
    if (n == 0 || n > kDevPinTextMax) return SAR_PIN_LEN_RANGE;
    u32 retries = Retries(p->m_u4DevPinRetries);
    if (retries == 0) return SAR_INVALIDPARAMERR;
    Wiped<u8[16]> value;
    crypto::DevPinValueFromText(pin, n, value.value);
    MakeVerifier(value.value, sizeof value.value, t.kdfIterations, static_cast<u8>(retries), false,
                 t.devPin);
    const u8* key = p->m_pu1AuthKey != nullptr
                        ? p->m_pu1AuthKey
                        : reinterpret_cast<const u8*>(SOFTTOKEN_DEFAULT_AUTH_KEY);
    std::memcpy(t.authKey.data(), key, 16);
    t.formatted = true;
  }
  if ((p->m_u4Flags & SOFTTOKEN_CREATE_NO_APP) == 0) {
    AppRecord app;
    if (!OptionalText(p->m_szAppName, SOFTTOKEN_DEFAULT_APP, 1, kAppNameMax, app.name)) {
      return SAR_APPLICATION_NAME_INVALID;
    }
    const char* admin = p->m_szAdminPin != nullptr ? p->m_szAdminPin : SOFTTOKEN_DEFAULT_ADMIN_PIN;
    const char* user = p->m_szUserPin != nullptr ? p->m_szUserPin : SOFTTOKEN_DEFAULT_USER_PIN;
    std::size_t adminLen = 0, userLen = 0;
    while (adminLen <= kPinMax && admin[adminLen] != '\0') ++adminLen;
    while (userLen <= kPinMax && user[userLen] != '\0') ++userLen;
    if (adminLen < kPinMin || adminLen > kPinMax || userLen < kPinMin || userLen > kPinMax) {
      return SAR_PIN_LEN_RANGE;
    }
    u32 adminRetries = Retries(p->m_u4AdminPinRetries);
    u32 userRetries = Retries(p->m_u4UserPinRetries);
    if (adminRetries == 0 || userRetries == 0) return SAR_INVALIDPARAMERR;
    crypto::Random(&app.id, sizeof app.id);
    if (app.id == 0) app.id = 1;
    app.createFileRight = DRV_RIGHT_USER;
    app.mode = DRV_APPMODE_USER_PIN_DEFAULT | DRV_APPMODE_ADMIN_PIN_DEFAULT;
    MakeVerifier(admin, adminLen, t.kdfIterations, static_cast<u8>(adminRetries), true, app.admin);
    MakeVerifier(user, userLen, t.kdfIterations, static_cast<u8>(userRetries), true, app.user);
    keystore::NewAppKey(app, user, userLen, admin, adminLen, t.kdfIterations);
    t.apps.push_back(std::move(app));
  }

  Store store(dir);
  if (!store.MakeDir()) return SAR_WRITEFILEERR;
  std::string stem = Store::StemFor(name);
  WriteLock lock(store, stem);
  if (!lock.Held()) return SAR_WRITEFILEERR;
  Token existing;
  if (store.ReadToken(stem, existing) != Load::kAbsent) return SAR_FILE_ALREADY_EXIST;
  // The plug file is written after the token: a creation cut short leaves an unplugged token.
  PlugState old;
  u64 generation = store.ReadPlug(stem, old) == Load::kOk ? old.generation + 1 : 1;
  if (!store.SaveToken(stem, t)) return SAR_WRITEFILEERR;
  PlugState plug;
  plug.name = t.name;
  plug.id = t.id;
  plug.created = t.created;
  plug.generation = generation;
  plug.present = (p->m_u4Flags & SOFTTOKEN_CREATE_UNPLUGGED) == 0;
  return store.SavePlug(stem, plug) ? SAR_OK : SAR_WRITEFILEERR;
}

OBR_U32 OBR_API CtlDelete(const char* szStore, const char* szName) {
  std::string name, dir;
  if (u32 rc = NameArg(szName, name)) return rc;
  if (u32 rc = OpenStore(szStore, dir)) return rc;
  Store store(dir);
  std::string stem = Store::StemFor(name);
  // One of the two files is enough to go on, so the remains of a half-finished deletion can be
  // deleted too. An unknown name returns before a lock file is made.
  if (!os::FileExists(store.TokenPath(stem)) && !os::FileExists(store.PlugPath(stem))) {
    return SAR_FILE_NOT_EXIST;
  }
  WriteLock lock(store, stem);
  if (!lock.Held()) return SAR_WRITEFILEERR;
  // The plug file goes first, so every waiter sees the device leave before its token does. A
  // damaged token is deleted too: deleting is how it is cured. The lock file stays (lock files
  // are never removed; a waiting writer holds it open).
  os::Io plug = store.RemovePlug(stem);
  os::Io token = store.RemoveToken(stem);
  if (plug == os::Io::kError || token == os::Io::kError) return SAR_WRITEFILEERR;
  if (plug == os::Io::kNotFound && token == os::Io::kNotFound) return SAR_FILE_NOT_EXIST;
  // Temporary files an interrupted write may have left. With the lock held no other writer is
  // using them, and the outcome is ignored because the token itself is already gone.
  os::RemoveFileDurably(dir, os::JoinPath(dir, stem + ".token.tmp"));
  os::RemoveFileDurably(dir, os::JoinPath(dir, stem + ".plug.tmp"));
  return SAR_OK;
}

OBR_U32 OBR_API CtlPlug(const char* szStore, const char* szName) { return SetPlug(szStore, szName, true); }
OBR_U32 OBR_API CtlUnplug(const char* szStore, const char* szName) { return SetPlug(szStore, szName, false); }

// Copies at most width - 1 bytes into the zeroed field, so the text stays NUL-terminated: 40
// characters in a field of 32 leave 31. The width must not be 0, or width - 1 would wrap around.
void CopyField(char* field, std::size_t width, const std::string& text) {
  std::memset(field, 0, width);
  std::memcpy(field, text.data(), std::min(text.size(), width - 1));
}

OBR_U32 OBR_API CtlList(const char* szStore, SoftTokenInfo* pInfo, OBR_U32* pu4Count) {
  if (pu4Count == nullptr) return SAR_INVALIDPARAMERR;
  std::string dir;
  if (u32 rc = OpenStore(szStore, dir)) return rc;
  Store store(dir);
  struct Row {
    u64 created;
    SoftTokenInfo info;
  };
  std::vector<Row> rows;
  for (const auto& stem : store.TokenStems()) {
    Row row;
    std::memset(&row.info, 0, sizeof row.info);
    Token token;
    if (store.ReadToken(stem, token) != Load::kOk) {
      row.created = ~u64{0};  // damaged ones last
      CopyField(row.info.m_szName, sizeof row.info.m_szName, stem + ".token");
      row.info.m_u4State = SOFTTOKEN_STATE_DAMAGED;
    } else {
      row.created = token.created;
      CopyField(row.info.m_szName, sizeof row.info.m_szName, token.name);
      CopyField(row.info.m_szLabel, sizeof row.info.m_szLabel, token.label);
      CopyField(row.info.m_szSerial, sizeof row.info.m_szSerial, token.serial);
      PlugState plug;
      row.info.m_u4Present =
          store.ReadPlug(stem, plug) == Load::kOk && plug.present && plug.id == token.id ? 1 : 0;
      row.info.m_u4Formatted = token.formatted ? 1 : 0;
      row.info.m_u4AppCount = static_cast<OBR_U32>(token.apps.size());
      row.info.m_u4TotalSpace = token.totalSpace;
      row.info.m_u4FreeSpace = token.FreeSpace();
    }
    rows.push_back(row);
  }
  // Oldest first. The name breaks ties, which matters for the damaged rows because they share the
  // highest time; strcmp can be used since CopyField terminates the names.
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    if (a.created != b.created) return a.created < b.created;
    return std::strcmp(a.info.m_szName, b.info.m_szName) < 0;
  });
  u32 count = static_cast<u32>(rows.size());
  // A null array asks for the count only. With too few slots the needed count is returned and no
  // row is copied; as tokens may be created between two calls, a caller should be ready to ask
  // again.
  if (pInfo == nullptr) {
    *pu4Count = count;
    return SAR_OK;
  }
  if (*pu4Count < count) {
    *pu4Count = count;
    return SAR_BUFFER_TOO_SMALL;
  }
  for (u32 i = 0; i < count; ++i) pInfo[i] = rows[i].info;
  *pu4Count = count;
  return SAR_OK;
}

OBR_U32 OBR_API CtlStoreDir(const char* szStore, char* szDir, OBR_U32* pu4Len) {
  if (pu4Len == nullptr) return SAR_INVALIDPARAMERR;
  std::string dir;
  if (u32 rc = OpenStore(szStore, dir)) return rc;
  return GiveOutput(dir.c_str(), dir.size() + 1, szDir, pu4Len);
}

}  // namespace

// Stays outside the unnamed namespace because driver_entry.cpp links to it by name. The control
// functions above have internal linkage and are reached from outside through this table.
void FillControlTable(SoftTokenControlTable* t) {
  t->Version = SOFTTOKEN_CONTROL_VERSION;
  t->Create = &CtlCreate;
  t->Delete = &CtlDelete;
  t->Plug = &CtlPlug;
  t->Unplug = &CtlUnplug;
  t->List = &CtlList;
  t->StoreDir = &CtlStoreDir;
}

}  // namespace obr::softtoken
