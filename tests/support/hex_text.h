// Hexadecimal text in tests: known answers are written as text, results compared as text. Built
// on the product's own codec (base/hex.h), whose strictness tests/unit/base checks.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/hex.h"
#include "base/secret.h"
#include "base/types.h"

namespace obr::test {

// The bytes of a known answer. A text that is not whole hexadecimal bytes is a mistake in the
// test, so it fails the test rather than giving a shorter answer.
inline std::vector<u8> FromHex(std::string_view text) {
  std::vector<u8> out;
  if (!hex::DecodeInto(text, out)) ADD_FAILURE() << "not hexadecimal bytes: " << text;
  return out;
}

// The same for a key or PIN the test holds: it wipes itself like the product's secrets.
inline SecretBytes SecretFromHex(std::string_view text) {
  SecretBytes out;
  if (!hex::DecodeInto(text, out)) ADD_FAILURE() << "not hexadecimal bytes";
  return out;
}

inline std::string LowerHex(const u8* data, std::size_t n) {
  return hex::ToText(data, n, hex::Case::kLower);
}
inline std::string UpperHex(const u8* data, std::size_t n) {
  return hex::ToText(data, n, hex::Case::kUpper);
}

}  // namespace obr::test
