// A process killed with SIGKILL at a random moment while it writes a file, generates a key pair
// and changes a PIN leaves a token that reads, every change it was told succeeded is on the
// token, and the key pair opens with whichever PIN the token holds.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>

#include "../harness.h"

namespace obr::sttest {
namespace {

constexpr int kTrials = 1000;
constexpr u32 kFileSize = 64;

std::string PinOf(u64 n) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "pin%09llu", static_cast<unsigned long long>(n));
  return buf;
}

void Fill(u8* data, u64 value) {
  for (u32 i = 0; i < kFileSize; i += 8) std::memcpy(data + i, &value, 8);
}

// What an answer told the parent: 'W' the file now holds `seq`, 'P' the user PIN is PinOf(seq).
struct Ack {
  char kind;
  u64 seq;
};

// The child: writes the file and changes the PIN in turn until it is killed, telling the parent
// of every success after the slot answered. Never returns.
[[noreturn]] void Worker(DriverTable& t, int ackFd, u64 writeSeq, u64 pinSeq) {
  u32 hDev = 0, hApp = 0, hCont = 0, r = 0;
  if (t.ConnectDev("Crash", &hDev) != SAR_OK) _exit(3);
  if (t.OpenApplication(hDev, kApp, &hApp) != SAR_OK) _exit(4);
  if (t.VerifyPIN(hApp, DRV_PIN_USER, PinOf(pinSeq).c_str(), &r) != SAR_OK) _exit(5);
  if (t.OpenContainer(hApp, "k", &hCont) != SAR_OK) _exit(11);
  Ack start{'S', 0};
  if (write(ackFd, &start, sizeof start) != sizeof start) _exit(6);
  for (;;) {
    u8 data[kFileSize];
    Fill(data, ++writeSeq);
    if (t.WriteFile(hApp, "data", 0, data, kFileSize) != SAR_OK) _exit(7);
    Ack w{'W', writeSeq};
    if (write(ackFd, &w, sizeof w) != sizeof w) _exit(8);
    if (t.GenKeyPair(hCont, DRV_GEN_USAGE_SIGN | DRV_GEN_ECC256, 0) != SAR_OK) _exit(12);
    std::string oldPin = PinOf(pinSeq), newPin = PinOf(pinSeq + 1);
    if (t.ChangePIN(hApp, DRV_PIN_USER, oldPin.c_str(), newPin.c_str(), &r) != SAR_OK) _exit(9);
    ++pinSeq;
    Ack p{'P', pinSeq};
    if (write(ackFd, &p, sizeof p) != sizeof p) _exit(10);
  }
}

class SoftTokenCrash : public SoftTokenTest {};

TEST_F(SoftTokenCrash, KilledWritersLeaveReadableTokensWithEveryAnsweredChange) {
  Create("Crash", [](SoftTokenCreateParams& p) {
    p.m_szUserPin = "pin000000000";
    p.m_u4UserPinRetries = 15;
  });
  {
    u32 hApp = OpenApp(Connect("Crash"));
    u32 r = 0;
    ASSERT_EQ(T().VerifyPIN(hApp, DRV_PIN_USER, PinOf(0).c_str(), &r), SAR_OK);
    ASSERT_EQ(T().CreateFile(hApp, "data", kFileSize, DRV_RIGHT_USER, DRV_RIGHT_USER), SAR_OK);
    u32 hCont = 0;
    ASSERT_EQ(T().CreateContainer(hApp, "k", &hCont), SAR_OK);
    ASSERT_EQ(T().GenKeyPair(hCont, DRV_GEN_USAGE_SIGN | DRV_GEN_ECC256, 0), SAR_OK);
  }
  std::mt19937 rng(20240611u);
  // The kill comes at a random moment within this window after the child starts working. A
  // loaded machine (parallel suites, sanitizers) makes each durable write slower, so the window
  // follows the speed of the writes: a trial in which no change was answered widens it, one with
  // an answer narrows it a little. It settles near five times the time of one change, so the
  // children keep getting work done and the moments still fall anywhere in a write.
  constexpr int kMinWindowUs = 8000, kMaxWindowUs = 250000;
  int windowUs = kMinWindowUs;
  u64 writeSeq = 0, pinSeq = 0;
  int unreadable = 0, lost = 0, startedWork = 0;
  for (int trial = 0; trial < kTrials; ++trial) {
    // No handle of ours may be open across the fork: the child would share its open files.
    T().LibControl(0, DRV_LIBCTL_RESET_SESSION, 0, 0);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      Worker(T(), fds[1], writeSeq, pinSeq);
    }
    close(fds[1]);
    Ack first{};
    bool started = read(fds[0], &first, sizeof first) == sizeof first && first.kind == 'S';
    if (started) {
      ++startedWork;
      std::this_thread::sleep_for(
          std::chrono::microseconds(std::uniform_int_distribution<int>(0, windowUs)(rng)));
    }
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "trial " << trial << ": the child ended on its own with "
                                     << WEXITSTATUS(status);
    u64 ackedWrite = writeSeq, ackedPin = pinSeq;
    Ack a{};
    while (read(fds[0], &a, sizeof a) == sizeof a) {
      if (a.kind == 'W') ackedWrite = a.seq;
      if (a.kind == 'P') ackedPin = a.seq;
    }
    close(fds[0]);
    if (started && ackedWrite == writeSeq && ackedPin == pinSeq) {
      windowUs = std::min(kMaxWindowUs, windowUs + windowUs / 4);
    } else if (started) {
      windowUs = std::max(kMinWindowUs, windowUs - windowUs / 16);
    }

    // The token reads; the file holds the last answered write or the one in flight.
    u32 hDev = 0;
    u32 rc = T().ConnectDev("Crash", &hDev);
    if (rc != SAR_OK) {
      ++unreadable;
      ADD_FAILURE() << "trial " << trial << ": connect answered " << std::hex << rc;
      break;
    }
    u32 hApp = OpenApp(hDev);
    u32 r = 0;
    u64 pinNow = ackedPin;
    if (T().VerifyPIN(hApp, DRV_PIN_USER, PinOf(ackedPin).c_str(), &r) != SAR_OK) {
      pinNow = ackedPin + 1;  // the change in flight reached the disk
      if (T().VerifyPIN(hApp, DRV_PIN_USER, PinOf(pinNow).c_str(), &r) != SAR_OK) {
        ++lost;
        ADD_FAILURE() << "trial " << trial << ": neither PIN " << ackedPin << " nor the next";
        break;
      }
    }
    u8 data[kFileSize];
    u32 len = 0;
    ASSERT_EQ(T().ReadFile(hApp, "data", 0, kFileSize, data, &len), SAR_OK);
    u64 value = 0;
    std::memcpy(&value, data, 8);
    u8 expect[kFileSize];
    Fill(expect, value);
    if (std::memcmp(data, expect, kFileSize) != 0 || (value != ackedWrite && value != ackedWrite + 1)) {
      ++lost;
      ADD_FAILURE() << "trial " << trial << ": file holds " << value << " after write "
                    << ackedWrite << " was answered";
      break;
    }
    // The pair in the container, whichever generation it is, opens with the PIN now in force.
    u32 hCont = 0, zero = 0, sigLen = 64;
    u8 e[32] = {1}, sig[64];
    if (T().OpenContainer(hApp, "k", &hCont) != SAR_OK ||
        T().PriKeyOperation(hCont, 1, DRV_PRIOP_SIGN, reinterpret_cast<OBR_ENTRY>(&zero), e, 32, sig,
                            &sigLen) != SAR_OK) {
      ++lost;
      ADD_FAILURE() << "trial " << trial << ": the key pair does not open with PIN " << pinNow;
      break;
    }
    writeSeq = value;
    pinSeq = pinNow;
  }
  EXPECT_EQ(unreadable, 0);
  EXPECT_EQ(lost, 0);
  EXPECT_GT(startedWork, kTrials / 2) << "most children should have been killed while working";
  EXPECT_GT(writeSeq, static_cast<u64>(kTrials / 4)) << "the children should have got work done";
  RecordProperty("writes", static_cast<int>(writeSeq));
  RecordProperty("pinChanges", static_cast<int>(pinSeq));
  RecordProperty("windowUs", windowUs);
}

}  // namespace
}  // namespace obr::sttest
