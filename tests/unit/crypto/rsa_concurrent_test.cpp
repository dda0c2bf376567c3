// The RSA slots keep their arithmetic state per call: several threads computing at once with
// different keys and lengths get exactly the answers of a single thread.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/types.h"
#include "crypto/aux_ops.h"
#include "crypto/bignum.h"
#include "der_reader.h"

namespace obr {
namespace {

using Bytes = std::vector<u8>;

// One key with a fixed input and the answers computed before any thread starts. Numbers are
// big-endian at full width: k bytes for the modulus and k / 2 for the CRT parts.
struct Job {
  std::size_t k;
  Bytes n, p, q, dP, dQ, qInv, in, pubOut, privOut;
};

Job MakeJob(u32 flags, std::size_t k, u8 seed) {
  Bytes der(OBR_AUX_RSA_BLOB_SIZE);
  u32 len = 0;
  EXPECT_EQ(ObrAuxRsaGenKeyPair(der.data(), &len, flags | OBR_AUX_RSA_DER_PRIV), 0u);
  // The nine integers follow the PKCS#1 order: version, n, e, d, p, q, dP, dQ, qInv. The version,
  // e and d are not needed here.
  const auto ints = test::ReadDerIntegers(der.data(), len);
  EXPECT_EQ(ints.size(), 9u);
  Job j;
  j.k = k;
  j.n = test::RightAligned(ints[1], k);
  j.p = test::RightAligned(ints[4], k / 2);
  j.q = test::RightAligned(ints[5], k / 2);
  j.dP = test::RightAligned(ints[6], k / 2);
  j.dQ = test::RightAligned(ints[7], k / 2);
  j.qInv = test::RightAligned(ints[8], k / 2);
  j.in.resize(k);
  for (std::size_t i = 0; i < k; ++i) j.in[i] = u8(seed + i * 11);
  // A full-length modulus has a top byte of at least 0x80, so a top byte of 5 keeps the input
  // below it.
  j.in[0] = 0x05;
  return j;
}

const Bytes kE = {0x00, 0x01, 0x00, 0x01};

bool Compute(const Job& j, Bytes* pub, Bytes* priv) {
  // Clearing the outputs first keeps an earlier job's answer from passing as this one's.
  pub->assign(j.k, 0);
  priv->assign(j.k, 0);
  return ObrAuxRsaPublic(pub->data(), j.in.data(), kE.data(), 4, j.n.data(), u32(j.k)) == 0 &&
         ObrAuxRsaPrivateCrt(priv->data(), j.in.data(), j.p.data(), j.q.data(), j.dP.data(),
                             j.dQ.data(), j.qInv.data(), u32(j.k)) == 0;
}

// Every form of the Montgomery products, as every thread takes the same one.
class RsaConcurrent : public testing::TestWithParam<bn::MontgomeryForm> {
 protected:
  void SetUp() override {
    if (GetParam() == bn::MontgomeryForm::kAdx && !bn::HasAdx())
      GTEST_SKIP() << "no instruction form in this build or on this processor";
    if (GetParam() == bn::MontgomeryForm::kIfma && !bn::HasIfma())
      GTEST_SKIP() << "no AVX-512 IFMA in this build or on this processor";
    bn::UseMontgomeryFormForTesting(GetParam());
  }
  void TearDown() override { bn::UseMontgomeryFormForTesting(bn::MontgomeryForm::kAuto); }
};
INSTANTIATE_TEST_SUITE_P(Forms, RsaConcurrent,
                         testing::Values(bn::MontgomeryForm::kIfma, bn::MontgomeryForm::kAdx,
                                         bn::MontgomeryForm::kSized, bn::MontgomeryForm::kGeneric),
                         [](const auto& info) {
                           return info.param == bn::MontgomeryForm::kIfma    ? "Ifma"
                                  : info.param == bn::MontgomeryForm::kAdx   ? "Adx"
                                  : info.param == bn::MontgomeryForm::kSized ? "Sized"
                                                                             : "Generic";
                         });

TEST_P(RsaConcurrent, ThreadsGetTheAnswersOfASingleThread) {
  std::vector<Job> jobs = {MakeJob(OBR_AUX_RSA_1024, 128, 1), MakeJob(OBR_AUX_RSA_2048, 256, 2),
                           MakeJob(OBR_AUX_RSA_1024, 128, 3)};
  for (auto& j : jobs) ASSERT_TRUE(Compute(j, &j.pubOut, &j.privOut));

  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      Bytes pub, priv;
      for (int i = 0; i < 12; ++i) {
        const Job& j = jobs[std::size_t(t + i) % jobs.size()];
        if (!Compute(j, &pub, &priv) || pub != j.pubOut || priv != j.privOut) ++wrong;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace obr
