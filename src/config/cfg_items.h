// The configuration items the library reads at start-up: one table, in the order of reading,
// that the start-up loader walks and `obr cfg` checks and describes files against (the tool
// includes this header; it is constant data only, so it needs nothing linked). The manual page
// docs/man/TovikCFG.bin.5 is generated from it (`obr cfg items --man`), and a test compares the
// two.
#pragma once
#include <cstddef>
#include <iterator>

#include "base/types.h"

namespace obr {

// Bit 15 of an item ID marks UTF-16LE text.
inline constexpr u16 kCfgWideBit = 0x8000;

enum CfgId : u16 {
  kCfgHeader = 0x0000,
  kCfgTraceLevel = 0x0008,
  kCfgTracePath = 0x8004,
  kCfgPinNameFlag = 0x000B,
  kCfgSetting12 = 0x000C,
  kCfgSetting13 = 0x000D,
  kCfgSetting14 = 0x000E,
  kCfgSetting8005 = 0x8005,
  kCfgExtUiDigest = 0x8006,
  kCfgSetting16 = 0x0010,
  kCfgSetting8821 = 0x8821,
  kCfgSetting8001 = 0x8001,
  kCfgMonitorWndClass = 0x8007,
  kCfgCreateAppFlag = 0x000F,
  kCfgSetting17 = 0x0011,
  kCfgCspAppName = 0x8008,
};

// How an item is stored and what its field in the settings is.
enum class CfgKind : u8 {
  kNumber,     // up to 4 bytes little-endian, replacing the low-order bytes of the default; a u32
  kBytes,      // raw bytes, up to the capacity
  kText,       // UTF-16LE, read in the ANSI code page; the capacity counts the terminator
  kUtf16Text,  // UTF-16LE kept as it is, read raw (from the block, else from the plain item);
               // capacity in bytes, the terminating unit included
};

// What a read that does not succeed does to the start-up.
enum class CfgRule : u8 {
  kFail,         // the load ends with the read's result code
  kKeepDefault,  // the item is absent: the default stays and the load goes on
  kIgnore,       // any other failure (a value too long for its field included): the same
};

// What a value must be beyond fitting its field.
enum class CfgRange : u8 {
  kNone,
  // Asked for its length first: longer than the field fails the load with 0xC0450012 without an
  // error line; a shorter value lies at the end of the field behind zeros.
  kRightAligned,
  // Kept only when it is exactly 32 characters (meant as 32 hexadecimal digits); any other value,
  // one too long for its field included, empties the field.
  kDigest,
  // A number from `low` to `high`; the library keeps any other value, its user treats it as
  // `outside` says.
  kBetween,
};

struct CfgItem {
  u16 id;
  const char* name;  // the name `obr cfg` uses
  CfgKind kind;
  u16 capacity;      // bytes of the field (kNumber: 4)
  CfgRule absent;    // kFail or kKeepDefault
  CfgRule failed;    // kFail or kIgnore
  CfgRange range;
  u32 number;        // the default of a number
  const char* text;  // the default of a text (ASCII); null: empty
  u32 low, high;     // kBetween
  const char* outside;  // what a value out of its range leads to
  const char* meaning;
};

inline constexpr CfgItem kCfgItems[] = {
    {kCfgHeader, "header", CfgKind::kBytes, 8, CfgRule::kFail, CfgRule::kFail,
     CfgRange::kRightAligned, 0, nullptr, 0, 0, nullptr, "up to 8 bytes, held by the library"},
    {kCfgTraceLevel, "trace-level", CfgKind::kNumber, 4, CfgRule::kFail, CfgRule::kFail,
     CfgRange::kNone, 0, nullptr, 0, 0, nullptr,
     "trace detail: 0 off, 1 entry and exit lines, 3 adds values on the debug output, "
     "5 everything in the file"},
    {kCfgTracePath, "trace-path", CfgKind::kText, 260, CfgRule::kFail, CfgRule::kFail,
     CfgRange::kNone, 0, nullptr, 0, 0, nullptr,
     "the trace file (may be empty when tracing is off)"},
    {kCfgPinNameFlag, "pin-name-flag", CfgKind::kNumber, 4, CfgRule::kKeepDefault,
     CfgRule::kIgnore, CfgRange::kBetween, 1, nullptr, 1, 3, "the dialogs use 1",
     "the word for PIN in the Chinese dialogs: 1 PIN code, 2 password, 3 pass phrase"},
    {kCfgSetting12, "setting-12", CfgKind::kNumber, 4, CfgRule::kKeepDefault, CfgRule::kIgnore,
     CfgRange::kNone, 1, nullptr, 0, 0, nullptr, "held by the library, used by nothing"},
    {kCfgSetting13, "setting-13", CfgKind::kNumber, 4, CfgRule::kKeepDefault, CfgRule::kIgnore,
     CfgRange::kNone, 1, nullptr, 0, 0, nullptr, "held by the library, used by nothing"},
    {kCfgSetting14, "setting-14", CfgKind::kNumber, 4, CfgRule::kKeepDefault, CfgRule::kIgnore,
     CfgRange::kNone, 1, nullptr, 0, 0, nullptr, "held by the library, used by nothing"},
    {kCfgSetting8005, "setting-8005", CfgKind::kText, 256, CfgRule::kKeepDefault,
     CfgRule::kIgnore, CfgRange::kNone, 0, nullptr, 0, 0, nullptr,
     "text held by the library, used by nothing"},
    {kCfgExtUiDigest, "ext-ui-digest", CfgKind::kText, 64, CfgRule::kKeepDefault, CfgRule::kFail,
     CfgRange::kDigest, 0, nullptr, 0, 0, "the extension UI will not be used",
     "MD5 of the extension UI library as 32 hex digits; anything else leaves it unused"},
    {kCfgSetting16, "setting-16", CfgKind::kBytes, 16, CfgRule::kKeepDefault, CfgRule::kFail,
     CfgRange::kNone, 0, nullptr, 0, 0, nullptr, "16 bytes held by the library"},
    {kCfgSetting8821, "setting-8821", CfgKind::kText, 256, CfgRule::kFail, CfgRule::kFail,
     CfgRange::kNone, 0, nullptr, 0, 0, nullptr, "text held by the library, used by nothing"},
    {kCfgSetting8001, "setting-8001", CfgKind::kText, 256, CfgRule::kFail, CfgRule::kFail,
     CfgRange::kNone, 0, nullptr, 0, 0, nullptr, "text held by the library, used by nothing"},
    {kCfgMonitorWndClass, "monitor-window-class", CfgKind::kUtf16Text, 520, CfgRule::kKeepDefault,
     CfgRule::kFail, CfgRange::kNone, 0, "VARNOKMONITORWNDCLASS", 0, 0, nullptr,
     "window class of the device monitor; the one item also taken from the plain item"},
    {kCfgCreateAppFlag, "create-app-flag", CfgKind::kNumber, 4, CfgRule::kKeepDefault,
     CfgRule::kFail, CfgRange::kNone, 0, nullptr, 0, 0, nullptr,
     "bit 0 goes to the driver when an application is created with flag bit 0"},
    {kCfgSetting17, "setting-17", CfgKind::kNumber, 4, CfgRule::kKeepDefault, CfgRule::kFail,
     CfgRange::kNone, 0, nullptr, 0, 0, nullptr, "held by the library, used by nothing"},
    {kCfgCspAppName, "csp-app-name", CfgKind::kText, 128, CfgRule::kKeepDefault, CfgRule::kFail,
     CfgRange::kNone, 0, "TovikCSPApp", 0, 0, nullptr, "application name held by the library"},
};

inline constexpr std::size_t kCfgItemCount = std::size(kCfgItems);

constexpr const CfgItem* FindCfgItem(u16 id) {
  for (const CfgItem& item : kCfgItems) {
    if (item.id == id) return &item;
  }
  return nullptr;
}

// The library does not start without it.
constexpr bool CfgMandatory(const CfgItem& item) { return item.absent == CfgRule::kFail; }

// Bytes of the value that the field holds: text fields keep their terminator.
constexpr std::size_t CfgValueRoom(const CfgItem& item) {
  switch (item.kind) {
    case CfgKind::kText: return item.capacity - 1u;
    case CfgKind::kUtf16Text: return item.capacity - 2u;
    case CfgKind::kNumber:
    case CfgKind::kBytes: break;
  }
  return item.capacity;
}

}  // namespace obr
