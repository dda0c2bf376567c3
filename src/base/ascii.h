// ASCII case folding that never depends on the process locale (std::tolower does: under a
// Turkish locale 'I' does not fold to 'i'). Only A-Z and a-z change; every other byte, UTF-8
// lead and continuation bytes included, stays as it is.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace obr::ascii {

constexpr char ToLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
constexpr char ToUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// A copy of `text` with A-Z folded to a-z.
inline std::string Lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ToLower(c);
  return out;
}

// True when both texts are equal ignoring ASCII case.
constexpr bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ToLower(a[i]) != ToLower(b[i])) return false;
  }
  return true;
}

// <0, 0 or >0 as a compares to b ignoring ASCII case (bytes compared unsigned).
constexpr int CompareFold(std::string_view a, std::string_view b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char x = static_cast<unsigned char>(ToLower(a[i]));
    const unsigned char y = static_cast<unsigned char>(ToLower(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace obr::ascii
