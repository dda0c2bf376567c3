// The messages between the library and its dialog helper: what goes in comes out, and the
// library refuses an answer that is cut, too long or out of range before it copies a byte.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "base/byte_order.h"
#include "uimodel/helper_protocol.h"

namespace obr::uimodel::helper {
namespace {

// Drops the length prefix: MessageLength reads that prefix, while the decoders take only what
// follows it. The message must hold at least kLengthBytes bytes.
SecretBytes Payload(const SecretBytes& message) {
  return SecretBytes(message.begin() + kLengthBytes, message.end());
}

TEST(HelperProtocol, ARequestAndAnAnswerComeOutAsTheyWentIn) {
  Request q;
  q.kind = Kind::kSelect;
  q.langId = 3;
  q.texts.title = u"選擇USBKey";
  q.texts.labels[2] = u"label";
  // The empty name in the middle must come back as an entry of its own, neither dropped nor taken
  // as the end of the list.
  q.names = {u"USBKey-A", u"", u"證書"};
  SecretBytes m;
  EncodeRequest(q, m);
  u32 length = 0;
  ASSERT_TRUE(MessageLength(m.data(), &length));
  EXPECT_EQ(length, m.size() - kLengthBytes);
  Request back;
  const SecretBytes p = Payload(m);
  ASSERT_TRUE(DecodeRequest(p.data(), p.size(), &back));
  EXPECT_EQ(back.kind, Kind::kSelect);
  EXPECT_EQ(back.langId, 3u);
  EXPECT_EQ(back.texts.title, q.texts.title);
  EXPECT_EQ(back.texts.labels[2], u"label");
  EXPECT_EQ(back.names, q.names);

  Answer a;
  a.outcome = kOutcomeOk;
  a.pinCount = 3;
  std::strcpy(a.pins[0], "old");
  // With 32 characters this PIN is at the limit; the test below has one of 33 bytes refused.
  std::strcpy(a.pins[1], "12345678901234567890123456789012");
  // Reuses the buffer that still holds the request, so the encoder has to replace the old content
  // rather than append to it.
  EncodeAnswer(a, m);
  Answer b;
  const SecretBytes ap = Payload(m);
  ASSERT_TRUE(DecodeAnswer(ap.data(), ap.size(), &b));
  EXPECT_EQ(b.pinCount, 3u);
  EXPECT_STREQ(b.pins[0], "old");
  EXPECT_STREQ(b.pins[1], a.pins[1]);
  // pins[2] was never filled but pinCount covers it, so an empty PIN travels as a valid one.
  EXPECT_STREQ(b.pins[2], "");
}

TEST(HelperProtocol, ABrokenAnswerIsRefused) {
  Answer good;
  good.outcome = kOutcomeOk;
  good.pinCount = 1;
  std::strcpy(good.pins[0], "123456");
  SecretBytes m;
  EncodeAnswer(good, m);
  const SecretBytes base = Payload(m);
  // Offsets in the payload: kind 0, outcome 4, index 8, count 12, first PIN length 16, bytes 20.
  struct Case {
    const char* name;
    std::function<void(SecretBytes&)> spoil;
  };
  // The good payload is 20 + 6 = 26 bytes, and p[22] is the third digit of the PIN. The 33-byte
  // case also grows the payload to 53 bytes, so length and content agree and only the PIN limit
  // can refuse it.
  const Case cases[] = {
      {"cut in the PIN", [](SecretBytes& p) { p.resize(p.size() - 1); }},
      {"a byte behind", [](SecretBytes& p) { p.push_back(0); }},
      {"four PINs", [](SecretBytes& p) { StoreLe32(p.data() + 12, 4); }},
      {"a PIN of 33 bytes", [](SecretBytes& p) { StoreLe32(p.data() + 16, 33); p.resize(20 + 33, 'x'); }},
      {"a NUL inside the PIN", [](SecretBytes& p) { p[22] = 0; }},
      {"a request kind", [](SecretBytes& p) { StoreLe32(p.data(), static_cast<u32>(Kind::kPinDialog)); }},
      {"nothing", [](SecretBytes& p) { p.clear(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case spoils its own copy, so no damage carries over to the next.
    SecretBytes p = base;
    c.spoil(p);
    Answer a;
    EXPECT_FALSE(DecodeAnswer(p.data(), p.size(), &a));
  }
}

TEST(HelperProtocol, LengthsOutsideTheLimitsAreRefused) {
  struct Case {
    u32 length;
    bool ok;
  };
  // Both edges are tried from either side: 3 and 4 at the bottom, kMaxMessageBytes and one more at
  // the top.
  for (const Case& c : {Case{0, false}, Case{3, false}, Case{4, true}, Case{kMaxMessageBytes, true},
                        Case{kMaxMessageBytes + 1, false}, Case{0xFFFFFFFF, false}}) {
    u8 head[4];
    StoreLe32(head, c.length);
    u32 length = 0;
    EXPECT_EQ(MessageLength(head, &length), c.ok) << c.length;
  }
  // A text that claims more units than the message holds.
  SecretBytes p(4 + 5 * 4 + 4, 0);
  StoreLe32(p.data(), static_cast<u32>(Kind::kMessage));
  // The buffer has 28 bytes, so this count fills the last four and none of the 500 claimed units
  // follows.
  StoreLe32(p.data() + 24, 500);
  Request q;
  EXPECT_FALSE(DecodeRequest(p.data(), p.size(), &q));
}

}  // namespace
}  // namespace obr::uimodel::helper
