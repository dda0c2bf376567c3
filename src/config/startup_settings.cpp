// The start-up loader: every item of the settings record, in the order the record lists them,
// each with its default, its check and its failure rule. A value longer than its field never
// reaches the field: the read fails with RC_BUFFER_TOO_SMALL, which the item's rule then treats
// as any other failed read (the load fails, or the default stays; the digest is emptied).
#include "config/startup_settings.h"

#include <atomic>
#include <cstring>

#include "config/cfg_file.h"
#include "core/module_path.h"
#include "core/trace.h"

namespace obr {

namespace {

StartupSettings g_settings{};
std::atomic<SettingsLoadedHook> g_loadedHook{nullptr};

enum ItemId : u16 {
  kItemHeader = 0x0000,
  kItemTraceLevel = 0x0008,
  kItemTracePath = 0x8004,
  kItemPinNameFlag = 0x000B,
  kItem12 = 0x000C,
  kItem13 = 0x000D,
  kItem14 = 0x000E,
  kItem8005 = 0x8005,
  kItemExtUiDigest = 0x8006,
  kItem16 = 0x0010,
  kItem8821 = 0x8821,
  kItem8001 = 0x8001,
  kItemMonitorWndClass = 0x8007,
  kItemCreateAppFlag = 0x000F,
  kItem17 = 0x0011,
  kItemCspAppName = 0x8008,
};

constexpr std::size_t kHeaderBytes = sizeof(StartupSettings::header);
constexpr std::size_t kDigestChars = 32;
constexpr char16_t kDefaultMonitorWndClass[] = u"VARNOKMONITORWNDCLASS";
constexpr char kDefaultCspAppName[] = "TovikCSPApp";

void TraceFailure(u32 rc, long line) {
  TraceError("err", kUnitMonitor, line);
  TraceValue("lresult", rc);
}

// Closes the configuration file on every way out of the load.
class OpenConfig {
 public:
  explicit OpenConfig(OBR_CFG_HANDLE h) : h_(h) {}
  ~OpenConfig() { ObrCfgClose(h_); }
  OpenConfig(const OpenConfig&) = delete;
  OpenConfig& operator=(const OpenConfig&) = delete;
  OBR_CFG_HANDLE get() const { return h_; }

 private:
  OBR_CFG_HANDLE h_;
};

// A number item: the stored bytes (at most 4, little-endian) replace the low-order bytes of
// `*value`, which holds the default. On failure `*value` is unchanged.
u32 ReadNumber(OBR_CFG_HANDLE h, u16 id, u32* value) {
  u8 bytes[4];
  u32 length = sizeof bytes;
  if (u32 rc = ObrCfgGetItem(h, id, bytes, &length)) return rc;
  for (u32 i = 0; i < length; ++i) {
    *value = (*value & ~(0xFFu << (8 * i))) | static_cast<u32>(bytes[i]) << (8 * i);
  }
  return RC_OK;
}

// A text item into `field` of `capacity` bytes, NUL-terminated; *length gets the text's bytes.
// On failure `field` is unchanged.
u32 ReadText(OBR_CFG_HANDLE h, u16 id, char* field, std::size_t capacity, u32* length = nullptr) {
  char text[260];
  u32 n = static_cast<u32>(capacity - 1);
  if (u32 rc = ObrCfgGetItem(h, id, reinterpret_cast<u8*>(text), &n)) return rc;
  std::memset(field, 0, capacity);
  std::memcpy(field, text, n);
  if (length) *length = n;
  return RC_OK;
}

template <std::size_t N>
u32 ReadText(OBR_CFG_HANDLE h, u16 id, char (&field)[N], u32* length = nullptr) {
  static_assert(N <= 260, "the work buffer of ReadText holds 260 bytes");
  return ReadText(h, id, field, N, length);
}

}  // namespace

StartupSettings& Settings() { return g_settings; }

void SetSettingsLoadedHook(SettingsLoadedHook hook) {
  g_loadedHook.store(hook, std::memory_order_release);
}

void ResetStartupSettings() {
  StartupSettings& s = Settings();
  SetTraceLevel(0);
  SetTracePath("");
  std::memset(s.header, 0, sizeof s.header);
  s.pinNameFlag = 0;
  s.item12 = s.item13 = s.item14 = 0;
}

u32 LoadStartupSettings() {
  wchar16 path[kPathUnits];
  if (u32 rc = BuildOwnSiblingPath(Sibling::ConfigFile, path)) {
    TraceFailure(rc, __LINE__);
    return rc;
  }
  return LoadStartupSettingsFrom(path);
}

u32 LoadStartupSettingsFrom(const wchar16* path) {
  StartupSettings& s = Settings();
  OBR_CFG_HANDLE h = 0;
  if (u32 rc = ObrCfgOpen(reinterpret_cast<const OBR_WCHAR*>(path), OBR_CFG_MODE_READ, &h)) {
    TraceFailure(rc, __LINE__);
    return rc;
  }
  OpenConfig config(h);
  u32 rc;

  // Item 0: right-aligned in its 8 bytes. Too long is refused before anything is copied, and
  // without an error line.
  u32 length = 0;
  if ((rc = ObrCfgGetItem(h, kItemHeader, nullptr, &length))) {
    TraceFailure(rc, __LINE__);
    return rc;
  }
  if (length > kHeaderBytes) return RC_BUFFER_TOO_SMALL;
  u8 header[kHeaderBytes] = {};
  if ((rc = ObrCfgGetItem(h, kItemHeader, header + kHeaderBytes - length, &length))) {
    TraceFailure(rc, __LINE__);
    return rc;
  }
  std::memcpy(s.header, header, sizeof header);

  u32 level = TraceLevel();
  if ((rc = ReadNumber(h, kItemTraceLevel, &level))) {
    TraceFailure(rc, __LINE__);
    return rc;
  }
  SetTraceLevel(level);

  char tracePath[kTracePathBytes];
  if ((rc = ReadText(h, kItemTracePath, tracePath))) {
    TraceFailure(rc, __LINE__);
    return rc;
  }
  SetTracePath(tracePath);

  // Items 11 to 14 keep their default whatever goes wrong with them.
  s.pinNameFlag = 1;
  ReadNumber(h, kItemPinNameFlag, &s.pinNameFlag);
  s.item12 = 1;
  ReadNumber(h, kItem12, &s.item12);
  s.item13 = 1;
  ReadNumber(h, kItem13, &s.item13);
  s.item14 = 1;
  ReadNumber(h, kItem14, &s.item14);

  std::memset(s.item8005, 0, sizeof s.item8005);
  ReadText(h, kItem8005, s.item8005);

  // The digest: 32 characters or nothing (the extension UI is then not used). Too long for
  // its field counts as "not a digest" rather than as a failed start-up.
  std::memset(s.extUiDigest, 0, sizeof s.extUiDigest);
  u32 digestLength = 0;
  rc = ReadText(h, kItemExtUiDigest, s.extUiDigest, &digestLength);
  if (rc == RC_OK) {
    if (digestLength != kDigestChars || std::strlen(s.extUiDigest) != kDigestChars) {
      std::memset(s.extUiDigest, 0, sizeof s.extUiDigest);
    }
  } else if (rc != RC_NOT_FOUND && rc != RC_BUFFER_TOO_SMALL) {
    TraceFailure(rc, __LINE__);
    return rc;
  }

  std::memset(s.item16, 0, sizeof s.item16);
  length = sizeof s.item16;
  rc = ObrCfgGetItem(h, kItem16, s.item16, &length);
  if (rc != RC_OK && rc != RC_NOT_FOUND) {
    std::memset(s.item16, 0, sizeof s.item16);
    TraceFailure(rc, __LINE__);
    return rc;
  }

  if ((rc = ReadText(h, kItem8821, s.item8821))) {
    TraceFailure(rc, __LINE__);
    return rc;
  }
  if ((rc = ReadText(h, kItem8001, s.item8001))) {
    TraceFailure(rc, __LINE__);
    return rc;
  }

  // The window class stays UTF-16 and may come from the plain item; the last unit of the field
  // is kept for the terminator.
  std::memset(s.monitorWndClass, 0, sizeof s.monitorWndClass);
  u8 wide[sizeof s.monitorWndClass - sizeof(wchar16)];
  length = sizeof wide;
  rc = ObrCfgGetItemRaw(h, kItemMonitorWndClass, wide, &length);
  if (rc == RC_OK) {
    for (u32 i = 0; i < length; ++i) {
      const u32 unit = i / 2;
      s.monitorWndClass[unit] = static_cast<wchar16>(s.monitorWndClass[unit] |
                                                     (static_cast<u32>(wide[i]) << (8 * (i % 2))));
    }
  } else if (rc == RC_NOT_FOUND) {
    std::memcpy(s.monitorWndClass, kDefaultMonitorWndClass, sizeof kDefaultMonitorWndClass);
  } else {
    TraceFailure(rc, __LINE__);
    return rc;
  }

  s.createAppFlag = 0;
  rc = ReadNumber(h, kItemCreateAppFlag, &s.createAppFlag);
  if (rc != RC_OK && rc != RC_NOT_FOUND) {
    TraceFailure(rc, __LINE__);
    return rc;
  }
  s.item17 = 0;
  rc = ReadNumber(h, kItem17, &s.item17);
  if (rc != RC_OK && rc != RC_NOT_FOUND) {
    TraceFailure(rc, __LINE__);
    return rc;
  }

  std::memset(s.cspAppName, 0, sizeof s.cspAppName);
  rc = ReadText(h, kItemCspAppName, s.cspAppName);
  if (rc == RC_NOT_FOUND) {
    std::memcpy(s.cspAppName, kDefaultCspAppName, sizeof kDefaultCspAppName);
  } else if (rc != RC_OK) {
    TraceFailure(rc, __LINE__);
    return rc;
  }

  // The step after the last item belongs to the layer above (the UI's PIN-name flag); its own
  // result does not affect the load.
  if (SettingsLoadedHook hook = g_loadedHook.load(std::memory_order_acquire)) hook(s);
  return RC_OK;
}

}  // namespace obr
