// The store's files as the file system holds them: owner-only modes, and records of a later
// driver that an older one keeps when it rewrites the token.
#include <openssl/sha.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "../harness.h"

namespace obr::sttest {
namespace {

class SoftTokenStoreFiles : public SoftTokenTest {};

TEST_F(SoftTokenStoreFiles, EverythingIsReadableByItsOwnerOnly) {
  Create("KeyA");
  u32 hDev = Connect("KeyA");
  ASSERT_EQ(T().LockDev(hDev, 0), SAR_OK);  // the lock file too
  struct stat st;
  // ASSERT rather than EXPECT, because st holds nothing usable when stat fails. The mask 0777
  // keeps the permission bits and drops the file type.
  ASSERT_EQ(stat(store_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u) << "the store directory";
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(store_)) {
    ASSERT_EQ(stat(e.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << e.path();
    ++files;
  }
  EXPECT_EQ(files, 3) << "token, plug state and lock file; no temporary file left";
}

// Appends a record to the body of a token image and seals it again (SHA-256 over head and body).
std::vector<u8> WithExtraRecord(const std::vector<u8>& image, u16 tag, const std::string& value) {
  // An image is a 16-byte head, the body and a 32-byte digest, so fewer than 48 bytes would give
  // an invalid range here. A record is a 2-byte tag, a 4-byte length and the value, numbers low
  // byte first: tag 0x7E01 with a 37-byte value becomes 01 7E 25 00 00 00 and the text, 43 bytes
  // in all.
  std::vector<u8> body(image.begin() + 16, image.end() - 32);
  body.push_back(static_cast<u8>(tag));
  body.push_back(static_cast<u8>(tag >> 8));
  u32 n = static_cast<u32>(value.size());
  for (int i = 0; i < 4; ++i) body.push_back(static_cast<u8>(n >> (8 * i)));
  body.insert(body.end(), value.begin(), value.end());
  // The first 12 bytes of the head stay; its last 4 are the body length, which has to count the
  // new record.
  std::vector<u8> out(image.begin(), image.begin() + 12);
  u32 len = static_cast<u32>(body.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<u8>(len >> (8 * i)));
  out.insert(out.end(), body.begin(), body.end());
  u8 digest[32];
  // At this point out holds head and body only, so the digest covers the new length too.
  SHA256(out.data(), out.size(), digest);
  out.insert(out.end(), digest, digest + 32);
  return out;
}

TEST_F(SoftTokenStoreFiles, RecordsOfALaterDriverSurviveARewrite) {
  Create("KeyA");
  const std::u16string file = StoreFile(TokenFileOf("KeyA"));
  std::vector<u8> image;
  ASSERT_TRUE(test::ReadFileBytes(file, image));
  const std::string later = "a container this driver does not know";
  ASSERT_TRUE(test::WriteFileBytes(file, WithExtraRecord(image, 0x7E01, later)));

  u32 hDev = Connect("KeyA");
  // The label change is what causes the rewrite; finding the new label next to the old record
  // shows that the file is not simply the one written above.
  ASSERT_EQ(T().SetLabel(hDev, "rewritten"), SAR_OK);
  ASSERT_TRUE(test::ReadFileBytes(file, image));
  std::string bytes(image.begin(), image.end());
  EXPECT_NE(bytes.find(later), std::string::npos) << "the unknown record was dropped";
  EXPECT_NE(bytes.find("rewritten"), std::string::npos);
  DrvDevInfo info;
  EXPECT_EQ(T().GetDevInfo(hDev, &info), SAR_OK);
}

TEST_F(SoftTokenStoreFiles, WithoutTheSettingTheStoreIsThePerUserDataDirectory) {
  const std::string savedHome = GetEnv("HOME"), savedData = GetEnv("XDG_DATA_HOME");
  struct Case {
    std::string store, home, data, expected;
    const char* why;
  } cases[] = {
      {"", "/h/ann", "/d/ann", "/d/ann/obrion/tokens", "XDG_DATA_HOME when it is set"},
      {"", "/h/ann", "", "/h/ann/.local/share/obrion/tokens", "else under the home directory"},
      {"", "/h/ann", "rel/data", "/h/ann/.local/share/obrion/tokens", "a relative XDG_DATA_HOME is ignored"},
      {"/s/mine", "/h/ann", "/d/ann", "/s/mine", "OBR_TOKEN_STORE overrides both"},
  };
  // The checks in the loop are EXPECTs, so a failing case still reaches the lines that restore the
  // environment.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    SetEnv(SOFTTOKEN_STORE_ENV, c.store);
    SetEnv("HOME", c.home);
    SetEnv("XDG_DATA_HOME", c.data);
    char dir[256] = {};
    u32 len = sizeof dir;
    // Asking for the directory's name creates nothing, so the made-up places stay untouched.
    EXPECT_EQ(C().StoreDir(nullptr, dir, &len), SAR_OK);
    EXPECT_EQ(std::string(dir), c.expected);
  }
  // GetEnv gives an empty string for an unset variable and SetEnv removes a variable for an empty
  // string, so one that was unset before is unset again.
  SetEnv("HOME", savedHome);
  SetEnv("XDG_DATA_HOME", savedData);
  SetEnv(SOFTTOKEN_STORE_ENV, store_);
}

}  // namespace
}  // namespace obr::sttest
