// The event wait (slot 1) and its cancel (slot 2).
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "harness.h"

namespace obr::sttest {
namespace {

struct Event {
  u32 rc = 0;
  std::string name;
  u32 type = 0;
  bool operator==(const Event& o) const { return rc == o.rc && name == o.name && type == o.type; }
};

std::ostream& operator<<(std::ostream& os, const Event& e) {
  return os << "{rc " << std::hex << e.rc << std::dec << ", " << e.name << ", " << e.type << "}";
}

Event Ok(const std::string& name, u32 type) { return {SAR_OK, name, type}; }

class SoftTokenEvents : public SoftTokenTest {
 protected:
  Event Wait() {
    char name[DRV_DEV_NAME_BUF] = {};
    u32 len = sizeof name, type = 0;
    Event e;
    e.rc = T().WaitForDevEvent(name, &len, &type);
    if (e.rc == SAR_OK) {
      EXPECT_EQ(len, std::strlen(name) + 1) << "the length counts the NUL";
      e.name = name;
      e.type = type;
    }
    return e;
  }
  // Runs the wait in a thread, so that a test can act while it blocks; a wait still blocked when
  // the test ends is cancelled instead of hanging the program.
  class Waiter {
   public:
    explicit Waiter(SoftTokenEvents& t) : t_(t), thread_([this] {
      result_ = t_.Wait();
      done_ = true;
    }) {}
    ~Waiter() {
      if (thread_.joinable()) {
        if (!done_) t_.T().CancelWaitForDevEvent();
        thread_.join();
      }
    }
    bool Done() const { return done_; }
    // The event, or a failure when none came within the time. The limit is generous: only a
    // failing wait costs it, and a loaded machine (suites in parallel, sanitizers, Wine) may take
    // seconds to deliver an event.
    Event Get(u32 ms = 60000) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
      while (!done_ && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      EXPECT_TRUE(done_) << "the wait did not return";
      if (!done_) t_.T().CancelWaitForDevEvent();
      thread_.join();
      return result_;
    }

   private:
    SoftTokenEvents& t_;
    std::atomic<bool> done_{false};
    Event result_;
    std::thread thread_;
  };

  void Picture() {
    u32 size = 0;
    ASSERT_EQ(T().EnumDev(1, nullptr, &size), SAR_OK);
  }
};

TEST_F(SoftTokenEvents, EveryPlugAndUnplugBecomesAnEventInListOrder) {
  Create("KeyA");
  Create("KeyB");
  Create("KeyC", [](SoftTokenCreateParams& p) { p.m_u4Flags = SOFTTOKEN_CREATE_UNPLUGGED; });
  Picture();
  ASSERT_EQ(C().Unplug(Store(), "KeyA"), SAR_OK);
  ASSERT_EQ(C().Unplug(Store(), "KeyB"), SAR_OK);
  ASSERT_EQ(C().Plug(Store(), "keya"), SAR_OK);  // out and in again before anyone looked
  ASSERT_EQ(C().Plug(Store(), "KeyC"), SAR_OK);
  ASSERT_EQ(C().Plug(Store(), "KeyC"), SAR_OK);  // already in: no event
  const Event expected[] = {Ok("KeyA", DRV_EVENT_REMOVED), Ok("KeyA", DRV_EVENT_INSERTED),
                            Ok("KeyB", DRV_EVENT_REMOVED), Ok("KeyC", DRV_EVENT_INSERTED)};
  for (const auto& e : expected) EXPECT_EQ(Wait(), e);
}

TEST_F(SoftTokenEvents, CreatingAndDeletingArePlugAndUnplug) {
  Picture();
  Create("KeyA");
  Create("Quiet", [](SoftTokenCreateParams& p) { p.m_u4Flags = SOFTTOKEN_CREATE_UNPLUGGED; });
  EXPECT_EQ(Wait(), Ok("KeyA", DRV_EVENT_INSERTED));
  ASSERT_EQ(C().Delete(Store(), "KeyA"), SAR_OK);
  ASSERT_EQ(C().Delete(Store(), "Quiet"), SAR_OK);  // was never in: no event
  Create("KeyA");  // a new token under the old name
  EXPECT_EQ(Wait(), Ok("KeyA", DRV_EVENT_REMOVED));
  EXPECT_EQ(Wait(), Ok("KeyA", DRV_EVENT_INSERTED));
}

TEST_F(SoftTokenEvents, ListingsMoveThePictureOnlyUntilTheFirstWait) {
  Create("KeyA");
  Picture();
  Create("KeyB");
  Picture();  // the middleware lists twice before it waits: events start from the last listing
  ASSERT_EQ(C().Unplug(Store(), "KeyA"), SAR_OK);
  EXPECT_EQ(Wait(), Ok("KeyA", DRV_EVENT_REMOVED)) << "KeyB was listed, so it is no event";
  Create("KeyC");
  Picture();  // a listing after a wait must not swallow the insertion
  EXPECT_EQ(Wait(), Ok("KeyC", DRV_EVENT_INSERTED));
}

TEST_F(SoftTokenEvents, ShortNameBufferKeepsTheEventQueued) {
  const std::string name(100, 'k');
  Picture();
  Create(name);
  char buf[DRV_DEV_NAME_BUF];
  u32 len = 50, type = 0;
  EXPECT_EQ(T().WaitForDevEvent(buf, &len, &type), SAR_BUFFER_TOO_SMALL);
  EXPECT_EQ(len, 101u);
  EXPECT_EQ(Wait(), Ok(name, DRV_EVENT_INSERTED));
  EXPECT_EQ(T().WaitForDevEvent(nullptr, &len, &type), SAR_INVALIDPARAMERR);
  EXPECT_EQ(T().WaitForDevEvent(buf, nullptr, &type), SAR_INVALIDPARAMERR);
  EXPECT_EQ(T().WaitForDevEvent(buf, &len, nullptr), SAR_INVALIDPARAMERR);
}

TEST_F(SoftTokenEvents, CancelBeforeTheWaitStaysUntilTheNextListing) {
  Create("KeyA");
  Picture();
  ASSERT_EQ(T().CancelWaitForDevEvent(), SAR_OK);
  ASSERT_EQ(C().Unplug(Store(), "KeyA"), SAR_OK);
  EXPECT_EQ(Wait().rc, SAR_NOT_EVENTERR) << "a cancel with no wait in progress ends the next";
  EXPECT_EQ(Wait().rc, SAR_NOT_EVENTERR) << "and stays in force";
  Picture();
  ASSERT_EQ(C().Plug(Store(), "KeyA"), SAR_OK);
  EXPECT_EQ(Wait(), Ok("KeyA", DRV_EVENT_INSERTED)) << "a listing ends the cancel";
}

TEST_F(SoftTokenEvents, ThreadsCancelEndsTheWaitInProgress) {
  Create("KeyA");
  Picture();
  Waiter w(*this);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(w.Done()) << "the wait blocks while nothing happens";
  ASSERT_EQ(T().CancelWaitForDevEvent(), SAR_OK);
  EXPECT_EQ(w.Get().rc, SAR_NOT_EVENTERR);
}

TEST_F(SoftTokenEvents, ThreadsWaitWakesForAPlugInThisProcess) {
  Create("KeyA", [](SoftTokenCreateParams& p) { p.m_u4Flags = SOFTTOKEN_CREATE_UNPLUGGED; });
  Picture();
  Waiter w(*this);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(w.Done());
  ASSERT_EQ(C().Plug(Store(), "KeyA"), SAR_OK);
  EXPECT_EQ(w.Get(), Ok("KeyA", DRV_EVENT_INSERTED));
}

TEST_F(SoftTokenEvents, ConcurrentPlugByAnotherProcessWakesTheWait) {
  Create("KeyA", [](SoftTokenCreateParams& p) { p.m_u4Flags = SOFTTOKEN_CREATE_UNPLUGGED; });
  Picture();
  Waiter w(*this);
  SetEnv("OBR_ST_JOB", "plug KeyA");
  Child child;
  ASSERT_TRUE(child.Start("SoftTokenChild.DISABLED_Job"));
  EXPECT_EQ(child.Wait(60000), 0);
  EXPECT_EQ(w.Get(), Ok("KeyA", DRV_EVENT_INSERTED));
}

}  // namespace
}  // namespace obr::sttest
