/*
 * Pins down two mappings on result codes: TranslateDriverCode, which turns driver codes into
 * library codes, and ResultName, which gives a code its printable name. Codes without a library
 * counterpart pass through translation unchanged, so a caller can meet either kind, and ResultName
 * therefore knows both.
 */
#include <gtest/gtest.h>

#include "core/result.h"

namespace obr {
namespace {

// Matching uses all 32 bits, so 0x1A000006 passes through although its low bits equal those of a
// known code. The retry count matters only for 0x0A000024, where it fills the low four bits: 3
// tries left give 0x80C163C3.
TEST(TranslateDriverCode, MapsKnownCodesAndPassesOthers) {
  struct Case {
    u32 driver, retries, expected;
    const char* why;
  } cases[] = {
      {0x0A000003, 0, RC_NOT_SUPPORTED, "SAR_NOTSUPPORTYETERR"},
      {0x0A000005, 0, RC_INVALID_HANDLE, "SAR_INVALIDHANDLEERR"},
      {0x0A000006, 0, RC_BAD_ARGUMENT, "SAR_INVALIDPARAMERR"},
      {0x0A00000C, 0, RC_NOT_INITIALIZED, "SAR_NOTINITIALIZEERR"},
      {0x0A00000D, 0, RC_OBJECT_ERROR, "SAR_OBJERR"},
      {0x0A00000E, 0, RC_NO_MEMORY, "SAR_MEMORYERR"},
      {0x0A000010, 0, RC_BAD_DATA_LENGTH, "SAR_INDATALENERR"},
      {0x0A000011, 0, RC_BAD_DATA, "SAR_INDATAERR"},
      {0x0A00001B, 0, RC_KEY_NOT_FOUND, "SAR_KEYNOTFOUNTERR"},
      {0x0A000020, 0, RC_BUFFER_TOO_SMALL, "SAR_BUFFER_TOO_SMALL"},
      {0x0A000022, 0, RC_NO_EVENT, "SAR_NOT_EVENTERR"},
      {0x0A000024, 3, 0x80C163C3, "wrong PIN carries the tries left"},
      {0x0A000024, 0, 0x80C163C0, "no try left"},
      {0x0A000025, 0, RC_PIN_LOCKED, "SAR_PIN_LOCKED"},
      {0x0A000027, 0, RC_PIN_LENGTH, "SAR_PIN_LEN_RANGE"},
      {0x0A00002C, 0, RC_APP_EXISTS, "SAR_APPLICATION_EXISTS"},
      {0x0A00002D, 0, RC_NOT_LOGGED_IN, "SAR_USER_NOT_LOGGED_IN"},
      {0x0A00002E, 0, RC_APP_NOT_FOUND, "SAR_APPLICATION_NOT_EXISTS"},
      {0x0A00002F, 0, RC_FILE_EXISTS, "SAR_FILE_ALREADY_EXIST"},
      {0x0A000031, 0, RC_FILE_NOT_FOUND, "SAR_FILE_NOT_EXIST"},
      {0x0A000006, 5, RC_BAD_ARGUMENT, "retries count only for a wrong PIN"},
      {0x0A000001, 0, 0x0A000001, "SAR_FAIL is not translated"},
      {0x0A000032, 0, 0x0A000032, "SAR_REACH_MAX_CONTAINER_COUNT is not translated"},
      {0x0A000023, 0, 0x0A000023, "SAR_DEVICE_REMOVED is not translated"},
      {0x0A000026, 0, 0x0A000026, "SAR_PIN_INVALID is not translated"},
      {0, 0, 0, "success"},
      {RC_BAD_ARGUMENT, 0, RC_BAD_ARGUMENT, "a library code translates to itself"},
      {RC_NOT_LOGGED_IN, 0, RC_NOT_LOGGED_IN, "a PIN code translates to itself"},
      {0x1A000006, 0, 0x1A000006, "bits 24..27 are 0xA but other high bits are set"},
      {0xFA000024, 2, 0xFA000024, "a wrong-PIN code with high bits set is not the wrong PIN"},
      {0x0B000006, 0, 0x0B000006, "bits 24..27 are not 0xA"},
      {0xFFFFFFFF, 0, 0xFFFFFFFF, "the sibling-name failure passes"},
      {5, 0, 5, "a system error code passes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const u32 once = TranslateDriverCode(c.driver, c.retries);
    EXPECT_EQ(once, c.expected);
    // The second call passes 0 retries on purpose: 0x80C163C3 must stay as it is and not fall back
    // to 0x80C163C0, or a code translated at two levels would lose its count.
    EXPECT_EQ(TranslateDriverCode(once, 0), once) << "a second translation changes nothing";
  }
}

// A wrong PIN is a range and not a single value: 0x80C163C0 to 0x80C163CF share one name, and
// 0x80C163D0 has none. Driver codes are named even when translation leaves them alone, as with
// 0x0A000001.
TEST(ResultName, NamesLibraryAndDriverCodes) {
  struct Case {
    u32 code;
    const char* expected;
    const char* why;
  } cases[] = {
      {0, "RC_OK", "success has one name"},
      {RC_BAD_PORT, "RC_BAD_PORT", "a library code"},
      {0x80C163C0, "RC_PIN_WRONG", "wrong PIN, no try left"},
      {0x80C163CF, "RC_PIN_WRONG", "wrong PIN with 15 tries left"},
      {0x80C163D0, nullptr, "beyond the tries nibble"},
      {0x0A000001, "SAR_FAIL", "a driver code"},
      {0x0A000032, "SAR_REACH_MAX_CONTAINER_COUNT", "the last driver code"},
      {0x0A000033, nullptr, "past the driver codes"},
      {0x12345678, nullptr, "unknown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const char* name = ResultName(c.code);
    // Null is the answer for an unknown code, so whoever prints the name has to check for it
    // first.
    if (c.expected == nullptr) {
      EXPECT_EQ(name, nullptr);
    } else {
      ASSERT_NE(name, nullptr);
      EXPECT_STREQ(name, c.expected);
    }
  }
}

}  // namespace
}  // namespace obr
