#include "cfg_text.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "base/hex.h"
#include "base/utf.h"
#include "config/cfg_records.h"

namespace obr::cfgtext {

namespace {

constexpr std::size_t kMaxValue = kCfgMaxValue;  // a record's length field is 16 bits

std::string Hex4(u16 id) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", id);
  return text;
}

bool IsSpace(char c) { return c == ' ' || c == '\t'; }

// Decimal or 0x-hexadecimal, no sign, no spaces, at most `max`.
bool ParseNumber(std::string_view text, u32 max, u32& value) {
  if (text.empty()) return false;
  u64 v = 0;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    for (char c : text.substr(2)) {
      const int d = hex::DigitValue(c);
      if (d < 0) return false;
      v = v * 16 + static_cast<u64>(d);
      if (v > max) return false;
    }
  } else {
    for (char c : text) {
      if (c < '0' || c > '9') return false;
      v = v * 10 + static_cast<u64>(c - '0');
      if (v > max) return false;
    }
  }
  value = static_cast<u32>(v);
  return true;
}

u32 LeValue(const std::vector<u8>& value) {
  u32 v = 0;
  for (std::size_t i = 0; i < value.size() && i < 4; ++i) v |= static_cast<u32>(value[i]) << (8 * i);
  return v;
}

// A number item as the library reads it: the stored bytes over the low-order bytes of the
// default.
u32 NumberOver(const CfgItem& item, const std::vector<u8>& value) {
  u32 v = item.number;
  for (std::size_t i = 0; i < value.size() && i < 4; ++i) {
    v = (v & ~(0xFFu << (8 * i))) | static_cast<u32>(value[i]) << (8 * i);
  }
  return v;
}

bool IsHighSurrogate(u32 u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(u32 u) { return u >= 0xDC00 && u <= 0xDFFF; }

void AppendEscape(u32 unit, std::string& out) {
  char esc[8];
  std::snprintf(esc, sizeof esc, "\\u%04X", unit);
  out += esc;
}

// The quoted, escaped form of UTF-16 text: printable characters as UTF-8, '"' and '\' escaped,
// control characters and unpaired surrogates as \uXXXX, so every value reads back unit for unit.
std::string QuoteText(std::u16string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const u32 u = text[i];
    const bool pair = IsHighSurrogate(u) && i + 1 < text.size() && IsLowSurrogate(text[i + 1]);
    if (u == '"' || u == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(u));
    } else if (u < 0x20 || u == 0x7F || (!pair && (IsHighSurrogate(u) || IsLowSurrogate(u)))) {
      AppendEscape(u, out);
    } else {
      char utf8[4];
      const std::size_t units = pair ? 2 : 1;
      const std::size_t n = utf::ToUtf8(text.data() + i, units, utf8, sizeof utf8);
      out.append(utf8, n);
      i += units - 1;
    }
  }
  out.push_back('"');
  return out;
}

// Reads a quoted text starting at `at` (which holds '"'); on success `at` is behind the closing
// quote.
bool UnquoteText(std::string_view s, std::size_t& at, std::u16string& out, std::string& error) {
  ++at;
  while (at < s.size()) {
    const char c = s[at];
    if (c == '"') {
      ++at;
      return true;
    }
    if (c == '\\') {
      if (at + 1 >= s.size()) break;
      const char e = s[at + 1];
      if (e == '\\' || e == '"') {
        out.push_back(static_cast<char16_t>(e));
        at += 2;
      } else if (e == 'u') {
        u32 unit = 0;
        for (std::size_t i = 0; i < 4; ++i) {
          const int d = at + 2 + i < s.size() ? hex::DigitValue(s[at + 2 + i]) : -1;
          if (d < 0) {
            error = "\\u needs exactly four hexadecimal digits";
            return false;
          }
          unit = unit * 16 + static_cast<u32>(d);
        }
        out.push_back(static_cast<char16_t>(unit));
        at += 6;
      } else {
        error = std::string("unknown escape \\") + e +
                " in a text (write \\\\ for a backslash, \\\" for a quote, \\uXXXX for a unit)";
        return false;
      }
      continue;
    }
    // A run of characters up to the next quote or backslash, which never occur inside a UTF-8
    // sequence.
    std::size_t end = at;
    while (end < s.size() && s[end] != '"' && s[end] != '\\') ++end;
    std::u16string run;
    if (!Utf8ToUtf16(s.substr(at, end - at), run)) {
      error = "the text is not valid UTF-8";
      return false;
    }
    out += run;
    at = end;
  }
  error = "the text has no closing quote";
  return false;
}

std::string HexPairs(const std::vector<u8>& value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (i) out.push_back(' ');
    char pair[2];
    hex::Encode(&value[i], 1, pair);
    out.append(pair, 2);
  }
  return out;
}

// Hex pairs in words separated by blanks; each word an even number of digits.
bool ParseHexWords(std::string_view text, std::vector<u8>& value, std::string& error) {
  std::size_t at = 0;
  while (at < text.size()) {
    if (IsSpace(text[at])) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < text.size() && !IsSpace(text[end])) ++end;
    const std::string_view word = text.substr(at, end - at);
    if (word.size() % 2 != 0) {
      error = "hex bytes come in pairs of digits: \"" + std::string(word) + "\"";
      return false;
    }
    for (std::size_t i = 0; i < word.size(); i += 2) {
      u8 byte;
      if (!hex::Decode(word.substr(i, 2), &byte)) {
        error = "not a hexadecimal byte: \"" + std::string(word.substr(i, 2)) + "\"";
        return false;
      }
      value.push_back(byte);
    }
    at = end;
  }
  return true;
}

bool CheckTypeFits(u16 id, Type type, std::string& error) {
  const bool wide = (id & kWideBit) != 0;
  if (type == Type::Text && !wide) {
    error = "text needs an item with bit 15 set (UTF-16 items are 0x8000 and above); give " +
            ItemName(id) + " as a number or hex";
    return false;
  }
  if (wide && (type == Type::U8 || type == Type::U16 || type == Type::U32)) {
    error = ItemName(id) + " holds UTF-16 text: give it as text (or as hex for raw bytes)";
    return false;
  }
  return true;
}

bool NumberBytes(Type type, std::string_view text, std::vector<u8>& value, std::string& error) {
  const u32 width = type == Type::U8 ? 1 : type == Type::U16 ? 2 : 4;
  const u32 max = width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
  u32 v;
  if (!ParseNumber(text, max, v)) {
    error = "not a number from 0 to " + std::to_string(max) + " (decimal or 0x...): \"" +
            std::string(text) + "\"";
    return false;
  }
  value.clear();
  for (u32 i = 0; i < width; ++i) value.push_back(static_cast<u8>(v >> (8 * i)));
  return true;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// The next blank-separated word of a line, stopping at a comment.
std::string_view NextWord(std::string_view line, std::size_t& at) {
  while (at < line.size() && IsSpace(line[at])) ++at;
  const std::size_t start = at;
  while (at < line.size() && !IsSpace(line[at]) && line[at] != '#') ++at;
  return line.substr(start, at - start);
}

// The rest of a line up to a comment (quotes are handled by the text reader itself).
std::string_view RestBeforeComment(std::string_view line, std::size_t at) {
  const std::size_t hash = line.find('#', at);
  return Trim(line.substr(at, hash == std::string_view::npos ? std::string_view::npos : hash - at));
}

std::size_t Utf8Length(std::u16string_view text) {
  std::string out;
  Utf16ToUtf8(text, out);
  return out.size();
}

bool AllHex(std::u16string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char16_t c) { return c < 0x80 && hex::DigitValue(static_cast<char>(c)) >= 0; });
}

}  // namespace

const CfgItem* FindById(u16 id) { return FindCfgItem(id); }

const CfgItem* FindByName(std::string_view name) {
  for (const CfgItem& e : Catalogue()) {
    if (name == e.name) return &e;
  }
  return nullptr;
}

bool ParseItemName(std::string_view text, u16& id) {
  if (const CfgItem* e = FindByName(text)) {
    id = e->id;
    return true;
  }
  u32 v;
  if (!ParseNumber(text, 0xFFFF, v)) return false;
  id = static_cast<u16>(v);
  return true;
}

std::string ItemName(u16 id) {
  const CfgItem* e = FindById(id);
  return e ? e->name : Hex4(id);
}

std::string DefaultValue(const CfgItem& item) {
  if (CfgMandatory(item)) return "";
  switch (item.kind) {
    case CfgKind::kNumber: return "u32 " + std::to_string(item.number);
    case CfgKind::kBytes: return FormatValue(item.id, std::vector<u8>(item.capacity, 0));
    case CfgKind::kText:
    case CfgKind::kUtf16Text: break;
  }
  std::u16string text;
  for (const char* c = item.text ? item.text : ""; *c; ++c) text.push_back(static_cast<u8>(*c));
  return "text " + QuoteText(text);
}

bool ParseType(std::string_view text, Type& type) {
  static const std::pair<const char*, Type> kTypes[] = {
      {"u8", Type::U8}, {"u16", Type::U16}, {"u32", Type::U32}, {"hex", Type::Hex},
      {"text", Type::Text}};
  for (const auto& [name, t] : kTypes) {
    if (text == name) {
      type = t;
      return true;
    }
  }
  return false;
}

const char* TypeName(Type type) {
  switch (type) {
    case Type::U8: return "u8";
    case Type::U16: return "u16";
    case Type::U32: return "u32";
    case Type::Hex: return "hex";
    case Type::Text: return "text";
  }
  return "hex";
}

Type DisplayType(u16 id, const std::vector<u8>& value) {
  const CfgItem* e = FindById(id);
  if (!e) return Type::Hex;
  switch (e->kind) {
    case CfgKind::kNumber:
      if (value.size() == 1) return Type::U8;
      if (value.size() == 2) return Type::U16;
      if (value.size() == 4) return Type::U32;
      return Type::Hex;
    case CfgKind::kBytes: return Type::Hex;
    case CfgKind::kText:
    case CfgKind::kUtf16Text: return value.size() % 2 == 0 ? Type::Text : Type::Hex;
  }
  return Type::Hex;
}

std::string FormatValue(u16 id, const std::vector<u8>& value) {
  const Type type = DisplayType(id, value);
  std::string out = TypeName(type);
  switch (type) {
    case Type::U8:
    case Type::U16:
    case Type::U32: return out + " " + std::to_string(LeValue(value));
    case Type::Text: return out + " " + QuoteText(WideValue(value));
    case Type::Hex: return value.empty() ? out : out + " " + HexPairs(value);
  }
  return out;
}

std::string FormatLine(const Item& item, bool plain) {
  std::string name = ItemName(item.id);
  if (plain) name = "plain " + name;
  if (name.size() < 22) name.resize(22, ' ');
  return name + " " + FormatValue(item.id, item.value);
}

bool ParseValue(u16 id, Type type, std::string_view text, std::vector<u8>& value,
                std::string& error) {
  if (!CheckTypeFits(id, type, error)) return false;
  value.clear();
  switch (type) {
    case Type::U8:
    case Type::U16:
    case Type::U32: return NumberBytes(type, Trim(text), value, error);
    case Type::Hex:
      if (!ParseHexWords(text, value, error)) return false;
      break;
    case Type::Text: {
      const std::string_view t = Trim(text);
      std::size_t at = 0;
      std::u16string units;
      if (t.empty() || t[0] != '"') {
        error = "a text value is written in double quotes";
        return false;
      }
      if (!UnquoteText(t, at, units, error)) return false;
      if (!Trim(t.substr(at)).empty()) {
        error = "unexpected characters after the closing quote";
        return false;
      }
      value = WideBytes(units);
      break;
    }
  }
  if (value.size() > kMaxValue) {
    error = "the value is longer than 65535 bytes, the most an item holds";
    return false;
  }
  return true;
}

bool ParseArgumentValue(u16 id, const std::string* typeText, const std::string& text,
                        std::vector<u8>& value, std::string& error) {
  Type type;
  if (typeText) {
    if (!ParseType(*typeText, type)) {
      error = "unknown type \"" + *typeText + "\" (u8, u16, u32, hex or text)";
      return false;
    }
  } else {
    const CfgItem* e = FindById(id);
    if (!e) {
      error = "give the type (u8, u16, u32, hex or text) for an item outside the catalogue";
      return false;
    }
    type = e->kind == CfgKind::kNumber  ? Type::U32
           : e->kind == CfgKind::kBytes ? Type::Hex
                                        : Type::Text;
  }
  if (type != Type::Text) return ParseValue(id, type, text, value, error);
  if (!CheckTypeFits(id, type, error)) return false;
  std::u16string units;
  if (!Utf8ToUtf16(text, units)) {
    error = "the text is not valid in the terminal's encoding";
    return false;
  }
  value = WideBytes(units);
  if (value.size() > kMaxValue) {
    error = "the value is longer than 65535 bytes, the most an item holds";
    return false;
  }
  return true;
}

bool ParseSource(std::string_view text, Config& config, std::vector<LineError>& errors) {
  config = Config{};
  errors.clear();
  std::map<u16, int> seen;  // ID -> line that gave it
  int lineNo = 0;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (lineNo == 1 && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);

    std::size_t at = 0;
    std::string_view word = NextWord(line, at);
    if (word.empty()) continue;  // blank or comment
    const bool plain = word == "plain";
    if (plain) word = NextWord(line, at);
    if (word.empty()) {
      errors.push_back({lineNo, "an item name or number is missing"});
      continue;
    }
    u16 id;
    if (!ParseItemName(word, id)) {
      errors.push_back({lineNo, "unknown item \"" + std::string(word) +
                                    "\" (a name from 'obr cfg items' or a number up to 0xFFFF)"});
      continue;
    }
    const std::string_view typeWord = NextWord(line, at);
    Type type;
    if (!ParseType(typeWord, type)) {
      errors.push_back({lineNo, typeWord.empty()
                                    ? "the type is missing (u8, u16, u32, hex or text)"
                                    : "unknown type \"" + std::string(typeWord) +
                                          "\" (u8, u16, u32, hex or text)"});
      continue;
    }
    // A text may hold "#", so its value ends at the closing quote; the others end at a comment.
    std::string_view rest = RestBeforeComment(line, at);
    if (type == Type::Text) {
      rest = Trim(line.substr(at));
      if (!rest.empty() && rest[0] == '"') {
        std::size_t q = 0;
        std::u16string units;
        std::string ignored;
        if (UnquoteText(rest, q, units, ignored)) {
          const std::string_view after = Trim(rest.substr(q));
          if (!after.empty() && after[0] == '#') rest = rest.substr(0, q);
        }
      }
    }
    Item item;
    item.id = id;
    std::string error;
    if (!ParseValue(id, type, rest, item.value, error)) {
      errors.push_back({lineNo, ItemName(id) + ": " + error});
      continue;
    }
    // The plain item lies outside the block, so it may share an ID with a record there.
    if (plain && config.hasPlain) {
      errors.push_back({lineNo, "a file holds one plain item only"});
      continue;
    }
    if (!plain) {
      if (auto it = seen.find(id); it != seen.end()) {
        errors.push_back({lineNo, ItemName(id) + " was already given on line " +
                                      std::to_string(it->second)});
        continue;
      }
      seen[id] = lineNo;
    }
    if (plain) {
      config.hasPlain = true;
      config.plain = std::move(item);
    } else {
      config.items.push_back(std::move(item));
    }
  }
  return errors.empty();
}

std::string FormatSource(const Config& config) {
  std::string out;
  for (const Item& item : config.items) out += FormatLine(item, false) + "\n";
  if (config.hasPlain) out += FormatLine(config.plain, true) + "\n";
  return out;
}

bool EncodeBlock(const std::vector<Item>& items, std::vector<u8>& block) {
  block.clear();
  for (const Item& item : items) {
    if (item.value.size() > kMaxValue) return false;
    u8 head[kCfgRecordHead];
    StoreCfgRecordHead(head, item.id, static_cast<u16>(item.value.size()));
    block.insert(block.end(), head, head + kCfgRecordHead);
    block.insert(block.end(), item.value.begin(), item.value.end());
  }
  return true;
}

bool DecodeBlock(const u8* data, std::size_t length, std::vector<Item>& items) {
  items.clear();
  CfgRecordReader reader(data, length);
  CfgRecord record;
  while (reader.Next(record)) {
    items.push_back({record.id, std::vector<u8>(record.value, record.value + record.length)});
  }
  return reader.AtEnd();
}

namespace {

// What the library makes of a value longer than its field: the item's failure rule decides,
// except for a value with a range rule that empties it.
void TooLong(const CfgItem& e, std::size_t used, std::size_t room, Findings& f) {
  const std::string what = std::string(e.name) + " is " + std::to_string(used) +
                           " bytes long, more than the " + std::to_string(room) +
                           " its field holds: ";
  if (e.range == CfgRange::kDigest) {
    f.warnings.push_back(what + e.outside);
  } else if (e.failed == CfgRule::kIgnore) {
    f.warnings.push_back(what + "the library ignores it and keeps the default");
  } else {
    f.errors.push_back(what + "the library does not start");
  }
}

// The range rule of a value that fits its field.
void CheckRange(const CfgItem& e, const std::vector<u8>& v, Findings& f) {
  switch (e.range) {
    case CfgRange::kNone:
    case CfgRange::kRightAligned: return;
    case CfgRange::kDigest: {
      const std::u16string digest = WideValue(v);
      if (!v.empty() && (digest.size() != 32 || !AllHex(digest))) {
        f.warnings.push_back(std::string(e.name) + " is not 32 hexadecimal digits: " + e.outside);
      }
      return;
    }
    case CfgRange::kBetween: {
      const u32 value = NumberOver(e, v);
      if (value < e.low || value > e.high) {
        f.warnings.push_back(std::string(e.name) + " " + std::to_string(value) + " is not from " +
                             std::to_string(e.low) + " to " + std::to_string(e.high) + ": " +
                             e.outside);
      }
      return;
    }
  }
}

// The names of the items the library also takes from the plain item.
std::string PlainReadNames() {
  std::string names;
  for (const CfgItem& e : Catalogue()) {
    if (e.kind != CfgKind::kUtf16Text) continue;
    if (!names.empty()) names += ", ";
    names += e.name;
  }
  return names;
}

}  // namespace

Findings Check(const Config& config) {
  Findings f;
  std::map<u16, const Item*> first;
  for (const Item& item : config.items) {
    if (!first.count(item.id)) {
      first[item.id] = &item;
    } else {
      f.warnings.push_back(ItemName(item.id) +
                           " is given twice; the library takes the first and ignores the other");
    }
  }
  for (const CfgItem& e : Catalogue()) {
    if (CfgMandatory(e) && !first.count(e.id)) {
      f.errors.push_back(std::string(e.name) + " (" + Hex4(e.id) +
                         ") is missing: the library does not start without it");
    }
  }
  for (const auto& [id, item] : first) {
    const CfgItem* e = FindById(id);
    if (!e) continue;
    const std::vector<u8>& v = item->value;
    const bool text = e->kind == CfgKind::kText || e->kind == CfgKind::kUtf16Text;
    // Bytes the library's field must hold: text read in the ANSI code page is counted in UTF-8.
    const std::size_t used = e->kind == CfgKind::kText ? Utf8Length(WideValue(v)) : v.size();
    if (text && v.size() % 2 != 0) {
      f.warnings.push_back(std::string(e->name) +
                           " has an odd number of bytes: the last one is not part of the text");
    }
    if (used > CfgValueRoom(*e)) {
      TooLong(*e, used, CfgValueRoom(*e), f);
      continue;
    }
    CheckRange(*e, v, f);
  }
  if (auto it = first.find(kCfgTraceLevel); it != first.end() && LeValue(it->second->value) != 0) {
    auto path = first.find(kCfgTracePath);
    if (path != first.end() && path->second->value.empty()) {
      f.warnings.push_back("trace-level is on but trace-path is empty: nothing is written");
    }
  }
  if (config.hasPlain) {
    const u16 id = config.plain.id;
    const CfgItem* e = FindById(id);
    if (config.plain.value.size() > kMaxValue) {
      f.errors.push_back("the plain item is longer than 65535 bytes");
    } else if (!e || e->kind != CfgKind::kUtf16Text) {
      f.warnings.push_back("the library reads only " + PlainReadNames() +
                           " from the plain item; " + ItemName(id) +
                           " there is not used at start-up");
    } else if (first.count(id)) {
      f.warnings.push_back(std::string(e->name) + " is in the block and the plain item; the "
                           "library takes the block's");
    } else if (config.plain.value.size() > CfgValueRoom(*e)) {
      TooLong(*e, config.plain.value.size(), CfgValueRoom(*e), f);
    }
  }
  return f;
}

bool Utf8ToUtf16(std::string_view utf8, std::u16string& out) {
  out.clear();
  if (utf8.empty()) return true;
  out.resize(utf8.size());  // never more units than bytes
  const std::size_t n = utf::ToUtf16(utf8.data(), utf8.size(), out.data(), out.size());
  if (n == utf::npos) return false;
  out.resize(n);
  return true;
}

bool Utf16ToUtf8(std::u16string_view utf16, std::string& out) {
  out.clear();
  if (utf16.empty()) return true;
  out.resize(utf::MaxUtf8Bytes(utf16.size()));
  const std::size_t n = utf::ToUtf8(utf16.data(), utf16.size(), out.data(), out.size());
  if (n == utf::npos) return false;
  out.resize(n);
  return true;
}

std::u16string WideValue(const std::vector<u8>& value) {
  std::u16string out;
  for (std::size_t i = 0; i + 1 < value.size(); i += 2) {
    out.push_back(static_cast<char16_t>(value[i] | value[i + 1] << 8));
  }
  return out;
}

std::vector<u8> WideBytes(std::u16string_view text) {
  std::vector<u8> out;
  for (char16_t c : text) {
    out.push_back(static_cast<u8>(c));
    out.push_back(static_cast<u8>(c >> 8));
  }
  return out;
}

}  // namespace obr::cfgtext

namespace obr::cfgtext {

namespace {

// Text for a roff body line: backslashes and hyphens escaped, a leading control character
// defused.
std::string Roff(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out.push_back(c);
    }
  }
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

std::string KindWords(const CfgItem& e) {
  switch (e.kind) {
    case CfgKind::kNumber: return "a number (up to 4 bytes, little-endian)";
    case CfgKind::kBytes: return "up to " + std::to_string(e.capacity) + " bytes";
    case CfgKind::kText:
      return "UTF-16 text, read in the ANSI code page (UTF-8 on Linux), up to " +
             std::to_string(CfgValueRoom(e)) + " bytes in that form";
    case CfgKind::kUtf16Text:
      return "UTF-16 text kept as it is, up to " + std::to_string(CfgValueRoom(e) / 2) +
             " units; also read from the plain item";
  }
  return "";
}

std::string RuleWords(const CfgItem& e) {
  std::string words;
  if (CfgMandatory(e)) {
    words = "Required: the library does not start without it.";
  } else {
    words = "Default: " + DefaultValue(e) + ".";
  }
  if (e.range == CfgRange::kRightAligned) {
    words += " Longer than " + std::to_string(e.capacity) +
             " bytes: the library does not start (0xC0450012); a shorter value is placed at the "
             "end of the field behind zeros.";
  } else if (e.range == CfgRange::kDigest) {
    words += " Any value but exactly 32 characters, one too long included: " +
             std::string(e.outside) + ".";
  } else if (e.failed == CfgRule::kIgnore) {
    words += " A value that cannot be read (too long, for one) is ignored: the default stays.";
  } else {
    words += " A value that cannot be read (too long, for one): the library does not start.";
  }
  if (e.range == CfgRange::kBetween) {
    words += " Meant to be " + std::to_string(e.low) + " to " + std::to_string(e.high) +
             "; otherwise " + e.outside + ".";
  }
  return words;
}

}  // namespace

std::string ManualPage() {
  std::string m;
  m += ".\\\" Generated from src/config/cfg_items.h by `obr cfg items --man`; do not edit.\n";
  m += ".TH TOVIKCFG.BIN 5 \"\" \"Obrion\" \"File Formats\"\n";
  m += ".SH NAME\nTovikCFG.bin \\- settings of the Obrion token middleware\n";
  m += ".SH DESCRIPTION\n"
       "The library reads its settings once per initialisation from the file that lies beside it "
       "(for a library\n.I TovikAPI_x.dll\nthe file is\n.IR TovikCFG_x.bin );\n"
       "when it is not there, from the file of the same name in the system directory "
       "(Windows: the system directory; Linux:\n.IR /etc/obrion ).\n"
       ".PP\nThe file holds a header, a block of item records enciphered with two\\-key triple "
       "DES in ECB mode under the key the library was built with, and an optional plain item "
       "behind the block:\n"
       ".PP\n.nf\n"
       "offset 0    4  reserved (zero)\n"
       "offset 4    4  L: enciphered length, a multiple of 8 (little\\-endian)\n"
       "offset 8    1  P: padding count, 0 to 7\n"
       "offset 9    L  records: ID (2), n (2), n bytes (big\\-endian), padded with P bytes of value P\n"
       "offset 9+L     plain item: ID (2), N (2), N bytes (little\\-endian)\n"
       ".fi\n"
       ".PP\nIDs with bit 15 (0x8000) hold UTF\\-16LE text, the others raw bytes; numbers are "
       "little\\-endian. The first record of an ID counts. Bytes of the plain item that the file "
       "does not hold read as zero.\n"
       ".PP\nThe file is written with\n.BR obr\\ cfg\\ new ,\nchanged with\n.B obr\\ cfg\\ set\n"
       "and shown with\n.BR obr\\ cfg\\ show .\n";
  m += ".SH ITEMS\nThe library reads these items in this order.\n";
  for (const CfgItem& e : Catalogue()) {
    m += ".TP\n.BR " + Roff(e.name) + " \" (" + Hex4(e.id) + ")\"\n";
    m += Roff(KindWords(e)) + ": " + Roff(e.meaning) + ".\n";
    m += Roff(RuleWords(e)) + "\n";
  }
  m += ".SH FILES\n.TP\n.I TovikCFG.bin\nbeside the library\n";
  m += ".SH SEE ALSO\n.BR obr (1)\n";
  return m;
}

}  // namespace obr::cfgtext
