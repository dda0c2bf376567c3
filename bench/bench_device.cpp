// Devices: how fast waiting callers (one, or the last of 32) learn of an insertion, how fast of a
// removal while another port's device-information call is slow in its driver, what a caller
// blocked in the wait costs while nothing happens, and what a connected port costs in memory.
//
// The library's own monitor runs in this process against a stand-in driver table: the stand-in's
// event wait blocks until the benchmark hands it an event, so the measured time runs from the
// moment the "driver" reports the insertion to the moment the caller's ObrWaitForDevEvent
// returns (event thread, insert handling with the connect call, publication, wake-up). The
// reference is the same path with the caller polling every 50 ms, the plain sleep of a wait
// without a wake-up.
//
//   build/bench/bench/bench_bench_device
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>
#include <string>
#include <thread>
#include <vector>

#include "core/context.h"
#include "core/driver.h"
#include "device/device_api.h"
#include "device/monitor.h"
#include "device/port_table.h"
#include "platform/platform.h"

namespace {

using Clock = std::chrono::steady_clock;
using obr::u32;

// ---- the stand-in driver ------------------------------------------------------------------------
struct Events {
  std::mutex m;
  std::condition_variable cv;
  std::deque<std::pair<std::string, u32>> queue;
  bool cancelled = false;
  Clock::time_point reportedAt;  // when the last event left the driver's wait
};
Events g_events;
std::atomic<u32> g_nextHandle{0x01000001};

u32 OBR_API Wait(char* name, u32* length, u32* event) {
  std::unique_lock<std::mutex> hold(g_events.m);
  g_events.cv.wait(hold, [] { return g_events.cancelled || !g_events.queue.empty(); });
  if (g_events.queue.empty()) return SAR_NOT_EVENTERR;
  std::snprintf(name, DRV_DEV_NAME_BUF, "%s", g_events.queue.front().first.c_str());
  *length = static_cast<u32>(std::strlen(name) + 1);
  *event = g_events.queue.front().second;
  g_events.queue.pop_front();
  g_events.reportedAt = Clock::now();
  return SAR_OK;
}
u32 OBR_API Cancel() {
  std::lock_guard<std::mutex> hold(g_events.m);
  g_events.cancelled = true;
  g_events.cv.notify_all();
  return SAR_OK;
}
u32 OBR_API Enum(u32, char* list, u32* size) {
  {
    std::lock_guard<std::mutex> hold(g_events.m);
    g_events.cancelled = false;
  }
  if (list != nullptr && *size >= 2) list[0] = list[1] = 0;
  *size = 2;
  return SAR_OK;
}
u32 OBR_API Connect(const char*, u32* handle) {
  *handle = g_nextHandle.fetch_add(1);
  return SAR_OK;
}
u32 OBR_API Disconnect(u32) { return SAR_OK; }
// The device whose information call takes 20 ms (0: none), and a flag raised as it begins.
std::atomic<u32> g_slowHandle{0};
std::atomic<bool> g_slowEntered{false};
u32 OBR_API DevInfo(u32 handle, DrvDevInfo* info) {
  if (handle != 0 && handle == g_slowHandle.load()) {
    g_slowEntered.store(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::memset(info, 0, sizeof *info);
  std::memcpy(info->m_szLabel, "bench", 5);
  return SAR_OK;
}

void Report(const std::string& name, u32 event) {
  std::lock_guard<std::mutex> hold(g_events.m);
  g_events.queue.emplace_back(name, event);
  g_events.cv.notify_all();
}

// The library's monitor, started once for the whole run.
void StartMonitor() {
  static bool started = false;
  if (started) return;
  started = true;
  obr::CreateObrLibMutex();
  obr::CreateCacheMutex();
  DriverTable& t = obr::Drv();
  t.WaitForDevEvent = &Wait;
  t.CancelWaitForDevEvent = &Cancel;
  t.EnumDev = &Enum;
  t.ConnectDev = &Connect;
  t.DisConnectDev = &Disconnect;
  t.GetDevInfo = &DevInfo;
  obr::ClearAllPortRecords();
  obr::ScanPresentDevices();
  obr::StartObrEventThread();
  obr::Ctx().initialised.store(1);  // the gate's work is done above
}

void Percentiles(benchmark::State& state, std::vector<double>& us) {
  if (us.empty()) return;
  std::sort(us.begin(), us.end());
  auto at = [&](double q) { return us[static_cast<std::size_t>(q * (us.size() - 1))]; };
  state.counters["p50_us"] = at(0.50);
  state.counters["p99_us"] = at(0.99);
  state.counters["max_us"] = us.back();
}

// ---- callers blocked in the event wait -------------------------------------------------------
// Threads that each call ObrWaitForDevEvent once per round, kept for a whole benchmark (a
// thread's first wait would also report what happened before it arrived, so each one first
// drains what is there). `pollMs` 0: they block (flag 1). Otherwise the reference: they ask with
// flag 0 and sleep pollMs between attempts.
class Callers {
 public:
  Callers(int count, u32 pollMs) : pollMs_(pollMs), count_(count) {
    for (int i = 0; i < count; ++i) threads_.emplace_back([this] { Run(); });
    std::unique_lock<std::mutex> hold(m_);
    doneCv_.wait(hold, [&] { return ready_ == static_cast<int>(threads_.size()); });
  }
  ~Callers() {
    {
      std::lock_guard<std::mutex> hold(m_);
      quit_ = true;
      roundCv_.notify_all();
    }
    for (std::thread& t : threads_) t.join();
  }
  // Starts a round in which every caller waits once and should see `type` on `port`.
  void Arm(u32 port, u32 type) {
    std::lock_guard<std::mutex> hold(m_);
    port_ = port;
    type_ = type;
    finished_ = 0;
    wrong_ = false;
    ++round_;
    roundCv_.notify_all();
  }
  // Waits until every caller has returned from the round: the moment the last one returned, and
  // whether every one saw the event armed.
  Clock::time_point AwaitRound(bool* allRight) {
    std::unique_lock<std::mutex> hold(m_);
    doneCv_.wait(hold, [&] { return finished_ == static_cast<int>(threads_.size()); });
    *allRight = !wrong_;
    return lastReturn_;
  }

 private:
  void Run() {
    u32 p = 0, t = 0;
    while (ObrWaitForDevEvent(&p, &t, OBR_WAIT_POLL) == 0) {
    }
    int round = 0;
    {
      std::lock_guard<std::mutex> hold(m_);
      if (++ready_ == count_) doneCv_.notify_one();
    }
    for (;;) {
      {
        std::unique_lock<std::mutex> hold(m_);
        roundCv_.wait(hold, [&] { return quit_ || round_ > round; });
        if (quit_) return;
        round = round_;
      }
      if (pollMs_ == 0) {
        ObrWaitForDevEvent(&p, &t, OBR_WAIT_BLOCK);
      } else {
        while (ObrWaitForDevEvent(&p, &t, OBR_WAIT_POLL) != 0) obr::platform::SleepMs(pollMs_);
      }
      const Clock::time_point now = Clock::now();
      std::lock_guard<std::mutex> hold(m_);
      if (finished_ == 0 || now > lastReturn_) lastReturn_ = now;
      if (p != port_ || t != type_) wrong_ = true;
      if (++finished_ == count_) doneCv_.notify_one();
    }
  }

  const u32 pollMs_;
  const int count_;  // read by the callers while the constructor is still starting them
  std::vector<std::thread> threads_;
  std::mutex m_;
  // Callers wait on the first for a new round, the benchmark's thread on the second for all of
  // them; only the last caller of a round wakes it. One variable for both made every return
  // wake every caller already done, a herd of up to 31 threads taking the processors from the
  // callers still to be woken by the library, which is the latency measured.
  std::condition_variable roundCv_, doneCv_;
  int ready_ = 0, round_ = 0, finished_ = 0;
  bool quit_ = false, wrong_ = false;
  u32 port_ = 0, type_ = 0;
  Clock::time_point lastReturn_;
};

Clock::time_point LastReported() {
  std::lock_guard<std::mutex> hold(g_events.m);
  return g_events.reportedAt;
}

double MicrosSince(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::micro>(to - from).count();
}

// ---- event latency ----------------------------------------------------------------------------
// From the moment the driver reports an insertion (or removal) to the return of the last of
// `threads` callers waiting for it.
void EventLatency(benchmark::State& state, int threads, u32 pollMs) {
  StartMonitor();
  Callers callers(threads, pollMs);
  std::vector<double> us;
  bool inserted = false;
  int round = 0;
  for (auto _ : state) {
    const u32 event = inserted ? DRV_EVENT_REMOVED : DRV_EVENT_INSERTED;
    callers.Arm(1, event);
    ++round;
    // The callers are asleep by then. For the polling reference the event falls at a random
    // point of its sleep, as events do.
    const u32 lead = pollMs == 0 ? 2 : 2 + static_cast<u32>(round * 7919) % pollMs;
    std::this_thread::sleep_for(std::chrono::milliseconds(lead));
    Report("BenchKey", event);
    bool right = false;
    const Clock::time_point last = callers.AwaitRound(&right);
    inserted = !inserted;
    const double d = MicrosSince(LastReported(), last);
    us.push_back(d);
    state.SetIterationTime(d / 1e6);
    if (!right) state.SkipWithError("wrong event");
  }
  // Leave the key out, so every run starts from the same state.
  if (inserted) {
    callers.Arm(1, DRV_EVENT_REMOVED);
    Report("BenchKey", DRV_EVENT_REMOVED);
    bool right = false;
    callers.AwaitRound(&right);
  }
  Percentiles(state, us);
}
// The 32 callers come first: they take the 32 cursor slots while every slot is free (a later
// thread takes over the slot of one that has ended).
BENCHMARK_CAPTURE(EventLatency, last_of_32_waiting_threads, 32, 0u)
    ->UseManualTime()
    ->Iterations(1000);
BENCHMARK_CAPTURE(EventLatency, wake_up, 1, 0u)->UseManualTime()->Iterations(2000);
BENCHMARK_CAPTURE(EventLatency, reference_poll_50ms, 1, 50u)->UseManualTime()->Iterations(40);

// ---- a removal beside a slow device-information call -----------------------------------------
// Port 1's key answers the device-information call after 20 ms in its driver; while a thread is
// in that call, port 2's key is pulled. Measured: from the driver's report of the removal to the
// return of a caller blocked in ObrWaitForDevEvent. Port 1's cached record is dropped before
// each round, so every round's call goes to the driver.
void RemovalBesideSlowDevInfo(benchmark::State& state) {
  StartMonitor();
  Callers caller(1, 0);
  auto connectAndSee = [&](const char* name, u32 port, u32 type) {
    caller.Arm(port, type);
    Report(name, type);
    bool right = false;
    caller.AwaitRound(&right);
    return right;
  };
  if (!connectAndSee("SlowKey", 1, DRV_EVENT_INSERTED) ||
      !connectAndSee("OtherKey", 2, DRV_EVENT_INSERTED)) {
    state.SkipWithError("keys not connected on ports 1 and 2");
    return;
  }
  u32 slow = 0;
  obr::GetPortHandle(&slow, 1);
  g_slowHandle.store(slow);
  std::vector<double> us;
  for (auto _ : state) {
    {
      obr::PortCacheLock lock(1);
      obr::FreePortCache(1);
    }
    g_slowEntered.store(false);
    std::thread info([] {
      DevInfoRecord record;
      ObrGetDevInfo(1, &record);
    });
    while (!g_slowEntered.load()) std::this_thread::yield();
    caller.Arm(2, DRV_EVENT_REMOVED);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));  // the caller is asleep by then
    Report("OtherKey", DRV_EVENT_REMOVED);
    bool right = false;
    const Clock::time_point returned = caller.AwaitRound(&right);
    const double d = MicrosSince(LastReported(), returned);
    info.join();
    us.push_back(d);
    state.SetIterationTime(d / 1e6);
    if (!right) state.SkipWithError("wrong event");
    if (!connectAndSee("OtherKey", 2, DRV_EVENT_INSERTED)) state.SkipWithError("not back");
  }
  g_slowHandle.store(0);
  connectAndSee("OtherKey", 2, DRV_EVENT_REMOVED);
  connectAndSee("SlowKey", 1, DRV_EVENT_REMOVED);
  Percentiles(state, us);
}
BENCHMARK(RemovalBesideSlowDevInfo)->UseManualTime()->Iterations(100);

// ---- an idle waiter ---------------------------------------------------------------------------
// A caller blocked in ObrWaitForDevEvent (flag 1) for one second with no event: its processor
// time and its voluntary context switches (each one a wake-up) over that second. An insertion
// then releases it, and a removal restores the state.
long VoluntarySwitches(long tid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%ld/status", tid);
  std::FILE* f = std::fopen(path, "r");
  if (!f) return -1;
  char line[256];
  long n = -1;
  while (std::fgets(line, sizeof line, f)) {
    if (std::sscanf(line, "voluntary_ctxt_switches: %ld", &n) == 1) break;
  }
  std::fclose(f);
  return n;
}

double ThreadCpuMs(pthread_t thread) {
  clockid_t id;
  timespec ts{};
  if (pthread_getcpuclockid(thread, &id) != 0 || clock_gettime(id, &ts) != 0) return -1;
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

void IdleWaiter(benchmark::State& state) {
  StartMonitor();
  double cpuMs = 0, wakes = 0;
  for (auto _ : state) {
    std::atomic<long> tid{0};
    std::thread caller([&] {
      u32 p = 0, t = 0;
      while (ObrWaitForDevEvent(&p, &t, OBR_WAIT_POLL) == 0) {
      }
      tid.store(static_cast<long>(syscall(SYS_gettid)));
      ObrWaitForDevEvent(&p, &t, OBR_WAIT_BLOCK);
    });
    while (tid.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // it is asleep by then
    const double cpu0 = ThreadCpuMs(caller.native_handle());
    const long wake0 = VoluntarySwitches(tid.load());
    std::this_thread::sleep_for(std::chrono::seconds(1));
    cpuMs = ThreadCpuMs(caller.native_handle()) - cpu0;
    wakes = static_cast<double>(VoluntarySwitches(tid.load()) - wake0);
    Report("IdleKey", DRV_EVENT_INSERTED);
    caller.join();
    Report("IdleKey", DRV_EVENT_REMOVED);
  }
  state.counters["cpu_ms_per_s"] = cpuMs;
  state.counters["wakes_per_s"] = wakes;
}
BENCHMARK(IdleWaiter)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- memory of connected ports ------------------------------------------------------------------
long ResidentBytes() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return -1;
  long size = 0, resident = 0;
  const int n = std::fscanf(f, "%ld %ld", &size, &resident);
  std::fclose(f);
  return n == 2 ? resident * 4096 : -1;
}

// 32 keys connected on the 32 ports, each asked for its device information once (which gives the
// port its cache block); nothing else is cached. The resident growth per port is the cost of a
// connected port: its record (static) and its cache block.
void PortMemory(benchmark::State& state) {
  StartMonitor();
  double perPort = 0;
  for (auto _ : state) {
    const long before = ResidentBytes();
    for (u32 i = 0; i < obr::kPortCount; ++i) Report("MemKey" + std::to_string(i), DRV_EVENT_INSERTED);
    u32 ports[obr::kPortCount];
    u32 count = obr::kPortCount;
    for (int spin = 0; spin < 2000; ++spin) {
      count = obr::kPortCount;
      if (ObrEnumDev(ports, &count) == 0 && count == obr::kPortCount) break;
      obr::platform::SleepMs(1);
    }
    DevInfoRecord info;
    for (u32 i = 0; i < count; ++i) ObrGetDevInfo(ports[i], &info);
    const long after = ResidentBytes();
    perPort = static_cast<double>(after - before) / obr::kPortCount;
    for (u32 i = 0; i < obr::kPortCount; ++i) Report("MemKey" + std::to_string(i), DRV_EVENT_REMOVED);
    for (int spin = 0; spin < 2000; ++spin) {
      count = 0;
      if (ObrEnumDev(nullptr, &count) == 0 && count == 0) break;
      obr::platform::SleepMs(1);
    }
  }
  state.counters["resident_per_port_KiB"] = perPort / 1024;
  state.counters["cache_block_KiB"] = sizeof(obr::PortCache) / 1024.0;
  state.counters["port_record_KiB"] = sizeof(obr::PortRecord) / 1024.0;
}
BENCHMARK(PortMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The event thread waits on the stand-in's condition variable, which static destruction at
  // exit would otherwise tear down under it.
  obr::StopObrEventThread();
  return 0;
}
