// The software token driver under the library: device listing, device information, events and
// device locking through the main table, with tokens made, plugged, pulled out and deleted by the
// staged `obr token` in processes of its own. Every test has a store of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "run.h"
#include "softtoken/softtoken_control.h"
#include "support/fresh_library.h"
#include "support/temp_dir.h"

namespace obr::sttest {
namespace {

struct Event {
  u32 rc = 0, port = 0, event = 0;
  bool operator==(const Event& o) const { return rc == o.rc && port == o.port && event == o.event; }
};

std::ostream& operator<<(std::ostream& os, const Event& e) {
  return os << "{rc " << std::hex << e.rc << std::dec << ", port " << e.port << ", event " << e.event << "}";
}

class SoftTokenLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp_ = std::make_unique<test::TempDir>("stlib");
    ASSERT_TRUE(tmp_->Ok());
    store_ = test::Utf8(tmp_->File(u"store"));
    SetEnv(SOFTTOKEN_STORE_ENV, store_);  // the library's driver and every obr see this store
  }
  void TearDown() override {
    libs_.clear();
    SetEnv(SOFTTOKEN_STORE_ENV, "");
    tmp_.reset();
  }

  void Obr(const std::vector<std::string>& args) {
    std::vector<std::string> all{"token"};
    all.insert(all.end(), args.begin(), args.end());
    ASSERT_EQ(sttest::Run(ObrPath(), all), 0) << "obr token " << args[0] << " " << args[1];
  }
  void CreateToken(const std::string& name, std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"create", name, "--kdf-iterations", "1000"};
    args.insert(args.end(), extra.begin(), extra.end());
    Obr(args);
  }

  // A library copy with its own copy of the driver, initialised by its first listing.
  ObrFunctionList& Library() {
    test::FreshLibraryOptions o;
    o.driver = test::DriverKind::SoftToken;
    libs_.push_back(std::make_unique<test::FreshLibrary>(o));
    EXPECT_TRUE(libs_.back()->Loaded());
    ObrFunctionList& m = libs_.back()->Main();
    u32 count = 0;
    EXPECT_EQ(m.ObrEnumDev(nullptr, &count), 0u);
    return m;
  }
  static std::vector<u32> Ports(ObrFunctionList& m) {
    u32 ports[32], count = 32;
    EXPECT_EQ(m.ObrEnumDev(ports, &count), 0u);
    return std::vector<u32>(ports, ports + count);
  }
  static std::string Name(ObrFunctionList& m, u32 port) {
    char name[OBR_DEV_NAME_MAX] = {};
    u32 size = sizeof name;
    return m.ObrGetDevName(port, name, &size) == 0 ? std::string(name) : "?";
  }
  // Polls every 10 ms until `done` holds or the limit passes; true when it held. The limits are
  // generous because only a failure costs them, and a loaded machine (suites in parallel,
  // sanitizers, Wine) may take seconds to pass an event from another process on.
  template <class Done>
  static bool Within(std::chrono::seconds limit, Done done) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (done()) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // The next event, asked without blocking until it comes or the limit passes.
  static Event Next(ObrFunctionList& m) {
    Event e;
    Within(std::chrono::seconds(60), [&] {
      e.rc = m.ObrWaitForDevEvent(&e.port, &e.event, OBR_WAIT_POLL);
      return e.rc != RC_NO_EVENT;
    });
    return e;
  }

  std::unique_ptr<test::TempDir> tmp_;
  std::string store_;
  std::vector<std::unique_ptr<test::FreshLibrary>> libs_;
};

TEST_F(SoftTokenLibrary, ListingAndInformationComeFromTheStore) {
  CreateToken("Key-A", {"--serial", "SN-A", "--label", "Alpha"});
  CreateToken("Key-B", {"--unplugged"});
  CreateToken("Key-C", {"--space", "4096"});
  ObrFunctionList& m = Library();
  EXPECT_EQ(Ports(m), (std::vector<u32>{1, 2})) << "plugged tokens in creation order";
  EXPECT_EQ(Name(m, 1), "Key-A");
  EXPECT_EQ(Name(m, 2), "Key-C");
  u32 port = 0;
  EXPECT_EQ(m.ObrGetDevPort("KEY-c", &port), 0u);
  EXPECT_EQ(port, 2u);

  DevInfoRecord info;
  std::memset(&info, 0xAB, sizeof info);
  ASSERT_EQ(m.ObrGetDevInfo(1, &info), 0u);
  EXPECT_EQ(std::string(info.m_szManufacturer), "Obrion");
  EXPECT_EQ(std::string(info.m_szLabel, strnlen(info.m_szLabel, 32)), "Alpha");
  EXPECT_EQ(std::string(info.m_szSerialNumber), "SN-A");
  EXPECT_EQ(static_cast<u32>(info.m_u4TotalSpace), 65536u);
  EXPECT_EQ(static_cast<u32>(info.m_u4FreeSpace), 65536u);
  EXPECT_EQ(static_cast<u32>(info.m_u4Valid), 1u);
  ASSERT_EQ(m.ObrGetDevInfo(2, &info), 0u);
  EXPECT_EQ(static_cast<u32>(info.m_u4TotalSpace), 4096u);
  EXPECT_EQ(m.ObrGetDevInfo(3, &info), RC_BAD_PORT);
  u8 random[16];
  EXPECT_EQ(m.ObrGetRand(1, random, sizeof random), 0u);
}

TEST_F(SoftTokenLibrary, PlugsAndUnplugsByAnotherProcessArriveAsEvents) {
  CreateToken("Key-A");
  CreateToken("Key-B");
  ObrFunctionList& m = Library();
  ASSERT_EQ(Ports(m), (std::vector<u32>{1, 2}));
  Event none;
  none.rc = m.ObrWaitForDevEvent(&none.port, &none.event, OBR_WAIT_POLL);
  EXPECT_EQ(none.rc, RC_NO_EVENT) << "the initial scan reports no events";

  struct Step {
    std::vector<std::string> obr;
    Event expected;
    std::vector<u32> ports;
    const char* why;
  } steps[] = {
      {{"unplug", "Key-A"}, {0, 1, OBR_EVENT_REMOVED}, {2}, "pulled out"},
      {{"plug", "key-a"}, {0, 1, OBR_EVENT_INSERTED}, {1, 2}, "back on its old port"},
      {{"create", "Key-C", "--kdf-iterations", "1000"}, {0, 3, OBR_EVENT_INSERTED}, {1, 2, 3}, "a new token takes a free port"},
      {{"delete", "Key-B"}, {0, 2, OBR_EVENT_REMOVED}, {1, 3}, "deleting pulls it out"},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.why);
    Obr(s.obr);
    EXPECT_EQ(Next(m), s.expected);
    EXPECT_EQ(Ports(m), s.ports);
  }
  DevInfoRecord info;
  EXPECT_EQ(m.ObrGetDevInfo(2, &info), RC_BAD_PORT) << "a removed device's port answers no more";
}

TEST_F(SoftTokenLibrary, ThreadsBlockingWaitWakesForAnotherProcess) {
  CreateToken("Key-A");
  ObrFunctionList& m = Library();
  std::atomic<bool> done{false};
  Event got;
  std::thread waiter([&] {
    got.rc = m.ObrWaitForDevEvent(&got.port, &got.event, OBR_WAIT_BLOCK);
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(done) << "nothing happened yet";
  Obr({"unplug", "Key-A"});
  Within(std::chrono::seconds(60), [&] { return done.load(); });
  if (!done) Obr({"plug", "Key-A"});  // lets a stuck waiter return before the test fails
  waiter.join();
  EXPECT_EQ(got, (Event{0, 1, OBR_EVENT_REMOVED}));
}

TEST_F(SoftTokenLibrary, ThreadsLockDevExcludesAnotherHostUntilUnlocked) {
  CreateToken("Key-A");
  ObrFunctionList& first = Library();
  ObrFunctionList& second = Library();  // another host with its own library and driver
  ASSERT_EQ(first.ObrLockDev(1), 0u);
  std::atomic<bool> locked{false};
  std::thread other([&] {
    EXPECT_EQ(second.ObrLockDev(1), 0u);
    locked = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(locked) << "the device is held by the first host";
  ASSERT_EQ(first.ObrUnlockDev(1), 0u);
  EXPECT_TRUE(Within(std::chrono::seconds(60), [&] { return locked.load(); }));
  other.join();
  EXPECT_EQ(second.ObrUnlockDev(1), 0u);
}

}  // namespace
}  // namespace obr::sttest

namespace obr::sttest {
namespace {

// A host that ends with exit() and never unloads the library: the library's unload hook then
// runs after the driver's own static objects are gone, and must not call into the driver.
TEST_F(SoftTokenLibrary, AHostThatExitsWithoutUnloadingEndsCleanly) {
  CreateToken("Key-A");
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        test::FreshLibraryOptions o;
        o.driver = test::DriverKind::SoftToken;
        auto* lib = new test::FreshLibrary(o);  // deliberately never destroyed
        u32 count = 0;
        const u32 rc = lib->Main().ObrEnumDev(nullptr, &count);
        std::exit(rc == 0 && count == 1 ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace obr::sttest
