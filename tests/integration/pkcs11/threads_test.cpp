// Several threads through the one module at once (CKF_OS_LOCKING_OK): each with its own session
// signs, verifies and digests while another looks at tokens and slot events; and the blocking
// slot-event wait, which another thread's C_Finalize ends.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "p11_fixture.h"

namespace obr::p11test {
namespace {

class P11Threads : public P11 {
 protected:
  // A blocking C_WaitForSlotEvent in a thread of its own. One that has not answered within the
  // time is ended the module's way, by C_Finalize (the module is initialised again for TearDown),
  // so a lost event fails the test instead of hanging it.
  CK_RV WaitForSlotEvent(CK_SLOT_ID* slot, std::chrono::seconds limit = std::chrono::seconds(60)) {
    std::future<CK_RV> waited = std::async(std::launch::async, [slot] {
      return F()->C_WaitForSlotEvent(0, slot, nullptr);
    });
    if (waited.wait_for(limit) == std::future_status::ready) return waited.get();
    ADD_FAILURE() << "no slot event within " << limit.count() << " s";
    EXPECT_EQ(F()->C_Finalize(nullptr), CKR_OK);
    const CK_RV rv = waited.get();
    EXPECT_EQ(F()->C_Initialize(nullptr), CKR_OK);
    return rv;
  }
  // Takes the events already queued, until none has come for a moment.
  static void DrainSlotEvents() {
    CK_SLOT_ID slot = 0;
    for (int quiet = 0; quiet < 4;) {
      if (F()->C_WaitForSlotEvent(CKF_DONT_BLOCK, &slot, nullptr) == CKR_OK) {
        quiet = 0;
      } else {
        ++quiet;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
  }
};

TEST_F(P11Threads, SessionsOfManyThreadsAtOnce) {
  const CK_SESSION_HANDLE setup = LoggedIn();
  CK_OBJECT_HANDLE pub = 0, pri = 0;
  Generate(setup, false, "threads", &pub, &pri);
  std::atomic<int> failures{0};
  std::atomic<bool> done{false};
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&, t] {
      CK_SESSION_HANDLE s = 0;
      if (F()->C_OpenSession(0x101, CKF_SERIAL_SESSION, nullptr, nullptr, &s) != CKR_OK) {
        ++failures;
        return;
      }
      CK_MECHANISM m = {t % 2 ? CKM_SHA1_RSA_PKCS : CKM_SHA256_RSA_PKCS, nullptr, 0};
      CK_MECHANISM d = {CKM_SHA256, nullptr, 0};
      for (int i = 0; i < 8; ++i) {
        unsigned char msg[2] = {static_cast<unsigned char>(t), static_cast<unsigned char>(i)};
        unsigned char sig[128], digest[32];
        CK_ULONG len = sizeof sig, dlen = sizeof digest;
        if (F()->C_SignInit(s, &m, pri) != CKR_OK || F()->C_Sign(s, msg, 2, sig, &len) != CKR_OK ||
            F()->C_VerifyInit(s, &m, pub) != CKR_OK || F()->C_Verify(s, msg, 2, sig, len) != CKR_OK ||
            F()->C_DigestInit(s, &d) != CKR_OK || F()->C_DigestUpdate(s, msg, 1) != CKR_OK ||
            F()->C_DigestUpdate(s, msg + 1, 1) != CKR_OK || F()->C_DigestFinal(s, digest, &dlen) != CKR_OK)
          ++failures;
      }
      F()->C_CloseSession(s);
    });
  }
  std::thread looker([&] {
    while (!done) {
      CK_TOKEN_INFO info;
      CK_SLOT_ID slot;
      F()->C_GetTokenInfo(0x101, &info);
      F()->C_WaitForSlotEvent(CKF_DONT_BLOCK, &slot, nullptr);
    }
  });
  for (std::thread& w : workers) w.join();
  done = true;
  looker.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(F()->C_DestroyObject(setup, pri), CKR_OK);
}

// A plugged and an unplugged token are events for the slot of its port, waited for from other
// threads, and the sessions of the token that stayed go on; a C_Finalize from another thread
// ends a wait that nothing would otherwise end.
TEST_F(P11Threads, SlotEventsAndFinalizeEndsAWait) {
  CK_SLOT_ID slot = 0;
  DrainSlotEvents();
  EXPECT_EQ(F()->C_WaitForSlotEvent(CKF_DONT_BLOCK, &slot, nullptr), CKR_NO_EVENT);
  // Each wait runs in a new thread (the middleware keeps a reading position per thread, which
  // the module hides). The middleware may see a token more than once while obr writes it, so
  // each step waits until the slot shows the state, one bounded wait per event.
  const auto waitUntilPresent = [&](bool present) {
    for (int events = 0; events < 16; ++events) {
      if (const CK_RV rv = WaitForSlotEvent(&slot); rv != CKR_OK) {
        ADD_FAILURE() << "C_WaitForSlotEvent: " << rv;
        return false;
      }
      CK_SLOT_INFO info{};
      if (slot == 0x301 && F()->C_GetSlotInfo(0x301, &info) == CKR_OK &&
          ((info.flags & CKF_TOKEN_PRESENT) != 0) == present)
        return true;
    }
    return false;
  };
  // A session on another token outlives all of it.
  const CK_SESSION_HANDLE other = LoggedIn(0x101);
  ASSERT_EQ(Obr({"token", "create", "p11-c", "--kdf-iterations", "1000"}), 0);
  ASSERT_TRUE(waitUntilPresent(true));
  ASSERT_EQ(Obr({"token", "unplug", "p11-c"}), 0);
  // A slot list fetched first sees the removal; the wait still reports it.
  bool listed = true;
  for (int tries = 0; listed && tries < 600; ++tries) {
    CK_SLOT_ID ids[64];
    CK_ULONG n = 64;
    ASSERT_EQ(F()->C_GetSlotList(CK_TRUE, nullptr, &n), CKR_OK);
    n = 64;
    ASSERT_EQ(F()->C_GetSlotList(CK_TRUE, ids, &n), CKR_OK);
    listed = std::find(ids, ids + n, CK_SLOT_ID{0x301}) != ids + n;
    if (listed) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_FALSE(listed) << "the unplugged token stayed in the slot list";
  ASSERT_TRUE(waitUntilPresent(false));
  CK_SESSION_INFO state{};
  ASSERT_EQ(F()->C_GetSessionInfo(other, &state), CKR_OK);
  EXPECT_EQ(state.state, CKS_RW_USER_FUNCTIONS);
  // Put back, and then pulled out and put back again between two looks: the token's sessions
  // and login end, however the middleware reports it (a removal and an insertion, or the
  // insertion alone).
  ASSERT_EQ(Obr({"token", "plug", "p11-c"}), 0);
  ASSERT_TRUE(waitUntilPresent(true));
  const CK_SESSION_HANDLE replaced = LoggedIn(0x301);
  ASSERT_EQ(Obr({"token", "unplug", "p11-c"}), 0);
  ASSERT_EQ(Obr({"token", "plug", "p11-c"}), 0);
  ASSERT_TRUE(waitUntilPresent(true));
  EXPECT_EQ(F()->C_GetSessionInfo(replaced, &state), CKR_SESSION_HANDLE_INVALID);
  ASSERT_EQ(F()->C_GetSessionInfo(other, &state), CKR_OK);
  EXPECT_EQ(state.state, CKS_RW_USER_FUNCTIONS);
  ASSERT_EQ(Obr({"token", "unplug", "p11-c"}), 0);
  ASSERT_TRUE(waitUntilPresent(false));
  DrainSlotEvents();
  std::future<CK_RV> waited = std::async(std::launch::async, [&slot] {
    return F()->C_WaitForSlotEvent(0, &slot, nullptr);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let it reach its wait
  EXPECT_EQ(F()->C_Finalize(nullptr), CKR_OK);
  ASSERT_EQ(waited.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_EQ(waited.get(), CKR_CRYPTOKI_NOT_INITIALIZED);
  ASSERT_EQ(F()->C_Initialize(nullptr), CKR_OK);  // for TearDown
  ASSERT_EQ(Obr({"token", "delete", "p11-c"}), 0);
}

}  // namespace
}  // namespace obr::p11test
