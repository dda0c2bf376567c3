// The device operations of the main table, through a fresh library copy and the scripted driver.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "device/device_pin.h"
#include "device_lib.h"

namespace obr::test {
namespace {

// Five keys at initialisation (ports 1..5); three leave, so ports 2 and 5 hold devices and
// ports 1, 3 and 4 keep the names of theirs.
class DeviceOps : public ::testing::Test {
 protected:
  // The driver's list order decides the ports, so Key-1 to Key-5 land on ports 1 to 5. Present has
  // to come before Init, because the scan inside that first call is what connects them.
  void SetUp() override {
    ASSERT_TRUE(d_.Lib().Loaded());
    d_.Drv().Present({"Key-1", "Key-2", "Key-3", "Key-4", "Key-5"});
    ASSERT_EQ(d_.Init(), 0u);
    // Each Unplug returns only once the event thread has handled the removal and waits again, so
    // the port list below is already settled.
    d_.Unplug("Key-1");
    d_.Unplug("Key-3");
    d_.Unplug("Key-4");
    ASSERT_EQ(d_.Ports(), (std::vector<u32>{2, 5}));
    // Clearing comes last, so that the scan and the event waits above do not count in the tests.
    // The event thread is back in its wait by now, which lets a test expect a total of zero calls.
    d_.Drv().ClearLog();
  }
  ObrFunctionList& M() { return d_.Main(); }
  ScriptedDriver& D() { return d_.Drv(); }
  // GoogleTest builds a new fixture for each test, so every test starts with its own library copy,
  // and no cached record or queued reply carries over from another.
  DeviceLib d_;
};

// The count is the capacity going in and a number of ports coming out. A short array reports the
// ports stored, not the ports present: capacity 1 comes back as 1 although two devices exist, so a
// caller learns the full number from the null-array call.
TEST_F(DeviceOps, EnumDevWithNullAndShortArrays) {
  struct Case {
    bool array;
    bool nullCount;
    u32 capacity, rc, count;
    std::vector<u32> stored;
    const char* why;
  } cases[] = {
      {false, true, 0, RC_BAD_ARGUMENT, 0, {}, "null count pointer"},
      {false, false, 0, 0, 2, {}, "null array: the number of devices"},
      {true, false, 1, RC_BUFFER_TOO_SMALL, 1, {2}, "capacity 1: port 2 stored, count kept"},
      {true, false, 0, RC_BUFFER_TOO_SMALL, 0, {}, "capacity 0: nothing stored"},
      {true, false, 2, 0, 2, {2, 5}, "exact capacity"},
      {true, false, 32, 0, 2, {2, 5}, "room to spare"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    u32 ports[32];
    // Each untouched element reads 0xEEEEEEEE afterwards, which is how the last check of the loop
    // notices a port written past the expected ones.
    std::memset(ports, 0xEE, sizeof ports);
    u32 count = c.capacity;
    EXPECT_EQ(M().ObrEnumDev(c.array ? ports : nullptr, c.nullCount ? nullptr : &count), c.rc);
    if (!c.nullCount) {
      EXPECT_EQ(count, c.count);
    }
    for (std::size_t i = 0; i < c.stored.size(); ++i) EXPECT_EQ(ports[i], c.stored[i]);
    if (c.array) {
      // With capacity 2 this looks at ports[2], and with capacity 0 at ports[0]. The index stays
      // far below 32 in every row.
      EXPECT_EQ(ports[c.stored.size()], 0xEEEEEEEEu) << "nothing beyond the stored ports";
    }
  }
}

// The driver's record is filled with distinct values, including fields that the library's record
// must not carry, and the answer is then compared as whole memory rather than field by field.
TEST_F(DeviceOps, GetDevInfoFillsTheRecordOnceFromTheDriver) {
  DrvDevInfo info;
  std::memset(&info, 0, sizeof info);
  info.m_Version = {9, 9};
  std::memset(info.m_szManufacturer, 'M', sizeof info.m_szManufacturer);  // no NUL: full width
  std::strcpy(info.m_szIssuer, "Issuer");
  std::memset(info.m_szLabel, 'L', sizeof info.m_szLabel);
  std::strcpy(info.m_szSerialNumber, "SN-0001");
  info.m_HWVersion = {7, 7};
  info.m_u4AlgSymCap = 0x11;
  info.m_u4AlgAsymCap = 0x22;
  info.m_u4AlgHashCap = 0x33;
  info.m_u4DevAuthAlgId = 0x401;
  info.m_u4TotalSpace = 1000;
  info.m_u4FreeSpace = 500;
  info.m_u4MaxBufferSize = 0x7777;
  std::memset(info.m_u1Reserved, 0x99, sizeof info.m_u1Reserved);
  D().Set(8, Reply::Record(info));

  DevInfoRecord first, second;
  // The filler makes any byte that the library leaves unwritten show up in the memcmp checks,
  // padding included.
  std::memset(&first, 0xAB, sizeof first);
  ASSERT_EQ(M().ObrGetDevInfo(2, &first), 0u);
  ASSERT_EQ(M().ObrGetDevInfo(2, &second), 0u);
  EXPECT_EQ(D().Count(8), 1u) << "the second answer comes from the cache";
  EXPECT_EQ(std::memcmp(&first, &second, sizeof first), 0);

  // Starting from zeros states the rule for everything not set below: text after its NUL, and
  // whatever the library does not take over, must come back as zero.
  DevInfoRecord expected;
  std::memset(&expected, 0, sizeof expected);
  std::memset(expected.m_szManufacturer, 'M', 64);
  std::strcpy(expected.m_szIssuer, "Issuer");
  std::memset(expected.m_szLabel, 'L', 32);
  std::strcpy(expected.m_szSerialNumber, "SN-0001");
  expected.m_u4AlgSymCap = 0x11;
  expected.m_u4AlgAsymCap = 0x22;
  expected.m_u4AlgHashCap = 0x33;
  expected.m_u4TotalSpace = 1000;
  expected.m_u4FreeSpace = 500;
  // This mark does not come from the driver's values above; the library sets it, and the caller
  // sees it in the copy.
  expected.m_u4Valid = 1;
  EXPECT_EQ(std::memcmp(&first, &expected, sizeof first), 0)
      << "versions, authentication algorithm, buffer sizes and reserved bytes are not carried";

  // Port 2 accounts for the first driver call and port 5 for the second. A cache shared between
  // ports would leave the count at 1.
  ASSERT_EQ(M().ObrGetDevInfo(5, &second), 0u);
  EXPECT_EQ(D().Count(8), 2u) << "each port has its own cache";
}

TEST_F(DeviceOps, GetDevInfoFailuresLeaveNothingCached) {
  struct Case {
    u32 driver, rc;
    const char* why;
  } cases[] = {
      {SAR_INVALIDHANDLEERR, RC_INVALID_HANDLE, "a known driver code is translated"},
      {SAR_FAIL, SAR_FAIL, "an unknown one passes unchanged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    D().ClearLog();
    // The queued reply serves one call only. The first request therefore fails, and the second
    // reaches the driver again and succeeds, which gives the count of 2.
    D().Queue(8, Reply::Code(c.driver));
    DevInfoRecord info;
    EXPECT_EQ(M().ObrGetDevInfo(2, &info), c.rc);
    EXPECT_EQ(M().ObrGetDevInfo(2, &info), 0u);
    EXPECT_EQ(D().Count(8), 2u) << "the failure cached nothing";
    // Without this step the next row's first request would be answered from the cache, and its
    // queued failure would never be seen.
    ASSERT_EQ(M().ObrFormatDev(2, "1234", 4, 5, reinterpret_cast<const OBR_BYTE*>("0123456789ABCDEF"),
                               16, 5, 0),
              0u);  // empties the cache for the next row
  }
  DevInfoRecord info;
  EXPECT_EQ(M().ObrGetDevInfo(2, nullptr), RC_BAD_ARGUMENT);
  EXPECT_EQ(M().ObrGetDevInfo(3, &info), RC_BAD_PORT) << "a removed device has no information";
}

TEST_F(DeviceOps, FormatChecksItsArgumentsBeforeTheDriver) {
  const OBR_BYTE* key = reinterpret_cast<const OBR_BYTE*>("0123456789ABCDEF");
  // The rows change one argument at a time from an accepted call, so each refusal has a single
  // cause. The last row sits on the upper edge of both limits and is the only one that may reach
  // slot 88.
  struct Case {
    const char* pin;
    u32 pinLen, retry;
    const OBR_BYTE* key;
    u32 keyLen, secondLimit, rc;
    const char* why;
  } cases[] = {
      {"1234", 4, 5, key, 15, 5, RC_BAD_ARGUMENT, "key length 15"},
      {"1234", 4, 16, key, 16, 5, RC_BAD_ARGUMENT, "retry limit 16"},
      {"1234", 4, 5, key, 16, 16, RC_BAD_ARGUMENT, "second limit 16"},
      {nullptr, 4, 5, key, 16, 5, RC_BAD_ARGUMENT, "no PIN"},
      {"1234", 0, 5, key, 16, 5, RC_BAD_ARGUMENT, "empty PIN"},
      {"1234", 4, 5, nullptr, 16, 5, RC_BAD_ARGUMENT, "no key"},
      {"1234", 4, 15, key, 16, 15, 0, "both limits at 15"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    D().ClearLog();
    EXPECT_EQ(M().ObrFormatDev(2, c.pin, c.pinLen, c.retry, c.key, c.keyLen, c.secondLimit, 77),
              c.rc);
    EXPECT_EQ(D().Count(88), c.rc == 0 ? 1u : 0u);
  }
  // The log is cleared at the start of each row, so this sees only the last one. The accepted row
  // must stay at the end of the table for the checks below to have a call to look at.
  const std::vector<DriverCall> calls = D().Calls(88);
  ASSERT_EQ(calls.size(), 1u);
  u8 value[kDevPinValueBytes + 1];
  // The expected bytes come from the shared derivation function, so the check is that the driver
  // receives the derived value in place of the PIN's characters.
  DeriveDevPinValue(value, "1234", 4);
  // Arguments 2 and 4 are the lengths that go with the two input buffers, the key first and the
  // PIN value second.
  EXPECT_EQ(calls[0].Arg(2), 16u);
  EXPECT_EQ(calls[0].Arg(4), 16u);
  EXPECT_EQ(calls[0].Arg(5), 15u) << "the retry limit goes to the driver";
  ASSERT_EQ(calls[0].inputs.size(), 2u);
  EXPECT_EQ(calls[0].inputs[0], std::vector<u8>(key, key + 16));
  EXPECT_EQ(calls[0].inputs[1], std::vector<u8>(value, value + 16)) << "the PIN only as its value";
}

// Format and blank empty the port's cache when the driver succeeds, and only then.
TEST_F(DeviceOps, FormatAndBlankClearTheCacheOnSuccess) {
  const OBR_BYTE* key = reinterpret_cast<const OBR_BYTE*>("0123456789ABCDEF");
  // infoAsks counts slot 8 over both information requests of a row. The first always asks the
  // driver because the cache starts empty; the second asks again only if the operation emptied it,
  // so success gives 2 and failure gives 1.
  struct Case {
    std::function<u32()> op;
    u32 slot, driver, rc, infoAsks;
    const char* why;
  } cases[] = {
      {[&] { return M().ObrFormatDev(5, "pin", 3, 3, key, 16, 3, 0); }, 88, SAR_OK, 0, 2,
       "format succeeded: the information is asked again"},
      {[&] { return M().ObrFormatDev(5, "pin", 3, 3, key, 16, 3, 0); }, 88,
       SAR_USER_NOT_LOGGED_IN, RC_NOT_LOGGED_IN, 1, "format refused: the cache stays"},
      {[&] { return M().ObrBlankDev(5); }, 87, SAR_OK, 0, 2, "blank succeeded"},
      {[&] { return M().ObrBlankDev(5); }, 87, SAR_FAIL, SAR_FAIL, 1, "blank failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    DevInfoRecord info;
    ASSERT_EQ(M().ObrFormatDev(5, "x", 1, 1, key, 16, 1, 0), 0u);  // a cleared cache to start
    D().ClearLog();
    ASSERT_EQ(M().ObrGetDevInfo(5, &info), 0u);
    // The reply is queued only after the opening format, which also uses slot 88 and would
    // otherwise take the answer meant for the operation under test.
    D().Queue(c.slot, Reply::Code(c.driver));
    EXPECT_EQ(c.op(), c.rc);
    ASSERT_EQ(M().ObrGetDevInfo(5, &info), 0u);
    EXPECT_EQ(D().Count(8), c.infoAsks);
  }
}

// The two lookups differ for a removed device: its name still leads to port 3, but asking port 3
// for its name fails. The empty name finds port 6 because ports 1 to 5 all keep names.
TEST_F(DeviceOps, NameLookups) {
  struct PortCase {
    const char* name;
    u32 rc, port;
    const char* why;
  } ports[] = {
      {"Key-2", 0, 2, "present"},
      {"kEY-5", 0, 5, "case does not matter"},
      {"Key-3", 0, 3, "a removed device keeps its port"},
      {"Key-9", RC_PLAIN_NOT_OFFERED, 0, "no record holds it: the plain value 1"},
      {"", 0, 6, "the empty name matches the first record without a name"},
      {"Key-", RC_PLAIN_NOT_OFFERED, 0, "no prefix matching"},
  };
  for (const PortCase& c : ports) {
    SCOPED_TRACE(c.why);
    // Starting from 0 shows that a lookup that finds nothing leaves no port number behind.
    u32 port = 0;
    EXPECT_EQ(M().ObrGetDevPort(c.name, &port), c.rc);
    EXPECT_EQ(port, c.port);
  }
  u32 port = 0;
  EXPECT_EQ(M().ObrGetDevPort(nullptr, &port), RC_BAD_ARGUMENT);
  EXPECT_EQ(M().ObrGetDevPort("Key-2", nullptr), RC_BAD_ARGUMENT);

  // "Key-2" needs 6 bytes with its NUL. A size of 5 is refused and raised to 6, while a sufficient
  // size keeps the caller's value, so 100 stays 100 and does not become the length. A bad port
  // leaves the size alone.
  struct NameCase {
    u32 port;
    bool buffer, nullSize;
    u32 size, rc, sizeAfter;
    const char* text;
    const char* why;
  } names[] = {
      {2, false, false, 0, 0, 6, nullptr, "no buffer: the size with the NUL"},
      {2, true, false, 5, RC_BUFFER_TOO_SMALL, 6, nullptr, "size equal to the length"},
      {2, true, false, 6, 0, 6, "Key-2", "exact size, size unchanged"},
      {5, true, false, 100, 0, 100, "Key-5", "larger buffer, size unchanged"},
      {2, true, true, 0, RC_BAD_ARGUMENT, 0, nullptr, "null size pointer"},
      {3, true, false, 100, RC_BAD_PORT, 100, nullptr, "removed device"},
      {33, false, false, 0, RC_BAD_PORT, 0, nullptr, "port 33"},
  };
  for (const NameCase& c : names) {
    SCOPED_TRACE(c.why);
    char buf[128];
    std::memset(buf, '#', sizeof buf);
    u32 size = c.size;
    EXPECT_EQ(M().ObrGetDevName(c.port, c.buffer ? buf : nullptr, c.nullSize ? nullptr : &size),
              c.rc);
    EXPECT_EQ(size, c.sizeAfter);
    if (c.text) {
      EXPECT_STREQ(buf, c.text);
    } else if (c.buffer) {
      EXPECT_EQ(buf[0], '#') << "nothing written";
    }
  }
}

// Every operation that takes a port answers 0xC0450009 for ports outside 1..32, for a port whose
// device was removed and for one that never held a device, before it asks the driver anything.
TEST_F(DeviceOps, BadPortsFailEveryOperation) {
  u8 buf[64];
  u32 len = sizeof buf;
  DevInfoRecord info;
  const OBR_BYTE* key = reinterpret_cast<const OBR_BYTE*>("0123456789ABCDEF");
  // Each wrapper leaves only the port open and passes otherwise acceptable arguments, so the port
  // is the one possible reason for a refusal. A new operation that takes a port belongs in this
  // list.
  const std::vector<std::pair<const char*, std::function<u32(u32)>>> ops = {
      {"ObrLockDev", [&](u32 p) { return M().ObrLockDev(p); }},
      {"ObrUnlockDev", [&](u32 p) { return M().ObrUnlockDev(p); }},
      {"ObrGetDevInfo", [&](u32 p) { return M().ObrGetDevInfo(p, &info); }},
      {"ObrGetRand", [&](u32 p) { return M().ObrGetRand(p, buf, 8); }},
      {"ObrResetDev", [&](u32 p) { return M().ObrResetDev(p, 0, 0); }},
      {"ObrFormatDev", [&](u32 p) { return M().ObrFormatDev(p, "1", 1, 1, key, 16, 1, 0); }},
      {"ObrBlankDev", [&](u32 p) { return M().ObrBlankDev(p); }},
      {"ObrSetDevLabel", [&](u32 p) { return M().ObrSetDevLabel(p, "label"); }},
      {"ObrSendAPDU", [&](u32 p) { return M().ObrSendAPDU(p, buf, 4, buf, &len); }},
      {"ObrGetDevName", [&](u32 p) { return M().ObrGetDevName(p, nullptr, &len); }},
  };
  struct Case {
    u32 port;
    const char* why;
  } ports[] = {{0, "port 0"}, {33, "port 33"}, {1, "device removed"}, {9, "never used"},
               {0xFFFFFFFF, "far out of range"}};
  for (const auto& [name, op] : ops) {
    for (const Case& c : ports) {
      SCOPED_TRACE(std::string(name) + ": " + c.why);
      EXPECT_EQ(op(c.port), RC_BAD_PORT);
    }
  }
  // The log runs on through all 50 calls, ten operations on five ports, so a single driver call by
  // any of them fails the test.
  EXPECT_EQ(D().TotalCalls(), 0u) << "no operation reached the driver";
}

// The thin operations: their argument checks, the driver slot they reach with the caller's
// values, and the translation of the driver's answer.
TEST_F(DeviceOps, ForwardedOperations) {
  u8 buf[64];
  u32 len = sizeof buf;
  const u8 cmd[4] = {0x00, 0x84, 0x00, 0x08};
  // RC_BAD_ARGUMENT can come from the library's own check or from a translated driver answer. The
  // slot column tells them apart: 0 means refused before the driver, 38 in the failed random row
  // means the driver was asked.
  struct Case {
    const char* why;
    std::function<u32()> op;
    u32 slot;    // 0: no driver call expected
    u32 driver;  // the slot's answer
    u32 rc;
    std::vector<u32> args;  // leading 32-bit arguments the slot saw (after the device handle)
  } cases[] = {
      {"random bytes", [&] { return M().ObrGetRand(2, buf, 8); }, 38, SAR_OK, 0, {0, 8}},
      {"random: null buffer", [&] { return M().ObrGetRand(2, nullptr, 8); }, 0, 0,
       RC_BAD_ARGUMENT, {}},
      {"random: zero length", [&] { return M().ObrGetRand(2, buf, 0); }, 0, 0, RC_BAD_ARGUMENT, {}},
      {"random: driver failure translated", [&] { return M().ObrGetRand(2, buf, 8); }, 38,
       SAR_INVALIDPARAMERR, RC_BAD_ARGUMENT, {}},
      {"lock waits without limit", [&] { return M().ObrLockDev(2); }, 9, SAR_OK, 0,
       {DRV_WAIT_INFINITE}},
      {"lock timed out", [&] { return M().ObrLockDev(2); }, 9, SAR_TIMEOUTERR, SAR_TIMEOUTERR, {}},
      {"unlock", [&] { return M().ObrUnlockDev(5); }, 10, SAR_OK, 0, {}},
      {"reset passes both values", [&] { return M().ObrResetDev(2, 1, 0xABCD); }, 83, SAR_OK, 0,
       {1, 0xABCD}},
      {"label", [&] { return M().ObrSetDevLabel(2, "NewLabel"); }, 7, SAR_OK, 0, {}},
      {"label: null", [&] { return M().ObrSetDevLabel(2, nullptr); }, 0, 0, RC_BAD_ARGUMENT, {}},
      {"label: too long for the token", [&] { return M().ObrSetDevLabel(2, "x"); }, 7,
       SAR_NAMELENERR, SAR_NAMELENERR, {}},
      {"command", [&] { return M().ObrSendAPDU(2, cmd, 4, buf, &len); }, 11, SAR_OK, 0, {0, 4}},
      {"command: null", [&] { return M().ObrSendAPDU(2, nullptr, 4, buf, &len); }, 0, 0,
       RC_BAD_ARGUMENT, {}},
      {"command: empty", [&] { return M().ObrSendAPDU(2, cmd, 0, buf, &len); }, 0, 0,
       RC_BAD_ARGUMENT, {}},
      {"command: no response length to bound the response",
       [&] { return M().ObrSendAPDU(2, cmd, 4, buf, nullptr); }, 0, 0, RC_BAD_ARGUMENT, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    D().ClearLog();
    if (c.slot) D().Queue(c.slot, Reply::Code(c.driver));
    EXPECT_EQ(c.op(), c.rc);
    // The total covers all slots, so an operation may not surround its one call with others, such
    // as a lock and unlock.
    EXPECT_EQ(D().TotalCalls(), c.slot ? 1u : 0u);
    if (!c.slot) continue;
    const std::vector<DriverCall> calls = D().Calls(c.slot);
    ASSERT_EQ(calls.size(), 1u);
    for (std::size_t i = 0; i < c.args.size(); ++i) {
      // A 0 in args marks a position that is not compared, such as the buffer pointer: {0, 8}
      // checks only that argument 2 is 8. An argument expected to be zero therefore cannot be
      // stated in this table. Argument 0 is the device handle, hence the shift by one.
      if (c.args[i] != 0) {
        EXPECT_EQ(calls[0].Arg(i + 1), c.args[i]) << "argument " << i + 1;
      }
    }
  }
}

}  // namespace
}  // namespace obr::test
