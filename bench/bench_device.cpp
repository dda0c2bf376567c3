// Devices: how fast a waiting caller learns of an insertion, what a caller blocked in the wait
// costs while nothing happens, and what a connected port costs in memory.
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
u32 OBR_API DevInfo(u32, DrvDevInfo* info) {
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

// ---- event latency ----------------------------------------------------------------------------
// One caller thread for the whole run (a thread's first wait would also report what happened
// before it arrived). `pollMs` 0: it blocks in ObrWaitForDevEvent (flag 1). Otherwise the
// reference: it asks with flag 0 and sleeps pollMs between attempts.
void EventLatency(benchmark::State& state, u32 pollMs) {
  StartMonitor();
  std::mutex m;
  std::condition_variable cv;
  int armed = 0, finished = 0;
  bool quit = false;
  Clock::time_point returnedAt;
  u32 port = 0, type = 0;
  std::thread caller([&] {
    u32 p = 0, t = 0;
    while (ObrWaitForDevEvent(&p, &t, OBR_WAIT_POLL) == 0) {
    }
    for (int round = 1;; ++round) {
      {
        std::unique_lock<std::mutex> hold(m);
        cv.wait(hold, [&] { return quit || armed == round; });
        if (quit) return;
      }
      if (pollMs == 0) {
        ObrWaitForDevEvent(&p, &t, OBR_WAIT_BLOCK);
      } else {
        while (ObrWaitForDevEvent(&p, &t, OBR_WAIT_POLL) != 0) obr::platform::SleepMs(pollMs);
      }
      const Clock::time_point now = Clock::now();
      std::lock_guard<std::mutex> hold(m);
      returnedAt = now;
      port = p;
      type = t;
      finished = round;
      cv.notify_all();
    }
  });
  std::vector<double> us;
  bool inserted = false;
  int round = 0;
  for (auto _ : state) {
    const u32 event = inserted ? DRV_EVENT_REMOVED : DRV_EVENT_INSERTED;
    {
      std::lock_guard<std::mutex> hold(m);
      armed = ++round;
      cv.notify_all();
    }
    // The caller is asleep by then. For the polling reference the event falls at a random point
    // of its sleep, as events do.
    const u32 lead = pollMs == 0 ? 2 : 2 + static_cast<u32>(round * 7919) % pollMs;
    std::this_thread::sleep_for(std::chrono::milliseconds(lead));
    Report("BenchKey", event);
    {
      std::unique_lock<std::mutex> hold(m);
      cv.wait(hold, [&] { return finished == round; });
    }
    inserted = !inserted;
    Clock::time_point reportedAt;
    {
      std::lock_guard<std::mutex> hold(g_events.m);
      reportedAt = g_events.reportedAt;
    }
    const double d = std::chrono::duration<double, std::micro>(returnedAt - reportedAt).count();
    us.push_back(d);
    state.SetIterationTime(d / 1e6);
    if (port != 1 || type != event) state.SkipWithError("wrong event");
  }
  {
    std::lock_guard<std::mutex> hold(m);
    quit = true;
    cv.notify_all();
  }
  caller.join();
  // Leave the key out, so every run starts from the same state.
  if (inserted) Report("BenchKey", DRV_EVENT_REMOVED);
  Percentiles(state, us);
}
BENCHMARK_CAPTURE(EventLatency, wake_up, 0u)->UseManualTime()->Iterations(2000);
BENCHMARK_CAPTURE(EventLatency, reference_poll_50ms, 50u)->UseManualTime()->Iterations(40);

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
