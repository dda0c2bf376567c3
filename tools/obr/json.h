// A small writer for the --json output: objects, arrays, strings, numbers, booleans. Text from
// outside (device names, labels) may hold any bytes; bytes that are not valid UTF-8 are written
// as \u00XX escapes so the output always parses. The text is built in a wiping string: some
// documents carry decrypted data.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/secret.h"

namespace obr::cli {

class Json {
 public:
  Json& BeginObject() { return Open('{'); }
  Json& EndObject() { return Close('}'); }
  Json& BeginArray() { return Open('['); }
  Json& EndArray() { return Close(']'); }
  Json& Key(const std::string& key);
  Json& String(const std::string& value);
  Json& String(const char* value, std::size_t length);
  Json& String(const char* value) {
    return String(value, value != nullptr ? std::char_traits<char>::length(value) : 0);
  }
  Json& String(const SecretString& value) { return String(value.data(), value.size()); }
  Json& Number(std::uint64_t value);
  Json& Number(std::int64_t value);
  Json& Number(std::uint32_t value) { return Number(static_cast<std::uint64_t>(value)); }
  Json& Number(int value) { return Number(static_cast<std::int64_t>(value)); }
  Json& Bool(bool value);
  Json& Null();

  // Key and value in one step.
  Json& Field(const std::string& key, const std::string& value) { return Key(key).String(value); }
  Json& Field(const std::string& key, const char* value) { return Key(key).String(value); }
  Json& Field(const std::string& key, const SecretString& value) { return Key(key).String(value); }
  Json& Field(const std::string& key, std::uint32_t value) { return Key(key).Number(value); }
  Json& Field(const std::string& key, std::uint64_t value) { return Key(key).Number(value); }
  Json& Field(const std::string& key, int value) { return Key(key).Number(value); }
  Json& Field(const std::string& key, bool value) { return Key(key).Bool(value); }
  // A result code as {"value": n, "hex": "0x...", "name": ...}.
  Json& Code(const std::string& key, std::uint32_t rc);

  const SecretString& Text() const { return text_; }
  // Writes the text and a line end.
  void Print(std::FILE* out) const;

 private:
  Json& Open(char c);
  Json& Close(char c);
  void BeforeValue();
  void Escaped(const char* data, std::size_t length);

  SecretString text_;
  std::vector<bool> first_;  // per open container: no element written yet
  bool afterKey_ = false;
};

}  // namespace obr::cli
