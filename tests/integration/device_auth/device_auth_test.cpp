// Device PIN and device authentication through the main table and the scripted driver: the PIN
// value the token receives, the exchange of each cipher family with the session key closed on
// every path, the SM4 cryptogram the library computes, and the modes refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/fresh_library.h"

namespace obr::test {
namespace {

// The key and the first half of the plaintext of the SM4 example of GB/T 32907.
const std::vector<u8> kStdKey = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                                 0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
// Slot 38 hands this out as the challenge. It is half a cipher block, so the plaintext expected
// everywhere below is these 8 bytes followed by 8 zeros.
const std::vector<u8> kStdRandom = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
// SM4 of 01 23 45 67 89 AB CD EF and eight zero bytes under that key, computed outside this
// library; the example's own block (with FE DC .. 10 behind) gives 681EDF34D206965E86B3E94F536E4246.
const std::vector<u8> kStdCryptogram = {0xD7, 0xD9, 0x08, 0xA5, 0xC1, 0xEA, 0x76, 0xC3,
                                        0x73, 0x0B, 0x4B, 0x12, 0x93, 0xA3, 0xDC, 0xF6};
// Slot 63 is scripted to answer with this handle. Finding it again in the calls of slots 64, 65
// and 80 shows that the library uses and closes the session key it was given.
constexpr u32 kKeyHandle = 0x04000321;

// The first argument is a copy that gets extended, so the constants passed in stay as they are.
std::vector<u8> Cat(std::vector<u8> a, const std::vector<u8>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Port 1 holds the only key present. The tests script the driver's answers slot by slot, call the
// library and then compare the logged calls with the expected ones.
class DevAuth : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(lib_.Loaded());
    D().Present({"Key-1"});
    u32 count = 0;
    ASSERT_EQ(M().ObrEnumDev(nullptr, &count), 0u);
    ASSERT_EQ(count, 1u);
    // Drops what the enumeration logged; it would otherwise show up in the slot lists and in the
    // checks that no driver call was made.
    D().ClearLog();
  }
  ObrFunctionList& M() { return lib_.Main(); }
  ScriptedDriver& D() { return lib_.Driver(); }

  // Slot 8 answers with the device information. The record is cleared first, so the algorithm word
  // is its only field that is not zero.
  void AuthAlgorithm(u32 alg) {
    DrvDevInfo info;
    std::memset(&info, 0, sizeof info);
    info.m_u4DevAuthAlgId = alg;
    D().Set(8, Reply::Record(info));
  }
  // The slots called since the log was cleared, in order.
  std::vector<u32> Slots() {
    std::vector<u32> out;
    for (const DriverCall& c : D().AllCalls()) out.push_back(c.slot);
    return out;
  }
  u32 Authenticate(const std::vector<u8>& key) {
    return M().ObrVerifyDevPin(1, key.data(), static_cast<u32>(key.size()),
                               OBR_DEVPIN_MODE_AUTHKEY);
  }

  FreshLibrary lib_;
};

// With SM4 the library enciphers the block itself, so the exchange is just challenge (38), device
// information (8) and cryptogram (13).
TEST_F(DevAuth, Sm4CryptogramOfTheRandomHalfAndEightZeros) {
  AuthAlgorithm(DRV_ALG_SM4_ECB);
  D().Set(38, Reply::Data(kStdRandom));
  EXPECT_EQ(Authenticate(kStdKey), 0u);
  EXPECT_EQ(Slots(), (std::vector<u32>{38, 8, 13})) << "no session key for SM4";
  // The library asks for 8 random bytes, not a full block; the other 8 bytes of the plaintext are
  // its own zeros.
  EXPECT_EQ(D().Calls(38)[0].Arg(2), 8u);
  const DriverCall auth = D().Calls(13)[0];
  // The expected bytes were computed elsewhere, so a mistake in the library's SM4 cannot hide by
  // appearing on both sides of the comparison.
  EXPECT_EQ(auth.inputs.at(0), kStdCryptogram);
  EXPECT_EQ(auth.Arg(2), 16u);
  D().Set(13, Reply::Code(SAR_FAIL));
  EXPECT_EQ(Authenticate(kStdKey), SAR_FAIL) << "a refused cryptogram: the driver's code";
}

TEST_F(DevAuth, TokenCiphersEncipherTheChallengeUnderASessionKey) {
  // An arbitrary block unrelated to the key and the challenge: if slot 13 receives it, the library
  // passed on the token's answer and did not compute a cryptogram itself.
  const std::vector<u8> crypt = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 11, 12, 13, 14, 15, 16};
  for (u32 alg : {DRV_ALG_SM1_ECB, DRV_ALG_SSF33_ECB, DRV_ALG_SSF33_CBC}) {
    SCOPED_TRACE(alg);
    // The checks below read the first logged call of each slot, which would be the previous
    // cipher's without this.
    D().ClearLog();
    AuthAlgorithm(alg);
    D().Set(38, Reply::Data(kStdRandom));
    D().Set(63, Reply::Words({kKeyHandle}));
    D().Set(65, Reply::Data(crypt));
    EXPECT_EQ(Authenticate(kStdKey), 0u);
    // The key is set (63), the cipher prepared (64), the block enciphered (65) and the handle
    // closed (80) before the cryptogram goes out (13), so the session key is already gone when the
    // token judges the answer.
    EXPECT_EQ(Slots(), (std::vector<u32>{38, 8, 63, 64, 65, 80, 13}));
    const DriverCall set = D().Calls(63)[0];
    EXPECT_EQ(set.inputs.at(0), kStdKey);
    // The bits above the low byte give the family, and 1 means SM1. Both SSF33 words, ECB and CBC,
    // therefore expect the SSF33 ECB word.
    EXPECT_EQ(set.Arg(2), (alg >> 8) == 1 ? DRV_ALG_SM1_ECB : DRV_ALG_SSF33_ECB)
        << "the family in ECB mode, whatever the mode of the device's word";
    EXPECT_EQ(D().Calls(64)[0].Arg(0), kKeyHandle);
    EXPECT_EQ(D().Calls(64)[0].inputs.at(0), std::vector<u8>(44, 0)) << "a cleared parameter";
    const DriverCall enc = D().Calls(65)[0];
    EXPECT_EQ(enc.Arg(0), kKeyHandle);
    EXPECT_EQ(enc.inputs.at(0), Cat(kStdRandom, std::vector<u8>(8, 0)));
    EXPECT_EQ(D().Calls(80)[0].Arg(0), kKeyHandle);
    EXPECT_EQ(D().Calls(13)[0].inputs.at(0), crypt);
  }
}

// A row makes one slot fail and lists the calls that may still follow. Once slot 63 has delivered
// a handle, a failure in 64 or 65 is followed by the close. If 63 itself fails there is no handle,
// and so no call of 80. A failing close also ends the exchange: its code is returned and slot 13
// is not reached.
TEST_F(DevAuth, TheSessionKeyIsClosedOnEveryPath) {
  struct Case {
    u32 failingSlot, code;
    std::vector<u32> slots;
    // The code the caller sees. Some driver codes are translated, such as SAR_INDATALENERR to
    // RC_BAD_DATA_LENGTH; SAR_GENRANDERR and SAR_FAIL come through unchanged.
    u32 rc;
  } cases[] = {
      {63, SAR_NOTSUPPORTYETERR, {38, 8, 63}, RC_NOT_SUPPORTED},
      {64, SAR_INVALIDPARAMERR, {38, 8, 63, 64, 80}, RC_BAD_ARGUMENT},
      {65, SAR_INDATALENERR, {38, 8, 63, 64, 65, 80}, RC_BAD_DATA_LENGTH},
      {80, SAR_INVALIDHANDLEERR, {38, 8, 63, 64, 65, 80}, RC_INVALID_HANDLE},
      {38, SAR_GENRANDERR, {38}, SAR_GENRANDERR},
      {8, SAR_FAIL, {38, 8}, SAR_FAIL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failingSlot);
    // Removes the failure the previous row scripted. Slot 8 is not in the list because
    // AuthAlgorithm gives it a new answer in each round.
    for (u32 slot : {38u, 63u, 64u, 65u, 80u}) D().BuiltIn(slot);
    D().ClearLog();
    AuthAlgorithm(DRV_ALG_SM1_ECB);
    D().Set(63, Reply::Words({kKeyHandle}));
    // Has to come after the good answers for slots 8 and 63: in the rows where one of these is the
    // failing slot, the error must replace the good answer.
    D().Set(c.failingSlot, Reply::Code(c.code));
    EXPECT_EQ(Authenticate(kStdKey), c.rc);
    EXPECT_EQ(Slots(), c.slots) << "nothing is sent after a failure";
    // Checks only which handle is closed, and passes when there was no close; whether one had to
    // happen is settled by the slot list.
    for (const DriverCall& close : D().Calls(80)) EXPECT_EQ(close.Arg(0), kKeyHandle);
  }
}

// The port is judged before the mode and the data: port 0 with a 15-byte key and port 33 with mode
// 2 both answer RC_BAD_PORT, although their other arguments are wrong as well.
TEST_F(DevAuth, RefusedBeforeAnyDriverCall) {
  struct Case {
    u32 port;
    std::vector<u8> data;
    // Passes a null pointer but keeps the length of `data`, so a 16-byte length cannot make up for
    // the missing key.
    bool null;
    u32 mode, rc;
    const char* why;
  } cases[] = {
      {1, std::vector<u8>(15, 1), false, OBR_DEVPIN_MODE_AUTHKEY, RC_BAD_ARGUMENT, "15-byte key"},
      {1, std::vector<u8>(17, 1), false, OBR_DEVPIN_MODE_AUTHKEY, RC_BAD_ARGUMENT, "17-byte key"},
      {1, std::vector<u8>(16, 1), true, OBR_DEVPIN_MODE_AUTHKEY, RC_BAD_ARGUMENT, "no key"},
      {1, {}, false, OBR_DEVPIN_MODE_PIN, RC_BAD_ARGUMENT, "empty PIN"},
      {1, {'1', '2'}, true, OBR_DEVPIN_MODE_PIN, RC_BAD_ARGUMENT, "no PIN"},
      {1, std::vector<u8>(16, 1), false, 2, RC_BAD_ARGUMENT, "mode 2"},
      {0, std::vector<u8>(15, 1), false, OBR_DEVPIN_MODE_AUTHKEY, RC_BAD_PORT, "port first"},
      {33, std::vector<u8>(16, 1), false, 2, RC_BAD_PORT, "port 33"},
      {2, std::vector<u8>(16, 1), false, OBR_DEVPIN_MODE_AUTHKEY, RC_BAD_PORT, "no device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(M().ObrVerifyDevPin(c.port, c.null ? nullptr : c.data.data(),
                                  static_cast<u32>(c.data.size()), c.mode),
              c.rc);
  }
  EXPECT_EQ(D().TotalCalls(), 0u);
}

// The challenge is fetched before the algorithm word is read, so slots 38 and 8 are called even
// here. The answer is then 1, with no key set and no cryptogram sent.
TEST_F(DevAuth, AnAuthenticationCipherNotOfferedAnswersOne) {
  for (u32 alg : {0u, 0x00000301u, 0x00000801u}) {
    SCOPED_TRACE(alg);
    D().ClearLog();
    AuthAlgorithm(alg);
    EXPECT_EQ(Authenticate(kStdKey), 1u);
    EXPECT_EQ(Slots(), (std::vector<u32>{38, 8}));
  }
}

// SHA-1 of "pin14" begins 98 5F 0D 93 00 74 FD E5 00 BE 45 4F E3 D4 B2 A0: two zero bytes,
// which the value carries as 0x55.
const std::vector<u8> kPin14Value = {0x98, 0x5F, 0x0D, 0x93, 0x55, 0x74, 0xFD, 0xE5,
                                     0x55, 0xBE, 0x45, 0x4F, 0xE3, 0xD4, 0xB2, 0xA0};

// The token never sees the PIN text. It gets 16 bytes, the start of the 20-byte SHA-1 digest with
// each zero byte replaced by 0x55, whatever the length of the PIN.
TEST_F(DevAuth, TheDevicePinReachesTheTokenAsItsValue) {
  const std::vector<u8>& value = kPin14Value;
  EXPECT_EQ(M().ObrVerifyDevPin(1, "pin14", 5, OBR_DEVPIN_MODE_PIN), 0u);
  ASSERT_EQ(D().Count(89), 1u);
  EXPECT_EQ(D().Calls(89)[0].inputs.at(0), value);
  EXPECT_EQ(D().Calls(89)[0].Arg(2), 16u);
  // The text goes on after the fifth character, but the length says 5, so the digest has to be
  // that of "pin14" again.
  EXPECT_EQ(M().ObrVerifyDevPin(1, "pin14 and more", 5, OBR_DEVPIN_MODE_PIN), 0u);
  EXPECT_EQ(D().Calls(89)[1].inputs.at(0), value) << "exactly the length given";
  D().Set(89, Reply::Code(SAR_PIN_INCORRECT));
  EXPECT_EQ(M().ObrVerifyDevPin(1, "pin15", 5, OBR_DEVPIN_MODE_PIN), RC_PIN_WRONG);
  D().Set(89, Reply::Code(SAR_PIN_LOCKED));
  EXPECT_EQ(M().ObrVerifyDevPin(1, "pin15", 5, OBR_DEVPIN_MODE_PIN), RC_PIN_LOCKED);
}

// The PIN is changed there and back, so the known value of "pin14" is checked once as the old PIN
// and once as the new one. The value of "other" is not known here; it only has to be the same in
// both calls and differ from that of "pin14".
TEST_F(DevAuth, ChangingTheDevicePin) {
  EXPECT_EQ(M().ObrChangeDevPin(1, "pin14", 5, "other", 5, OBR_DEVPIN_MODE_PIN), 0u);
  EXPECT_EQ(M().ObrChangeDevPin(1, "other", 5, "pin14", 5, OBR_DEVPIN_MODE_PIN), 0u);
  ASSERT_EQ(D().Count(90), 2u);
  const auto changes = D().Calls(90);
  EXPECT_EQ(changes[0].inputs.at(0), kPin14Value) << "old value first";
  EXPECT_EQ(changes[1].inputs.at(1), kPin14Value);
  EXPECT_EQ(changes[0].inputs.at(1), changes[1].inputs.at(0));
  EXPECT_NE(changes[0].inputs.at(1), kPin14Value);
  // Starts the count again, so that the zero expected after the table covers its rows alone.
  D().ClearLog();
  struct Case {
    u32 port;
    const char* oldPin;
    u32 oldLen;
    const char* newPin;
    // Mode 1 answers 1 before the PINs are looked at, even when both are null, but after the port
    // check: port 2 with mode 1 gives RC_BAD_PORT.
    u32 newLen, mode, rc;
    const char* why;
  } cases[] = {
      {1, "old", 3, "new", 3, OBR_DEVPIN_MODE_AUTHKEY, 1, "mode 1: the key is not changed"},
      {1, nullptr, 0, nullptr, 0, OBR_DEVPIN_MODE_AUTHKEY, 1, "mode 1 looks at nothing else"},
      {1, "old", 3, "new", 3, 2, RC_BAD_ARGUMENT, "mode 2"},
      {1, nullptr, 3, "new", 3, OBR_DEVPIN_MODE_PIN, RC_BAD_ARGUMENT, "no old PIN"},
      {1, "old", 0, "new", 3, OBR_DEVPIN_MODE_PIN, RC_BAD_ARGUMENT, "empty old PIN"},
      {1, "old", 3, nullptr, 3, OBR_DEVPIN_MODE_PIN, RC_BAD_ARGUMENT, "no new PIN"},
      {1, "old", 3, "new", 0, OBR_DEVPIN_MODE_PIN, RC_BAD_ARGUMENT, "empty new PIN"},
      {2, "old", 3, "new", 3, OBR_DEVPIN_MODE_AUTHKEY, RC_BAD_PORT, "the port comes first"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(M().ObrChangeDevPin(c.port, c.oldPin, c.oldLen, c.newPin, c.newLen, c.mode), c.rc);
  }
  EXPECT_EQ(D().TotalCalls(), 0u);
  D().Set(90, Reply::Code(SAR_PIN_INCORRECT));
  EXPECT_EQ(M().ObrChangeDevPin(1, "old", 3, "new", 3, OBR_DEVPIN_MODE_PIN), RC_PIN_WRONG);
}

// Success here means no more than a valid port and two non-null pointers. The driver is not
// called, so no PIN is unblocked.
TEST_F(DevAuth, UnblockingTheDevicePinOnlyChecksItsArguments) {
  EXPECT_EQ(M().ObrUnblockDevPin(1, "a", 1, "b", 1), 0u);
  // Zero lengths are accepted, unlike in ObrChangeDevPin, where an empty PIN is RC_BAD_ARGUMENT.
  EXPECT_EQ(M().ObrUnblockDevPin(1, "a", 0, "b", 0), 0u);
  EXPECT_EQ(M().ObrUnblockDevPin(1, nullptr, 1, "b", 1), RC_BAD_ARGUMENT);
  EXPECT_EQ(M().ObrUnblockDevPin(1, "a", 1, nullptr, 1), RC_BAD_ARGUMENT);
  EXPECT_EQ(M().ObrUnblockDevPin(3, "a", 1, "b", 1), RC_BAD_PORT);
  EXPECT_EQ(D().TotalCalls(), 0u);
}

}  // namespace
}  // namespace obr::test
