// Several threads through the one module at once (CKF_OS_LOCKING_OK): each with its own session
// signs, verifies and digests while another looks at tokens and slot events.
#include <atomic>
#include <thread>

#include "p11_fixture.h"

namespace obr::p11test {
namespace {

class P11Threads : public P11 {};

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

}  // namespace
}  // namespace obr::p11test
