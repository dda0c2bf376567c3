// The software cryptography beside OpenSSL 3 in the same run: three-key triple DES in ECB over
// 8 KiB through ObrAuxDesEncrypt, one 8-byte three-key call (key schedule included), CBC
// decryption of 1 MiB, MD5 and SHA-1 over 8 KiB updates, a whole SHA-1 handle (init, 64 bytes,
// final) beside OpenSSL's one-shot, and the RSA-2048 and RSA-1024 private (CRT) and public
// (e = 65537) operations. libgcrypt runs the same operations where it has them (its triple DES,
// digests and raw RSA through S-expressions, the way the software token calls it). The ratios go
// to docs/performance.md.
//
//   bench_bench_crypto [--obr_rsa_form=auto|ifma|adx|sized|generic] [benchmark flags]
//
// The run's context names the processor and the RSA paths both libraries take. For a run with
// the IFMA paths off in both: --obr_rsa_form=adx and OPENSSL_ia32cap=":~0x200000" (the IFMA bit of
// OpenSSL's second capability word) in the environment.
#include <benchmark/benchmark.h>
#include <gcrypt.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/types.h"
#include "crypto/aux_ops.h"
#include "crypto/bignum.h"
#include "crypto/sha1.h"

namespace {

using obr::u8;
using obr::u32;
constexpr std::size_t kBlock = 8192;

std::vector<u8> Data(std::size_t n) {
  std::vector<u8> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = u8(i * 131 + 7);
  return v;
}

// libgcrypt needs its version check before any other call; every gcrypt row starts with this.
void GcryptReady() {
  static const bool ready = [] {
    gcry_check_version(nullptr);
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    return true;
  }();
  (void)ready;
}

const u8 kKey[24] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x10, 0x32, 0x54, 0x76,
                     0x98, 0xBA, 0xDC, 0xFE, 0x0F, 0x1E, 0x2D, 0x3C, 0x4B, 0x5A, 0x69, 0x78};

void BM_Tdes3EcbObrion(benchmark::State& state) {
  const auto in = Data(kBlock);
  std::vector<u8> out(kBlock + 8);
  SymKeyObject k;
  std::memset(&k, 0, sizeof k);
  std::memcpy(k.m_pu1Key, kKey, 24);
  k.m_u1AlgId = OBR_AUX_DES_TDES3;
  k.m_u1Padding = OBR_AUX_PAD_NONE;
  for (auto _ : state) {
    u32 len = 0;
    ObrAuxDesEncrypt(&k, in.data(), u32(kBlock), out.data(), &len, 1);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBlock));
}

void BM_Tdes3EcbOpenSsl(benchmark::State& state) {
  const auto in = Data(kBlock);
  std::vector<u8> out(kBlock + 8);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, EVP_des_ede3_ecb(), nullptr, kKey, nullptr);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  for (auto _ : state) {
    int len = 0;
    EVP_EncryptUpdate(ctx, out.data(), &len, in.data(), int(kBlock));
    benchmark::DoNotOptimize(out.data());
  }
  EVP_CIPHER_CTX_free(ctx);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBlock));
}

void BM_Tdes3EcbGcrypt(benchmark::State& state) {
  GcryptReady();
  const auto in = Data(kBlock);
  std::vector<u8> out(kBlock);
  gcry_cipher_hd_t h = nullptr;
  gcry_cipher_open(&h, GCRY_CIPHER_3DES, GCRY_CIPHER_MODE_ECB, 0);
  gcry_cipher_setkey(h, kKey, 24);
  for (auto _ : state) {
    gcry_cipher_encrypt(h, out.data(), kBlock, in.data(), kBlock);
    benchmark::DoNotOptimize(out.data());
  }
  gcry_cipher_close(h);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBlock));
}

// One call as a host makes it for a single block: the key schedules are built for each call.
void BM_Tdes3OneBlockObrion(benchmark::State& state) {
  const auto in = Data(8);
  u8 out[8];
  SymKeyObject k;
  std::memset(&k, 0, sizeof k);
  std::memcpy(k.m_pu1Key, kKey, 24);
  k.m_u1AlgId = OBR_AUX_DES_TDES3;
  k.m_u1Padding = OBR_AUX_PAD_NONE;
  for (auto _ : state) {
    u32 len = 0;
    ObrAuxDesEncrypt(&k, in.data(), 8, out, &len, 1);
    benchmark::DoNotOptimize(out);
  }
}

void BM_Tdes3OneBlockOpenSsl(benchmark::State& state) {
  const auto in = Data(8);
  u8 out[16];
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, EVP_des_ede3_ecb(), nullptr, nullptr, nullptr);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  for (auto _ : state) {
    int len = 0;
    EVP_EncryptInit_ex(ctx, nullptr, nullptr, kKey, nullptr);  // the key schedule, as above
    EVP_EncryptUpdate(ctx, out, &len, in.data(), 8);
    benchmark::DoNotOptimize(out);
  }
  EVP_CIPHER_CTX_free(ctx);
}

void BM_Tdes3OneBlockGcrypt(benchmark::State& state) {
  GcryptReady();
  const auto in = Data(8);
  u8 out[8];
  gcry_cipher_hd_t h = nullptr;
  gcry_cipher_open(&h, GCRY_CIPHER_3DES, GCRY_CIPHER_MODE_ECB, 0);
  for (auto _ : state) {
    gcry_cipher_setkey(h, kKey, 24);  // the key schedule, as above
    gcry_cipher_encrypt(h, out, 8, in.data(), 8);
    benchmark::DoNotOptimize(out);
  }
  gcry_cipher_close(h);
}

constexpr std::size_t kMiB = 1 << 20;

void BM_Tdes3CbcDecryptObrion(benchmark::State& state) {
  const auto in = Data(kMiB);
  std::vector<u8> out(kMiB);
  SymKeyObject k;
  std::memset(&k, 0, sizeof k);
  std::memcpy(k.m_pu1Key, kKey, 24);
  k.m_u1AlgId = OBR_AUX_DES_TDES3;
  k.m_u1ChainMode = OBR_AUX_CHAIN_CBC;
  k.m_u1Padding = OBR_AUX_PAD_NONE;
  for (auto _ : state) {
    u32 len = 0;
    ObrAuxDesDecrypt(&k, in.data(), u32(kMiB), out.data(), &len, 0);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kMiB));
}

void BM_Tdes3CbcDecryptOpenSsl(benchmark::State& state) {
  const auto in = Data(kMiB);
  std::vector<u8> out(kMiB + 8);
  const u8 iv[8] = {};
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_DecryptInit_ex(ctx, EVP_des_ede3_cbc(), nullptr, kKey, iv);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  for (auto _ : state) {
    int len = 0;
    EVP_DecryptUpdate(ctx, out.data(), &len, in.data(), int(kMiB));
    benchmark::DoNotOptimize(out.data());
  }
  EVP_CIPHER_CTX_free(ctx);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kMiB));
}

void BM_Tdes3CbcDecryptGcrypt(benchmark::State& state) {
  GcryptReady();
  const auto in = Data(kMiB);
  std::vector<u8> out(kMiB);
  const u8 iv[8] = {};
  gcry_cipher_hd_t h = nullptr;
  gcry_cipher_open(&h, GCRY_CIPHER_3DES, GCRY_CIPHER_MODE_CBC, 0);
  gcry_cipher_setkey(h, kKey, 24);
  for (auto _ : state) {
    gcry_cipher_setiv(h, iv, 8);
    gcry_cipher_decrypt(h, out.data(), kMiB, in.data(), kMiB);
    benchmark::DoNotOptimize(out.data());
  }
  gcry_cipher_close(h);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kMiB));
}

// A short message through a whole handle: what a host pays per digest of a small record.
void BM_Sha1ShortObrion(benchmark::State& state) {
  const auto in = Data(64);
  u8 digest[20];
  for (auto _ : state) {
    ObrAuxHash* h = nullptr;
    ObrAuxHashInit(&h, OBR_AUX_HASH_SHA1);
    ObrAuxHashUpdate(h, in.data(), 64);
    ObrAuxHashFinal(h, digest);
    benchmark::DoNotOptimize(digest);
  }
}

// The same message through the library's internal one-shot on a stack context: what is left when
// the handle (its allocation, the frame checks) is taken away.
void BM_Sha1ShortStackObrion(benchmark::State& state) {
  const auto in = Data(64);
  u8 digest[20];
  for (auto _ : state) {
    obr::Sha1Digest(in.data(), 64, digest);
    benchmark::DoNotOptimize(digest);
  }
}

void BM_Sha1ShortGcrypt(benchmark::State& state) {
  GcryptReady();
  const auto in = Data(64);
  u8 digest[20];
  for (auto _ : state) {
    gcry_md_hash_buffer(GCRY_MD_SHA1, digest, in.data(), 64);
    benchmark::DoNotOptimize(digest);
  }
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
void BM_Sha1ShortOpenSsl(benchmark::State& state) {
  const auto in = Data(64);
  u8 digest[20];
  for (auto _ : state) {
    // The low-level calls on a context on the stack: no allocation and no algorithm fetch
    // (SHA1() in OpenSSL 3 goes through EVP and allocates).
    SHA_CTX c;
    SHA1_Init(&c);
    SHA1_Update(&c, in.data(), 64);
    SHA1_Final(digest, &c);
    benchmark::DoNotOptimize(digest);
  }
}
#pragma GCC diagnostic pop

template <u32 kAlg>
void BM_DigestObrion(benchmark::State& state) {
  const auto in = Data(kBlock);
  ObrAuxHash* h = nullptr;
  ObrAuxHashInit(&h, kAlg);
  for (auto _ : state) ObrAuxHashUpdate(h, in.data(), u32(kBlock));
  u8 digest[20];
  ObrAuxHashFinal(h, digest);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBlock));
}

void DigestOpenSsl(benchmark::State& state, const EVP_MD* md) {
  const auto in = Data(kBlock);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, md, nullptr);
  for (auto _ : state) EVP_DigestUpdate(ctx, in.data(), kBlock);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  EVP_DigestFinal_ex(ctx, digest, &len);
  EVP_MD_CTX_free(ctx);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBlock));
}
void BM_Md5OpenSsl(benchmark::State& state) { DigestOpenSsl(state, EVP_md5()); }
void BM_Sha1OpenSsl(benchmark::State& state) { DigestOpenSsl(state, EVP_sha1()); }

template <int kAlgo>
void BM_DigestGcrypt(benchmark::State& state) {
  GcryptReady();
  const auto in = Data(kBlock);
  gcry_md_hd_t h = nullptr;
  gcry_md_open(&h, kAlgo, 0);
  for (auto _ : state) gcry_md_write(h, in.data(), kBlock);
  benchmark::DoNotOptimize(gcry_md_read(h, kAlgo));
  gcry_md_close(h);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBlock));
}

// One key of each size for both sides: generated by OpenSSL, its numbers handed to the aux slots.
template <int kBits>
struct RsaKey {
  static constexpr std::size_t k = kBits / 8;
  EVP_PKEY* key = nullptr;
  std::vector<u8> n, p, q, dP, dQ, qInv, e = {0, 1, 0, 1}, in;
  RsaKey() {
    key = EVP_RSA_gen(kBits);
    n = Get("n", k);
    p = Get("rsa-factor1", k / 2);
    q = Get("rsa-factor2", k / 2);
    dP = Get("rsa-exponent1", k / 2);
    dQ = Get("rsa-exponent2", k / 2);
    qInv = Get("rsa-coefficient1", k / 2);
    in = Data(k);
    in[0] = 0x01;
  }
  std::vector<u8> Get(const char* name, std::size_t width) {
    BIGNUM* v = nullptr;
    EVP_PKEY_get_bn_param(key, name, &v);
    std::vector<u8> out(width);
    BN_bn2binpad(v, out.data(), int(width));
    BN_clear_free(v);
    return out;
  }
};
template <int kBits>
RsaKey<kBits>& Key() {
  static RsaKey<kBits> key;
  return key;
}

template <int kBits>
void BM_RsaPrivateCrtObrion(benchmark::State& state) {
  auto& k = Key<kBits>();
  std::vector<u8> out(k.k);
  for (auto _ : state)
    ObrAuxRsaPrivateCrt(out.data(), k.in.data(), k.p.data(), k.q.data(), k.dP.data(),
                        k.dQ.data(), k.qInv.data(), u32(k.k));
}

template <int kBits>
void BM_RsaPublicObrion(benchmark::State& state) {
  auto& k = Key<kBits>();
  std::vector<u8> out(k.k);
  for (auto _ : state)
    ObrAuxRsaPublic(out.data(), k.in.data(), k.e.data(), 4, k.n.data(), u32(k.k));
}

template <int kBits>
void BM_RsaPrivateCrtOpenSsl(benchmark::State& state) {
  auto& k = Key<kBits>();
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(k.key, nullptr);
  EVP_PKEY_decrypt_init(ctx);
  EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_NO_PADDING);
  std::vector<u8> out(k.k);
  for (auto _ : state) {
    std::size_t len = out.size();
    EVP_PKEY_decrypt(ctx, out.data(), &len, k.in.data(), k.k);
  }
  EVP_PKEY_CTX_free(ctx);
}

template <int kBits>
void BM_RsaPublicOpenSsl(benchmark::State& state) {
  auto& k = Key<kBits>();
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(k.key, nullptr);
  EVP_PKEY_encrypt_init(ctx);
  EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_NO_PADDING);
  std::vector<u8> out(k.k);
  for (auto _ : state) {
    std::size_t len = out.size();
    EVP_PKEY_encrypt(ctx, out.data(), &len, k.in.data(), k.k);
  }
  EVP_PKEY_CTX_free(ctx);
}

// The same key in libgcrypt: its raw private operation (CRT, with its blinding, as the software
// token calls it) and its raw public one.
template <int kBits>
struct GcryptRsaKey {
  gcry_sexp_t priv = nullptr, pub = nullptr, in = nullptr;
  GcryptRsaKey() {
    GcryptReady();
    auto& k = Key<kBits>();
    // libgcrypt keeps u = p^-1 mod q with p < q; OpenSSL's qInv is q^-1 mod p, so the factors
    // go in swapped.
    gcry_mpi_t n = Mpi(k.n), e = Mpi(k.e), d = Mpi(Get(k, "d", k.k)), p = Mpi(k.p),
               q = Mpi(k.q), u = Mpi(k.qInv);
    gcry_sexp_build(&priv, nullptr, "(private-key (rsa (n %m) (e %m) (d %m) (p %m) (q %m) (u %m)))",
                    n, e, d, q, p, u);
    gcry_sexp_build(&pub, nullptr, "(public-key (rsa (n %m) (e %m)))", n, e);
    gcry_mpi_t x = Mpi(k.in);
    gcry_sexp_build(&in, nullptr, "(enc-val (flags raw) (rsa (a %m)))", x);
    for (gcry_mpi_t m : {n, e, d, p, q, u, x}) gcry_mpi_release(m);
  }
  static gcry_mpi_t Mpi(const std::vector<u8>& v) {
    gcry_mpi_t m = nullptr;
    gcry_mpi_scan(&m, GCRYMPI_FMT_USG, v.data(), v.size(), nullptr);
    return m;
  }
  static std::vector<u8> Get(RsaKey<kBits>& k, const char* name, std::size_t width) {
    return k.Get(name, width);
  }
};
template <int kBits>
GcryptRsaKey<kBits>& GKey() {
  static GcryptRsaKey<kBits> key;
  return key;
}

template <int kBits>
void BM_RsaPrivateCrtGcrypt(benchmark::State& state) {
  auto& k = GKey<kBits>();
  for (auto _ : state) {
    gcry_sexp_t plain = nullptr;
    if (gcry_pk_decrypt(&plain, k.in, k.priv) != 0) {
      state.SkipWithError("gcry_pk_decrypt failed");
      break;
    }
    gcry_sexp_release(plain);
  }
}

template <int kBits>
void BM_RsaPublicGcrypt(benchmark::State& state) {
  auto& k = GKey<kBits>();
  gcry_mpi_t x = GcryptRsaKey<kBits>::Mpi(Key<kBits>().in);
  gcry_sexp_t data = nullptr;
  gcry_sexp_build(&data, nullptr, "(data (flags raw) (value %m))", x);
  for (auto _ : state) {
    gcry_sexp_t enc = nullptr;
    if (gcry_pk_encrypt(&enc, data, k.pub) != 0) {
      state.SkipWithError("gcry_pk_encrypt failed");
      break;
    }
    gcry_sexp_release(enc);
  }
  gcry_sexp_release(data);
  gcry_mpi_release(x);
}

}  // namespace

BENCHMARK(BM_Tdes3EcbObrion);
BENCHMARK(BM_Tdes3EcbOpenSsl);
BENCHMARK(BM_Tdes3EcbGcrypt);
BENCHMARK(BM_Tdes3OneBlockObrion);
BENCHMARK(BM_Tdes3OneBlockOpenSsl);
BENCHMARK(BM_Tdes3OneBlockGcrypt);
BENCHMARK(BM_Tdes3CbcDecryptObrion);
BENCHMARK(BM_Tdes3CbcDecryptOpenSsl);
BENCHMARK(BM_Tdes3CbcDecryptGcrypt);
BENCHMARK(BM_DigestObrion<OBR_AUX_HASH_MD5>)->Name("BM_Md5Obrion");
BENCHMARK(BM_Md5OpenSsl);
BENCHMARK(BM_DigestGcrypt<GCRY_MD_MD5>)->Name("BM_Md5Gcrypt");
BENCHMARK(BM_DigestObrion<OBR_AUX_HASH_SHA1>)->Name("BM_Sha1Obrion");
BENCHMARK(BM_Sha1OpenSsl);
BENCHMARK(BM_DigestGcrypt<GCRY_MD_SHA1>)->Name("BM_Sha1Gcrypt");
BENCHMARK(BM_Sha1ShortObrion);
BENCHMARK(BM_Sha1ShortStackObrion);
BENCHMARK(BM_Sha1ShortOpenSsl);
BENCHMARK(BM_Sha1ShortGcrypt);
BENCHMARK(BM_RsaPrivateCrtObrion<2048>)->Name("BM_Rsa2048PrivateCrtObrion")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RsaPrivateCrtOpenSsl<2048>)->Name("BM_Rsa2048PrivateCrtOpenSsl")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RsaPrivateCrtGcrypt<2048>)->Name("BM_Rsa2048PrivateCrtGcrypt")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RsaPublicObrion<2048>)->Name("BM_Rsa2048PublicObrion")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RsaPublicOpenSsl<2048>)->Name("BM_Rsa2048PublicOpenSsl")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RsaPublicGcrypt<2048>)->Name("BM_Rsa2048PublicGcrypt")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RsaPrivateCrtObrion<1024>)->Name("BM_Rsa1024PrivateCrtObrion")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RsaPrivateCrtOpenSsl<1024>)->Name("BM_Rsa1024PrivateCrtOpenSsl")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RsaPrivateCrtGcrypt<1024>)->Name("BM_Rsa1024PrivateCrtGcrypt")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RsaPublicObrion<1024>)->Name("BM_Rsa1024PublicObrion")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RsaPublicOpenSsl<1024>)->Name("BM_Rsa1024PublicOpenSsl")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RsaPublicGcrypt<1024>)->Name("BM_Rsa1024PublicGcrypt")->Unit(benchmark::kMicrosecond);

namespace {

std::string CpuModel() {
  std::FILE* f = std::fopen("/proc/cpuinfo", "r");
  if (!f) return "unknown";
  char line[512];
  std::string model = "unknown";
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, "model name", 10) == 0) {
      const char* colon = std::strchr(line, ':');
      if (colon) model = std::string(colon + 2, std::strcspn(colon + 2, "\n"));
      break;
    }
  }
  std::fclose(f);
  return model;
}

// The form asked for on the command line (removed from the arguments); false for an unknown one.
bool TakeFormFlag(int* argc, char** argv, obr::bn::MontgomeryForm* form, std::string* name) {
  using obr::bn::MontgomeryForm;
  const char* kFlag = "--obr_rsa_form=";
  int kept = 0;
  bool ok = true;
  for (int i = 0; i < *argc; ++i) {
    if (std::strncmp(argv[i], kFlag, std::strlen(kFlag)) != 0) {
      argv[kept++] = argv[i];
      continue;
    }
    *name = argv[i] + std::strlen(kFlag);
    if (*name == "auto") *form = MontgomeryForm::kAuto;
    else if (*name == "ifma") *form = MontgomeryForm::kIfma;
    else if (*name == "adx") *form = MontgomeryForm::kAdx;
    else if (*name == "sized") *form = MontgomeryForm::kSized;
    else if (*name == "generic") *form = MontgomeryForm::kGeneric;
    else ok = false;
  }
  *argc = kept;
  return ok;
}

// The RSA products this library takes with the form asked for.
std::string ObrionPath(obr::bn::MontgomeryForm form) {
  using obr::bn::MontgomeryForm;
  const bool ifma = obr::bn::HasIfma(), adx = obr::bn::HasAdx();
  constexpr const char* kBlocks = "BMI2/ADX, 8-limb blocks (rows for other lengths)";
  if (form == MontgomeryForm::kAuto && ifma && adx)
    return std::string("AVX-512 IFMA, 52-bit digits, CRT halves in lockstep; public exponents "
                       "modulo up to 1024 bits: ") + kBlocks;
  if ((form == MontgomeryForm::kAuto || form == MontgomeryForm::kIfma) && ifma)
    return "AVX-512 IFMA, 52-bit digits, CRT halves in lockstep";
  if (form == MontgomeryForm::kSized) return "portable, unrolled for the common sizes";
  if (form == MontgomeryForm::kGeneric) return "portable, any size";
  return adx ? kBlocks : "portable, unrolled for the common sizes";
}

// OpenSSL 3 runs its IFMA code for the 1024-bit halves of RSA-2048 keys when the processor has
// IFMA and its capability mask (OPENSSL_ia32cap) leaves the bit on.
std::string OpenSslPath() {
  const char* cap = std::getenv("OPENSSL_ia32cap");
  const bool masked = cap != nullptr && std::strstr(cap, "~0x200000") != nullptr;
  std::string path = obr::bn::HasIfma() && !masked
                         ? "AVX-512 IFMA for RSA-2048 (1024-bit halves), BMI2/ADX otherwise"
                         : "BMI2/ADX (IFMA off)";
  if (cap) path += std::string(" (OPENSSL_ia32cap=") + cap + ")";
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  auto form = obr::bn::MontgomeryForm::kAuto;
  std::string formName = "auto";
  if (!TakeFormFlag(&argc, argv, &form, &formName)) {
    std::fprintf(stderr, "--obr_rsa_form: auto, ifma, adx, sized or generic\n");
    return 2;
  }
  obr::bn::UseMontgomeryFormForTesting(form);
  benchmark::AddCustomContext("cpu_model", CpuModel());
  benchmark::AddCustomContext("obrion_rsa_form", formName + ": " + ObrionPath(form));
  benchmark::AddCustomContext("openssl_rsa", OpenSslPath());
  benchmark::AddCustomContext("openssl_version", OpenSSL_version(OPENSSL_VERSION));
  // libgcrypt's own report of the processor features its code paths use.
  GcryptReady();
  benchmark::AddCustomContext("libgcrypt_version", gcry_check_version(nullptr));
  if (char* hw = gcry_get_config(0, "hwflist")) {
    std::string flags(hw);
    gcry_free(hw);
    while (!flags.empty() && (flags.back() == '\n' || flags.back() == ':')) flags.pop_back();
    benchmark::AddCustomContext("libgcrypt_paths", flags);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
