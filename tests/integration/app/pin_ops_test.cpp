// The PIN operations through the main table and the scripted driver: argument checks, the bytes
// sent, the type mapping, retries folded into the result and the information queries.
#include <gtest/gtest.h>

#include <string>

#include "app_lib.h"

namespace obr::test {
namespace {

using Pins = AppLib;
constexpr u32 kApp = 0x07000042;

TEST_F(Pins, VerifyChecksTheTextAndSendsExactlyItsLength) {
  const std::string pin63(63, '7');
  const std::string pin64(64, '7');
  const char nulFirst[] = "\0" "234";
  struct Case {
    const void* text;
    u32 length, type;
    u32 rc;
    bool reaches;
    std::string sent;
    u32 driverType;
    const char* why;
  } cases[] = {
      {pin63.data(), 63, OBR_PIN_USER, 0, true, pin63, DRV_PIN_USER, "63 bytes reach the driver"},
      {pin64.data(), 64, OBR_PIN_USER, RC_BAD_ARGUMENT, false, "", 0, "64 bytes are refused"},
      {nulFirst, 4, OBR_PIN_USER, RC_BAD_ARGUMENT, false, "", 0, "first byte NUL"},
      {"1234", 0, OBR_PIN_USER, RC_BAD_ARGUMENT, false, "", 0, "length 0"},
      {nullptr, 4, OBR_PIN_USER, RC_BAD_ARGUMENT, false, "", 0, "no text"},
      {"1234", 4, 2, RC_BAD_ARGUMENT, false, "", 0, "type 2"},
      {"1234", 2, OBR_PIN_USER, 0, true, "12", DRV_PIN_USER, "the length decides"},
      {"ADMIN", 5, OBR_PIN_ADMIN, 0, true, "ADMIN", DRV_PIN_ADMIN, "administrator: type 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const u32 before = D().Count(16);
    EXPECT_EQ(M().ObrVerifyPin(kApp, c.text, c.length, c.type), c.rc);
    ASSERT_EQ(D().Count(16), before + (c.reaches ? 1 : 0));
    if (!c.reaches) continue;
    const DriverCall call = D().Calls(16).back();
    EXPECT_EQ(call.Arg(0), kApp);
    EXPECT_EQ(call.Arg(1), c.driverType);
    EXPECT_EQ(call.Text(0), c.sent);
  }
}

TEST_F(Pins, DriverOutcomesAreTranslatedWithTheTriesLeft) {
  struct Case {
    Reply reply;
    u32 rc;
    const char* why;
  } cases[] = {
      {Reply::Words({2}, SAR_PIN_INCORRECT), RC_PIN_WRONG + 2, "wrong, two tries left"},
      {Reply::Words({0}, SAR_PIN_INCORRECT), RC_PIN_WRONG, "wrong, none left"},
      {Reply::Code(SAR_PIN_LOCKED), RC_PIN_LOCKED, "locked"},
      {Reply::Code(SAR_PIN_LEN_RANGE), RC_PIN_LENGTH, "length out of the token's range"},
      {Reply::Code(SAR_FAIL), SAR_FAIL, "other codes pass"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    for (u32 slot : {14u, 16u, 17u}) D().Set(slot, c.reply);
    EXPECT_EQ(M().ObrVerifyPin(kApp, "123456", 6, OBR_PIN_USER), c.rc);
    EXPECT_EQ(M().ObrChangePin(kApp, "123456", 6, "654321", 6, OBR_PIN_USER), c.rc);
    EXPECT_EQ(M().ObrUnblockPin(kApp, "12345678", 8, "654321", 6), c.rc);
  }
}

TEST_F(Pins, ChangeAndUnblockTakeAtMostThirtyOneBytes) {
  const std::string pin31(31, 'a');
  const std::string pin32(32, 'a');
  struct Case {
    std::string first, second;
    u32 rc;
    const char* why;
  } cases[] = {
      {pin31, pin31, 0, "31 and 31"},
      {pin32, "123456", RC_BAD_ARGUMENT, "first text of 32"},
      {"123456", pin32, RC_BAD_ARGUMENT, "second text of 32"},
      {std::string("\0" "1", 2), "123456", RC_BAD_ARGUMENT, "first text begins with NUL"},
      {"123456", "", RC_BAD_ARGUMENT, "second text empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const u32 changes = D().Count(14), unblocks = D().Count(17);
    const auto n1 = static_cast<u32>(c.first.size()), n2 = static_cast<u32>(c.second.size());
    EXPECT_EQ(M().ObrChangePin(kApp, c.first.data(), n1, c.second.data(), n2, OBR_PIN_ADMIN),
              c.rc);
    EXPECT_EQ(M().ObrUnblockPin(kApp, c.first.data(), n1, c.second.data(), n2), c.rc);
    const u32 more = c.rc == 0 ? 1 : 0;
    ASSERT_EQ(D().Count(14), changes + more);
    ASSERT_EQ(D().Count(17), unblocks + more);
    if (!more) continue;
    const DriverCall change = D().Calls(14).back();
    EXPECT_EQ(change.Arg(1), DRV_PIN_ADMIN);
    EXPECT_EQ(change.Text(0), c.first);
    EXPECT_EQ(change.Text(1), c.second);
    const DriverCall unblock = D().Calls(17).back();
    EXPECT_EQ(unblock.Arg(0), kApp);
    EXPECT_EQ(unblock.Text(0), c.first);
    EXPECT_EQ(unblock.Text(1), c.second);
  }
  EXPECT_EQ(M().ObrChangePin(kApp, "123456", 6, "654321", 6, 2), RC_BAD_ARGUMENT);
  ASSERT_EQ(M().ObrChangePin(kApp, "123456", 6, "654321", 6, OBR_PIN_USER), 0u);
  EXPECT_EQ(D().Calls(14).back().Arg(1), DRV_PIN_USER);
}

TEST_F(Pins, InformationQueriesMapTheTypeAndKeepTheLowBytes) {
  struct Case {
    bool admin;
    u32 driverType;
  } cases[] = {{false, DRV_PIN_USER}, {true, DRV_PIN_ADMIN}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.admin ? "admin" : "user");
    D().Set(15, Reply::Words({0x10F, 0x203, 1}));
    OBR_BYTE maxCount = 0xEE, leftCount = 0xEE;
    u32 isDefault = 0xEEEE;
    const auto query = c.admin ? M().ObrGetAdminPinInfo : M().ObrGetUserPinInfo;
    EXPECT_EQ(query(kApp, &maxCount, &leftCount, &isDefault), 0u);
    EXPECT_EQ(maxCount, 0x0F);
    EXPECT_EQ(leftCount, 0x03);
    EXPECT_EQ(isDefault, 1u) << "written by the driver";
    const DriverCall call = D().Calls(15).back();
    EXPECT_EQ(call.Arg(0), kApp);
    EXPECT_EQ(call.Arg(1), c.driverType);
    EXPECT_EQ(call.Arg(4), static_cast<u32>(reinterpret_cast<OBR_ENTRY>(&isDefault)))
        << "the caller's own variable";
    D().Answer(15, SAR_INVALIDHANDLEERR);
    maxCount = 0x55;
    EXPECT_EQ(query(kApp, &maxCount, &leftCount, &isDefault), RC_INVALID_HANDLE);
    EXPECT_EQ(maxCount, 0x55) << "a failure stores nothing";
    const u32 calls = D().Count(15);
    EXPECT_EQ(query(kApp, nullptr, &leftCount, &isDefault), RC_BAD_ARGUMENT);
    EXPECT_EQ(query(kApp, &maxCount, nullptr, &isDefault), RC_BAD_ARGUMENT);
    EXPECT_EQ(query(kApp, &maxCount, &leftCount, nullptr), RC_BAD_ARGUMENT);
    EXPECT_EQ(D().Count(15), calls);
  }
}

TEST_F(Pins, ClearPinSendsTheSameRequestForBothTypes) {
  EXPECT_EQ(M().ObrClearPin(kApp, OBR_PIN_USER), 0u);
  EXPECT_EQ(M().ObrClearPin(kApp, OBR_PIN_ADMIN), 0u);
  EXPECT_EQ(M().ObrClearPin(kApp, 2), RC_BAD_ARGUMENT);
  const auto calls = D().Calls(18);
  ASSERT_EQ(calls.size(), 2u);
  for (const DriverCall& c : calls) {
    EXPECT_EQ(c.args.size(), 1u);
    EXPECT_EQ(c.Arg(0), kApp);
  }
}

}  // namespace
}  // namespace obr::test
