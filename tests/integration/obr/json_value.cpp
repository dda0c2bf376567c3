/*
 * Turns JSON text into a tree of JsonValue by recursive descent and gives lookups into that tree.
 * ParseJson clears the result and runs a short-lived Reader over the text; ParseJsonLines cuts its
 * text at newlines and hands each non-blank line to ParseJson. The Reader's methods share one
 * cursor that only moves forward: Value skips white space, chooses by the next character, and
 * calls itself again through Array and Object. A false from any depth passes straight up to
 * Document, which reports where the cursor stopped.
 */
#include "json_value.h"

#include <cctype>
#include <cstdlib>

namespace obr::test {
namespace {

// One shared null for failed lookups. Being static, it outlives the reference handed out, so a
// chain such as v["a"]["b"] can go on from it.
const JsonValue& NullValue() {
  static const JsonValue null;
  return null;
}

// Keeps a reference to the text, not a copy, so the text must outlive the Reader. Each Reader
// serves one document, since the cursor is never set back.
class Reader {
 public:
  explicit Reader(const std::string& t) : t_(t) {}

  bool Document(JsonValue& v, std::string& error) {
    if (!Value(v, 0)) {
      error = "bad JSON at offset " + std::to_string(pos_) + ": " + t_.substr(0, 200);
      return false;
    }
    Space();
    if (pos_ != t_.size()) {
      error = "text after the JSON value at offset " + std::to_string(pos_);
      return false;
    }
    return true;
  }

 private:
  void Space() {
    while (pos_ < t_.size() && (t_[pos_] == ' ' || t_[pos_] == '\n' || t_[pos_] == '\r' ||
                                t_[pos_] == '\t'))
      ++pos_;
  }
  // Moves the cursor only on a full match, so Value can try the next word from the same place.
  bool Literal(const char* word) {
    const std::string w = word;
    if (t_.compare(pos_, w.size(), w) != 0) return false;
    pos_ += w.size();
    return true;
  }
  bool Value(JsonValue& v, int depth) {
    // The outermost value has depth 0, so a value inside 64 nested arrays is still read and one
    // inside 65 is refused. This bounds the recursion.
    if (depth > 64) return false;
    Space();
    if (pos_ >= t_.size()) return false;
    const char c = t_[pos_];
    if (c == '{') return Object(v, depth);
    if (c == '[') return Array(v, depth);
    if (c == '"') {
      v.kind = JsonValue::kString;
      return String(v.text);
    }
    if (Literal("true")) {
      v.kind = JsonValue::kBool;
      v.boolean = true;
      return true;
    }
    if (Literal("false")) {
      v.kind = JsonValue::kBool;
      // The flag is left at its default false, as the kind is for null below; both rely on the
      // caller passing a fresh JsonValue.
      return true;
    }
    if (Literal("null")) return true;
    return Number(v);
  }
  // Collects every character a number could contain and lets strtod judge the run: "1e" or "1-2"
  // leaves characters unconverted and fails.
  bool Number(JsonValue& v) {
    const std::size_t start = pos_;
    if (pos_ < t_.size() && t_[pos_] == '-') ++pos_;
    while (pos_ < t_.size() && (std::isdigit(static_cast<unsigned char>(t_[pos_])) ||
                                t_[pos_] == '.' || t_[pos_] == 'e' || t_[pos_] == 'E' ||
                                t_[pos_] == '+' || t_[pos_] == '-'))
      ++pos_;
    if (pos_ == start) return false;
    const std::string digits = t_.substr(start, pos_ - start);
    char* end = nullptr;
    v.number = std::strtod(digits.c_str(), &end);
    v.kind = JsonValue::kNumber;
    return end != nullptr && *end == '\0';
  }
  // Four hex digits give at most 0xFFFF, so three bytes are enough. For example 0xE9 becomes C3
  // A9.
  static void Utf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  bool String(std::string& out) {
    ++pos_;  // the opening quote
    out.clear();
    while (pos_ < t_.size()) {
      const char c = t_[pos_++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= t_.size()) return false;
      const char e = t_[pos_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          if (pos_ + 4 > t_.size()) return false;
          const std::string hex = t_.substr(pos_, 4);
          char* end = nullptr;
          const unsigned long cp = std::strtoul(hex.c_str(), &end, 16);
          if (end == nullptr || *end != '\0') return false;
          pos_ += 4;
          Utf8(out, static_cast<unsigned>(cp));
          break;
        }
        default: return false;
      }
    }
    return false;
  }
  bool Array(JsonValue& v, int depth) {
    v.kind = JsonValue::kArray;
    ++pos_;
    Space();
    if (pos_ < t_.size() && t_[pos_] == ']') {
      ++pos_;
      return true;
    }
    for (;;) {
      JsonValue item;
      // After a comma a value must follow: in "[1,]" the bracket reaches Number, which consumes
      // nothing and fails.
      if (!Value(item, depth + 1)) return false;
      v.items.push_back(std::move(item));
      Space();
      if (pos_ >= t_.size()) return false;
      if (t_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (t_[pos_] == ']') {
        ++pos_;
        return true;
      }
      return false;
    }
  }
  bool Object(JsonValue& v, int depth) {
    v.kind = JsonValue::kObject;
    ++pos_;
    Space();
    if (pos_ < t_.size() && t_[pos_] == '}') {
      ++pos_;
      return true;
    }
    for (;;) {
      Space();
      if (pos_ >= t_.size() || t_[pos_] != '"') return false;
      std::string key;
      if (!String(key)) return false;
      Space();
      if (pos_ >= t_.size() || t_[pos_] != ':') return false;
      ++pos_;
      JsonValue member;
      if (!Value(member, depth + 1)) return false;
      // A repeated key replaces the earlier value.
      v.members[key] = std::move(member);
      Space();
      if (pos_ >= t_.size()) return false;
      if (t_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (t_[pos_] == '}') {
        ++pos_;
        return true;
      }
      return false;
    }
  }

  const std::string& t_;
  std::size_t pos_ = 0;
};

}  // namespace

const JsonValue& JsonValue::operator[](const std::string& key) const {
  if (kind != kObject) return NullValue();
  const auto it = members.find(key);
  return it == members.end() ? NullValue() : it->second;
}

const JsonValue& JsonValue::operator[](std::size_t index) const {
  return kind == kArray && index < items.size() ? items[index] : NullValue();
}

bool ParseJson(const std::string& text, JsonValue& value, std::string& error) {
  value = JsonValue();
  return Reader(text).Document(value, error);
}

bool ParseJsonLines(const std::string& text, std::vector<JsonValue>& values, std::string& error) {
  values.clear();
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    // Moved on before the blank-line test, so that the continue below cannot loop on the same
    // line.
    start = end + 1;
    if (line.find_first_not_of(" \r\t") == std::string::npos) continue;
    JsonValue v;
    // The offset in the error counts from the start of this line, and values of earlier lines stay
    // in the vector.
    if (!ParseJson(line, v, error)) return false;
    values.push_back(std::move(v));
  }
  return true;
}

}  // namespace obr::test
