// The standard's answers of the module: state, arguments, handles, the length protocol, login
// and PIN flags, objects, digests, signatures and slot events.
#include <cstring>

#include "p11_fixture.h"
#include "support/env.h"

namespace obr::p11test {
namespace {

using Bytes = std::vector<unsigned char>;

// The terminating null is left out, so the result compares equal to bytes the module returned with
// an explicit length.
Bytes B(const char* s) { return Bytes(s, s + std::strlen(s)); }

// A plain TEST and not a TEST_F: it needs the module uninitialised when it starts, and it leaves
// it finalised.
TEST(P11Lifecycle, CallsOutsideInitialisationAndBadArguments) {
  ASSERT_NE(F(), nullptr);
  CK_ULONG n = 0;
  EXPECT_EQ(F()->C_GetSlotList(CK_FALSE, nullptr, &n), CKR_CRYPTOKI_NOT_INITIALIZED);
  EXPECT_EQ(F()->C_Finalize(nullptr), CKR_CRYPTOKI_NOT_INITIALIZED);
  CK_C_INITIALIZE_ARGS args{};
  // The standard wants pReserved null; the address of n serves as a handy non-null pointer. The
  // refusal must leave the module uninitialised, or the C_Initialize that follows would not return
  // CKR_OK.
  args.pReserved = &n;
  EXPECT_EQ(F()->C_Initialize(&args), CKR_ARGUMENTS_BAD);
  args.pReserved = nullptr;
  args.flags = CKF_OS_LOCKING_OK;
  ASSERT_EQ(F()->C_Initialize(&args), CKR_OK);
  EXPECT_EQ(F()->C_Initialize(nullptr), CKR_CRYPTOKI_ALREADY_INITIALIZED);
  // A refused C_Finalize has to leave the module running, which the successful call after it
  // shows.
  EXPECT_EQ(F()->C_Finalize(&n), CKR_ARGUMENTS_BAD);
  EXPECT_EQ(F()->C_Finalize(nullptr), CKR_OK);
  CK_FUNCTION_LIST* again = nullptr;
  // The function list can be had without initialisation: the module is already finalised here, and
  // the same table must come back.
  EXPECT_EQ(F()->C_GetFunctionList(&again), CKR_OK);
  EXPECT_EQ(again, F());
  EXPECT_EQ(F()->C_GetFunctionList(nullptr), CKR_ARGUMENTS_BAD);
}

TEST_F(P11, SlotListAndInformation) {
  CK_ULONG n = 0;
  ASSERT_EQ(F()->C_GetSlotList(CK_TRUE, nullptr, &n), CKR_OK);
  // An ASSERT, since the steps below need two slots: one offered place must be too few, and ids[1]
  // is compared.
  ASSERT_GE(n, 2u);
  CK_SLOT_ID ids[8] = {};
  CK_ULONG small = 1;
  // With room for one ID and at least two slots, the call refuses and writes the full count into
  // small, so a caller knows how much to allocate.
  EXPECT_EQ(F()->C_GetSlotList(CK_TRUE, ids, &small), CKR_BUFFER_TOO_SMALL);
  EXPECT_EQ(small, n);
  ASSERT_EQ(F()->C_GetSlotList(CK_TRUE, ids, &n), CKR_OK);
  EXPECT_EQ(ids[0], 0x101u);
  EXPECT_EQ(ids[1], 0x201u);
  CK_SLOT_INFO si{};
  EXPECT_EQ(F()->C_GetSlotInfo(0x101, &si), CKR_OK);
  EXPECT_TRUE(si.flags & CKF_TOKEN_PRESENT);
  EXPECT_TRUE(si.flags & CKF_REMOVABLE_DEVICE);
  EXPECT_EQ(F()->C_GetSlotInfo(0x999, &si), CKR_SLOT_ID_INVALID);
  CK_TOKEN_INFO ti{};
  EXPECT_EQ(F()->C_GetTokenInfo(0x999, &ti), CKR_SLOT_ID_INVALID);
  EXPECT_EQ(F()->C_GetTokenInfo(0x101, nullptr), CKR_ARGUMENTS_BAD);
  ASSERT_EQ(F()->C_GetTokenInfo(0x101, &ti), CKR_OK);
  // The text fields of CK_TOKEN_INFO are padded with blanks and have no terminating null. Eight
  // characters are the seven of DEFAULT and the first blank of the padding, which also rules out a
  // longer name.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(ti.label), 8), "DEFAULT ");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(ti.manufacturerID), 7), "Obrion ");
  const CK_FLAGS need = CKF_TOKEN_INITIALIZED | CKF_LOGIN_REQUIRED | CKF_USER_PIN_INITIALIZED | CKF_RNG;
  // Compared with the whole mask, because a plain truth test would pass with just one of the four
  // flags set.
  EXPECT_EQ(ti.flags & need, need);
  EXPECT_FALSE(ti.flags & CKF_PROTECTED_AUTHENTICATION_PATH);
}

// The protected authentication path exists only with the module's setting; a null PIN then asks
// through the middleware's PIN dialog, which without a display (none here, on purpose: nobody
// would answer it) is answered as cancelled.
TEST_F(P11, ProtectedPathOnlyWithTheSetting) {
  // Both guards stand at function scope, so they still hold for the null-PIN login after the
  // restart.
  test::ScopedEnv noX("DISPLAY", nullptr), noWayland("WAYLAND_DISPLAY", nullptr);
  EXPECT_FALSE(TokenFlags(0x101) & CKF_PROTECTED_AUTHENTICATION_PATH);
  CK_SESSION_HANDLE s = Open();
  EXPECT_EQ(F()->C_Login(s, CKU_USER, nullptr, 0), CKR_ARGUMENTS_BAD);
  // The module is restarted so that it meets the setting at initialisation. This also ends the
  // session behind s, which is why s is opened again below.
  ASSERT_EQ(F()->C_Finalize(nullptr), CKR_OK);
  {
    // The setting is in force just around C_Initialize. The flag is checked after this scope, so
    // the module must keep what it read then and not look the variable up at each query.
    test::ScopedEnv on("OBRION_PKCS11_PROTECTED_AUTH", "1");
    ASSERT_EQ(F()->C_Initialize(nullptr), CKR_OK);
  }
  EXPECT_TRUE(TokenFlags(0x101) & CKF_PROTECTED_AUTHENTICATION_PATH);
  s = Open();
  EXPECT_EQ(F()->C_Login(s, CKU_USER, nullptr, 0), CKR_FUNCTION_CANCELED);
  CK_SESSION_INFO info{};
  ASSERT_EQ(F()->C_GetSessionInfo(s, &info), CKR_OK);
  // A cancelled dialog must not leave a half-made login: the session is still public, and the
  // normal login after it succeeds.
  EXPECT_EQ(info.state, CKS_RW_PUBLIC_SESSION);
  EXPECT_EQ(F()->C_Login(s, CKU_USER, (CK_UTF8CHAR_PTR)kUserPin, 6), CKR_OK);  // a PIN still works
}

TEST_F(P11, MechanismListIsExactlyWhatWorks) {
  CK_ULONG n = 0;
  // The usual two calls: a null list returns the count, which sizes the vector for the second
  // call.
  ASSERT_EQ(F()->C_GetMechanismList(0x101, nullptr, &n), CKR_OK);
  std::vector<CK_MECHANISM_TYPE> mechs(n);
  ASSERT_EQ(F()->C_GetMechanismList(0x101, mechs.data(), &n), CKR_OK);
  auto has = [&](CK_MECHANISM_TYPE m) { return std::find(mechs.begin(), mechs.end(), m) != mechs.end(); };
  for (CK_MECHANISM_TYPE m : {CKM_RSA_PKCS, CKM_SHA1_RSA_PKCS, CKM_SHA256_RSA_PKCS, CKM_SHA_1,
                              CKM_SHA256, CKM_OBR_SM2, CKM_OBR_SM2_SM3, CKM_OBR_SM3})
    EXPECT_TRUE(has(m)) << std::hex << m;
  EXPECT_FALSE(has(CKM_ECDSA));
  EXPECT_FALSE(has(CKM_RSA_X_509));
  CK_MECHANISM_INFO info{};
  // C_GetMechanismInfo has to agree with the list: a mechanism missing there is refused here too.
  EXPECT_EQ(F()->C_GetMechanismInfo(0x101, CKM_ECDSA, &info), CKR_MECHANISM_INVALID);
  ASSERT_EQ(F()->C_GetMechanismInfo(0x101, CKM_RSA_PKCS, &info), CKR_OK);
  // For RSA the key size is given in bits.
  EXPECT_EQ(info.ulMaxKeySize, 2048u);
}

TEST_F(P11, SessionStatesAndHandles) {
  CK_SESSION_HANDLE s = 0;
  // Flags of 0 lack CKF_SERIAL_SESSION, which the standard requires in every C_OpenSession.
  EXPECT_EQ(F()->C_OpenSession(0x101, 0, nullptr, nullptr, &s), CKR_SESSION_PARALLEL_NOT_SUPPORTED);
  EXPECT_EQ(F()->C_OpenSession(0x777, CKF_SERIAL_SESSION, nullptr, nullptr, &s), CKR_SLOT_ID_INVALID);
  const CK_SESSION_HANDLE ro = Open(0x101, false);
  CK_SESSION_INFO info{};
  ASSERT_EQ(F()->C_GetSessionInfo(ro, &info), CKR_OK);
  EXPECT_EQ(info.state, CKS_RO_PUBLIC_SESSION);
  EXPECT_EQ(F()->C_GetSessionInfo(ro + 1000, &info), CKR_SESSION_HANDLE_INVALID);
  EXPECT_EQ(F()->C_Logout(ro), CKR_USER_NOT_LOGGED_IN);
  // The administrator has no read-only state in the standard, so this login fails while a
  // read-only session is open, although the PIN is the right one.
  EXPECT_EQ(F()->C_Login(ro, CKU_SO, (CK_UTF8CHAR_PTR)kSoPin, 8), CKR_SESSION_READ_ONLY_EXISTS);
  EXPECT_EQ(F()->C_Login(ro, 7, (CK_UTF8CHAR_PTR)kUserPin, 6), CKR_USER_TYPE_INVALID);
  EXPECT_EQ(F()->C_Login(ro, CKU_USER, nullptr, 0), CKR_ARGUMENTS_BAD);
  ASSERT_EQ(F()->C_Login(ro, CKU_USER, (CK_UTF8CHAR_PTR)kUserPin, 6), CKR_OK);
  EXPECT_EQ(F()->C_Login(ro, CKU_USER, (CK_UTF8CHAR_PTR)kUserPin, 6), CKR_USER_ALREADY_LOGGED_IN);
  ASSERT_EQ(F()->C_GetSessionInfo(ro, &info), CKR_OK);
  EXPECT_EQ(info.state, CKS_RO_USER_FUNCTIONS);
  // The login belongs to the token: a second session shares it, the last close ends it.
  const CK_SESSION_HANDLE rw = Open();
  ASSERT_EQ(F()->C_GetSessionInfo(rw, &info), CKR_OK);
  EXPECT_EQ(info.state, CKS_RW_USER_FUNCTIONS);
  // Closing ro does not end the login, as rw is still open on the token; C_CloseAllSessions then
  // closes rw as well, and the session opened afterwards starts out public.
  EXPECT_EQ(F()->C_CloseSession(ro), CKR_OK);
  EXPECT_EQ(F()->C_CloseSession(ro), CKR_SESSION_HANDLE_INVALID);
  EXPECT_EQ(F()->C_CloseAllSessions(0x101), CKR_OK);
  const CK_SESSION_HANDLE fresh = Open();
  ASSERT_EQ(F()->C_GetSessionInfo(fresh, &info), CKR_OK);
  EXPECT_EQ(info.state, CKS_RW_PUBLIC_SESSION);
}

// Runs on the token with three user tries: wrong PINs lower the count the flags show, the last
// one locks, the administrator unblocks (C_InitPIN) and the user changes the PIN back.
TEST_F(P11, WrongPinFlagsLockAndUnblock) {
  const CK_SESSION_HANDLE s = Open(0x201);
  const CK_UTF8CHAR_PTR bad = (CK_UTF8CHAR_PTR) "999999";
  EXPECT_EQ(F()->C_Login(s, CKU_USER, bad, 6), CKR_PIN_INCORRECT);
  // Three tries less one leaves two. The low-count flag stands for at least one wrong PIN since
  // the last good login, not for a particular number left.
  EXPECT_TRUE(TokenFlags(0x201) & CKF_USER_PIN_COUNT_LOW);
  EXPECT_EQ(F()->C_Login(s, CKU_USER, bad, 6), CKR_PIN_INCORRECT);
  EXPECT_TRUE(TokenFlags(0x201) & CKF_USER_PIN_FINAL_TRY);
  // The third miss uses up the last try, so the answer to this same call is already CKR_PIN_LOCKED
  // and not CKR_PIN_INCORRECT.
  EXPECT_EQ(F()->C_Login(s, CKU_USER, bad, 6), CKR_PIN_LOCKED);
  EXPECT_TRUE(TokenFlags(0x201) & CKF_USER_PIN_LOCKED);
  // Once locked, the right PIN is refused as well; otherwise the lock would still tell a right
  // guess from a wrong one.
  EXPECT_EQ(F()->C_Login(s, CKU_USER, (CK_UTF8CHAR_PTR)kUserPin, 6), CKR_PIN_LOCKED);
  // C_InitPIN belongs to the administrator, so it is tried once before that login and once after
  // it.
  EXPECT_EQ(F()->C_InitPIN(s, (CK_UTF8CHAR_PTR) "654321", 6), CKR_USER_NOT_LOGGED_IN);
  ASSERT_EQ(F()->C_Login(s, CKU_SO, (CK_UTF8CHAR_PTR)kSoPin, 8), CKR_OK);
  EXPECT_EQ(F()->C_InitPIN(s, (CK_UTF8CHAR_PTR) "654321", 6), CKR_OK);
  // One user at a time can be logged in to a token, so the administrator has to leave before the
  // user's login below.
  EXPECT_EQ(F()->C_Logout(s), CKR_OK);
  EXPECT_FALSE(TokenFlags(0x201) & (CKF_USER_PIN_LOCKED | CKF_USER_PIN_COUNT_LOW));
  ASSERT_EQ(F()->C_Login(s, CKU_USER, (CK_UTF8CHAR_PTR) "654321", 6), CKR_OK);
  // Puts back the PIN the fixture's constant names, which the last login then uses.
  EXPECT_EQ(F()->C_SetPIN(s, (CK_UTF8CHAR_PTR) "654321", 6, (CK_UTF8CHAR_PTR)kUserPin, 6), CKR_OK);
  EXPECT_EQ(F()->C_Logout(s), CKR_OK);
  EXPECT_EQ(F()->C_Login(s, CKU_USER, (CK_UTF8CHAR_PTR)kUserPin, 6), CKR_OK);
  EXPECT_FALSE(TokenFlags(0x201) & CKF_USER_PIN_TO_BE_CHANGED);
}

TEST_F(P11, DigestsOneStepMultiPartAndEmpty) {
  const CK_SESSION_HANDLE s = Open();
  struct Case {
    CK_MECHANISM_TYPE mech;
    const char* input;
    const char* hexDigest;
  } cases[] = {
      {CKM_SHA_1, "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {CKM_SHA_1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {CKM_SHA256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {CKM_SHA256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {CKM_OBR_SM3, "", "1ab21d8355cfa17f8e61194831e81a8f22bec8c728fefb747ed035eb5082aa2b"},
      {CKM_OBR_SM3, "abc", "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0"},
  };
  // The length is passed apart from the buffer, because the buffer has 64 bytes and a digest fills
  // just 20 (SHA-1) or 32 (SHA-256 and SM3) of them.
  auto hex = [](const Bytes& b, CK_ULONG n) {
    std::string out;
    char d[3];
    for (CK_ULONG i = 0; i < n; ++i) {
      std::snprintf(d, sizeof d, "%02x", b[i]);
      out += d;
    }
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hexDigest);
    CK_MECHANISM m = {c.mech, nullptr, 0};
    Bytes out(64);
    CK_ULONG len = 0;
    ASSERT_EQ(F()->C_DigestInit(s, &m), CKR_OK);
    // The refused second C_DigestInit must not disturb the first: the C_Digest calls below still
    // rely on it.
    EXPECT_EQ(F()->C_DigestInit(s, &m), CKR_OPERATION_ACTIVE);
    // A null output asks for the length and keeps the operation active, as does the too small
    // buffer after it. For SHA-1 len becomes 20, and that exact size must then be enough for the
    // real call.
    ASSERT_EQ(F()->C_Digest(s, (CK_BYTE_PTR)c.input, std::strlen(c.input), nullptr, &len), CKR_OK);
    CK_ULONG tiny = 4;
    EXPECT_EQ(F()->C_Digest(s, (CK_BYTE_PTR)c.input, std::strlen(c.input), out.data(), &tiny),
              CKR_BUFFER_TOO_SMALL);
    ASSERT_EQ(F()->C_Digest(s, (CK_BYTE_PTR)c.input, std::strlen(c.input), out.data(), &len), CKR_OK);
    EXPECT_EQ(hex(out, len), c.hexDigest);
    // The same in one-byte pieces (and an empty piece).
    ASSERT_EQ(F()->C_DigestInit(s, &m), CKR_OK);
    // For the empty inputs the loop below does not run, so this empty piece is all the data
    // C_DigestFinal gets.
    EXPECT_EQ(F()->C_DigestUpdate(s, nullptr, 0), CKR_OK);
    for (const char* p = c.input; *p != '\0'; ++p)
      ASSERT_EQ(F()->C_DigestUpdate(s, (CK_BYTE_PTR)p, 1), CKR_OK);
    // len still holds the digest's length from the one-step call, so it is set back to the full 64
    // bytes of the buffer.
    len = out.size();
    ASSERT_EQ(F()->C_DigestFinal(s, out.data(), &len), CKR_OK);
    EXPECT_EQ(hex(out, len), c.hexDigest);
    EXPECT_EQ(F()->C_DigestFinal(s, out.data(), &len), CKR_OPERATION_NOT_INITIALIZED);
  }
  CK_MECHANISM md5 = {CKM_MD5, nullptr, 0};
  EXPECT_EQ(F()->C_DigestInit(s, &md5), CKR_MECHANISM_INVALID);
}

TEST_F(P11, RsaSignVerifyEncryptDecryptAndTheLengthProtocol) {
  const CK_SESSION_HANDLE s = LoggedIn();
  CK_OBJECT_HANDLE pub = 0, pri = 0;
  // The false asks for an RSA key; the 128-byte signature expected below matches a 1024-bit
  // modulus, 1024 / 8.
  Generate(s, false, "rsa-proto", &pub, &pri);
  CK_MECHANISM m = {CKM_SHA256_RSA_PKCS, nullptr, 0};
  // Each of these refused C_SignInit calls must leave no operation behind, or the good one after
  // them would answer CKR_OPERATION_ACTIVE.
  EXPECT_EQ(F()->C_SignInit(s, &m, pub), CKR_KEY_TYPE_INCONSISTENT);
  CK_MECHANISM ecdsa = {CKM_ECDSA, nullptr, 0};
  EXPECT_EQ(F()->C_SignInit(s, &ecdsa, pri), CKR_MECHANISM_INVALID);
  EXPECT_EQ(F()->C_SignInit(s, &m, 0xDEAD), CKR_KEY_HANDLE_INVALID);
  ASSERT_EQ(F()->C_SignInit(s, &m, pri), CKR_OK);
  EXPECT_EQ(F()->C_SignInit(s, &m, pri), CKR_OPERATION_ACTIVE);
  Bytes sig(128);
  CK_ULONG len = 0;
  ASSERT_EQ(F()->C_Sign(s, (CK_BYTE_PTR) "msg", 3, nullptr, &len), CKR_OK);
  EXPECT_EQ(len, 128u);
  // The buffer really has 128 bytes, but the module knows just the length it is told. It must
  // refuse 16 and write back 128, which the next call then passes on.
  len = 16;
  EXPECT_EQ(F()->C_Sign(s, (CK_BYTE_PTR) "msg", 3, sig.data(), &len), CKR_BUFFER_TOO_SMALL);
  EXPECT_EQ(len, 128u);
  ASSERT_EQ(F()->C_Sign(s, (CK_BYTE_PTR) "msg", 3, sig.data(), &len), CKR_OK);  // still active
  EXPECT_EQ(F()->C_Sign(s, (CK_BYTE_PTR) "msg", 3, sig.data(), &len), CKR_OPERATION_NOT_INITIALIZED);
  // Multi-part gives the same signature (PKCS #1 v1.5 is deterministic).
  Bytes sig2(128);
  CK_ULONG len2 = sig2.size();
  // The finished C_Sign closed the operation, so the multi-part run needs an init of its own.
  ASSERT_EQ(F()->C_SignInit(s, &m, pri), CKR_OK);
  ASSERT_EQ(F()->C_SignUpdate(s, (CK_BYTE_PTR) "m", 1), CKR_OK);
  ASSERT_EQ(F()->C_SignUpdate(s, (CK_BYTE_PTR) "sg", 2), CKR_OK);
  ASSERT_EQ(F()->C_SignFinal(s, sig2.data(), &len2), CKR_OK);
  EXPECT_EQ(sig, sig2);
  ASSERT_EQ(F()->C_VerifyInit(s, &m, pub), CKR_OK);
  EXPECT_EQ(F()->C_Verify(s, (CK_BYTE_PTR) "msg", 3, sig.data(), len), CKR_OK);
  // C_Verify ends the operation whatever its result, hence an init before each attempt.
  ASSERT_EQ(F()->C_VerifyInit(s, &m, pub), CKR_OK);
  EXPECT_EQ(F()->C_Verify(s, (CK_BYTE_PTR) "msh", 3, sig.data(), len), CKR_SIGNATURE_INVALID);
  ASSERT_EQ(F()->C_VerifyInit(s, &m, pub), CKR_OK);
  EXPECT_EQ(F()->C_Verify(s, (CK_BYTE_PTR) "msg", 3, sig.data(), len - 1), CKR_SIGNATURE_LEN_RANGE);

  CK_MECHANISM pkcs = {CKM_RSA_PKCS, nullptr, 0};
  Bytes enc(128), dec(128);
  CK_ULONG encLen = enc.size(), decLen = 0;
  // PKCS #1 v1.5 encryption padding takes at least 11 bytes, so a 128-byte modulus holds at most
  // 117 bytes of data. These 118 are one too many.
  Bytes tooLong(128 - 10, 0x41);
  ASSERT_EQ(F()->C_EncryptInit(s, &pkcs, pub), CKR_OK);
  EXPECT_EQ(F()->C_Encrypt(s, tooLong.data(), tooLong.size(), enc.data(), &encLen), CKR_DATA_LEN_RANGE);
  // The length error ended the encryption, so it has to be started again. Only a length query or a
  // too small buffer keeps an operation active.
  ASSERT_EQ(F()->C_EncryptInit(s, &pkcs, pub), CKR_OK);
  ASSERT_EQ(F()->C_Encrypt(s, (CK_BYTE_PTR) "secret", 6, enc.data(), &encLen), CKR_OK);
  ASSERT_EQ(F()->C_DecryptInit(s, &pkcs, pri), CKR_OK);
  ASSERT_EQ(F()->C_Decrypt(s, enc.data(), encLen, nullptr, &decLen), CKR_OK);
  // The length query may answer with an upper bound, because the true length is known only once
  // the padding is removed; hence at least 6 here, but exactly 6 after the too small buffer below.
  EXPECT_GE(decLen, 6u);
  decLen = 2;
  EXPECT_EQ(F()->C_Decrypt(s, enc.data(), encLen, dec.data(), &decLen), CKR_BUFFER_TOO_SMALL);
  EXPECT_EQ(decLen, 6u);
  ASSERT_EQ(F()->C_Decrypt(s, enc.data(), encLen, dec.data(), &decLen), CKR_OK);
  EXPECT_EQ(Bytes(dec.begin(), dec.begin() + decLen), B("secret"));
  ASSERT_EQ(F()->C_DecryptInit(s, &pkcs, pri), CKR_OK);
  EXPECT_EQ(F()->C_Decrypt(s, enc.data(), encLen - 1, dec.data(), &decLen), CKR_ENCRYPTED_DATA_LEN_RANGE);
  // One flipped bit changes the whole decrypted block. The test asks just for a failure and not
  // for a certain code.
  enc[5] ^= 1;
  decLen = dec.size();
  ASSERT_EQ(F()->C_DecryptInit(s, &pkcs, pri), CKR_OK);
  EXPECT_NE(F()->C_Decrypt(s, enc.data(), encLen, dec.data(), &decLen), CKR_OK);

  // A private key needs the login: after logout it is neither found nor usable.
  ASSERT_EQ(F()->C_Logout(s), CKR_OK);
  // pri is the same handle that signed above; what has changed is the login, and the answer says
  // so.
  EXPECT_EQ(F()->C_SignInit(s, &m, pri), CKR_USER_NOT_LOGGED_IN);
  CK_OBJECT_CLASS cls = CKO_PRIVATE_KEY;
  EXPECT_TRUE(Find(s, {{CKA_CLASS, &cls, sizeof cls}}).empty());
}

TEST_F(P11, Sm2SignVerifyEncryptDecrypt) {
  const CK_SESSION_HANDLE s = LoggedIn();
  CK_OBJECT_HANDLE pub = 0, pri = 0;
  Generate(s, true, "sm2-key", &pub, &pri);
  EXPECT_EQ(Attr(s, pub, CKA_EC_PARAMS), Bytes(OBR_CKA_EC_PARAMS_SM2, OBR_CKA_EC_PARAMS_SM2 + 10));
  const Bytes point = Attr(s, pub, CKA_EC_POINT);
  // The point is wrapped in a DER OCTET STRING: tag 0x04, length 0x41 (65), then 0x04 for an
  // uncompressed point and two coordinates of 32 bytes, so 2 + 1 + 64 = 67.
  ASSERT_EQ(point.size(), 67u);
  EXPECT_EQ(point[0], 0x04);
  EXPECT_EQ(point[1], 0x41);
  EXPECT_EQ(point[2], 0x04);
  CK_MECHANISM ecdsa = {CKM_ECDSA, nullptr, 0};
  EXPECT_EQ(F()->C_SignInit(s, &ecdsa, pri), CKR_MECHANISM_INVALID);
  for (bool withId : {false, true}) {
    const char id[] = "ALICE123@YAHOO.COM";
    // The mechanism parameter carries the signer's ID, without its terminating null. The ID goes
    // into the hash that is signed, so signing and verifying share the same m.
    CK_MECHANISM m = {CKM_OBR_SM2_SM3, withId ? (void*)id : nullptr, withId ? sizeof id - 1 : 0};
    // An SM2 signature is two 32-byte numbers. It contains a random value, so the test verifies it
    // and does not compare two signatures as it does for RSA.
    Bytes sig(64);
    CK_ULONG len = sig.size();
    ASSERT_EQ(F()->C_SignInit(s, &m, pri), CKR_OK);
    ASSERT_EQ(F()->C_Sign(s, (CK_BYTE_PTR) "message", 7, sig.data(), &len), CKR_OK);
    EXPECT_EQ(len, 64u);
    ASSERT_EQ(F()->C_VerifyInit(s, &m, pub), CKR_OK);
    EXPECT_EQ(F()->C_Verify(s, (CK_BYTE_PTR) "message", 7, sig.data(), len), CKR_OK);
    ASSERT_EQ(F()->C_VerifyInit(s, &m, pub), CKR_OK);
    EXPECT_EQ(F()->C_Verify(s, (CK_BYTE_PTR) "messagf", 7, sig.data(), len), CKR_SIGNATURE_INVALID);
  }
  CK_MECHANISM raw = {CKM_OBR_SM2, nullptr, 0};
  // The raw mechanism signs a finished 32-byte digest and does no hashing, so the 31 bytes tried
  // first are refused.
  Bytes e(32, 0x17), sig(64);
  CK_ULONG len = sig.size();
  ASSERT_EQ(F()->C_SignInit(s, &raw, pri), CKR_OK);
  EXPECT_EQ(F()->C_Sign(s, e.data(), 31, sig.data(), &len), CKR_DATA_LEN_RANGE);
  ASSERT_EQ(F()->C_SignInit(s, &raw, pri), CKR_OK);
  ASSERT_EQ(F()->C_Sign(s, e.data(), 32, sig.data(), &len), CKR_OK);
  ASSERT_EQ(F()->C_VerifyInit(s, &raw, pub), CKR_OK);
  EXPECT_EQ(F()->C_Verify(s, e.data(), 32, sig.data(), len), CKR_OK);

  CK_MECHANISM enc = {CKM_OBR_SM2_ENCRYPT, nullptr, 0};
  Bytes ct(200), pt(200);
  CK_ULONG ctLen = ct.size(), ptLen = pt.size();
  ASSERT_EQ(F()->C_EncryptInit(s, &enc, pub), CKR_OK);
  ASSERT_EQ(F()->C_Encrypt(s, (CK_BYTE_PTR) "sm2 plaintext", 13, ct.data(), &ctLen), CKR_OK);
  // SM2 ciphertext is as long as the text plus 64 bytes of curve point and 32 bytes of SM3 hash:
  // 13 + 96 = 109.
  EXPECT_EQ(ctLen, 13u + 96u);
  ASSERT_EQ(F()->C_DecryptInit(s, &enc, pri), CKR_OK);
  ASSERT_EQ(F()->C_Decrypt(s, ct.data(), ctLen, pt.data(), &ptLen), CKR_OK);
  EXPECT_EQ(Bytes(pt.begin(), pt.begin() + ptLen), B("sm2 plaintext"));
}

TEST_F(P11, Sm4SessionKeysEcbAndCbc) {
  const CK_SESSION_HANDLE s = Open(0x101, false);  // session keys need neither login nor R/W
  // The same 16 bytes serve as the key and as the plaintext.
  const Bytes block = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                       0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10};
  const Bytes expect = {0x68, 0x1e, 0xdf, 0x34, 0xd2, 0x06, 0x96, 0x5e,
                        0x86, 0xb3, 0xe9, 0x4f, 0x53, 0x6e, 0x42, 0x46};
  CK_OBJECT_CLASS cls = CKO_SECRET_KEY;
  CK_KEY_TYPE type = CKK_OBR_SM4;
  CK_ATTRIBUTE t[] = {{CKA_CLASS, &cls, sizeof cls}, {CKA_KEY_TYPE, &type, sizeof type},
                      {CKA_VALUE, (void*)block.data(), block.size()}};
  CK_OBJECT_HANDLE key = 0;
  ASSERT_EQ(F()->C_CreateObject(s, t, 3, &key), CKR_OK);
  CK_BYTE v[16];
  CK_ATTRIBUTE value = {CKA_VALUE, v, sizeof v};
  // The value cannot be read back even by the caller who has just supplied it.
  EXPECT_EQ(F()->C_GetAttributeValue(s, key, &value, 1), CKR_ATTRIBUTE_SENSITIVE);
  CK_MECHANISM ecb = {CKM_OBR_SM4_ECB, nullptr, 0};
  Bytes out(32), back(32);
  CK_ULONG len = out.size(), backLen = back.size();
  ASSERT_EQ(F()->C_EncryptInit(s, &ecb, key), CKR_OK);
  // ECB here adds no padding, so the input must be whole blocks of 16 bytes; 15 are refused.
  EXPECT_EQ(F()->C_Encrypt(s, (CK_BYTE_PTR)block.data(), 15, out.data(), &len), CKR_DATA_LEN_RANGE);
  ASSERT_EQ(F()->C_EncryptInit(s, &ecb, key), CKR_OK);
  ASSERT_EQ(F()->C_Encrypt(s, (CK_BYTE_PTR)block.data(), 16, out.data(), &len), CKR_OK);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + len), expect);  // the standard's example
  ASSERT_EQ(F()->C_DecryptInit(s, &ecb, key), CKR_OK);
  ASSERT_EQ(F()->C_Decrypt(s, out.data(), len, back.data(), &backLen), CKR_OK);
  EXPECT_EQ(Bytes(back.begin(), back.begin() + backLen), block);

  CK_OBJECT_HANDLE gen = 0;
  CK_MECHANISM kg = {CKM_OBR_SM4_KEY_GEN, nullptr, 0};
  // Generated without a template. With the key created above this makes the two secret keys that
  // the search further down counts.
  ASSERT_EQ(F()->C_GenerateKey(s, &kg, nullptr, 0, &gen), CKR_OK);
  CK_MECHANISM cbcNoIv = {CKM_OBR_SM4_CBC, nullptr, 0};
  EXPECT_EQ(F()->C_EncryptInit(s, &cbcNoIv, gen), CKR_MECHANISM_PARAM_INVALID);
  // Two equal blocks: without chaining they would encrypt to two equal halves, so different halves
  // show that the first block affects the second.
  Bytes iv(16, 0x5a), two(block);
  two.insert(two.end(), block.begin(), block.end());
  CK_MECHANISM cbc = {CKM_OBR_SM4_CBC, iv.data(), iv.size()};
  // Both lengths are 16 after the ECB round and must be 32 again for two blocks.
  len = out.size();
  backLen = back.size();
  ASSERT_EQ(F()->C_EncryptInit(s, &cbc, gen), CKR_OK);
  ASSERT_EQ(F()->C_Encrypt(s, two.data(), 32, out.data(), &len), CKR_OK);
  EXPECT_NE(Bytes(out.begin(), out.begin() + 16), Bytes(out.begin() + 16, out.end()));  // chained
  ASSERT_EQ(F()->C_DecryptInit(s, &cbc, gen), CKR_OK);
  ASSERT_EQ(F()->C_Decrypt(s, out.data(), len, back.data(), &backLen), CKR_OK);
  EXPECT_EQ(back, two);
  // Session objects end with their session.
  EXPECT_EQ(Find(s, {{CKA_CLASS, &cls, sizeof cls}}).size(), 2u);
  ASSERT_EQ(F()->C_CloseSession(s), CKR_OK);
  const CK_SESSION_HANDLE s2 = Open();
  EXPECT_TRUE(Find(s2, {{CKA_CLASS, &cls, sizeof cls}}).empty());
  // The handle outlives its key only as a number: used in a new session it is refused, although
  // the variable still has its old value.
  EXPECT_EQ(F()->C_EncryptInit(s2, &ecb, key), CKR_KEY_HANDLE_INVALID);
}

TEST_F(P11, ObjectsAttributesAndData) {
  const CK_SESSION_HANDLE s = LoggedIn();
  CK_OBJECT_HANDLE pub = 0, pri = 0;
  // The name given here is the key's ID. The label expected below is "p11-" and the ID's bytes in
  // hex: "a" is 61, "t" is 74, "-" is 2d.
  Generate(s, false, "attr-key", &pub, &pri);
  // Handles stay the same across finds.
  const std::string id = "attr-key";
  CK_OBJECT_CLASS cls = CKO_PRIVATE_KEY;
  const auto found = Find(s, {{CKA_CLASS, &cls, sizeof cls}, {CKA_ID, (void*)id.data(), id.size()}});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], pri);
  // Without a label the container is named after the ID, and the label is the container name.
  EXPECT_EQ(Attr(s, pri, CKA_LABEL), B("p11-617474722d6b6579"));
  CK_BYTE modulus[8];
  CK_BYTE exponent[8];
  // One call with four entries that fail in different ways: a buffer too small, a secret value, an
  // attribute this key does not have, and last one that can be answered.
  CK_ATTRIBUTE t[] = {{CKA_MODULUS, modulus, sizeof modulus},  // too small
                      {CKA_PRIVATE_EXPONENT, exponent, sizeof exponent},
                      {CKA_VALUE_LEN, nullptr, 0},
                      {CKA_PUBLIC_EXPONENT, exponent, sizeof exponent}};
  const CK_RV rv = F()->C_GetAttributeValue(s, pri, t, 4);
  // The standard leaves open which code is returned when several apply, so all three are accepted.
  // The lengths below show that the failed entries did not stop the fourth.
  EXPECT_TRUE(rv == CKR_BUFFER_TOO_SMALL || rv == CKR_ATTRIBUTE_SENSITIVE || rv == CKR_ATTRIBUTE_TYPE_INVALID);
  EXPECT_EQ(t[0].ulValueLen, CK_UNAVAILABLE_INFORMATION);
  EXPECT_EQ(t[1].ulValueLen, CK_UNAVAILABLE_INFORMATION);
  EXPECT_EQ(t[2].ulValueLen, CK_UNAVAILABLE_INFORMATION);
  // The length is the real one, 3 of the 8 bytes offered.
  EXPECT_EQ(t[3].ulValueLen, 3u);
  EXPECT_EQ(Attr(s, pub, CKA_MODULUS).size(), 128u);
  EXPECT_EQ(F()->C_GetAttributeValue(s, 0xBAD, t, 1), CKR_OBJECT_HANDLE_INVALID);

  // A data object: created, read back, found by label, destroyed.
  CK_OBJECT_CLASS data = CKO_DATA;
  CK_BBOOL yes = CK_TRUE;
  const char label[] = "p11-notes";
  const char value[] = "file contents";
  // CKA_TOKEN makes this an object that is stored on the token and does not end with the session.
  // The label and the value are passed without their terminating null.
  CK_ATTRIBUTE d[] = {{CKA_CLASS, &data, sizeof data}, {CKA_TOKEN, &yes, sizeof yes},
                      {CKA_LABEL, (void*)label, sizeof label - 1},
                      {CKA_VALUE, (void*)value, sizeof value - 1}};
  CK_OBJECT_HANDLE h = 0;
  ASSERT_EQ(F()->C_CreateObject(s, d, 4, &h), CKR_OK);
  EXPECT_EQ(Attr(s, h, CKA_VALUE), B(value));
  EXPECT_EQ(Attr(s, h, CKA_APPLICATION), B("DEFAULT"));
  EXPECT_EQ(Find(s, {{CKA_CLASS, &data, sizeof data}, {CKA_LABEL, (void*)label, sizeof label - 1}}),
            std::vector<CK_OBJECT_HANDLE>{h});
  ASSERT_EQ(F()->C_DestroyObject(s, h), CKR_OK);
  // t is reused just to have a template; the handle is refused before its contents matter.
  EXPECT_EQ(F()->C_GetAttributeValue(s, h, t, 1), CKR_OBJECT_HANDLE_INVALID);
  // Destroying the private key takes its pair and the empty container.
  EXPECT_EQ(F()->C_DestroyObject(s, pub), CKR_ACTION_PROHIBITED);
  ASSERT_EQ(F()->C_DestroyObject(s, pri), CKR_OK);
  // The search names the ID and no class, so it would also find a public key left behind.
  EXPECT_TRUE(Find(s, {{CKA_ID, (void*)id.data(), id.size()}}).empty());
  // Read-only session, no login: creation refused.
  const CK_SESSION_HANDLE ro = Open(0x101, false);
  // The login made through s is shared by the token and still holds, so what stops the creation is
  // the read-only session: d asks for a token object.
  EXPECT_EQ(F()->C_CreateObject(ro, d, 4, &h), CKR_SESSION_READ_ONLY);
}

}  // namespace
}  // namespace obr::p11test
