// Applications and files: what a cached read of a small file costs through the main table beside
// the memory copy it reduces to, and what a port holding applications and cached files costs in
// memory.
//
// The library runs in this process against a stand-in driver table that answers from memory;
// one port is connected by hand (the monitor is not needed). The cached read goes through the
// table that ObrGetFunctionList fills: the frame, the cache mutex, the handle lookup across the
// ports and the copy.
//
//   build/bench/bench/bench_bench_app
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/app_api.h"
#include "core/context.h"
#include "core/driver.h"
#include "device/port_table.h"

namespace {

using obr::u32;
using obr::u8;

constexpr u32 kDev = 0x01000001;
constexpr u32 kFileBytes = 4096;

u32 g_next = 1;
std::vector<std::string> g_files;  // what EnumFiles lists for every application
u32 g_size = kFileBytes;           // the size of every file

u32 OBR_API OpenApp(u32, const char*, u32* h) {
  *h = (DRV_HKIND_APP << DRV_HKIND_SHIFT) | g_next++;
  return SAR_OK;
}
u32 OBR_API OpenFile(u32, const char*, u32* h) {
  *h = (DRV_HKIND_FILE << DRV_HKIND_SHIFT) | g_next++;
  return SAR_OK;
}
u32 OBR_API EnumFiles(u32, char* list, u32* size) {
  std::string all;
  for (const auto& f : g_files) all += f + '\0';
  all += '\0';
  if (list != nullptr && *size >= all.size()) std::memcpy(list, all.data(), all.size());
  *size = static_cast<u32>(all.size());
  return SAR_OK;
}
u32 OBR_API FileInfo(u32, const char*, DrvFileAttr* a) {
  std::memset(a, 0, sizeof *a);
  a->m_u4FileSize = g_size;
  a->m_u4ReadRights = a->m_u4WriteRights = DRV_RIGHT_ANYONE;
  return SAR_OK;
}
u32 OBR_API ReadFile(u32, const char*, u32 offset, u32 size, u8* out, u32* got) {
  for (u32 i = 0; i < size; ++i) out[i] = static_cast<u8>(offset + i);
  *got = size;
  return SAR_OK;
}

ObrFunctionList& Table() {
  static ObrFunctionList t = [] {
    obr::CreateObrLibMutex();
    obr::CreateCacheMutex();
    DriverTable& d = obr::Drv();
    d.OpenApplication = &OpenApp;
    d.OpenFile = &OpenFile;
    d.EnumFiles = &EnumFiles;
    d.GetFileInfo = &FileInfo;
    d.ReadFile = &ReadFile;
    obr::PortRecord& r = obr::PortTable()[0];
    r.portNumber.store(1);
    r.deviceHandle.store(kDev);
    r.flags.store(obr::kPortPresent);
    ObrFunctionList list{};
    list.u4Major = 1;
    list.u4Minor = 2;
    ObrGetFunctionList(&list);
    return list;
  }();
  return t;
}

// ---- a cached read ------------------------------------------------------------------------------
void CachedRead(benchmark::State& state) {
  ObrFunctionList& m = Table();
  g_size = kFileBytes;
  u32 app = 0, file = 0;
  if (m.ObrOpenApp(1, "BENCH", &app) || m.ObrOpenFile(app, "DATA", &file)) {
    state.SkipWithError("open failed");
    return;
  }
  std::vector<u8> out(kFileBytes);
  m.ObrReadFile(file, out.data(), 0, kFileBytes);  // the one driver read that fills the cache
  for (auto _ : state) {
    if (m.ObrReadFile(file, out.data(), 0, kFileBytes) != 0) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kFileBytes);
}
BENCHMARK(CachedRead);

// The reference: the copy the cached read reduces to.
void ReferenceMemcpy(benchmark::State& state) {
  std::vector<u8> in(kFileBytes, 0x5A), out(kFileBytes);
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), kFileBytes);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kFileBytes);
}
BENCHMARK(ReferenceMemcpy);

// ---- memory of a port with applications and cached files ---------------------------------------
long ResidentBytes() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return -1;
  long size = 0, resident = 0;
  const int n = std::fscanf(f, "%ld %ld", &size, &resident);
  std::fclose(f);
  return n == 2 ? resident * 4096 : -1;
}

// Port 2 gets 16 applications with two files of 1 KiB each, all read once (32 cached contents).
void PortWithCachedFiles(benchmark::State& state) {
  ObrFunctionList& m = Table();
  obr::PortRecord& r = obr::PortTable()[1];
  r.portNumber.store(2);
  r.deviceHandle.store(kDev + 1);
  r.flags.store(obr::kPortPresent);
  g_files = {"F0", "F1"};
  g_size = 1024;
  double grown = 0;
  u32 contents = 0;
  for (auto _ : state) {
    const long before = ResidentBytes();
    const u32 contentsBefore = obr::LiveFileContents();
    std::vector<u8> out(g_size);
    for (u32 a = 0; a < obr::kAppCapacity; ++a) {
      const std::string name = "APP" + std::to_string(a);
      u32 app = 0, length = 0;
      if (m.ObrOpenApp(2, name.c_str(), &app) || m.ObrEnumFiles(app, nullptr, &length)) {
        state.SkipWithError("open failed");
      }
      for (const auto& f : g_files) {
        u32 file = 0;
        if (m.ObrOpenFile(app, f.c_str(), &file) || m.ObrReadFile(file, out.data(), 0, g_size)) {
          state.SkipWithError("read failed");
        }
      }
    }
    grown = static_cast<double>(ResidentBytes() - before);
    contents = obr::LiveFileContents() - contentsBefore;
    obr::PortCacheLock lock(2);
    obr::FreePortCache(2);
  }
  state.counters["resident_KiB"] = grown / 1024;
  state.counters["cached_files"] = contents;
  state.counters["cache_block_KiB"] = sizeof(obr::PortCache) / 1024.0;
}
BENCHMARK(PortWithCachedFiles)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
