// Names and sentences for the result codes that reach obr: the library's own codes and the token
// driver's codes that the library passes through, from the lists of obrion/obr_result.h. A code
// missing there is printed as a number only.
#include <cstdio>

#include "cli.h"
#include "obrion/obr_driver.h"

namespace obr::cli {
namespace {

struct CodeEntry {
  u32 code;
  // The identifier as printed. It is typed by hand beside the constant, so renaming a constant
  // does not change this text.
  const char* name;
  // A phrase without capital or full stop, so that it can stand inside a longer message.
  const char* words;
};

#define OBR_CODE_ENTRY(code, words) {code, #code, words},
constexpr CodeEntry kCodes[] = {OBR_RESULTS(OBR_CODE_ENTRY) OBR_DRIVER_RESULTS(OBR_CODE_ENTRY)};
#undef OBR_CODE_ENTRY

// Linear search by exact value, which needs no sorting of the rows. Codes of the wrong PIN range
// must be filtered out by the caller first, as CodeName and CodeWords both do.
const CodeEntry* Find(u32 rc) {
  for (const CodeEntry& e : kCodes) {
    // The loop variable is a reference, so this is the address of the table row itself, which
    // lives as long as the program. With a copy in the loop, the pointer would dangle after the
    // return.
    if (e.code == rc) return &e;
  }
  // Null means that the code has no row; both callers test for it before they read a member.
  return nullptr;
}

// A wrong PIN carries the tries left in its low four bits.
bool IsWrongPin(u32 rc) { return (rc & ~0xFu) == RC_PIN_WRONG; }

}  // namespace

// Gives the identifier of a code, or null for one that is not known, so callers must test the
// result before printing it or building a string from it. Success is a known code too and yields
// "RC_OK".
const char* CodeName(u32 rc) {
  // The same name for all sixteen values of the range: the number of tries is left to CodeWords
  // and to the last hex digit that DescribeResult prints.
  if (IsWrongPin(rc)) return "RC_PIN_WRONG";
  const CodeEntry* e = Find(rc);
  return e != nullptr ? e->name : nullptr;
}

// Gives the sentence for a code, with the same order of checks and the same null result as
// CodeName, so a code has either both texts or neither.
const char* CodeWords(u32 rc) {
  if (IsWrongPin(rc)) {
    // The position is the number of tries left, so the order of the entries must not change.
    // Sixteen entries cover every value that four bits can hold.
    static const char* const kTries[16] = {
        "wrong PIN, no try left",      "wrong PIN, 1 try left",       "wrong PIN, 2 tries left",
        "wrong PIN, 3 tries left",     "wrong PIN, 4 tries left",     "wrong PIN, 5 tries left",
        "wrong PIN, 6 tries left",     "wrong PIN, 7 tries left",     "wrong PIN, 8 tries left",
        "wrong PIN, 9 tries left",     "wrong PIN, 10 tries left",    "wrong PIN, 11 tries left",
        "wrong PIN, 12 tries left",    "wrong PIN, 13 tries left",    "wrong PIN, 14 tries left",
        "wrong PIN, 15 tries left"};
    // The mask keeps the index within 0 to 15. A code ending in hex digit 3 picks entry 3, "wrong
    // PIN, 3 tries left"; one ending in 0 picks "no try left".
    return kTries[rc & 0xFu];
  }
  const CodeEntry* e = Find(rc);
  return e != nullptr ? e->words : nullptr;
}

// Builds the short form for messages: the number first, then the name if there is one. When
// 0x0A000024 is matched by its driver row, the text is "0x0A000024 SAR_PIN_INCORRECT".
std::string DescribeResult(u32 rc) {
  // The text takes 11 bytes: "0x", eight digits and the closing zero.
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", rc);
  const char* name = CodeName(rc);
  // An unknown code leaves the hex number alone; the test also keeps a null pointer from being
  // appended to the string.
  return name != nullptr ? std::string(hex) + " " + name : std::string(hex);
}

}  // namespace obr::cli
