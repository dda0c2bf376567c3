#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "device/device_pin.h"
#include "support/hex_text.h"

namespace obr {
namespace {

TEST(DeriveDevPinValue, FirstSixteenDigestBytesWithZerosReplaced) {
  struct Case {
    const char* pin;
    u32 length;
    const char* value;
    const char* why;
  } cases[] = {
      {"12345678", 8, "7c222fb2927d828af22f592134e89324", "no zero byte: the digest prefix"},
      {"12", 2, "7b52559b64fd0a2a49e6d8a939753077", "digest byte 2 is 0x00"},
      {"000182", 6, "cb10fb1397896dd5e3556558d24eb055", "zeros in the middle and at byte 15"},
      {"12\0" "34", 5, "0ada9ae32cc121935adda557280eda05", "the length counts, not a NUL"},
      {"12345678", 2, "7b52559b64fd0a2a49e6d8a939753077", "only `length` bytes are hashed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    u8 out[18];
    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(DeriveDevPinValue(out, c.pin, c.length), 16u);
    EXPECT_EQ(test::LowerHex(out, 16), c.value);
    EXPECT_EQ(out[16], 0) << "a NUL follows the value";
    EXPECT_EQ(out[17], 0xEE) << "nothing beyond the 17 bytes is written";
  }
}

}  // namespace
}  // namespace obr
