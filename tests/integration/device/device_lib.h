// A fresh library copy with the scripted driver, and the few steps the device tests share.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "support/fresh_library.h"

namespace obr::test {

class DeviceLib {
 public:
  explicit DeviceLib(FreshLibraryOptions options = {}) : lib_(options) {}

  FreshLibrary& Lib() { return lib_; }
  ObrFunctionList& Main() { return lib_.Main(); }
  ScriptedDriver& Drv() { return lib_.Driver(); }

  // For a test about a thread the driver holds: the copy is unloaded without first letting the
  // driver's waits go.
  static FreshLibraryOptions KeepWaitsAtUnload() {
    FreshLibraryOptions options;
    options.releaseWaitersBeforeUnload = false;
    return options;
  }

  // The first gated call: settings, driver, scan, event thread.
  u32 Init() {
    u32 count = 0;
    return Main().ObrEnumDev(nullptr, &count);
  }
  // Initialised with these devices present; true once the event thread waits in the driver.
  bool InitWaiting(std::initializer_list<std::string_view> present) {
    Drv().Present(present);
    return Init() == 0 && Drv().AwaitWaiters(1);
  }
  // Ports holding a device, in order.
  std::vector<u32> Ports() {
    u32 ports[32];
    u32 count = 32;
    EXPECT_EQ(Main().ObrEnumDev(ports, &count), 0u);
    return std::vector<u32>(ports, ports + count);
  }
  // A device arrives or leaves, and the event thread has handled it and waits again.
  void Plug(const std::string& name) { Settle([&] { Drv().Plug(name); }); }
  void Unplug(const std::string& name) { Settle([&] { Drv().Unplug(name); }); }
  void Push(const std::string& name, u32 event) {
    Settle([&] { Drv().PushEvent(name, event); });
  }
  template <class F>
  void Settle(F queueOneEvent) {
    const u32 waits = Drv().Count(1);
    queueOneEvent();
    ASSERT_TRUE(Drv().AwaitCalls(1, waits + 1)) << "the event thread took no event";
    ASSERT_TRUE(Drv().AwaitWaiters(1)) << "the event thread did not wait again";
  }
  // ObrWaitForDevEvent with flag 0: the result, port and event.
  struct Event {
    u32 rc, port, event;
  };
  Event Poll() {
    Event e{0, 0, 0};
    e.rc = Main().ObrWaitForDevEvent(&e.port, &e.event, OBR_WAIT_POLL);
    return e;
  }
  Event Block() {
    Event e{0, 0, 0};
    e.rc = Main().ObrWaitForDevEvent(&e.port, &e.event, OBR_WAIT_BLOCK);
    return e;
  }
  std::string Name(u32 port) {
    char name[OBR_DEV_NAME_MAX];
    u32 size = sizeof name;
    if (Main().ObrGetDevName(port, name, &size) != 0) return "?";
    return name;
  }

 private:
  FreshLibrary lib_;
};

}  // namespace obr::test
