// The readable form of a configuration file, checked against the library's item table
// (config/cfg_items.h). Pure text and bytes: nothing here touches files or the library, so the
// fuzz target and the unit tests use it as it stands. The format is described in
// docs/configuration.md:
//
//   # comment                         (from "#" outside quotes to the end of the line)
//   trace-level   u32   0             ITEM TYPE VALUE, one item a line
//   trace-path    text  "C:\\trace.log"
//   0x1234        hex   01 02 03      unknown IDs by number
//   plain monitor-window-class text "VARNOKMONITORWNDCLASS"   the plain item (at most one)
#pragma once
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/types.h"
#include "config/cfg_items.h"

namespace obr::cfgtext {

constexpr u16 kWideBit = kCfgWideBit;

using CatalogueEntry = CfgItem;

// The items of the start-up settings, in the order the library reads them.
constexpr std::span<const CfgItem> Catalogue() { return kCfgItems; }
const CfgItem* FindById(u16 id);
const CfgItem* FindByName(std::string_view name);
// A catalogue name, or a number (decimal or 0x-hexadecimal) up to 0xFFFF.
bool ParseItemName(std::string_view text, u16& id);
// The catalogue name, or "0x1234".
std::string ItemName(u16 id);
// The default in the text format's value syntax ("u32 1", "text \"\""); empty for an item the
// library does not start without.
std::string DefaultValue(const CfgItem& item);
// The manual page of the configuration file (troff), made from the item table.
std::string ManualPage();

struct Item {
  u16 id = 0;
  std::vector<u8> value;
  bool operator==(const Item&) const = default;
};

// The contents of a file: the records of the enciphered block in file order and, optionally,
// the plain item behind it.
struct Config {
  std::vector<Item> items;
  bool hasPlain = false;
  Item plain;
  bool operator==(const Config&) const = default;
};

// ---- values -------------------------------------------------------------------------------

// Types of the text format.
enum class Type { U8, U16, U32, Hex, Text };
bool ParseType(std::string_view text, Type& type);
const char* TypeName(Type type);

// The type a value is shown with: numbers by their stored width, text when it is whole UTF-16
// units of a wide item, raw bytes otherwise (and for every unknown item).
Type DisplayType(u16 id, const std::vector<u8>& value);
// "u32 5", "text \"...\"", "hex 01 02" — what a source line holds after the item.
std::string FormatValue(u16 id, const std::vector<u8>& value);
// One source line for the item: "<name> <type> <value>", padded into columns.
std::string FormatLine(const Item& item, bool plain);

// A value given in the text format's syntax after the type (a quoted, escaped text; numbers;
// hex pairs). False with the reason in `error`.
bool ParseValue(u16 id, Type type, std::string_view text, std::vector<u8>& value,
                std::string& error);
// A value given as a command argument: text is taken as it stands (the shell has quoted it),
// numbers and hex as in the source. Without a type the catalogue's kind decides (number, hex or
// text); unknown items then need one.
bool ParseArgumentValue(u16 id, const std::string* type, const std::string& text,
                        std::vector<u8>& value, std::string& error);

// ---- whole sources ---------------------------------------------------------------------------

struct LineError {
  int line;  // 1-based
  std::string words;
};

// Parses a whole source. Every line error is collected into `errors` (emptied first); false when
// there was any.
bool ParseSource(std::string_view text, Config& config, std::vector<LineError>& errors);
// The source that ParseSource reads back as the same Config.
std::string FormatSource(const Config& config);

// ---- the block ---------------------------------------------------------------------------------

// Item records: ID and length big-endian, then the value. Values longer than 0xFFFF bytes do
// not fit a record; EncodeBlock returns false for them.
bool EncodeBlock(const std::vector<Item>& items, std::vector<u8>& block);
// False when the bytes are not whole records.
bool DecodeBlock(const u8* data, std::size_t length, std::vector<Item>& items);

// ---- what the library will make of it -------------------------------------------------------

struct Findings {
  std::vector<std::string> errors;    // the library would refuse to start, or a value is lost
  std::vector<std::string> warnings;  // it starts, but perhaps not as meant
};
Findings Check(const Config& config);

// ---- text helpers shared with the command -----------------------------------------------------

// UTF-8 to UTF-16 and back, independent of the system's code page (so files are the same on
// every platform). False for text that is not valid UTF-8 / not whole code points.
bool Utf8ToUtf16(std::string_view utf8, std::u16string& out);
bool Utf16ToUtf8(std::u16string_view utf16, std::string& out);
std::u16string WideValue(const std::vector<u8>& value);  // UTF-16LE bytes to units
std::vector<u8> WideBytes(std::u16string_view text);      // units to UTF-16LE bytes

}  // namespace obr::cfgtext
