// The staged PKCS #11 module loaded by path, over virtual tokens that the staged obr makes in a
// store of this program's own. Each test initialises the module and finalises it again.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <p11-kit/pkcs11.h>

#include "obrion_pkcs11.h"

namespace obr::p11test {

inline constexpr char kUserPin[] = "123456";
inline constexpr char kSoPin[] = "12345678";

// The module's function list (loaded once per program).
CK_FUNCTION_LIST* F();
// Runs the staged obr with the arguments; its exit status.
int Obr(const std::vector<std::string>& args);

class P11 : public ::testing::Test {
 protected:
  // Makes the store and the tokens of the program: "p11-a" (port 1, application DEFAULT) and
  // "p11-b" (port 2, user PIN retries 3) in one store for the whole program.
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;

  CK_SESSION_HANDLE Open(CK_SLOT_ID slot = 0x101, bool rw = true);
  CK_SESSION_HANDLE LoggedIn(CK_SLOT_ID slot = 0x101);
  // Generates an RSA pair (or SM2 when `sm2`) with the ID; out the handles.
  void Generate(CK_SESSION_HANDLE s, bool sm2, const std::string& id, CK_OBJECT_HANDLE* pub,
                CK_OBJECT_HANDLE* pri);
  std::vector<CK_OBJECT_HANDLE> Find(CK_SESSION_HANDLE s, std::vector<CK_ATTRIBUTE> tmpl);
  std::vector<unsigned char> Attr(CK_SESSION_HANDLE s, CK_OBJECT_HANDLE o, CK_ATTRIBUTE_TYPE t);
  CK_FLAGS TokenFlags(CK_SLOT_ID slot);
};

}  // namespace obr::p11test
