// The DER primitives on well-formed and hostile input: every length is bounded by its enclosing
// element, the non-shortest and indefinite forms are refused, nesting is bounded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "der/der.h"
#include "support/hex_text.h"

namespace obr::der {
namespace {

using test::FromHex;

TEST(DerReader, AcceptsWellFormedAndRefusesHostileHeaders) {
  struct Case {
    const char* hex;
    bool ok;
    const char* why;
  } cases[] = {
      {"020101", true, "short form"},
      {"0400", true, "empty contents"},
      {"0481" "80" "", false, "long form says 128 bytes, none follow"},
      {"02", false, "tag without length"},
      {"0203AABB", false, "contents one byte short of the length"},
      {"0480", false, "indefinite length"},
      {"048105AABBCCDDEE", false, "long form for a length under 128"},
      {"04820005AABBCCDDEE", false, "long form with a leading zero length byte"},
      {"0485FFFFFFFFFF", false, "five length bytes"},
      {"0484FFFFFFFF", false, "four length bytes saying 4 GiB"},
      {"1F0100", false, "high tag number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::vector<u8> in = FromHex(c.hex);
    Reader r{View(in)};
    u8 tag;
    View contents;
    EXPECT_EQ(r.Any(&tag, &contents), c.ok);
    if (!c.ok) EXPECT_EQ(r.Rest().size(), in.size()) << "a failed read consumes nothing";
  }
}

TEST(DerReader, LongLengthsRoundTrip) {
  for (std::size_t size : {0u, 127u, 128u, 255u, 256u, 65535u, 65536u, 70000u}) {
    SCOPED_TRACE(size);
    Writer w;
    w.OctetString(std::vector<u8>(size, 0x5A));
    Reader r{View(w.Out())};
    View contents;
    ASSERT_TRUE(r.OctetString(&contents));
    EXPECT_EQ(contents.size(), size);
    EXPECT_TRUE(r.Empty());
  }
}

TEST(DerReader, IntegersAsUnsignedMagnitudes) {
  struct Case {
    const char* der;
    bool ok;
    const char* magnitude;
    const char* why;
  } cases[] = {
      {"020100", true, "", "zero"},
      {"02017F", true, "7F", "top bit clear"},
      {"02020080", true, "80", "sign byte"},
      {"0203000080", true, "80", "a redundant zero some encoders write"},
      {"020180", false, "", "negative"},
      {"0200", false, "", "no contents"},
      {"0401AA", false, "", "not an INTEGER"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::vector<u8> in = FromHex(c.der);
    Reader r{View(in)};
    View m;
    ASSERT_EQ(r.Unsigned(&m), c.ok);
    if (c.ok) EXPECT_EQ(hex::ToText(m.data(), m.size()), c.magnitude);
  }
}

TEST(DerWriter, IntegersTakeTheShortestForm) {
  struct Case {
    const char* magnitude;
    const char* der;
  } cases[] = {
      {"", "020100"},         {"00", "020100"},   {"0000017F", "0202017F"},
      {"80", "02020080"},     {"0080", "02020080"}, {"FFFF", "020300FFFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.magnitude);
    Writer w;
    w.Unsigned(FromHex(c.magnitude));
    EXPECT_EQ(hex::ToText(w.Out().data(), w.Out().size()), c.der);
  }
  Writer w;
  w.Small(65537);
  EXPECT_EQ(hex::ToText(w.Out().data(), w.Out().size()), "0203010001");
}

TEST(DerReader, BitStringsOidsAndNull) {
  struct Case {
    const char* der;
    int kind;  // 0 BIT STRING, 1 OID, 2 NULL
    bool ok;
    const char* why;
  } cases[] = {
      {"030200AA", 0, true, "no unused bits"},
      {"030201AA", 0, false, "unused bits"},
      {"0300", 0, false, "no unused-bits byte"},
      {"06032A8648", 1, true, "an OID"},
      {"06022A86", 1, false, "an OID whose last arc is unfinished"},
      {"0600", 1, false, "an empty OID"},
      {"0500", 2, true, "NULL"},
      {"050100", 2, false, "NULL with contents"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::vector<u8> in = FromHex(c.der);
    Reader r{View(in)};
    View v;
    const bool got = c.kind == 0 ? r.BitString(&v) : c.kind == 1 ? r.Oid(&v) : r.Null();
    EXPECT_EQ(got, c.ok);
  }
}

TEST(DerReader, ElementsStayInsideTheirSequence) {
  // SEQUENCE of length 3 whose INTEGER claims 5 bytes: bounded by the SEQUENCE, not the buffer.
  const std::vector<u8> in = FromHex("3003020501020304050607");
  Reader top{View(in)}, seq;
  ASSERT_TRUE(top.Enter(&seq));
  View m;
  EXPECT_FALSE(seq.Unsigned(&m));
  EXPECT_FALSE(WellFormed(in));
}

std::vector<u8> Nested(int depth) {
  Writer w;
  std::vector<std::size_t> marks;
  for (int i = 0; i < depth; ++i) marks.push_back(w.Begin());
  w.Null();
  for (int i = depth; i-- > 0;) w.End(marks[i]);
  return w.Take();
}

TEST(DerReader, NestingIsBounded) {
  EXPECT_TRUE(WellFormed(Nested(10)));
  EXPECT_TRUE(WellFormed(Nested(kMaxDepth)));
  EXPECT_FALSE(WellFormed(Nested(kMaxDepth + 2)));
  EXPECT_FALSE(WellFormed(Nested(5000))) << "deep input neither overflows the stack nor passes";

  const std::vector<u8> deep = Nested(kMaxDepth + 5);
  Reader r{View(deep)};
  int entered = 0;
  for (Reader inner; r.Enter(&inner); r = inner) ++entered;
  EXPECT_EQ(entered, kMaxDepth);
}

TEST(DerReader, OidText) {
  EXPECT_EQ(OidText(oid::kRsaEncryption), "1.2.840.113549.1.1.1");
  EXPECT_EQ(OidText(oid::kSm2Curve), "1.2.156.10197.1.301");
  EXPECT_EQ(OidText(oid::kSha256), "2.16.840.1.101.3.4.2.1");
  EXPECT_EQ(OidText(FromHex("2A86")), "?");
}

TEST(DerFit, PadsAndStrips) {
  u8 out[4];
  EXPECT_TRUE(FitUnsigned(FromHex("0102"), out, 4));
  EXPECT_EQ(hex::ToText(out, 4), "00000102");
  EXPECT_TRUE(FitUnsigned(FromHex("0001020304"), out, 4));
  EXPECT_EQ(hex::ToText(out, 4), "01020304");
  EXPECT_FALSE(FitUnsigned(FromHex("0501020304"), out, 4));
}

}  // namespace
}  // namespace obr::der
