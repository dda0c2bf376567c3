/*
 * Converts library settings between an editable text source, a Config of items holding raw bytes,
 * and a binary block of records. ParseSource reads the text line by line, resolving item, type and
 * value in that order, and collects errors by line instead of stopping at the first. FormatSource
 * writes a Config back as text, while EncodeBlock and DecodeBlock handle the binary form. Check
 * compares a Config with the catalogue and reports what the library would reject or ignore. The
 * catalogue and the rule table are constant and are matched by item ID.
 */
#include "cfg_text.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace obr::cfgtext {

namespace {

// What the library does with a value too long for its field.
enum class Overflow { Fails, KeepsDefault, Emptied };

// Pairs an item with what happens when its value is too long. The table covers the same IDs as
// Catalogue(), so an item added there needs a row here unless the fallback suits it.
struct Rule {
  u16 id;
  Overflow overflow;
};

constexpr Rule kRules[] = {
    {0x0000, Overflow::Fails},        {0x0008, Overflow::Fails},
    {0x8004, Overflow::Fails},        {0x000B, Overflow::KeepsDefault},
    {0x000C, Overflow::KeepsDefault}, {0x000D, Overflow::KeepsDefault},
    {0x000E, Overflow::KeepsDefault}, {0x8005, Overflow::KeepsDefault},
    {0x8006, Overflow::Emptied},      {0x0010, Overflow::Fails},
    {0x8821, Overflow::Fails},        {0x8001, Overflow::Fails},
    {0x8007, Overflow::Fails},        {0x000F, Overflow::Fails},
    {0x0011, Overflow::Fails},        {0x8008, Overflow::Fails},
};

Overflow OverflowOf(u16 id) {
  for (const Rule& r : kRules) {
    if (r.id == id) return r.overflow;
  }
  // An ID without a row gets the strictest outcome, which Check reports as an error.
  return Overflow::Fails;
}

constexpr std::size_t kMaxValue = 0xFFFF;  // a record's length field is 16 bits

std::string Hex4(u16 id) {
  // Six characters and the terminator need 7 bytes.
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", id);
  return text;
}

bool IsSpace(char c) { return c == ' ' || c == '\t'; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decimal or 0x-hexadecimal, no sign, no spaces, at most `max`.
bool ParseNumber(std::string_view text, u32 max, u32& value) {
  if (text.empty()) return false;
  u64 v = 0;
  // A bare "0x" is too short for this branch and fails below at the 'x'. A leading zero does not
  // mean octal: "010" is ten.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    for (char c : text.substr(2)) {
      const int d = HexDigit(c);
      if (d < 0) return false;
      v = v * 16 + static_cast<u64>(d);
      // Checking after each digit keeps `v` within 32 bits before the next multiplication, so the
      // 64-bit sum cannot overflow however long the text is.
      if (v > max) return false;
    }
  } else {
    for (char c : text) {
      if (c < '0' || c > '9') return false;
      v = v * 10 + static_cast<u64>(c - '0');
      if (v > max) return false;
    }
  }
  // `value` is written on success alone; a failed parse leaves the caller's variable as it was.
  value = static_cast<u32>(v);
  return true;
}

// Reads up to four bytes, low byte first, and takes absent ones as zero: 34 12 gives 0x1234, and
// an empty value gives 0. Bytes after the fourth are ignored.
u32 LeValue(const std::vector<u8>& value) {
  u32 v = 0;
  for (std::size_t i = 0; i < value.size() && i < 4; ++i) v |= static_cast<u32>(value[i]) << (8 * i);
  return v;
}

// Writes one code point in its shortest UTF-8 form: U+20AC becomes E2 82 AC. Surrogates are not
// rejected here, so callers have to deal with them first.
void AppendUtf8(u32 cp, std::string& out) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | cp >> 6));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | cp >> 12));
    out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | cp >> 18));
    out.push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool IsHighSurrogate(u32 u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(u32 u) { return u >= 0xDC00 && u <= 0xDFFF; }

// One code point from UTF-8 at `at`; false for anything but the shortest form of a scalar value.
bool NextCodePoint(std::string_view s, std::size_t& at, u32& cp) {
  const u8 b0 = static_cast<u8>(s[at]);
  std::size_t extra;
  // The smallest code point that needs this many bytes. Comparing with it rejects overlong forms:
  // C0 80 decodes to 0, which is below 0x80.
  u32 min;
  if (b0 < 0x80) {
    cp = b0;
    ++at;
    return true;
  } else if ((b0 & 0xE0) == 0xC0) {
    extra = 1, min = 0x80, cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2, min = 0x800, cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3, min = 0x10000, cp = b0 & 0x07;
  } else {
    return false;
  }
  // The caller guarantees `at < s.size()`, so the subtraction cannot wrap. The check has to come
  // before the loop reads the continuation bytes.
  if (s.size() - at - 1 < extra) return false;
  for (std::size_t i = 1; i <= extra; ++i) {
    const u8 b = static_cast<u8>(s[at + i]);
    if ((b & 0xC0) != 0x80) return false;
    cp = cp << 6 | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  // `at` moves on success alone, so after a failure it still points at the bad sequence.
  at += extra + 1;
  return true;
}

void AppendUtf16(u32 cp, std::u16string& out) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    // Code points above 0xFFFF become a surrogate pair carrying 10 bits in each half: U+1F600
    // leaves 0xF600, which gives D83D DE00.
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

// The quoted, escaped form of UTF-16 text: printable characters as UTF-8, '"' and '\' escaped,
// control characters and unpaired surrogates as \uXXXX, so every value reads back unit for unit.
std::string QuoteText(std::u16string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const u32 u = text[i];
    if (u == '"' || u == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(u));
    } else if (u < 0x20 || u == 0x7F) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04X", u);
      // The four-digit escape matches what UnquoteText demands, so a digit that follows in the
      // text cannot be taken as part of it.
      out += esc;
    } else if (IsHighSurrogate(u) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      // Joins a pair into one code point, D83D DE00 giving U+1F600, and the extra increment then
      // skips the low half. This test must come before the one for lone surrogates, or valid pairs
      // would be escaped unit by unit.
      AppendUtf8(0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00u), out);
      ++i;
    } else if (IsHighSurrogate(u) || IsLowSurrogate(u)) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04X", u);
      out += esc;
    } else {
      AppendUtf8(u, out);
    }
  }
  out.push_back('"');
  return out;
}

// Reads a quoted text starting at `at` (which holds '"'); on success `at` is behind the closing
// quote.
bool UnquoteText(std::string_view s, std::size_t& at, std::u16string& out, std::string& error) {
  // Steps over the opening quote, which the caller has already checked.
  ++at;
  while (at < s.size()) {
    const char c = s[at];
    if (c == '"') {
      ++at;
      return true;
    }
    if (c == '\\') {
      // A backslash as the last character cannot start an escape; leaving the loop reports the
      // missing closing quote.
      if (at + 1 >= s.size()) break;
      const char e = s[at + 1];
      if (e == '\\' || e == '"') {
        out.push_back(static_cast<char16_t>(e));
        at += 2;
      } else if (e == 'u') {
        u32 unit = 0;
        for (std::size_t i = 0; i < 4; ++i) {
          // The bound is tested for each digit, so an escape cut off by the end of the text is an
          // error, not a read past it.
          const int d = at + 2 + i < s.size() ? HexDigit(s[at + 2 + i]) : -1;
          if (d < 0) {
            error = "\\u needs exactly four hexadecimal digits";
            return false;
          }
          unit = unit * 16 + static_cast<u32>(d);
        }
        // The unit is stored without a surrogate check, because QuoteText writes lone surrogates
        // this way and they must read back unchanged.
        out.push_back(static_cast<char16_t>(unit));
        at += 6;
      } else {
        error = std::string("unknown escape \\") + e +
                " in a text (write \\\\ for a backslash, \\\" for a quote, \\uXXXX for a unit)";
        return false;
      }
      continue;
    }
    u32 cp;
    if (!NextCodePoint(s, at, cp)) {
      error = "the text is not valid UTF-8";
      return false;
    }
    AppendUtf16(cp, out);
  }
  error = "the text has no closing quote";
  return false;
}

std::string HexPairs(const std::vector<u8>& value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (i) out.push_back(' ');
    out.push_back(kDigits[value[i] >> 4]);
    out.push_back(kDigits[value[i] & 0xF]);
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
    // Pairs may not straddle a blank: "0A1B 2C" gives three bytes, while "0A1 B2C" is refused
    // though it has six digits in all.
    if (word.size() % 2 != 0) {
      error = "hex bytes come in pairs of digits: \"" + std::string(word) + "\"";
      return false;
    }
    for (std::size_t i = 0; i < word.size(); i += 2) {
      const int hi = HexDigit(word[i]), lo = HexDigit(word[i + 1]);
      if (hi < 0 || lo < 0) {
        error = "not a hexadecimal byte: \"" + std::string(word.substr(i, 2)) + "\"";
        return false;
      }
      // Bytes are appended, so the caller has to pass an empty vector. Blank text succeeds and
      // adds nothing.
      value.push_back(static_cast<u8>(hi << 4 | lo));
    }
    at = end;
  }
  return true;
}

// Bit 15 of the ID decides which types an item accepts: text needs it set, numbers need it clear,
// and hex passes for both as raw bytes.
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
  // Four bytes are a separate case because shifting a 32-bit 1 by 32 is undefined; a width of 2
  // gives 65535.
  const u32 max = width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
  u32 v;
  if (!ParseNumber(text, max, v)) {
    error = "not a number from 0 to " + std::to_string(max) + " (decimal or 0x...): \"" +
            std::string(text) + "\"";
    return false;
  }
  value.clear();
  // Values are stored low byte first, the order LeValue reads: u16 0x1234 becomes 34 12.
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
  // A word also ends at '#', and `at` stays on it, so each later call returns an empty word.
  // ParseSource relies on this to see a missing name or type before a comment.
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
  // The range test must come before the cast: U+0141 cut to eight bits would be 0x41 and pass as
  // the digit 'A'.
  return std::all_of(text.begin(), text.end(),
                     [](char16_t c) { return c < 0x80 && HexDigit(static_cast<char>(c)) >= 0; });
}

}  // namespace

// Built on the first call and constant afterwards, so pointers from FindById and FindByName stay
// valid. Mandatory entries have nullptr where the others give a default, written as type and value
// in the source syntax. Check uses the capacity in bytes, from which text kinds lose one byte or
// one 16-bit unit.
const std::vector<CatalogueEntry>& Catalogue() {
  static const std::vector<CatalogueEntry> entries = {
      {0x0000, "header", Kind::Bytes, 8, true, nullptr,
       "up to 8 bytes, held by the library"},
      {0x0008, "trace-level", Kind::Number, 4, true, nullptr,
       "trace detail: 0 off, 1 entry and exit lines, 3 adds values on the debug output, "
       "5 everything in the file"},
      {0x8004, "trace-path", Kind::Text, 260, true, nullptr,
       "the trace file (may be empty when tracing is off)"},
      {0x000B, "pin-name-flag", Kind::Number, 4, false, "u32 1",
       "the word for PIN in the Chinese dialogs: 1 PIN code, 2 password, 3 pass phrase"},
      {0x000C, "setting-12", Kind::Number, 4, false, "u32 1", "held by the library, used by nothing"},
      {0x000D, "setting-13", Kind::Number, 4, false, "u32 1", "held by the library, used by nothing"},
      {0x000E, "setting-14", Kind::Number, 4, false, "u32 1", "held by the library, used by nothing"},
      {0x8005, "setting-8005", Kind::Text, 256, false, "text \"\"",
       "text held by the library, used by nothing"},
      {0x8006, "ext-ui-digest", Kind::Text, 64, false, "text \"\"",
       "MD5 of the extension UI library as 32 hex digits; anything else leaves it unused"},
      {0x0010, "setting-16", Kind::Bytes, 16, false,
       "hex 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", "16 bytes held by the library"},
      {0x8821, "setting-8821", Kind::Text, 256, true, nullptr,
       "text held by the library, used by nothing"},
      {0x8001, "setting-8001", Kind::Text, 256, true, nullptr,
       "text held by the library, used by nothing"},
      {0x8007, "monitor-window-class", Kind::Wide, 520, false, "text \"VARNOKMONITORWNDCLASS\"",
       "window class of the device monitor; the one item also taken from the plain item"},
      {0x000F, "create-app-flag", Kind::Number, 4, false, "u32 0",
       "bit 0 goes to the driver when an application is created with flag bit 0"},
      {0x0011, "setting-17", Kind::Number, 4, false, "u32 0", "held by the library, used by nothing"},
      {0x8008, "csp-app-name", Kind::Text, 128, false, "text \"TovikCSPApp\"",
       "application name held by the library"},
  };
  return entries;
}

// Returns null for an ID outside the catalogue. That is a normal case here: such items can still
// be parsed, shown and encoded, just without checks of their content.
const CatalogueEntry* FindById(u16 id) {
  for (const CatalogueEntry& e : Catalogue()) {
    if (e.id == id) return &e;
  }
  return nullptr;
}

const CatalogueEntry* FindByName(std::string_view name) {
  for (const CatalogueEntry& e : Catalogue()) {
    if (name == e.name) return &e;
  }
  return nullptr;
}

// Names are tried before numbers. A number without 0x is decimal, so "8821" means item 0x2275, not
// 0x8821.
bool ParseItemName(std::string_view text, u16& id) {
  if (const CatalogueEntry* e = FindByName(text)) {
    id = e->id;
    return true;
  }
  u32 v;
  if (!ParseNumber(text, 0xFFFF, v)) return false;
  id = static_cast<u16>(v);
  return true;
}

// Gives the catalogue name or the 0x form, both of which ParseItemName accepts, so printed lines
// can be read back.
std::string ItemName(u16 id) {
  const CatalogueEntry* e = FindById(id);
  return e ? e->name : Hex4(id);
}

bool ParseType(std::string_view text, Type& type) {
  static const std::pair<const char*, Type> kTypes[] = {
      {"u8", Type::U8}, {"u16", Type::U16}, {"u32", Type::U32}, {"hex", Type::Hex},
      {"text", Type::Text}};
  // The match is exact, so "U8" is not a type.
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

// Picks the notation that shows a value without loss, going by its real length as well as the
// item's kind. A number of 3 bytes has no matching type and is shown as hex.
Type DisplayType(u16 id, const std::vector<u8>& value) {
  const CatalogueEntry* e = FindById(id);
  if (!e) return Type::Hex;
  switch (e->kind) {
    case Kind::Number:
      if (value.size() == 1) return Type::U8;
      if (value.size() == 2) return Type::U16;
      if (value.size() == 4) return Type::U32;
      return Type::Hex;
    case Kind::Bytes: return Type::Hex;
    case Kind::Text:
    // An odd length falls back to hex, because WideValue would drop the last byte.
    case Kind::Wide: return value.size() % 2 == 0 ? Type::Text : Type::Hex;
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
    // An empty value prints as the bare word "hex", which parses back to zero bytes.
    case Type::Hex: return value.empty() ? out : out + " " + HexPairs(value);
  }
  return out;
}

std::string FormatLine(const Item& item, bool plain) {
  std::string name = ItemName(item.id);
  if (plain) name = "plain " + name;
  // Pads names to a common column. Longer ones are not cut: "plain monitor-window-class" has 26
  // characters and is followed by one space.
  if (name.size() < 22) name.resize(22, ' ');
  return name + " " + FormatValue(item.id, item.value);
}

bool ParseValue(u16 id, Type type, std::string_view text, std::vector<u8>& value,
                std::string& error) {
  // Runs before `value` is touched. Failures after this point can leave `value` empty or partly
  // filled, so callers should use it on success alone.
  if (!CheckTypeFits(id, type, error)) return false;
  value.clear();
  switch (type) {
    case Type::U8:
    case Type::U16:
    // Numbers return directly because their 1 to 4 bytes cannot reach the length limit below.
    case Type::U32: return NumberBytes(type, Trim(text), value, error);
    case Type::Hex:
      if (!ParseHexWords(text, value, error)) return false;
      break;
    case Type::Text: {
      const std::string_view t = Trim(text);
      std::size_t at = 0;
      std::u16string units;
      // Also establishes what UnquoteText requires, a quote at position `at`.
      if (t.empty() || t[0] != '"') {
        error = "a text value is written in double quotes";
        return false;
      }
      if (!UnquoteText(t, at, units, error)) return false;
      // UnquoteText stops behind the closing quote, so whatever is left here lies outside the
      // text.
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

// Parses a value given as a separate argument; a null `typeText` means that the type follows from
// the catalogue. Unlike in a source line, text is taken as it stands, with no quotes and no
// escapes, so a backslash is just a character.
bool ParseArgumentValue(u16 id, const std::string* typeText, const std::string& text,
                        std::vector<u8>& value, std::string& error) {
  Type type;
  if (typeText) {
    if (!ParseType(*typeText, type)) {
      error = "unknown type \"" + *typeText + "\" (u8, u16, u32, hex or text)";
      return false;
    }
  } else {
    const CatalogueEntry* e = FindById(id);
    if (!e) {
      error = "give the type (u8, u16, u32, hex or text) for an item outside the catalogue";
      return false;
    }
    // Numbers default to four bytes, whatever their size; a shorter one needs an explicit type.
    type = e->kind == Kind::Number ? Type::U32 : e->kind == Kind::Bytes ? Type::Hex : Type::Text;
  }
  // Hex and numbers are written the same way in both places, so they share ParseValue; text
  // repeats the type and length checks below.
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
  // With `<=`, text after the last newline, even if empty, is still taken as a line. `end` is then
  // the text size, so `start` goes one past it and the loop ends.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++lineNo;
    // Drops the carriage return of a CRLF line; IsSpace does not count it as a blank, so it would
    // stick to the last word.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A UTF-8 byte order mark is accepted at the very start, where it would otherwise become part
    // of the first item's name.
    if (lineNo == 1 && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);

    std::size_t at = 0;
    std::string_view word = NextWord(line, at);
    if (word.empty()) continue;  // blank or comment
    const bool plain = word == "plain";
    // "plain" is a prefix, not an item, so the item's name is the next word.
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
        // This pass just finds the closing quote, so that a comment behind it can be cut off:
        // `"a#b" # note` becomes `"a#b"`. Its error is dropped because ParseValue reads the same
        // text again and reports it.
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
      // A line is recorded in `seen` after its value has parsed, so a faulty line does not make a
      // later correct one a duplicate.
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
  // After errors `config` still holds the lines that parsed, so a caller must look at the result
  // before using it.
  return errors.empty();
}

// Writes block items in their stored order, then the plain item under its prefix. Comments and
// layout of an earlier source are not part of a Config and do not come back.
std::string FormatSource(const Config& config) {
  std::string out;
  for (const Item& item : config.items) out += FormatLine(item, false) + "\n";
  if (config.hasPlain) out += FormatLine(config.plain, true) + "\n";
  return out;
}

// Packs each item as a 2-byte ID, a 2-byte length and the value. ID and length go high byte first,
// unlike the numbers inside values: item 0x000B with u32 1 becomes 00 0B 00 04 01 00 00 00. On
// failure `block` keeps the records written before the oversized item.
bool EncodeBlock(const std::vector<Item>& items, std::vector<u8>& block) {
  block.clear();
  for (const Item& item : items) {
    if (item.value.size() > kMaxValue) return false;
    const std::size_t n = item.value.size();
    block.push_back(static_cast<u8>(item.id >> 8));
    block.push_back(static_cast<u8>(item.id));
    block.push_back(static_cast<u8>(n >> 8));
    block.push_back(static_cast<u8>(n));
    block.insert(block.end(), item.value.begin(), item.value.end());
  }
  return true;
}

// Reverses EncodeBlock and accepts just a block that ends exactly at a record boundary. A length
// of 0 gives no items and succeeds. On failure `items` holds the records read so far.
bool DecodeBlock(const u8* data, std::size_t length, std::vector<Item>& items) {
  items.clear();
  std::size_t at = 0;
  while (at < length) {
    if (length - at < 4) return false;
    const std::size_t n = static_cast<std::size_t>(data[at + 2] << 8 | data[at + 3]);
    // Compares with what is left instead of adding to `at`. The test above ensures at least 4
    // bytes remain, so the subtraction cannot wrap.
    if (n > length - at - 4) return false;
    Item item;
    item.id = static_cast<u16>(data[at] << 8 | data[at + 1]);
    item.value.assign(data + at + 4, data + at + 4 + n);
    items.push_back(std::move(item));
    at += 4 + n;
  }
  return true;
}

// Collects findings without changing the config. Errors are for cases where the library does not
// start, or where the plain item is too long to store; the rest are warnings.
Findings Check(const Config& config) {
  Findings f;
  std::map<u16, const Item*> first;
  for (const Item& item : config.items) {
    if (!first.count(item.id)) {
      // Keeps the first item of each ID, the one the library uses, so the checks below ignore
      // repeats. The pointers refer into `config.items` and stay valid because the config is
      // constant here.
      first[item.id] = &item;
    } else {
      f.warnings.push_back(ItemName(item.id) +
                           " is given twice; the library takes the first and ignores the other");
    }
  }
  for (const CatalogueEntry& e : Catalogue()) {
    if (e.mandatory && !first.count(e.id)) {
      f.errors.push_back(std::string(e.name) + " (" + Hex4(e.id) +
                         ") is missing: the library does not start without it");
    }
  }
  for (const auto& [id, item] : first) {
    const CatalogueEntry* e = FindById(id);
    // Items outside the catalogue have no known size or meaning and get no further checks.
    if (!e) continue;
    const std::vector<u8>& v = item->value;
    std::size_t used = v.size();  // bytes the library's field must hold
    std::size_t room = e->capacity;
    if (e->kind == Kind::Text) {
      // A Text item is measured by its UTF-8 length, not its stored UTF-16 size: trace-path has a
      // capacity of 260 and takes 259 bytes, so 259 ASCII letters fit although they are stored as
      // 518 bytes.
      used = Utf8Length(WideValue(v));
      room = e->capacity - 1;
    } else if (e->kind == Kind::Wide) {
      // A Wide item is measured in its stored bytes, less one 16-bit unit: 520 leaves 518, the
      // limit used for the plain item further down.
      room = e->capacity - 2;
    }
    if ((e->kind == Kind::Text || e->kind == Kind::Wide) && v.size() % 2 != 0) {
      f.warnings.push_back(std::string(e->name) +
                           " has an odd number of bytes: the last one is not part of the text");
    }
    if (used > room) {
      const std::string what = std::string(e->name) + " is " + std::to_string(used) +
                               " bytes long, more than the " + std::to_string(room) +
                               " its field holds: ";
      switch (OverflowOf(id)) {
        case Overflow::Fails: f.errors.push_back(what + "the library does not start"); break;
        case Overflow::KeepsDefault:
          f.warnings.push_back(what + "the library ignores it and keeps the default");
          break;
        case Overflow::Emptied:
          f.warnings.push_back(what + "the extension UI will not be used");
          break;
      }
      // An oversized value is reported once; checking its content as well would add a second
      // finding about the same item.
      continue;
    }
    // An empty digest is the default and means that none was given, so it draws no warning.
    if (id == 0x8006 && !v.empty()) {
      const std::u16string digest = WideValue(v);
      if (digest.size() != 32 || !AllHex(digest)) {
        f.warnings.push_back("ext-ui-digest is not 32 hexadecimal digits: the extension UI will "
                             "not be used");
      }
    }
    if (id == 0x000B) {
      // The stored bytes replace the low-order bytes of the default 1.
      const u32 flag = v.empty() ? 1u : LeValue(v);
      if (flag < 1 || flag > 3) {
        f.warnings.push_back("pin-name-flag " + std::to_string(flag) +
                             " is not 1, 2 or 3: the dialogs use 1");
      }
    }
  }
  // Looks across two items, so it runs after the loop over single ones. A missing trace-path is
  // left out here because it has already been reported as an error.
  if (auto it = first.find(0x0008); it != first.end() && LeValue(it->second->value) != 0) {
    auto path = first.find(0x8004);
    if (path != first.end() && path->second->value.empty()) {
      f.warnings.push_back("trace-level is on but trace-path is empty: nothing is written");
    }
  }
  // The tests form one chain, so the plain item gets one finding at most. Its length against the
  // field is checked last, because it does not matter when the ID is wrong or the block's own item
  // takes precedence.
  if (config.hasPlain) {
    const u16 id = config.plain.id;
    if (config.plain.value.size() > kMaxValue) {
      f.errors.push_back("the plain item is longer than 65535 bytes");
    } else if (id != 0x8007) {
      f.warnings.push_back("the library reads only monitor-window-class from the plain item; " +
                           ItemName(id) + " there is not used at start-up");
    } else if (first.count(id)) {
      f.warnings.push_back("monitor-window-class is in the block and the plain item; the "
                           "library takes the block's");
    } else if (config.plain.value.size() > 518) {
      f.errors.push_back("monitor-window-class is longer than the 518 bytes its field holds: "
                         "the library does not start");
    }
  }
  return f;
}

// Converts strictly: the first invalid sequence ends it with false, and `out` then holds just the
// part before it. Empty input succeeds.
bool Utf8ToUtf16(std::string_view utf8, std::u16string& out) {
  out.clear();
  std::size_t at = 0;
  while (at < utf8.size()) {
    u32 cp;
    if (!NextCodePoint(utf8, at, cp)) return false;
    AppendUtf16(cp, out);
  }
  return true;
}

// An unpaired surrogate has no UTF-8 form, so it ends the conversion with false. QuoteText handles
// the same case by escaping it, since it must be able to show any value.
bool Utf16ToUtf8(std::u16string_view utf16, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    const u32 u = utf16[i];
    if (IsHighSurrogate(u)) {
      if (i + 1 >= utf16.size() || !IsLowSurrogate(utf16[i + 1])) return false;
      AppendUtf8(0x10000 + ((u - 0xD800) << 10) + (utf16[i + 1] - 0xDC00u), out);
      ++i;
    } else if (IsLowSurrogate(u)) {
      return false;
    } else {
      AppendUtf8(u, out);
    }
  }
  return true;
}

// Pairs bytes into units, low byte first: 41 00 is 'A'. The loop bound leaves out a last byte
// without a partner, the case Check warns about.
std::u16string WideValue(const std::vector<u8>& value) {
  std::u16string out;
  for (std::size_t i = 0; i + 1 < value.size(); i += 2) {
    out.push_back(static_cast<char16_t>(value[i] | value[i + 1] << 8));
  }
  return out;
}

// The reverse of WideValue. No terminator is added, so an empty text becomes an empty value.
std::vector<u8> WideBytes(std::u16string_view text) {
  std::vector<u8> out;
  for (char16_t c : text) {
    out.push_back(static_cast<u8>(c));
    out.push_back(static_cast<u8>(c >> 8));
  }
  return out;
}

}  // namespace obr::cfgtext
