// The block the library writes is two-key triple DES in ECB as OpenSSL computes it: a check of
// the encipherment that does not rest on the library's own DES.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "../cfg_files.h"

namespace obr::cfgtest {
namespace {

// Writes record blocks through the library's function table, then deciphers the resulting file
// with OpenSSL and compares the plain bytes. The cipher text starts at offset 9, and the byte
// before it gives the pad length the test adds to the expected block. OpenSSL's own padding
// handling is switched off, so pad bytes come back as data and are compared too.
Bytes OpenSslDecipher(const Bytes& cipher) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  Bytes plain(cipher.size() + 16);
  int n = 0, tail = 0;
  EXPECT_EQ(EVP_DecryptInit_ex(ctx, EVP_des_ede_ecb(), nullptr, CfgKey().data(), nullptr), 1);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EXPECT_EQ(EVP_DecryptUpdate(ctx, plain.data(), &n, cipher.data(), static_cast<int>(cipher.size())), 1);
  EXPECT_EQ(EVP_DecryptFinal_ex(ctx, plain.data() + n, &tail), 1);
  EVP_CIPHER_CTX_free(ctx);
  plain.resize(static_cast<std::size_t>(n + tail));
  return plain;
}

TEST(CfgCipher, WrittenBlockIsTwoKeyTripleDesEcbWithItsPadding) {
  struct Case {
    Bytes block;
    const char* why;
  } cases[] = {
      {Records({{0x0008, Le32(0)}, {0x8004, Wide(u"ab")}}), "16 bytes: no padding"},
      {Records({{0x0008, Le32(0)}, {0x8004, Wide(u"abc")}}), "18 bytes: six bytes of 0x06"},
      {Records({{0x8821, Wide(u"a longer text over several blocks")}}), "several blocks"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    test::TempDir dir("cfgssl");
    const std::u16string path = dir.File(u"TovikCFG.bin");
    const ObrCfgFunctionList& t = Table();
    OBR_CFG_HANDLE h = 0;
    ASSERT_EQ(t.ObrCfgOpen(W(path), OBR_CFG_MODE_WRITE, &h), RC_OK);
    ASSERT_EQ(t.ObrCfgSetData(h, c.block.data(), static_cast<u32>(c.block.size()), 0), RC_OK);
    t.ObrCfgClose(h);
    Bytes file;
    ASSERT_TRUE(test::ReadFileBytes(path, file));
    ASSERT_GE(file.size(), 9u);
    const u8 p = file[8];
    Bytes expected = c.block;
    // Appends p bytes of value p. The 18-byte block has p = 6 and grows to 24, three whole DES
    // blocks; with p = 0 nothing is added.
    expected.insert(expected.end(), p, p);
    EXPECT_EQ(OpenSslDecipher(Bytes(file.begin() + 9, file.end())), expected);
  }
}

}  // namespace
}  // namespace obr::cfgtest
