// The start-up loader: it walks the item table of cfg_items.h, in its order, and applies each
// item's default, check and failure rules; the table below says only where each value goes. A
// value longer than its field never reaches the field: the read fails with RC_BUFFER_TOO_SMALL,
// which the item's rule then treats as any other failed read (the load fails, or the default
// stays; the digest is emptied).
#include "config/startup_settings.h"

#include <atomic>
#include <cstddef>
#include <cstring>

#include "base/byte_order.h"
#include "config/cfg_file.h"
#include "config/cfg_items.h"
#include "core/module_path.h"
#include "core/trace.h"

namespace obr {

namespace {

StartupSettings g_settings{};
std::atomic<SettingsLoadedHook> g_loadedHook{nullptr};

void TraceFailure(u32 rc, long line) {
  TraceError("err", kUnitMonitor, line);
  TraceValue("lresult", rc);
}

void HandOnTraceLevel(const u8* field) {
  u32 level;
  std::memcpy(&level, field, sizeof level);
  SetTraceLevel(level);
}

void HandOnTracePath(const u8* field) { SetTracePath(reinterpret_cast<const char*>(field)); }

// Where an item's value goes: a field of the record, or (trace level and path) a step that
// hands it on. `line` is the line the error trace names when the item ends the load, one line
// per item, so a trace tells which item it was.
struct Place {
  u16 id;
  std::size_t offset, size;
  void (*handOn)(const u8* field);
};
#define OBR_FIELD(member) offsetof(StartupSettings, member), sizeof(StartupSettings::member), nullptr

struct Step {
  Place place;
  long line;
};

constexpr Step kSteps[] = {
    {{kCfgHeader, OBR_FIELD(header)}, __LINE__},
    {{kCfgTraceLevel, 0, sizeof(u32), HandOnTraceLevel}, __LINE__},
    {{kCfgTracePath, 0, kTracePathBytes, HandOnTracePath}, __LINE__},
    {{kCfgPinNameFlag, OBR_FIELD(pinNameFlag)}, __LINE__},
    {{kCfgSetting12, OBR_FIELD(item12)}, __LINE__},
    {{kCfgSetting13, OBR_FIELD(item13)}, __LINE__},
    {{kCfgSetting14, OBR_FIELD(item14)}, __LINE__},
    {{kCfgSetting8005, OBR_FIELD(item8005)}, __LINE__},
    {{kCfgExtUiDigest, OBR_FIELD(extUiDigest)}, __LINE__},
    {{kCfgSetting16, OBR_FIELD(item16)}, __LINE__},
    {{kCfgSetting8821, OBR_FIELD(item8821)}, __LINE__},
    {{kCfgSetting8001, OBR_FIELD(item8001)}, __LINE__},
    {{kCfgMonitorWndClass, OBR_FIELD(monitorWndClass)}, __LINE__},
    {{kCfgCreateAppFlag, OBR_FIELD(createAppFlag)}, __LINE__},
    {{kCfgSetting17, OBR_FIELD(item17)}, __LINE__},
    {{kCfgCspAppName, OBR_FIELD(cspAppName)}, __LINE__},
};
#undef OBR_FIELD

constexpr std::size_t kLargestField = 520;

// The places follow the item table one for one, and each field has the item's capacity.
constexpr bool PlacesFollowTheTable() {
  if (std::size(kSteps) != kCfgItemCount) return false;
  for (std::size_t i = 0; i < kCfgItemCount; ++i) {
    const CfgItem& item = kCfgItems[i];
    const Place& place = kSteps[i].place;
    if (place.id != item.id || place.size != item.capacity || place.size > kLargestField) {
      return false;
    }
    if (item.kind == CfgKind::kNumber && place.size != sizeof(u32)) return false;
  }
  return true;
}
static_assert(PlacesFollowTheTable(), "kSteps must follow kCfgItems, field for field");

// A field's bytes while its item is read, aligned for the u32 and UTF-16 fields.
struct Field {
  alignas(4) u8 bytes[kLargestField];
};

void Store(const Place& place, const Field& field) {
  if (place.handOn) {
    place.handOn(field.bytes);
  } else {
    std::memcpy(reinterpret_cast<u8*>(&g_settings) + place.offset, field.bytes, place.size);
  }
}

// The state of a field before its item is read: the default number, else all zero (a default
// text is put in only when the item is absent).
void Prepare(const CfgItem& item, Field& field) {
  std::memset(field.bytes, 0, sizeof field.bytes);
  if (item.kind == CfgKind::kNumber) std::memcpy(field.bytes, &item.number, sizeof item.number);
}

void PutDefaultText(const CfgItem& item, Field& field) {
  if (!item.text) return;
  for (std::size_t i = 0; item.text[i] != 0; ++i) {
    if (item.kind == CfgKind::kUtf16Text) {
      const wchar16 unit = static_cast<u8>(item.text[i]);
      std::memcpy(field.bytes + 2 * i, &unit, sizeof unit);
    } else {
      field.bytes[i] = static_cast<u8>(item.text[i]);
    }
  }
}

// Reads one item into `field`, which holds the prepared state. RC_OK also when a range rule
// has emptied the field. The header's too-long refusal comes back as *quiet = true.
u32 ReadItem(OBR_CFG_HANDLE h, const CfgItem& item, Field& field, bool* quiet) {
  switch (item.kind) {
    case CfgKind::kNumber: {
      u8 bytes[4];
      u32 length = sizeof bytes;
      if (u32 rc = ObrCfgGetItem(h, item.id, bytes, &length)) return rc;
      // The stored bytes replace the low-order bytes of the default.
      u32 value = item.number;
      for (u32 i = 0; i < length; ++i) {
        value = (value & ~(0xFFu << (8 * i))) | static_cast<u32>(bytes[i]) << (8 * i);
      }
      std::memcpy(field.bytes, &value, sizeof value);
      return RC_OK;
    }
    case CfgKind::kBytes: {
      u32 length = item.capacity;
      u8* into = field.bytes;
      if (item.range == CfgRange::kRightAligned) {
        if (u32 rc = ObrCfgGetItem(h, item.id, nullptr, &length)) return rc;
        if (length > item.capacity) {
          *quiet = true;
          return RC_BUFFER_TOO_SMALL;
        }
        into += item.capacity - length;
      }
      return ObrCfgGetItem(h, item.id, into, &length);
    }
    case CfgKind::kText: {
      u32 length = static_cast<u32>(CfgValueRoom(item));
      const u32 rc = ObrCfgGetItem(h, item.id, field.bytes, &length);
      if (rc == RC_OK) {
        std::memset(field.bytes + length, 0, item.capacity - length);
        if (item.range == CfgRange::kDigest &&
            (length != 32 || std::strlen(reinterpret_cast<char*>(field.bytes)) != 32)) {
          std::memset(field.bytes, 0, item.capacity);
        }
        return RC_OK;
      }
      // A digest too long for its field is no digest: the field stays empty.
      if (rc == RC_BUFFER_TOO_SMALL && item.range == CfgRange::kDigest) {
        std::memset(field.bytes, 0, item.capacity);
        return RC_OK;
      }
      return rc;
    }
    case CfgKind::kUtf16Text: {
      // The last unit of the field is kept for the terminator.
      u8 raw[kLargestField] = {};
      u32 length = static_cast<u32>(CfgValueRoom(item));
      if (u32 rc = ObrCfgGetItemRaw(h, item.id, raw, &length)) return rc;
      for (u32 unit = 0; 2 * unit < length; ++unit) {
        const wchar16 u = LoadLe16(raw + 2 * unit);
        std::memcpy(field.bytes + 2 * unit, &u, sizeof u);
      }
      return RC_OK;
    }
  }
  return RC_BAD_ARGUMENT;
}

// Closes the configuration file on every way out of the load.
class OpenConfig {
 public:
  explicit OpenConfig(OBR_CFG_HANDLE h) : h_(h) {}
  ~OpenConfig() { ObrCfgClose(h_); }
  OpenConfig(const OpenConfig&) = delete;
  OpenConfig& operator=(const OpenConfig&) = delete;

 private:
  OBR_CFG_HANDLE h_;
};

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
  OBR_CFG_HANDLE h = 0;
  if (u32 rc = ObrCfgOpen(reinterpret_cast<const OBR_WCHAR*>(path), OBR_CFG_MODE_READ, &h)) {
    TraceFailure(rc, __LINE__);
    return rc;
  }
  OpenConfig config(h);
  for (std::size_t i = 0; i < kCfgItemCount; ++i) {
    const CfgItem& item = kCfgItems[i];
    const Step& step = kSteps[i];
    Field field;
    Prepare(item, field);
    // An item with a default holds it from before its read: a failure that ends the load leaves
    // the default behind; a mandatory item's field changes only when it is read.
    const bool hasDefault = !CfgMandatory(item);
    if (hasDefault) Store(step.place, field);
    bool quiet = false;
    const u32 rc = ReadItem(h, item, field, &quiet);
    if (rc == RC_OK) {
      Store(step.place, field);
      continue;
    }
    if (quiet) return rc;
    if (rc == RC_NOT_FOUND && item.absent == CfgRule::kKeepDefault) {
      PutDefaultText(item, field);
      Store(step.place, field);
      continue;
    }
    if (rc != RC_NOT_FOUND && item.failed == CfgRule::kIgnore) continue;
    TraceFailure(rc, step.line);
    return rc;
  }

  // The step after the last item belongs to the layer above (the UI's PIN-name flag); its own
  // result does not affect the load.
  if (SettingsLoadedHook hook = g_loadedHook.load(std::memory_order_acquire)) hook(g_settings);
  return RC_OK;
}

}  // namespace obr
