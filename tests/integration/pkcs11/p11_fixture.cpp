/*
 * Supplies the shared plumbing for PKCS #11 tests: one cached function list, one temporary token
 * store, and thin wrappers around the module's C calls. SetUpTestSuite points the environment at
 * the store and creates the tokens before SetUp initialises the module, and TearDown finalises it.
 * The wrappers mostly record failures with EXPECT and still return, so a test goes on after a
 * failed helper.
 */
#include "p11_fixture.h"

#include <memory>

#include "platform/platform.h"
#include "support/env.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace obr::p11test {
namespace {

std::string Stage(const std::string& name) {
  return test::Utf8(test::NativePath(std::string(OBR_TEST_STAGE_DIR) + "/" + name));
}

// Empty until SetUpTestSuite fills it. Being a function-local static, it keeps the directory until
// the program exits, so later suites find the same tokens.
std::unique_ptr<test::TempDir>& Store() {
  static std::unique_ptr<test::TempDir> dir;
  return dir;
}

}  // namespace

CK_FUNCTION_LIST* F() {
  // The initialiser runs once, even with several threads calling, and a null result is cached too:
  // a failed load is not retried.
  static CK_FUNCTION_LIST* list = [] {
    const std::string suffix = OBR_TEST_LIB_SUFFIX;
    const std::string file = suffix == ".dll" ? "obrion-pkcs11.dll" : "libobrion-pkcs11" + suffix;
    void* module = platform::LoadModule(test::Utf16(Stage(file)).c_str());
    if (module == nullptr) return static_cast<CK_FUNCTION_LIST*>(nullptr);
    auto get = reinterpret_cast<CK_C_GetFunctionList>(platform::FindSymbol(module, "C_GetFunctionList"));
    CK_FUNCTION_LIST* l = nullptr;
    if (get == nullptr || get(&l) != CKR_OK) return static_cast<CK_FUNCTION_LIST*>(nullptr);
    return l;
  }();
  return list;
}

int Obr(const std::vector<std::string>& args) {
  std::vector<std::string> argv{Stage(std::string("obr") + OBR_TEST_EXE_SUFFIX)};
  argv.insert(argv.end(), args.begin(), args.end());
  const test::ProcessResult r = test::RunProcess(argv, {}, "", 120000);
  if (r.status != 0) ADD_FAILURE() << "obr failed: " << r.err;
  return r.status;
}

void P11::SetUpTestSuite() {
  // GoogleTest calls this for each suite built on the fixture, so a second suite must reuse the
  // store rather than create the same tokens again.
  if (Store()) return;
  Store() = std::make_unique<test::TempDir>("p11");
  test::SetEnv("OBR_TOKEN_STORE", test::Utf8(Store()->File(u"store")));
  Obr({"token", "create", "p11-a", "--kdf-iterations", "1000"});
  Obr({"token", "create", "p11-b", "--user-retries", "3", "--kdf-iterations", "1000"});
}

void P11::SetUp() {
  ASSERT_NE(F(), nullptr) << "the staged module cannot be loaded";
  ASSERT_EQ(F()->C_Initialize(nullptr), CKR_OK);
}

void P11::TearDown() {
  // TearDown runs even when an assertion in SetUp failed, so the list may still be null here.
  if (F() != nullptr) F()->C_Finalize(nullptr);
}

CK_SESSION_HANDLE P11::Open(CK_SLOT_ID slot, bool rw) {
  CK_SESSION_HANDLE s = 0;
  EXPECT_EQ(F()->C_OpenSession(slot, CKF_SERIAL_SESSION | (rw ? CKF_RW_SESSION : 0), nullptr,
                               nullptr, &s),
            CKR_OK);
  return s;
}

CK_SESSION_HANDLE P11::LoggedIn(CK_SLOT_ID slot) {
  const CK_SESSION_HANDLE s = Open(slot);
  // 6 is the length of kUserPin without its terminating NUL.
  EXPECT_EQ(F()->C_Login(s, CKU_USER, (CK_UTF8CHAR_PTR)kUserPin, 6), CKR_OK);
  return s;
}

void P11::Generate(CK_SESSION_HANDLE s, bool sm2, const std::string& id, CK_OBJECT_HANDLE* pub,
                   CK_OBJECT_HANDLE* pri) {
  CK_ULONG bits = 1024;
  CK_ATTRIBUTE rsa[] = {{CKA_MODULUS_BITS, &bits, sizeof bits},
                        {CKA_ID, (void*)id.data(), id.size()}};
  CK_ATTRIBUTE ec[] = {{CKA_EC_PARAMS, (void*)OBR_CKA_EC_PARAMS_SM2, OBR_CKA_EC_PARAMS_SM2_LEN},
                       {CKA_ID, (void*)id.data(), id.size()}};
  CK_ATTRIBUTE priTmpl[] = {{CKA_ID, (void*)id.data(), id.size()}};
  CK_MECHANISM m = {sm2 ? CKM_EC_KEY_PAIR_GEN : CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
  // Both public templates hold two attributes, so the count 2 fits either choice. A failed ASSERT
  // leaves only this helper, not the calling test.
  ASSERT_EQ(F()->C_GenerateKeyPair(s, &m, sm2 ? ec : rsa, 2, priTmpl, 1, pub, pri), CKR_OK);
}

std::vector<CK_OBJECT_HANDLE> P11::Find(CK_SESSION_HANDLE s, std::vector<CK_ATTRIBUTE> tmpl) {
  std::vector<CK_OBJECT_HANDLE> found;
  EXPECT_EQ(F()->C_FindObjectsInit(s, tmpl.data(), tmpl.size()), CKR_OK);
  // Handles arrive in batches of up to 8: ten matches come as 8, then 2, then 0, which ends the
  // loop.
  CK_OBJECT_HANDLE h[8];
  CK_ULONG n = 0;
  while (F()->C_FindObjects(s, h, 8, &n) == CKR_OK && n != 0) found.insert(found.end(), h, h + n);
  EXPECT_EQ(F()->C_FindObjectsFinal(s), CKR_OK);
  return found;
}

std::vector<unsigned char> P11::Attr(CK_SESSION_HANDLE s, CK_OBJECT_HANDLE o, CK_ATTRIBUTE_TYPE t) {
  // A null pValue asks only for the length; the second call fills a buffer of that size. If the
  // first call fails, the result is empty and no test failure is recorded.
  CK_ATTRIBUTE a = {t, nullptr, 0};
  if (F()->C_GetAttributeValue(s, o, &a, 1) != CKR_OK) return {};
  std::vector<unsigned char> v(a.ulValueLen);
  a.pValue = v.data();
  EXPECT_EQ(F()->C_GetAttributeValue(s, o, &a, 1), CKR_OK);
  return v;
}

CK_FLAGS P11::TokenFlags(CK_SLOT_ID slot) {
  CK_TOKEN_INFO info{};
  EXPECT_EQ(F()->C_GetTokenInfo(slot, &info), CKR_OK);
  return info.flags;
}

}  // namespace obr::p11test
