// A strict little JSON reader for checking obr's --json output: a document that does not parse
// in full is an error, so a stray line or a missing brace fails the test.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace obr::test {

struct JsonValue {
  enum Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = kNull;
  bool boolean = false;
  double number = 0;
  std::string text;
  std::vector<JsonValue> items;
  std::map<std::string, JsonValue> members;

  bool Has(const std::string& key) const { return kind == kObject && members.count(key) != 0; }
  // The member, or a null value when absent (so chains of lookups stay safe).
  const JsonValue& operator[](const std::string& key) const;
  const JsonValue& operator[](std::size_t index) const;
};

// False (with the position of the fault in `error`) unless `text` is one JSON value, optionally
// followed by white space.
bool ParseJson(const std::string& text, JsonValue& value, std::string& error);
// Each non-empty line as one JSON value (the form of `obr watch --json`).
bool ParseJsonLines(const std::string& text, std::vector<JsonValue>& values, std::string& error);

}  // namespace obr::test
