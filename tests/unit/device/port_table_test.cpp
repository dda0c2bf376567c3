// The port table on its own: handle lookup, cursor slots, cache blocks and their contents.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "core/context.h"
#include "base/alloc_fault.h"
#include "device/atomic_name.h"
#include "device/port_table.h"
#include "support/core_mutexes.h"

namespace obr {
namespace {

// The port table is shared by the whole process, so every test here starts and ends with empty
// records and unclaimed cursors on port 1.
class PortTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::EnsureLibraryMutexes();
    // A fatal assertion inside a helper returns only from that helper, so setup has to look for it
    // before touching the table.
    if (HasFatalFailure()) return;
    ClearAllPortRecords();
    // The reset keeps thread ids, so the claims are released by hand; otherwise slots taken in an
    // earlier test would shift the ones expected here.
    for (ThreadCursor& c : PortTable()[0].cursors) c.threadId.store(0);
  }
  void TearDown() override {
    // A test that ends early on a failed assertion may leave an injected failure armed, which
    // would then strike an allocation of a later test.
    ClearTaggedAllocFailure();
    ClearAllPortRecords();
    for (ThreadCursor& c : PortTable()[0].cursors) c.threadId.store(0);
  }
  // A record as the insert handling leaves it.
  static void Connect(u32 port, u32 handle, const char* name = "dev") {
    // Ports count from 1 and records from 0: port 3 is PortTable()[2].
    PortRecord& r = PortTable()[port - 1];
    r.name.Store(name);
    r.portNumber.store(port);
    r.deviceHandle.store(handle);
    r.flags.store(kPortPresent);
  }
};

// Each faulty record departs from a connected one in a single respect, so the code returned shows
// which check caught it. Port 4 is present and has a handle, yet its stored number 9 gives
// RC_NO_MEMORY instead of RC_BAD_PORT.
TEST_F(PortTableTest, GetPortHandleChecksInOrder) {
  Connect(3, 0x01000003);
  Connect(4, 0x01000004);
  PortTable()[3].portNumber.store(9);  // a record out of place
  Connect(5, 0);                       // present, but no handle
  PortTable()[5].portNumber.store(6);  // absent but otherwise filled
  PortTable()[5].deviceHandle.store(0x01000006);
  struct Case {
    bool nullOut;
    u32 port, rc, handle;
    const char* why;
  } cases[] = {
      {true, 3, RC_BAD_ARGUMENT, 0, "null out pointer before anything else"},
      {false, 0, RC_BAD_PORT, 0, "port 0"},
      {false, 33, RC_BAD_PORT, 0, "port 33"},
      {false, 1, RC_BAD_PORT, 0, "never used"},
      {false, 6, RC_BAD_PORT, 0, "present bit clear, even with a handle"},
      {false, 4, RC_NO_MEMORY, 0, "stored port number disagrees"},
      {false, 5, RC_BAD_PORT, 0, "present with handle 0"},
      {false, 3, 0, 0x01000003, "connected"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    u32 h = 0;
    EXPECT_EQ(GetPortHandle(c.nullOut ? nullptr : &h, c.port), c.rc);
    // Refused rows expect the 0 that h started with: port 6 must not give away its stored
    // 0x01000006.
    EXPECT_EQ(h, c.handle);
  }
}

// The rows build on each other. With cursors 0 and 2 owned, thread 200 claims 1, and 201 must then
// pass over 2 and take 3.
TEST_F(PortTableTest, FindThreadSlotKeepsClaimsAndSharesTheLastCursor) {
  PortRecord& first = PortTable()[0];
  first.cursors[0].threadId.store(100);
  first.cursors[2].threadId.store(102);
  // Cursor 1 is the one thread 200 will claim. Its history is planted on port 5 to show that a
  // claim made through port 1's record leaves the other ports' cursors alone.
  PortTable()[4].cursors[1].seen.store(7);
  struct Case {
    u32 tid, slot;
    const char* why;
  } cases[] = {
      {102, 2, "a thread finds its own cursor"},
      {200, 1, "a new thread takes the lowest free cursor"},
      {201, 3, "the next new thread skips taken ones"},
      {200, 1, "and keeps it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // 99 is no valid slot, so a lookup that wrote nothing would show.
    u32 slot = 99;
    FindThreadSlot(c.tid, first, &slot);
    EXPECT_EQ(slot, c.slot);
  }
  EXPECT_EQ(PortTable()[4].cursors[1].seen.load(), 7u) << "a claimed slot keeps its history";

  // Cursors 0 to 3 have owners by now, so this fills 4 to 31 with ids 1004 to 1031 and leaves none
  // free.
  for (u32 i = 0; i < kCursorCount; ++i) {
    if (first.cursors[i].threadId.load() == 0) first.cursors[i].threadId.store(1000 + i);
  }
  u32 slot = 0;
  FindThreadSlot(5000, first, &slot);
  EXPECT_EQ(slot, 31u) << "a 33rd thread takes cursor 31";
  // Threads beyond the table's capacity displace each other: 5000 pushes 1031 out of cursor 31,
  // and 1031 then claims it back, which the last check sees.
  FindThreadSlot(1031, first, &slot);
  EXPECT_EQ(slot, 31u) << "cursor 31's former owner no longer finds itself and lands there too";
  EXPECT_EQ(first.cursors[31].threadId.load(), 1031u);
}

// There are exactly as many threads as cursors, so each can have its own, and any duplicate slot
// means that two claims collided.
TEST(PortTableThreads, NewThreadsNeverShareACursor) {
  PortRecord& first = PortTable()[0];
  for (int round = 0; round < 20; ++round) {
    for (ThreadCursor& c : first.cursors) c.threadId.store(0);
    std::atomic<bool> go{false};
    u32 slots[kCursorCount] = {};
    std::vector<std::thread> threads;
    for (u32 t = 0; t < kCursorCount; ++t) {
      // Threads spin until all have been created, so that their claims overlap. Each writes only
      // its own element of slots, which is read after the joins and needs no lock.
      threads.emplace_back([&, t] {
        while (!go.load()) std::this_thread::yield();
        FindThreadSlot(500 + t, first, &slots[t]);
      });
    }
    go.store(true);
    // Joining comes before the assertion, because returning with a joinable std::thread would
    // terminate the process.
    for (auto& th : threads) th.join();
    std::set<u32> distinct(slots, slots + kCursorCount);
    ASSERT_EQ(distinct.size(), kCursorCount) << "round " << round;
  }
  for (ThreadCursor& c : first.cursors) c.threadId.store(0);
}

TEST_F(PortTableTest, GetPortCacheAllocatesOnceAndOnlyForPresentPorts) {
  Connect(2, 0x01000002);
  const u32 before = LivePortCacheBlocks();
  struct Case {
    u32 port;
    long failAfter;  // -1: no injected failure
    u32 rc;
    const char* why;
  } cases[] = {
      {0, -1, RC_BAD_PORT, "port 0"},
      {33, -1, RC_BAD_PORT, "port 33"},
      {7, -1, RC_BAD_PORT, "absent port: a block would outlive its device"},
      {2, 0, RC_PLAIN_CACHE_ALLOC, "allocation fails: the plain value 8"},
      {2, -1, 0, "allocated"},
  };
  for (const Case& c : cases) {
    PortCacheLock lock(c.port);
    SCOPED_TRACE(c.why);
    if (c.failAfter >= 0) FailTaggedAllocAfter(c.failAfter);
    PortCache* block = nullptr;
    EXPECT_EQ(GetPortCache(c.port, &block), c.rc);
    EXPECT_EQ(block != nullptr, c.rc == 0);
    ClearTaggedAllocFailure();
  }
  PortCacheLock lock(2);
  PortCache* a = nullptr;
  PortCache* b = nullptr;
  ASSERT_EQ(GetPortCache(2, &a), 0u);
  a->devInfoValid = 1;
  ASSERT_EQ(GetPortCache(2, &b), 0u);
  EXPECT_EQ(a, b);
  EXPECT_EQ(LivePortCacheBlocks(), before + 1);
  PortTable()[1].flags.store(0);
  ASSERT_EQ(GetPortCache(2, &b), 0u) << "an existing block stays reachable until it is freed";
  FreePortCache(2);
  EXPECT_EQ(FindPortCache(2), nullptr);
  EXPECT_EQ(LivePortCacheBlocks(), before);
}

TEST_F(PortTableTest, ClearingEntriesFreesTheirContents) {
  Connect(1, 0x01000001);
  PortCacheLock lock(1);
  PortCache* cache = nullptr;
  ASSERT_EQ(GetPortCache(1, &cache), 0u);
  const u32 before = LiveFileContents();
  for (u32 a = 0; a < 3; ++a) {
    std::snprintf(cache->apps[a].name, kAppNameBytes, "app%u", a);
    cache->apps[a].handle = 0x07000000 + a;
    cache->apps[a].fileCount = 2;
    for (u32 f = 0; f < 2; ++f) {
      u8* p = AllocFileContent(cache->apps[a].files[f], 100 + f);
      ASSERT_NE(p, nullptr);
      p[0] = static_cast<u8>(a * 10 + f);
    }
  }
  cache->appCount = 3;
  EXPECT_EQ(LiveFileContents(), before + 6);

  struct SizeCase {
    u32 size;
    bool allocated;
  } sizes[] = {{0, false}, {kFileCacheLimit - 1, true}, {kFileCacheLimit, false}};
  for (const SizeCase& c : sizes) {
    SCOPED_TRACE(c.size);
    FileEntry& spare = cache->apps[5].files[0];
    EXPECT_EQ(AllocFileContent(spare, c.size) != nullptr, c.allocated);
    ClearFileEntry(spare);
  }
  FailTaggedAllocAfter(0);
  EXPECT_EQ(AllocFileContent(cache->apps[5].files[1], 10), nullptr) << "short of memory: uncached";
  ClearTaggedAllocFailure();

  EraseAppEntry(*cache, 0);
  EXPECT_EQ(cache->appCount, 2u);
  EXPECT_STREQ(cache->apps[0].name, "app1") << "later entries move up in order";
  EXPECT_STREQ(cache->apps[1].name, "app2");
  EXPECT_EQ(cache->apps[1].files[1].content[0], 21) << "a moved entry keeps its content";
  EXPECT_EQ(cache->apps[2].name[0], 0) << "the vacated place is empty";
  EXPECT_EQ(cache->apps[2].files[0].content, nullptr);
  EXPECT_EQ(LiveFileContents(), before + 4);

  ClearPortCache(*cache);
  EXPECT_EQ(LiveFileContents(), before);
  EXPECT_EQ(cache->appCount, 0u);
  FreePortCache(1);
}

// Each initialisation frees the cursors of threads that are not waiting at that moment (32
// threads that have ever waited would otherwise hold every cursor for good), but never the cursor
// of a thread inside the wait, and it never moves a count back.
TEST_F(PortTableTest, ResetKeepsEventHistoryAndTheCursorsOfWaitingThreads) {
  Connect(1, 0x01000001, "alpha");
  PortRecord& r = PortTable()[0];
  r.events.store(PackEvents(5, kEventRemoved));
  for (u32 i = 0; i < kCursorCount; ++i) r.cursors[i].threadId.store(70 + i);
  const u32 inside = EnterEventWait(73);  // thread 73 waits through the reset
  ASSERT_EQ(inside, 3u);
  r.cursors[3].seen.store(2);
  ClearAllPortRecords();
  LeaveEventWait(inside);
  EXPECT_EQ(r.flags.load(), 0u);
  EXPECT_EQ(r.deviceHandle.load(), 0u);
  EXPECT_EQ(r.portNumber.load(), 0u);
  EXPECT_TRUE(r.name.Empty());
  EXPECT_EQ(UnpackEvents(r.events.load()).count, 5u) << "a count never goes backwards";
  EXPECT_EQ(r.cursors[3].seen.load(), 5u) << "nothing from before the reset counts as news";
  struct Case {
    u32 slot, threadId;
    const char* why;
  } cases[] = {
      {3, 73, "the thread inside the wait keeps its cursor"},
      {0, 0, "a thread between two waits gives its cursor back"},
      {31, 0, "the shared last cursor is free again"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(r.cursors[c.slot].threadId.load(), c.threadId);
  }
  // Two new threads no longer share cursor 31.
  u32 a = 99, b = 99;
  FindThreadSlot(200, r, &a);
  FindThreadSlot(201, r, &b);
  EXPECT_EQ(a, 0u);
  EXPECT_EQ(b, 1u);
  // Once it has left the wait, the next reset frees that cursor too.
  ClearAllPortRecords();
  EXPECT_EQ(r.cursors[3].threadId.load(), 0u);
}

// One object serves all rows, so each store must fully replace the name before it. 0xC4 and 0xE4
// differ by 0x20, just as ASCII letter cases do, so folding by that bit alone would wrongly match
// them.
TEST(AtomicName, StoresCutsAndComparesWithoutCase) {
  AtomicName n;
  std::string longName(300, 'x');
  struct Case {
    const char* stored;
    const char* other;
    std::size_t length;
    bool equal;
    const char* why;
  } cases[] = {
      {"Token-A", "tOKEN-a", 7, true, "ASCII letters fold"},
      {"Token-A", "Token-A2", 7, false, "a longer name differs"},
      {"\xC4key", "\xE4KEY", 4, false, "bytes outside ASCII compare exactly"},
      {"", "", 0, true, "empty matches empty"},
      {nullptr, "", 0, true, "null stores the empty name"},
      {longName.c_str(), longName.c_str(), 259, false, "cut to 259 bytes, so the full name differs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    n.Store(c.stored);
    char out[AtomicName::kBytes];
    EXPECT_EQ(n.Load(out), c.length);
    EXPECT_EQ(n.EqualsNoCase(c.other), c.equal);
  }
}

// The names differ in both length and letter, so a mixed read shows up as a wrong length or as
// foreign letters.
TEST(AtomicNameThreads, ReadersNeverSeeAMixOfTwoNames) {
  AtomicName n;
  const std::string a(200, 'a'), b(100, 'b');
  // Storing a name before the writer starts keeps the reader from meeting an empty one, which
  // would count as torn.
  n.Store(a.c_str());
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; i < 20000; ++i) n.Store((i & 1) ? b.c_str() : a.c_str());
    stop.store(true);
  });
  long torn = 0;
  while (!stop.load()) {
    char out[AtomicName::kBytes];
    const std::size_t len = n.Load(out);
    // A length of 100 with an 'a' among the letters, for example, matches neither name and is
    // counted.
    if (!((len == a.size() && a == out) || (len == b.size() && b == out))) ++torn;
  }
  writer.join();
  EXPECT_EQ(torn, 0);
}

}  // namespace
}  // namespace obr
