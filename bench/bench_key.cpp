// Signing: what an RSA-2048 and an SM2 signature cost through the main table and the software
// token driver, beside the same private-key operation made with libgcrypt directly (the crypto
// the token itself uses). The difference is what the middleware and the driver add per
// signature: the call frame and key classification, the public-key export that tells RSA from
// elliptic curve, the driver's handle checks and its key access.
//
// The library runs in this process with the staged software token driver loaded by hand into
// its driver table and one token connected on port 1 (the monitor is not needed); the token
// store is a temporary directory.
//
//   build/bench/bench/bench_bench_key
#include <benchmark/benchmark.h>
#include <gcrypt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/driver.h"
#include "device/port_table.h"
#include "obrion/obrion.h"
#include "platform/platform.h"
#include "softtoken/softtoken_control.h"

namespace {

using obr::u32;
using obr::u8;

constexpr char kUserPin[] = "user-pin-1";

struct Token {
  bool ok = false;
  ObrFunctionList list{};
  u32 rsaKey = 0, sm2Key = 0;
};

bool Setup(Token& t) {
  char dir[] = "/tmp/obr_bench_keyXXXXXX";
  if (mkdtemp(dir) == nullptr) return false;
  setenv(SOFTTOKEN_STORE_ENV, dir, 1);
  const std::string path = std::string(OBR_BENCH_STAGE_DIR) + "/TovikZel_Drv_API.so";
  const std::u16string wide(path.begin(), path.end());  // the staged path is ASCII
  obr::platform::ModuleHandle module = obr::platform::LoadModule(wide.c_str());
  if (module == nullptr) return false;
  auto control = reinterpret_cast<SoftTokenGetControlFn>(
      obr::platform::FindSymbol(module, SOFTTOKEN_CONTROL_EXPORT));
  auto getTable = reinterpret_cast<DrvGetFunctionListFn>(
      obr::platform::FindSymbol(module, DRV_EXPORT_GET_FUNCTION_LIST));
  SoftTokenControlTable ctl{};
  if (control == nullptr || getTable == nullptr || control(&ctl) != 0) return false;
  SoftTokenCreateParams p;
  std::memset(&p, 0, sizeof p);
  p.m_u4Size = sizeof p;
  p.m_szName = "Bench";
  p.m_u4KdfIterations = 1000;
  p.m_szAppName = "APP";
  p.m_szAdminPin = "admin-pin-1";
  p.m_szUserPin = kUserPin;
  if (ctl.Create(nullptr, &p) != 0) return false;

  obr::CreateObrLibMutex();
  obr::CreateCacheMutex();
  DriverTable& d = obr::Drv();
  d.Version = 1;
  getTable(&d);
  u32 dev = 0;
  if (d.ConnectDev == nullptr || d.ConnectDev("Bench", &dev) != 0) return false;
  obr::PortRecord& r = obr::PortTable()[0];
  r.portNumber.store(1);
  r.deviceHandle.store(dev);
  r.flags.store(obr::kPortPresent);
  t.list.u4Major = 1;
  t.list.u4Minor = 2;
  ObrGetFunctionList(&t.list);
  ObrFunctionList& m = t.list;
  u32 app = 0, rsa = 0, sm2 = 0, pub = 0;
  if (m.ObrOpenApp(1, "APP", &app) ||
      m.ObrVerifyPin(app, kUserPin, static_cast<u32>(std::strlen(kUserPin)), 0) ||
      m.ObrCreateContainer(app, "RSA", 0) || m.ObrOpenContainer(app, "RSA", &rsa) ||
      m.ObrAsymGenKey(rsa, &pub, &t.rsaKey, ASYM_ALG_RSA2048, OBR_GEN_SIGN) ||
      m.ObrCreateContainer(app, "SM2", 0) || m.ObrOpenContainer(app, "SM2", &sm2) ||
      m.ObrAsymGenKey(sm2, &pub, &t.sm2Key, ASYM_ALG_ECC, OBR_GEN_SIGN)) {
    return false;
  }
  t.ok = true;
  return true;
}

Token& Tok() {
  static Token t = [] {
    Token made;
    Setup(made);
    return made;
  }();
  return t;
}

// A DigestInfo of SHA-256 (51 bytes), what a host signs with RSA.
std::vector<u8> DigestInfo() {
  std::vector<u8> out = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                         0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
  for (u32 i = 0; i < 32; ++i) out.push_back(static_cast<u8>(i * 7));
  return out;
}

void SignThroughTable(benchmark::State& state, bool sm2) {
  Token& t = Tok();
  if (!t.ok) {
    state.SkipWithError("token setup failed");
    return;
  }
  const std::vector<u8> data = sm2 ? std::vector<u8>(32, 0x5A) : DigestInfo();
  const u32 key = sm2 ? t.sm2Key : t.rsaKey;
  std::vector<u8> sig(256);
  for (auto _ : state) {
    u32 len = 256;
    if (t.list.ObrSign(key, data.data(), static_cast<u32>(data.size()), sig.data(), &len) != 0) {
      state.SkipWithError("ObrSign failed");
      break;
    }
    benchmark::DoNotOptimize(sig.data());
  }
}
void MainTableRsa2048Sign(benchmark::State& state) { SignThroughTable(state, false); }
void MainTableSm2Sign(benchmark::State& state) { SignThroughTable(state, true); }
BENCHMARK(MainTableRsa2048Sign)->Unit(benchmark::kMicrosecond);
BENCHMARK(MainTableSm2Sign)->Unit(benchmark::kMicrosecond);

// ---- the middleware alone: the same ObrSign against stand-in slots that answer at once ---------
// What the library itself spends per signature (frame, trace checks, key classification, the
// public-key export and its checks, the length checks), without the token's cryptography.
bool g_standInSm2 = false;
u32 OBR_API StandInKeyInfo(u32, u32* cont, u32* sign, u32* priv) {
  *cont = 0x02000001;
  *sign = 1;
  *priv = 1;
  return SAR_OK;
}
u32 OBR_API StandInExport(u32, u32, u8* blob, u32* len) {
  if (g_standInSm2) {
    DrvEccPubKeyBlob b{};
    b.m_u4BitLen = 256;
    std::memcpy(blob, &b, sizeof b);
    *len = sizeof b;
  } else {
    DrvRsaPubKeyBlob b{};
    b.m_u4AlgID = DRV_ALG_RSA;
    b.m_u4BitLen = 2048;
    std::memcpy(blob, &b, sizeof b);
    *len = sizeof b;
  }
  return SAR_OK;
}
u32 OBR_API StandInPriKey(u32, u32, u32, OBR_ENTRY, const u8*, u32, u8* out, u32* len) {
  const u32 n = g_standInSm2 ? 64 : 256;
  std::memset(out, 0x5A, n);
  *len = n;
  return SAR_OK;
}

void SignThroughFrameOnly(benchmark::State& state, bool sm2) {
  Token& t = Tok();
  DriverTable& d = obr::Drv();
  const DriverTable saved = d;
  d.GetKeyHandleInfo = &StandInKeyInfo;
  d.ExportPublicKey = &StandInExport;
  d.PriKeyOperation = &StandInPriKey;
  g_standInSm2 = sm2;
  ObrFunctionList list{};
  list.u4Major = 1;
  list.u4Minor = 2;
  ObrGetFunctionList(&list);
  const std::vector<u8> data = sm2 ? std::vector<u8>(32, 0x5A) : DigestInfo();
  std::vector<u8> sig(256);
  for (auto _ : state) {
    u32 len = 256;
    if (list.ObrSign(0x04000001, data.data(), static_cast<u32>(data.size()), sig.data(), &len)) {
      state.SkipWithError("ObrSign failed");
      break;
    }
    benchmark::DoNotOptimize(sig.data());
  }
  d = saved;
  (void)t;
}
void FrameOnlyRsa2048Sign(benchmark::State& state) { SignThroughFrameOnly(state, false); }
void FrameOnlySm2Sign(benchmark::State& state) { SignThroughFrameOnly(state, true); }
BENCHMARK(FrameOnlyRsa2048Sign);
BENCHMARK(FrameOnlySm2Sign);

// ---- the references: the token's own private-key operations, made with libgcrypt directly -----
gcry_sexp_t Generate(const char* spec) {
  gcry_sexp_t parm = nullptr, key = nullptr;
  gcry_sexp_new(&parm, spec, 0, 1);
  gcry_pk_genkey(&key, parm);
  gcry_sexp_release(parm);
  gcry_sexp_t priv = gcry_sexp_find_token(key, "private-key", 0);
  gcry_sexp_release(key);
  return priv;
}

void LibgcryptRsa2048Sign(benchmark::State& state) {
  gcry_check_version(nullptr);
  gcry_sexp_t priv = Generate("(genkey (rsa (nbits 4:2048) (rsa-use-e 5:65537)))");
  // The PKCS #1 v1.5 type 1 block the token builds around the DigestInfo, opened raw as the
  // token does it.
  const std::vector<u8> info = DigestInfo();
  std::vector<u8> block(256, 0xFF);
  block[0] = 0x00;
  block[1] = 0x01;
  block[256 - info.size() - 1] = 0x00;
  std::memcpy(block.data() + 256 - info.size(), info.data(), info.size());
  gcry_mpi_t c = nullptr;
  gcry_mpi_scan(&c, GCRYMPI_FMT_USG, block.data(), block.size(), nullptr);
  gcry_sexp_t enc = nullptr;
  gcry_sexp_build(&enc, nullptr, "(enc-val (flags raw) (rsa (a %m)))", c);
  for (auto _ : state) {
    gcry_sexp_t plain = nullptr;
    if (gcry_pk_decrypt(&plain, enc, priv) != 0) {
      state.SkipWithError("gcry_pk_decrypt failed");
      break;
    }
    gcry_sexp_release(plain);
  }
  gcry_sexp_release(enc);
  gcry_mpi_release(c);
  gcry_sexp_release(priv);
}
BENCHMARK(LibgcryptRsa2048Sign)->Unit(benchmark::kMicrosecond);

void LibgcryptSm2Sign(benchmark::State& state) {
  gcry_check_version(nullptr);
  gcry_sexp_t priv = Generate("(genkey (ecc (curve sm2p256v1)))");
  const std::vector<u8> e(32, 0x5A);
  gcry_sexp_t data = nullptr;
  gcry_sexp_build(&data, nullptr, "(data (flags sm2) (hash sm3 %b))", 32, e.data());
  for (auto _ : state) {
    gcry_sexp_t sig = nullptr;
    if (gcry_pk_sign(&sig, data, priv) != 0) {
      state.SkipWithError("gcry_pk_sign failed");
      break;
    }
    gcry_sexp_release(sig);
  }
  gcry_sexp_release(data);
  gcry_sexp_release(priv);
}
BENCHMARK(LibgcryptSm2Sign)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
