// Arbitrary bytes opened as a configuration file. Every item the block holds and every item the
// library reads is asked for with capacities from none to plenty; the block is written to a
// second file and must read back unchanged; the start-up loader reads the file as well.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "config/startup_settings.h"
#include "obrion/obr_cfg.h"
#include "platform/platform.h"

namespace {

using obr::u16;
using obr::u32;
using obr::u8;

const ObrCfgFunctionList& Table() {
  static ObrCfgFunctionList table = [] {
    ObrCfgFunctionList t{};
    ObrGetCFGFunctionList(&t);
    return t;
  }();
  return table;
}

std::u16string TempFile(const char* tag) {
  const std::filesystem::path p = std::filesystem::temp_directory_path() /
                                  ("obr-fuzz-cfg-" + std::to_string(obr::platform::ProcessId()) +
                                   "-" + tag + ".bin");
  return p.u16string();
}

const OBR_WCHAR* W(const std::u16string& s) { return reinterpret_cast<const OBR_WCHAR*>(s.c_str()); }

void Require(bool ok) {
  if (!ok) std::abort();
}

bool WriteAll(const std::u16string& path, const uint8_t* data, size_t size) {
  std::FILE* f = obr::platform::OpenFile(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

void ReadItem(OBR_CFG_HANDLE h, u16 id) {
  const ObrCfgFunctionList& t = Table();
  static u8 buf[70000];
  for (u32 capacity : {0u, 1u, 4u, 8u, 63u, 259u, 518u, 70000u}) {
    u32 n = capacity;
    if (t.ObrCfgGetItem(h, id, buf, &n) == RC_OK) Require(n <= capacity);
    n = capacity;
    if (t.ObrCfgGetItemRaw(h, id, buf, &n) == RC_OK) Require(n <= capacity);
  }
  u32 n = 0;
  t.ObrCfgGetItem(h, id, nullptr, &n);
}

std::vector<u8> Data(OBR_CFG_HANDLE h, u32 which, u32* rc) {
  const ObrCfgFunctionList& t = Table();
  u32 n = 0;
  *rc = t.ObrCfgGetData(h, nullptr, &n, which);
  if (*rc) return {};
  std::vector<u8> out(n);
  u32 m = n;
  *rc = t.ObrCfgGetData(h, out.data(), &m, which);
  Require(*rc == RC_OK && m == n);
  return out;
}

constexpr u16 kLoaderItems[] = {0x0000, 0x0008, 0x8004, 0x000B, 0x000C, 0x000D, 0x000E, 0x8005,
                                0x8006, 0x0010, 0x8821, 0x8001, 0x8007, 0x000F, 0x0011, 0x8008};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::u16string input = TempFile("in"), copy = TempFile("copy");
  if (!WriteAll(input, data, size)) return 0;
  const ObrCfgFunctionList& t = Table();
  OBR_CFG_HANDLE h = 0;
  if (t.ObrCfgOpen(W(input), OBR_CFG_MODE_READ, &h) != RC_OK) return 0;

  u32 rc;
  const std::vector<u8> block = Data(h, OBR_CFG_BLOCK, &rc);
  if (rc == RC_OK) {
    Data(h, OBR_CFG_PLAIN, &rc);
    for (size_t at = 0; at + 4 <= block.size();) {
      ReadItem(h, static_cast<u16>(block[at] << 8 | block[at + 1]));
      at += 4 + static_cast<size_t>(block[at + 2] << 8 | block[at + 3]);
    }
  }
  for (u16 id : kLoaderItems) ReadItem(h, id);

  // A file whose items turn tracing on with a path would make the loader write a trace file
  // wherever that path points: such inputs are read above but not loaded.
  u8 level[4] = {};
  u32 n = sizeof level;
  const bool tracing = t.ObrCfgGetItem(h, 0x0008, level, &n) == RC_OK &&
                       (level[0] | level[1] | level[2] | level[3]) != 0;
  n = 0;
  const bool hasPath = t.ObrCfgGetItem(h, 0x8004, nullptr, &n) == RC_OK && n > 0;
  t.ObrCfgClose(h);

  if (rc == RC_OK) {
    OBR_CFG_HANDLE w = 0;
    Require(t.ObrCfgOpen(W(copy), OBR_CFG_MODE_WRITE, &w) == RC_OK);
    const u8 none = 0;
    Require(t.ObrCfgSetData(w, block.empty() ? &none : block.data(),
                            static_cast<u32>(block.size()), OBR_CFG_BLOCK) == RC_OK);
    t.ObrCfgClose(w);
    Require(t.ObrCfgOpen(W(copy), OBR_CFG_MODE_READ, &w) == RC_OK);
    Require(Data(w, OBR_CFG_BLOCK, &rc) == block && rc == RC_OK);
    t.ObrCfgClose(w);
  }
  if (!(tracing && hasPath)) {
    obr::LoadStartupSettingsFrom(input.c_str());
    obr::ResetStartupSettings();
  }
  return 0;
}
