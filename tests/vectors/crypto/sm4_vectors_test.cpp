// The SM4 examples of GB/T 32907: the ECB examples from the vector file, and example 2, one
// million encryptions of the plaintext under the same key.
#include <gtest/gtest.h>

#include "crypto/sm4.h"
#include "vector_file.h"

namespace obr::test {
namespace {

TEST(Sm4Vectors, EcbExamplesBothDirections) {
  const auto records = ReadVectorFile("sm4-ecb.txt");
  ASSERT_EQ(records.size(), 4u);
  for (const auto& r : records) {
    const auto key = FromHex(r.at("KEY")), plain = FromHex(r.at("PLAINTEXT")),
               cipher = FromHex(r.at("CIPHERTEXT"));
    ASSERT_EQ(plain.size() % 16, 0u);
    std::vector<u8> enc(plain.size()), dec(plain.size());
    for (std::size_t b = 0; b < plain.size(); b += 16) {
      Sm4EncryptBlock(key.data(), plain.data() + b, enc.data() + b);
      Sm4DecryptBlock(key.data(), cipher.data() + b, dec.data() + b);
    }
    EXPECT_EQ(LowerHex(enc.data(), enc.size()), r.at("CIPHERTEXT"));
    EXPECT_EQ(LowerHex(dec.data(), dec.size()), r.at("PLAINTEXT"));
  }
}

TEST(Sm4Vectors, OneMillionEncryptions) {
  const auto key = FromHex("0123456789abcdeffedcba9876543210");
  auto block = key;  // the example's plaintext equals its key
  for (int i = 0; i < 1000000; ++i) Sm4EncryptBlock(key.data(), block.data(), block.data());
  EXPECT_EQ(LowerHex(block.data(), 16), "595298c7c6fd271f0402f804c33d3f66");
}

}  // namespace
}  // namespace obr::test
