// The base layer's text codecs: hexadecimal digits, ASCII case folding and UTF-8/UTF-16, each
// strict where a lenient answer would hand a caller a different text than it was given.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "base/hex.h"
#include "base/secret.h"
#include "base/utf.h"

namespace obr {
namespace {

TEST(BaseHex, DecodeIsStrict) {
  struct Case {
    std::string text;
    bool ok;
    std::vector<u8> bytes;
    const char* why;
  } cases[] = {
      {"", true, {}, "nothing is zero bytes"},
      {"00ff7A", true, {0x00, 0xFF, 0x7A}, "digits of both cases in one text"},
      {"ABCDEF", true, {0xAB, 0xCD, 0xEF}, "upper case"},
      {"abcdef", true, {0xAB, 0xCD, 0xEF}, "lower case"},
      {"abc", false, {}, "an odd count"},
      {"0", false, {}, "a single digit"},
      {"0g", false, {}, "a bad second digit"},
      {"g0", false, {}, "a bad first digit"},
      {"00 11", false, {}, "a space is not a digit"},
      {"0x10", false, {}, "no prefix"},
      {"1\xC3\xA9", false, {}, "a byte above 0x7F"},
      {std::string("0\0", 2), false, {}, "a NUL inside the text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<u8> plain{0x55};
    EXPECT_EQ(hex::DecodeInto(c.text, plain), c.ok);
    EXPECT_EQ(plain, c.bytes) << "a failure leaves nothing that looks like a result";
    SecretBytes secret;
    EXPECT_EQ(hex::DecodeInto(c.text, secret), c.ok);
    EXPECT_EQ(std::vector<u8>(secret.begin(), secret.end()), c.bytes);
  }
}

TEST(BaseHex, EveryCharacterHasOneDigitValue) {
  for (int c = 0; c < 256; ++c) {
    const char ch = static_cast<char>(c);
    int want = -1;
    if (c >= '0' && c <= '9') want = c - '0';
    if (c >= 'a' && c <= 'f') want = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') want = c - 'A' + 10;
    EXPECT_EQ(hex::DigitValue(ch), want) << "character " << c;
  }
}

TEST(BaseHex, EncodeKeepsTheCaseAskedFor) {
  const u8 bytes[] = {0x01, 0xAB, 0xF0, 0x9C};
  EXPECT_EQ(hex::ToText(bytes, sizeof bytes), "01ABF09C") << "upper case unless asked";
  EXPECT_EQ(hex::ToText(bytes, sizeof bytes, hex::Case::kLower), "01abf09c");
  EXPECT_EQ(hex::ToText(bytes, 0), "");
  SecretString appended("k=");
  hex::AppendTo(appended, bytes, 2, hex::Case::kLower);
  EXPECT_EQ(std::string(appended.data(), appended.size()), "k=01ab");
  std::vector<u8> back;
  ASSERT_TRUE(hex::DecodeInto(hex::ToText(bytes, sizeof bytes), back));
  EXPECT_EQ(back, std::vector<u8>(bytes, bytes + sizeof bytes));
}

TEST(BaseAscii, OnlyLettersOfAsciiFold) {
  for (int c = 0; c < 256; ++c) {
    const char ch = static_cast<char>(c);
    const bool upper = c >= 'A' && c <= 'Z', lower = c >= 'a' && c <= 'z';
    EXPECT_EQ(ascii::ToLower(ch), upper ? static_cast<char>(c + ('a' - 'A')) : ch) << c;
    EXPECT_EQ(ascii::ToUpper(ch), lower ? static_cast<char>(c - ('a' - 'A')) : ch) << c;
  }
  // Latin-1 and UTF-8 letters stay as they are: "\xC4" (Ä in Latin-1) is not "\xE4" (ä).
  EXPECT_EQ(ascii::Lowered("USBKey-\xC3\x84-\xC4"), "usbkey-\xC3\x84-\xC4");
}

TEST(BaseAscii, CompareAndEqualIgnoreOnlyAsciiCase) {
  struct Case {
    const char* a;
    const char* b;
    int order;  // the sign of CompareFold(a, b)
    const char* why;
  } cases[] = {
      {"USBKey", "usbkey", 0, "letters of both cases"},
      {"Key1", "KEY1", 0, "digits compare as they are"},
      {"", "", 0, "empty"},
      {"key", "keys", -1, "a prefix is less"},
      {"keys", "key", 1, "a longer text is greater"},
      {"\xC4", "\xE4", -1, "bytes above 0x7F are not folded; compared unsigned"},
      {"a", "\xC1", -1, "0x61 is less than 0xC1"},
      {"[", "a", -1, "'[' (0x5B) compares below 'a', not below 'A' folded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const int got = ascii::CompareFold(c.a, c.b);
    EXPECT_EQ((got > 0) - (got < 0), c.order);
    EXPECT_EQ(ascii::EqualFold(c.a, c.b), c.order == 0);
  }
}

TEST(BaseUtf, ValidTextRoundTrips) {
  struct Case {
    std::u16string wide;
    std::string utf8;
    const char* why;
  } cases[] = {
      {u"plain", "plain", "ASCII"},
      {u"\u00e9", "\xC3\xA9", "two-byte sequence"},
      {u"\u4e2d\u6587", "\xE4\xB8\xAD\xE6\x96\x87", "three-byte sequences (Chinese)"},
      {u"\U0001F511", "\xF0\x9F\x94\x91", "surrogate pair to a four-byte sequence"},
      {u"\uffff", "\xEF\xBF\xBF", "highest basic-plane value"},
      {u"\U0010FFFF", "\xF4\x8F\xBF\xBF", "highest code point"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    char out[16];
    std::memset(out, '#', sizeof out);
    ASSERT_EQ(utf::ToUtf8(c.wide.data(), c.wide.size(), out, c.utf8.size()), c.utf8.size())
        << "exactly the room it needs";
    EXPECT_EQ(std::string(out, c.utf8.size()), c.utf8);
    EXPECT_EQ(out[c.utf8.size()], '#') << "no terminator written";
    EXPECT_EQ(utf::ToUtf8(c.wide.data(), c.wide.size(), out, c.utf8.size() - 1), utf::npos)
        << "a character is never cut";
    EXPECT_LE(c.utf8.size(), utf::MaxUtf8Bytes(c.wide.size()));
    wchar16 back[8];
    ASSERT_EQ(utf::ToUtf16(c.utf8.data(), c.utf8.size(), back, c.wide.size()), c.wide.size());
    EXPECT_EQ(std::u16string(back, c.wide.size()), c.wide);
    EXPECT_EQ(utf::ToUtf16(c.utf8.data(), c.utf8.size(), back, c.wide.size() - 1), utf::npos)
        << "one unit short; a surrogate pair is never cut";
  }
}

TEST(BaseUtf, MalformedTextIsRejected) {
  struct Wide {
    std::u16string text;
    const char* why;
  } wide[] = {
      {u"a\xD800", "high surrogate at the end"},
      {std::u16string(u"a") + char16_t(0xD800) + u"b", "high surrogate without its low half"},
      {std::u16string(1, char16_t(0xDC00)), "lone low surrogate"},
      {std::u16string(u"\xDC00\xD800"), "the halves in the wrong order"},
  };
  for (const auto& c : wide) {
    SCOPED_TRACE(c.why);
    char out[16];
    EXPECT_EQ(utf::ToUtf8(c.text.data(), c.text.size(), out, sizeof out), utf::npos);
    EXPECT_EQ(utf::ToUtf8(c.text.c_str(), utf::npos, out, sizeof out), utf::npos)
        << "the same up to the NUL";
  }
  struct Narrow {
    std::string text;
    const char* why;
  } narrow[] = {
      {"\x80", "continuation byte first"},
      {"\xC3", "sequence cut short"},
      {"\xC3(", "bad continuation"},
      {"\xC0\xAF", "overlong '/' (a classic path trick)"},
      {"\xE0\x80\xAF", "overlong three-byte '/'"},
      {"\xF0\x80\x80\xAF", "overlong four-byte '/'"},
      {"\xED\xA0\x80", "an encoded surrogate"},
      {"\xF4\x90\x80\x80", "beyond U+10FFFF"},
      {"\xF8\x88\x80\x80\x80", "a five-byte form"},
      {"\xFF", "never valid"},
  };
  for (const auto& c : narrow) {
    SCOPED_TRACE(c.why);
    wchar16 out[16];
    EXPECT_EQ(utf::ToUtf16(c.text.data(), c.text.size(), out, 16), utf::npos);
  }
}

TEST(BaseUtf, NposMeansUpToTheNul) {
  const char16_t wide[] = u"abc\0def";
  char out[16];
  EXPECT_EQ(utf::ToUtf8(wide, utf::npos, out, sizeof out), 3u);
  EXPECT_EQ(utf::ToUtf8(wide, 7, out, sizeof out), 7u) << "an explicit count includes the NUL";
  wchar16 back[16];
  EXPECT_EQ(utf::ToUtf16("abc", utf::npos, back, 16), 3u);
  EXPECT_EQ(utf::ToUtf8(u"", utf::npos, out, 0), 0u) << "empty text needs no room";
  EXPECT_EQ(utf::ToUtf8(nullptr, 1, out, sizeof out), utf::npos);
  EXPECT_EQ(utf::ToUtf16(nullptr, 1, back, 16), utf::npos);
}

}  // namespace
}  // namespace obr
