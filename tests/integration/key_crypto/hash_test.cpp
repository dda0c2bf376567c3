// Digests through the main table and the scripted driver: the identifiers, the driver slots of
// one-step and streamed digests, streams on two handles side by side, and finishing calls that
// only ask for the length or find the buffer too small.
#include <gtest/gtest.h>

#include <thread>

#include "crypto_lib.h"

namespace obr::test {
namespace {

using Hash = CryptoLib;
using HashThreads = CryptoLib;

// Values for slot 72 to return as hash handles, distinct so that the log tells one stream from the
// other.
constexpr u32 kH1 = 0x05000001, kH2 = 0x05000002;

// Lists the slots in call order. Comparing the whole list checks the order and also that no other
// driver call was made.
std::vector<u32> Slots(const ScriptedDriver& d) {
  std::vector<u32> out;
  for (const DriverCall& c : d.AllCalls()) out.push_back(c.slot);
  return out;
}

TEST_F(Hash, Identifiers) {
  struct Case {
    u32 alg, rc, drvAlg;
  } cases[] = {{1, 0, DRV_HASH_SHA1}, {2, 0, DRV_HASH_SHA256}, {5, 0, DRV_HASH_SM3},
               {0, RC_NOT_SUPPORTED, 0}, {3, RC_NOT_SUPPORTED, 0}, {4, RC_NOT_SUPPORTED, 0},
               {6, RC_BAD_ARGUMENT, 0}};
  // Identifiers 0, 3 and 4 are answered as unsupported and 6 as a bad argument; in either case
  // slot 72 must not be called.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alg);
    D().ClearLog();
    u32 h = 0;
    EXPECT_EQ(M().ObrHashInit(1, c.alg, &h), c.rc);
    EXPECT_EQ(D().Count(72), c.rc == 0 ? 1u : 0u);
    if (c.rc) continue;
    const DriverCall call = D().Calls(72).back();
    EXPECT_EQ(call.Arg(1), c.drvAlg);
    EXPECT_EQ(call.args[2], 0u);
    EXPECT_EQ(call.args[3], 0u);
    EXPECT_EQ(call.Arg(4), 0u);
    EXPECT_NE(h, 0u);
  }
  u32 h = 0;
  EXPECT_EQ(M().ObrHashInit(1, 1, nullptr), RC_BAD_ARGUMENT);
  // The fixture presents a single key, on port 1, so port 2 has no device.
  EXPECT_EQ(M().ObrHashInit(2, 1, &h), RC_BAD_PORT);
  EXPECT_EQ(M().ObrHashSetIV(7, 8, 9), 1u);
  EXPECT_EQ(M().ObrHashGetParam(7, 8, 9, 10), 1u);
}

TEST_F(Hash, OneStepAndStreamedDigests) {
  // Slots 73 and 75 answer with different bytes, so the output itself shows whether a digest was
  // made in one step or by finishing a stream.
  D().Set(73, Reply::Data(Run(0xA0, 32)));
  D().Set(75, Reply::Data(Run(0xB0, 32)));
  D().Queue(72, Reply::Words({kH1}));
  u32 h = 0;
  ASSERT_EQ(M().ObrHashInit(1, HASH_ALG_SM3, &h), 0u);
  D().ClearLog();
  u8 out[32];
  u32 len = 32;
  EXPECT_EQ(M().ObrHash(h, out, &len, "abc", 3, OBR_HASH_FINAL), 0u);
  EXPECT_EQ(Slots(D()), (std::vector<u32>{73}));
  EXPECT_EQ(Bytes(out, out + 32), Run(0xA0, 32));
  D().ClearLog();
  const Bytes block = Run(0, 64);
  EXPECT_EQ(M().ObrHash(h, nullptr, nullptr, block.data(), 64, OBR_HASH_UPDATE), 0u);
  EXPECT_EQ(M().ObrHash(h, out, &len, "abc", 3, OBR_HASH_FINAL), 0u);
  // The finishing call feeds its own data through slot 74 before slot 75 ends the stream, hence
  // two updates for two calls.
  EXPECT_EQ(Slots(D()), (std::vector<u32>{74, 74, 75}));
  EXPECT_EQ(Bytes(out, out + 32), Run(0xB0, 32));
  D().ClearLog();
  EXPECT_EQ(M().ObrHash(h, out, &len, "abc", 3, OBR_HASH_FINAL), 0u);
  EXPECT_EQ(Slots(D()), (std::vector<u32>{73})) << "the stream ended with its digest";

  // In turn: no input, zero length with either flag, and a flag of 2. The handle is good and the
  // output buffer large enough, so the named argument is the sole reason for each refusal.
  struct Case {
    bool input;
    u32 length, flag;
  } refused[] = {{false, 3, 1}, {true, 0, 1}, {true, 0, 0}, {true, 3, 2}};
  for (const Case& c : refused) {
    EXPECT_EQ(M().ObrHash(h, out, &len, c.input ? "abc" : nullptr, c.length, c.flag),
              RC_BAD_ARGUMENT);
  }
  EXPECT_EQ(M().ObrHash(h, out, nullptr, "abc", 3, OBR_HASH_FINAL), RC_BAD_ARGUMENT);
}

TEST_F(Hash, FinishingCallsThatDoNotFinish) {
  D().Set(73, Reply::Data(Run(0xA0, 20)));
  D().Set(75, Reply::Data(Run(0xB0, 20)));
  D().Queue(72, Reply::Words({kH1}));
  u32 h = 0;
  ASSERT_EQ(M().ObrHashInit(1, HASH_ALG_SHA1, &h), 0u);
  D().ClearLog();
  u8 out[20];
  // Not streaming: the length from slot 73 with a null output; a short buffer: no driver call.
  u32 len = 0;
  EXPECT_EQ(M().ObrHash(h, nullptr, &len, "abc", 3, OBR_HASH_FINAL), 0u);
  EXPECT_EQ(len, 20u);
  len = 19;
  // The query before this has told the library the digest length, so the short buffer is refused
  // without asking the driver again.
  EXPECT_EQ(M().ObrHash(h, out, &len, "abc", 3, OBR_HASH_FINAL), RC_BUFFER_TOO_SMALL);
  EXPECT_EQ(len, 20u);
  ASSERT_EQ(D().Calls(73).size(), 1u);
  EXPECT_EQ(D().Calls(73)[0].args[3], 0u) << "a null output";
  // Streaming: slot 75 with a null output, nothing fed.
  D().ClearLog();
  EXPECT_EQ(M().ObrHash(h, nullptr, nullptr, "abc", 3, OBR_HASH_UPDATE), 0u);
  len = 0;
  // Asking for the length must leave the stream open and "d" unfed. If it were fed here, the retry
  // would hash it twice and the digest would be wrong.
  EXPECT_EQ(M().ObrHash(h, nullptr, &len, "d", 1, OBR_HASH_FINAL), 0u);
  EXPECT_EQ(len, 20u);
  len = 4;
  EXPECT_EQ(M().ObrHash(h, out, &len, "d", 1, OBR_HASH_FINAL), RC_BUFFER_TOO_SMALL);
  EXPECT_EQ(len, 20u);
  EXPECT_EQ(Slots(D()), (std::vector<u32>{74, 75})) << "the last piece is not fed";
  len = 20;
  EXPECT_EQ(M().ObrHash(h, out, &len, "d", 1, OBR_HASH_FINAL), 0u);
  // The first 74 and 75 are the update and the length query, the second pair the feeding of "d"
  // and the real finish. The short-buffer call between them adds nothing.
  EXPECT_EQ(Slots(D()), (std::vector<u32>{74, 75, 74, 75}));
  EXPECT_EQ(D().Calls(74).back().inputs[0], Bytes{'d'});
}

TEST_F(Hash, DriverFailuresLeaveTheStreamAsItWas) {
  D().Queue(72, Reply::Words({kH1}));
  u32 h = 0;
  ASSERT_EQ(M().ObrHashInit(1, HASH_ALG_SHA256, &h), 0u);
  D().Answer(74, SAR_INVALIDPARAMERR);
  u8 out[32];
  u32 len = 32;
  // The driver's SAR_INVALIDPARAMERR reaches the caller as the library's own RC_BAD_ARGUMENT.
  EXPECT_EQ(M().ObrHash(h, out, &len, "abc", 3, OBR_HASH_UPDATE), RC_BAD_ARGUMENT);
  D().ClearLog();
  // Had the failed update marked the handle as streaming, this call would go through slots 74 and
  // 75.
  EXPECT_EQ(M().ObrHash(h, out, &len, "abc", 3, OBR_HASH_FINAL), 0u);
  EXPECT_EQ(Slots(D()), (std::vector<u32>{73})) << "no update was taken";
}

// Whether a stream is open has to be kept per handle. With one shared state, the one-step digest
// on b would be taken for the end of a's stream.
TEST_F(HashThreads, TwoDigestsSideBySide) {
  D().Set(73, Reply::Data(Run(0xA0, 32)));
  D().Set(75, Reply::Data(Run(0xB0, 32)));
  D().Queue(72, Reply::Words({kH1}));
  D().Queue(72, Reply::Words({kH2}));
  u32 a = 0, b = 0;
  ASSERT_EQ(M().ObrHashInit(1, HASH_ALG_SM3, &a), 0u);
  ASSERT_EQ(M().ObrHashInit(1, HASH_ALG_SM3, &b), 0u);
  D().ClearLog();
  u8 out[32];
  u32 len = 32;
  // A stream on one handle, a one-step digest on the other, interleaved.
  EXPECT_EQ(M().ObrHash(a, nullptr, nullptr, "abc", 3, OBR_HASH_UPDATE), 0u);
  EXPECT_EQ(M().ObrHash(b, out, &len, "xyz", 3, OBR_HASH_FINAL), 0u);
  EXPECT_EQ(M().ObrHash(a, out, &len, "def", 3, OBR_HASH_FINAL), 0u);
  std::vector<std::pair<u32, u32>> seen;
  // The slot alone would not show whose call it was, so the handle in the first argument is
  // recorded with it.
  for (const DriverCall& c : D().AllCalls()) seen.emplace_back(c.slot, c.Arg(0));
  EXPECT_EQ(seen, (std::vector<std::pair<u32, u32>>{{74, kH1}, {73, kH2}, {74, kH1}, {75, kH1}}));

  // Two threads, each streaming on its own handle.
  D().ClearLog();
  // Every round opens and ends a stream, so two threads with 50 rounds each make 100 calls to slot
  // 75. A round that lost its stream to the other thread would show up as a call to slot 73.
  auto stream = [&](u32 h) {
    for (int i = 0; i < 50; ++i) {
      u8 o[32];
      u32 l = 32;
      EXPECT_EQ(M().ObrHash(h, nullptr, nullptr, "abc", 3, OBR_HASH_UPDATE), 0u);
      EXPECT_EQ(M().ObrHash(h, o, &l, "def", 3, OBR_HASH_FINAL), 0u);
    }
  };
  std::thread t1(stream, a), t2(stream, b);
  // Both threads must have ended before the log is counted.
  t1.join();
  t2.join();
  EXPECT_EQ(D().Count(73), 0u) << "no finishing call was taken for a one-step digest";
  EXPECT_EQ(D().Count(75), 100u);

  // Closing forgets the stream: a handle the driver gives again starts afresh.
  EXPECT_EQ(M().ObrHash(a, nullptr, nullptr, "abc", 3, OBR_HASH_UPDATE), 0u);
  EXPECT_EQ(M().ObrCloseHandle(a), 0u);
  D().ClearLog();
  EXPECT_EQ(M().ObrHash(a, out, &len, "abc", 3, OBR_HASH_FINAL), 0u);
  // A handle that came from ObrHashInit needed one call to slot 73, because its digest length was
  // known. After the close the length is gone too, so one call asks for it and a second makes the
  // digest.
  EXPECT_EQ(Slots(D()), (std::vector<u32>{73, 73})) << "unknown now: its length asked first";
}

}  // namespace
}  // namespace obr::test
