/*
 * Builds a JSON document by appending to one string. Each value writer, and Key as well, first
 * calls BeforeValue, which decides on a comma from two pieces of shared state: a stack with one
 * flag per open container, and a mark that a key was just written. Nesting is not checked, so
 * callers must pair each Begin with its End and follow each key with exactly one value.
 */
#include "json.h"

#include <cinttypes>
#include <cstring>

#include "cli.h"

namespace obr::cli {
namespace {

// Length of the valid UTF-8 sequence at p (at most `left` bytes), or 0 when it is not one.
std::size_t Utf8SequenceLength(const unsigned char* p, std::size_t left) {
  const unsigned char c = p[0];
  std::size_t n;
  std::uint32_t cp;
  if (c < 0x80) return 1;
  // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is refused before its missing bytes are read.
  if (left < n) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  const bool overlong = (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000);
  // The bytes ED A0 80 decode to 0xD800, a surrogate half, which UTF-8 does not allow.
  const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
  if (overlong || surrogate || cp > 0x10FFFF) return 0;
  return n;
}

}  // namespace

Json& Json::Open(char c) {
  BeforeValue();
  text_ += c;
  // Pushed after BeforeValue, so the comma is settled in the parent before the new container gets
  // its own flag.
  first_.push_back(true);
  return *this;
}

Json& Json::Close(char c) {
  text_ += c;
  if (!first_.empty()) first_.pop_back();
  return *this;
}

void Json::BeforeValue() {
  // The key has already placed the comma for this pair. In {"a":1,"b":2} the key a clears the
  // first-element flag, the 1 just resets afterKey_, and the key b adds the comma.
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (!first_.empty()) {
    if (!first_.back()) text_ += ',';
    first_.back() = false;
  }
}

Json& Json::Key(const std::string& key) {
  BeforeValue();
  Escaped(key.data(), key.size());
  text_ += ':';
  afterKey_ = true;
  return *this;
}

void Json::Escaped(const char* data, std::size_t length) {
  const auto* p = reinterpret_cast<const unsigned char*>(data);
  text_ += '"';
  for (std::size_t i = 0; i < length;) {
    const unsigned char c = p[i];
    char buf[8];
    if (c == '"' || c == '\\') {
      text_ += '\\';
      text_ += static_cast<char>(c);
      ++i;
    } else if (c < 0x20) {
      switch (c) {
        case '\n': text_ += "\\n"; break;
        case '\r': text_ += "\\r"; break;
        case '\t': text_ += "\\t"; break;
        default:
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          text_ += buf;
      }
      ++i;
    } else if (const std::size_t n = Utf8SequenceLength(p + i, length - i)) {
      text_.append(data + i, n);
      i += n;
    } else {
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      text_ += buf;
      ++i;
    }
  }
  text_ += '"';
}

Json& Json::String(const std::string& value) { return String(value.data(), value.size()); }

Json& Json::String(const char* value, std::size_t length) {
  BeforeValue();
  // A null pointer becomes the JSON null, while an empty std::string is written as "".
  if (value == nullptr) {
    text_ += "null";
  } else {
    Escaped(value, length);
  }
  return *this;
}

Json& Json::Number(std::uint64_t value) {
  BeforeValue();
  char buf[32];
  std::snprintf(buf, sizeof buf, "%" PRIu64, value);
  text_ += buf;
  return *this;
}

Json& Json::Number(std::int64_t value) {
  BeforeValue();
  char buf[32];
  std::snprintf(buf, sizeof buf, "%" PRId64, value);
  text_ += buf;
  return *this;
}

Json& Json::Bool(bool value) {
  BeforeValue();
  text_ += value ? "true" : "false";
  return *this;
}

Json& Json::Null() {
  BeforeValue();
  text_ += "null";
  return *this;
}

Json& Json::Code(const std::string& key, std::uint32_t rc) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", rc);
  Key(key).BeginObject().Field("value", rc).Field("hex", hex);
  const char* name = CodeName(rc);
  Key("name");
  // The name must be tested here, since String would build a std::string from the pointer, which
  // is undefined for null.
  if (name != nullptr) {
    String(name);
  } else {
    Null();
  }
  return EndObject();
}

void Json::Print(std::FILE* out) const {
  std::fwrite(text_.data(), 1, text_.size(), out);
  std::fputc('\n', out);
  std::fflush(out);
}

}  // namespace obr::cli
