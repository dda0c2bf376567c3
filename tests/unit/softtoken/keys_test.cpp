// Containers, key pairs, certificates and the asymmetric operations of the software token,
// through its driver table. The results are checked against the driver's own public-key slots
// here; posix/interop_test.cpp checks them against OpenSSL.
#include <cstring>
#include <functional>

#include "harness.h"

namespace obr::sttest {
namespace {

// Drives the token through the table T() with a container "c" already made and the user logged in,
// and compares each answer with an exact return code. The helpers at the top wrap the calls that
// need buffers and length words, while the tests call the other slots directly. Most tests first
// put a key pair or certificate into the container, use it, then try bad input, and several end by
// clearing the login to see what is refused. Steps inside a test build on each other, because the
// token keeps its state between calls, so rows and calls cannot be reordered freely. Usage is
// passed as 1 for the signature side and 0 for the exchange side.
class SoftTokenKeys : public SoftTokenContainerTest {
 protected:
  DrvContainerInfo Info(u32 hCont) {
    // The structure starts as 0xEE bytes, so a field the driver forgets to fill shows up as a
    // wrong value and not as a plausible zero.
    DrvContainerInfo info;
    std::memset(&info, 0xEE, sizeof info);
    EXPECT_EQ(T().GetContainerInfo(hCont, &info), SAR_OK);
    return info;
  }
  // The form of the signature is chosen by `extra`: 0 asks for RSA, the address of a zero word
  // asks for SM2. A caller that expects a refusal passes `rcOut` and judges the code itself;
  // without it, anything but SAR_OK fails the test. The result is cut to the length the driver
  // reports, and is empty after a failure.
  std::vector<u8> Sign(u32 hCont, bool sign, const std::vector<u8>& data, bool ecc, u32* rcOut = nullptr) {
    std::vector<u8> out(512);
    u32 len = static_cast<u32>(out.size());
    // This word has to live until the call returns, since `extra` carries its address and not its
    // value.
    u32 zero = 0;
    OBR_ENTRY extra = ecc ? reinterpret_cast<OBR_ENTRY>(&zero) : 0;
    u32 rc = T().PriKeyOperation(hCont, sign ? 1 : 0, DRV_PRIOP_SIGN, extra, data.data(),
                                 static_cast<u32>(data.size()), out.data(), &len);
    if (rcOut != nullptr) *rcOut = rc; else EXPECT_EQ(rc, SAR_OK);
    out.resize(rc == SAR_OK ? len : 0);
    return out;
  }
  DrvRsaPubKeyBlob RsaPub(u32 hCont, bool sign) {
    DrvRsaPubKeyBlob blob{};
    u32 len = sizeof blob;
    EXPECT_EQ(T().ExportPublicKey(hCont, sign ? 1 : 0, reinterpret_cast<u8*>(&blob), &len), SAR_OK);
    // The blob is 268 bytes: two 4-byte words, a 256-byte modulus field and a 4-byte exponent. The
    // size is the same for a 1024-bit key, whose modulus fills half the field.
    EXPECT_EQ(len, 268u);
    return blob;
  }
  DrvEccPubKeyBlob EccPub(u32 hCont, bool sign) {
    DrvEccPubKeyBlob blob{};
    // The call is offered the larger RSA size on purpose, so the driver has to bring the length
    // down to the 132 bytes of an SM2 blob: a 4-byte bit length and two 64-byte coordinates.
    u32 len = 268;
    u8 buf[268];
    EXPECT_EQ(T().ExportPublicKey(hCont, sign ? 1 : 0, buf, &len), SAR_OK);
    EXPECT_EQ(len, 132u);
    std::memcpy(&blob, buf, sizeof blob);
    return blob;
  }
};

TEST_F(SoftTokenKeys, ContainersAreMadeListedOpenedAndDeleted) {
  u32 h = 0;
  struct Case {
    std::string name;
    u32 rc;
    const char* why;
  } cases[] = {
      {std::string(63, 'n'), SAR_OK, "63-character name"},
      {std::string(64, 'n'), SAR_NAMELENERR, "64 characters"},
      {"", SAR_NAMELENERR, "empty name"},
      {"c", SAR_FILE_ALREADY_EXIST, "exists"},
  };
  // The first row really creates a container, and its 63-character name is counted again in the
  // list size and in the container limit below.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(T().CreateContainer(hApp_, c.name.c_str(), &h), c.rc);
  }
  EXPECT_EQ(T().CreateContainer(hApp_, nullptr, &h), SAR_INVALIDPARAMERR);
  // A device handle is valid in itself but is not an application, so its kind has to be checked
  // too.
  EXPECT_EQ(T().CreateContainer(hDev_, "d", &h), SAR_INVALIDHANDLEERR);
  EXPECT_EQ(DRV_HANDLE_KIND(hCont_), DRV_HKIND_CONTAINER);

  char list[128];
  u32 size = 0;
  ASSERT_EQ(T().EnumContainer(hApp_, nullptr, &size, 0), SAR_OK);
  // Each name carries its terminating zero and one more zero ends the list: "c" takes 2 bytes, the
  // 63-character name 64, and the end 1, which makes 67.
  EXPECT_EQ(size, 2u + 64 + 1);
  // Three bytes would hold "c" alone, but the driver refuses a partial list and reports the full
  // size.
  size = 3;
  EXPECT_EQ(T().EnumContainer(hApp_, list, &size, 0), SAR_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 67u);
  size = sizeof list;
  ASSERT_EQ(T().EnumContainer(hApp_, list, &size, 0), SAR_OK);
  EXPECT_EQ(SplitList(list, size), (std::vector<std::string>{"c", std::string(63, 'n')}));

  DrvContainerInfo info = Info(hCont_);
  EXPECT_EQ(info.m_u4Type, DRV_CONTAINER_EMPTY);
  EXPECT_EQ(info.m_u4SignKeyBits, 0u);
  EXPECT_EQ(info.m_u4ExchCertStored, 0u);
  EXPECT_STREQ(info.m_szName, "c");
  u32 type = 9;
  EXPECT_EQ(T().GetContainerType(hCont_, &type), SAR_OK);
  EXPECT_EQ(type, DRV_CONTAINER_EMPTY);

  u32 h2 = 0;
  EXPECT_EQ(T().OpenContainer(hApp_, "none", &h2), SAR_INVALIDPARAMERR);
  // Opening a container that is already open gives a second handle, with its own value and its own
  // close.
  ASSERT_EQ(T().OpenContainer(hApp_, "c", &h2), SAR_OK);
  EXPECT_NE(h2, hCont_);
  EXPECT_EQ(T().CloseContainer(h2), SAR_OK);
  EXPECT_EQ(T().CloseContainer(h2), SAR_INVALIDHANDLEERR);

  EXPECT_EQ(T().DeleteContainer(hApp_, "none", 0), SAR_INVALIDPARAMERR);
  // The container is deleted by name while hCont_ is still open, which is what lets the next check
  // see the handle become invalid.
  ASSERT_EQ(T().DeleteContainer(hApp_, "c", 0), SAR_OK);
  EXPECT_EQ(T().GetContainerInfo(hCont_, &info), SAR_INVALIDHANDLEERR) << "its handles went with it";

  // Changing containers needs the user; sixteen fit in an application.
  ASSERT_EQ(T().ClearSecureState(hApp_), SAR_OK);
  EXPECT_EQ(T().CreateContainer(hApp_, "d", &h), SAR_USER_NOT_LOGGED_IN);
  LoginUser(hApp_);
  // The 63-character container is still there after "c" was deleted, so 15 more make 16 and the
  // next one goes over the limit.
  for (int i = 0; i < 15; ++i) ASSERT_EQ(T().CreateContainer(hApp_, ("m" + std::to_string(i)).c_str(), &h), SAR_OK);
  EXPECT_EQ(T().CreateContainer(hApp_, "seventeenth", &h), SAR_REACH_MAX_CONTAINER_COUNT);
}

TEST_F(SoftTokenKeys, GenerationChecksItsParameterAndTheContainerFamily) {
  struct Case {
    u32 param, rc;
    const char* why;
  } cases[] = {
      {DRV_GEN_USAGE_SIGN | DRV_GEN_ECC256, SAR_OK, "SM2 signature pair"},
      {DRV_GEN_USAGE_EXCHANGE | DRV_GEN_RSA1024, SAR_KEYINFOTYPEERR, "RSA beside SM2"},
      {DRV_GEN_USAGE_EXCHANGE | DRV_GEN_ECC256, SAR_OK, "SM2 exchange pair"},
      {DRV_GEN_USAGE_SIGN | 0x0300, SAR_NOTSUPPORTYETERR, "unknown size code"},
      {DRV_GEN_ECC256, SAR_INVALIDPARAMERR, "no usage"},
      {DRV_GEN_USAGE_SIGN | DRV_GEN_USAGE_EXCHANGE | DRV_GEN_ECC256, SAR_INVALIDPARAMERR, "both usages"},
  };
  // All rows work on the same container in order. The RSA row is refused because the first row
  // left an SM2 pair there, and the SM2 exchange row then fits beside it. The refused rows must
  // leave the contents alone, as the 256-bit sizes read afterwards show.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(T().GenKeyPair(hCont_, c.param, 0), c.rc);
  }
  DrvContainerInfo info = Info(hCont_);
  EXPECT_EQ(info.m_u4Type, DRV_CONTAINER_ECC);
  EXPECT_EQ(info.m_u4SignKeyBits, 256u);
  EXPECT_EQ(info.m_u4ExchKeyBits, 256u);
  EXPECT_EQ(T().GenKeyPair(hApp_, DRV_GEN_USAGE_SIGN | DRV_GEN_ECC256, 0), SAR_INVALIDHANDLEERR);

  // Deleting both pairs empties the container; then RSA fits.
  EXPECT_EQ(T().DeleteContainerObject(hCont_, 1, DRV_OBJECT_KEYPAIR), SAR_OK);
  // Only the signature pair was removed, so asking again finds nothing, although the exchange pair
  // is still in the container.
  EXPECT_EQ(T().DeleteContainerObject(hCont_, 1, DRV_OBJECT_KEYPAIR), SAR_KEYNOTFOUNTERR);
  EXPECT_EQ(T().DeleteContainerObject(hCont_, 0, DRV_OBJECT_KEYPAIR), SAR_OK);
  // The type follows what the container holds: it returns to empty once the last pair is gone, and
  // that frees it for the other key family.
  EXPECT_EQ(Info(hCont_).m_u4Type, DRV_CONTAINER_EMPTY);
  ASSERT_EQ(T().GenKeyPair(hCont_, DRV_GEN_USAGE_EXCHANGE | DRV_GEN_RSA1024, 0), SAR_OK);
  EXPECT_EQ(Info(hCont_).m_u4ExchKeyBits, 1024u);
  EXPECT_EQ(Info(hCont_).m_u4Type, DRV_CONTAINER_RSA);

  ASSERT_EQ(T().ClearSecureState(hApp_), SAR_OK);
  // The signature side is empty and RSA matches the exchange pair already there, so the missing
  // login is the only reason left to refuse.
  EXPECT_EQ(T().GenKeyPair(hCont_, DRV_GEN_USAGE_SIGN | DRV_GEN_RSA1024, 0), SAR_USER_NOT_LOGGED_IN);
}

TEST_F(SoftTokenKeys, KeyHandlesNameTheirPairAndNothingElseAnswersAsOne) {
  ASSERT_EQ(T().GenKeyPair(hCont_, DRV_GEN_USAGE_SIGN | DRV_GEN_ECC256, 0), SAR_OK);
  u32 hKey = 0;
  EXPECT_EQ(T().GetKeyHandle(hCont_, 0, 1, &hKey), SAR_KEYNOTFOUNTERR) << "no exchange pair";
  // The two flags after the container are the usage and the half of the pair: 1, 1 asks for the
  // private half of the signature pair, and 1, 0 further down for its public half.
  ASSERT_EQ(T().GetKeyHandle(hCont_, 1, 1, &hKey), SAR_OK);
  EXPECT_EQ(DRV_HANDLE_KIND(hKey), DRV_HKIND_KEY);
  // The flags start at 9 because 0 and 1 are both real answers, so an output left untouched cannot
  // pass.
  u32 cont = 0, sign = 9, priv = 9;
  ASSERT_EQ(T().GetKeyHandleInfo(hKey, &cont, &sign, &priv), SAR_OK);
  EXPECT_EQ(cont, hCont_);
  EXPECT_EQ(sign, 1u);
  EXPECT_EQ(priv, 1u);
  u32 hPub = 0;
  ASSERT_EQ(T().GetKeyHandle(hCont_, 1, 0, &hPub), SAR_OK);
  ASSERT_EQ(T().GetKeyHandleInfo(hPub, &cont, &sign, &priv), SAR_OK);
  EXPECT_EQ(priv, 0u);

  u8 key[16] = {1};
  u32 hSym = 0, hHash = 0;
  ASSERT_EQ(T().SetSymmKey(hApp_, key, DRV_ALG_SM4_PARAM, &hSym), SAR_OK);
  ASSERT_EQ(T().DigestInit(hDev_, DRV_HASH_SM3, nullptr, nullptr, 0, &hHash), SAR_OK);
  // The list mixes live handles of other kinds with plain numbers. A live handle is not enough:
  // the slot has to check that it names a key of a container.
  for (u32 h : {hSym, hHash, hCont_, hApp_, hDev_, 0xFF000005u, 0u, 0x04FFFFFFu}) {
    SCOPED_TRACE(h);
    EXPECT_EQ(T().GetKeyHandleInfo(h, &cont, &sign, &priv), SAR_INVALIDHANDLEERR);
  }
  // Closing the container closes its key handles; slot 80 closes the others.
  EXPECT_EQ(T().CloseHandle(hSym), SAR_OK);
  EXPECT_EQ(T().CloseHandle(hHash), SAR_OK);
  EXPECT_EQ(T().CloseHandle(hHash), SAR_INVALIDHANDLEERR);
  EXPECT_EQ(T().CloseContainer(hCont_), SAR_OK);
  // The key handle was never closed by itself, so it can only have become invalid with its
  // container.
  EXPECT_EQ(T().GetKeyHandleInfo(hKey, &cont, &sign, &priv), SAR_INVALIDHANDLEERR);
}

TEST_F(SoftTokenKeys, CertificatesArePerUsageWithSizeQueries) {
  std::vector<u8> cert(700);
  // The pattern is i * 7 cut to a byte, for example 0, 7, 14 and, at i = 37, 259 - 256 = 3.
  // Neighbouring bytes differ, so a shifted copy would not compare equal.
  for (std::size_t i = 0; i < cert.size(); ++i) cert[i] = static_cast<u8>(i * 7);
  u32 len = 0;
  // A size query for a certificate that is not there is an error, not a length of zero.
  EXPECT_EQ(T().ExportCertificate(hCont_, 1, nullptr, &len), SAR_CERTNOTFOUNTERR);
  EXPECT_EQ(T().ImportCertificate(hCont_, 1, cert.data(), 0), SAR_INDATALENERR);
  EXPECT_EQ(T().ImportCertificate(hCont_, 2, cert.data(), 10), SAR_INVALIDPARAMERR);
  ASSERT_EQ(T().ImportCertificate(hCont_, 1, cert.data(), static_cast<u32>(cert.size())), SAR_OK);
  ASSERT_EQ(T().ExportCertificate(hCont_, 1, nullptr, &len), SAR_OK);
  EXPECT_EQ(len, cert.size());
  std::vector<u8> out(800, 0);
  // One byte less than the 700 needed: the call fails, but still replaces the length with the size
  // to allocate.
  len = 699;
  EXPECT_EQ(T().ExportCertificate(hCont_, 1, out.data(), &len), SAR_BUFFER_TOO_SMALL);
  EXPECT_EQ(len, 700u);
  EXPECT_EQ(out[0], 0) << "nothing written into a short buffer";
  len = static_cast<u32>(out.size());
  ASSERT_EQ(T().ExportCertificate(hCont_, 1, out.data(), &len), SAR_OK);
  // 800 bytes were offered, so the buffer is cut to the reported length before the comparison,
  // which then checks the length as well.
  out.resize(len);
  EXPECT_EQ(out, cert);
  EXPECT_EQ(T().ExportCertificate(hCont_, 0, nullptr, &len), SAR_CERTNOTFOUNTERR) << "the other usage";
  EXPECT_EQ(Info(hCont_).m_u4SignCertStored, 1u);
  EXPECT_EQ(Info(hCont_).m_u4ExchCertStored, 0u);
  EXPECT_EQ(T().DeleteContainerObject(hCont_, 0, DRV_OBJECT_CERT), SAR_CERTNOTFOUNTERR);
  EXPECT_EQ(T().DeleteContainerObject(hCont_, 1, DRV_OBJECT_CERT), SAR_OK);
  EXPECT_EQ(T().ExportCertificate(hCont_, 1, nullptr, &len), SAR_CERTNOTFOUNTERR);
  EXPECT_EQ(T().DeleteContainerObject(hCont_, 1, 2), SAR_INVALIDPARAMERR);
}

TEST_F(SoftTokenKeys, RsaSignaturesAndDecryptionRoundTripThroughThePublicSlot) {
  ASSERT_EQ(T().GenKeyPair(hCont_, DRV_GEN_USAGE_SIGN | DRV_GEN_RSA1024, 0), SAR_OK);
  DrvRsaPubKeyBlob pub = RsaPub(hCont_, true);
  EXPECT_EQ(pub.m_u4AlgID, DRV_ALG_RSA);
  EXPECT_EQ(pub.m_u4BitLen, 1024u);
  // The exponent field is four big-endian bytes, 00 01 00 01, which is 65537.
  EXPECT_EQ(pub.m_u1PublicExponent[1], 0x01);
  EXPECT_EQ(pub.m_u1PublicExponent[3], 0x01);
  std::vector<u8> data(117, 0x5A);  // k - 11 bytes: the most a type 1 block takes
  std::vector<u8> sig = Sign(hCont_, true, data, false);
  ASSERT_EQ(sig.size(), 128u);
  std::vector<u8> back(128);
  u32 len = 128;
  // The public operation undoes the signature and returns the padded block as it is. With 117
  // bytes of data in 128 the padding is at its shortest: 00 01, eight FF bytes at 2 to 9, a 00 at
  // 10, then the data from 11.
  ASSERT_EQ(T().ExtRSAPubKeyOperation(hCont_, &pub, sig.data(), 128, back.data(), &len), SAR_OK);
  EXPECT_EQ(back[0], 0x00);
  EXPECT_EQ(back[1], 0x01);
  EXPECT_EQ(back[9], 0xFF);
  EXPECT_EQ(back[10], 0x00);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin() + 11));

  // A raw block whose result starts with zero bytes comes back with all k bytes.
  std::vector<u8> plain(128, 0);
  plain[1] = 0x02;
  // Setting the lowest bit keeps these bytes from being zero, so the first zero after the 02 is
  // the separator at index 100. The leading 00 also keeps the whole block below the modulus, as
  // the public operation demands.
  for (int i = 2; i < 100; ++i) plain[i] = static_cast<u8>(i | 1);
  plain[100] = 0;
  std::vector<u8> block(128);
  len = 128;
  ASSERT_EQ(T().ExtRSAPubKeyOperation(hCont_, &pub, plain.data(), 128, block.data(), &len), SAR_OK);
  // The buffer starts as 0xEE, so a driver that dropped the leading zero byte, or skipped writing
  // it, would not match `plain`.
  std::vector<u8> out(128, 0xEE);
  len = 128;
  ASSERT_EQ(T().PriKeyOperation(hCont_, 1, DRV_PRIOP_DECRYPT, DRV_PRIEXTRA_RSA, block.data(), 128,
                                out.data(), &len), SAR_OK);
  EXPECT_EQ(len, 128u);
  EXPECT_EQ(out, plain);

  // The table stores the address of this word to ask for the SM2 form, so it has to outlive the
  // loop.
  u32 zero = 0;
  struct Case {
    const char* why;
    u32 bSign, op;
    OBR_ENTRY extra;
    u32 inLen, outCap;
    bool nullOut;
    u32 rc, len;
  } cases[] = {
      {"sign: 118 bytes is too long", 1, DRV_PRIOP_SIGN, 0, 118, 128, false, SAR_INDATALENERR, 0},
      {"sign: length query", 1, DRV_PRIOP_SIGN, 0, 20, 0, true, SAR_OK, 128},
      {"sign: short buffer", 1, DRV_PRIOP_SIGN, 0, 20, 127, false, SAR_BUFFER_TOO_SMALL, 128},
      {"sign: SM2 form on an RSA pair", 1, DRV_PRIOP_SIGN, reinterpret_cast<OBR_ENTRY>(&zero), 32, 128, false, SAR_KEYINFOTYPEERR, 0},
      {"decrypt: not k bytes", 1, DRV_PRIOP_DECRYPT, DRV_PRIEXTRA_RSA, 127, 128, false, SAR_INDATALENERR, 0},
      {"decrypt: SM2 form on an RSA pair", 1, DRV_PRIOP_DECRYPT, DRV_PRIEXTRA_ECC, 128, 128, false, SAR_KEYINFOTYPEERR, 0},
      {"no exchange pair", 0, DRV_PRIOP_SIGN, 0, 20, 128, false, SAR_KEYNOTFOUNTERR, 0},
      {"unknown operation", 1, 2, 0, 20, 128, false, SAR_INVALIDPARAMERR, 0},
  };
  // The pair is the 1024-bit signature one, so k is 128. A length query and a short buffer both
  // report 128, though only the query succeeds.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // The real buffer is always 256 bytes; only the length word tells the driver that it is short.
    std::vector<u8> in(c.inLen, 1), o(256);
    u32 l = c.outCap;
    EXPECT_EQ(T().PriKeyOperation(hCont_, c.bSign, c.op, c.extra, in.data(), c.inLen,
                                  c.nullOut ? nullptr : o.data(), &l), c.rc);
    // A zero in the table means the length is not checked for that row.
    if (c.len != 0) EXPECT_EQ(l, c.len);
  }
  // The public slot checks its block.
  len = 128;
  // 128 bytes of FF are 2^1024 - 1, which no 1024-bit modulus exceeds, so the block is out of
  // range for every such key.
  std::vector<u8> big(128, 0xFF);
  EXPECT_EQ(T().ExtRSAPubKeyOperation(hCont_, &pub, big.data(), 128, back.data(), &len), SAR_INDATAERR) << "not below n";
  EXPECT_EQ(T().ExtRSAPubKeyOperation(hCont_, &pub, sig.data(), 127, back.data(), &len), SAR_INDATALENERR);
  // The key comes in the blob, yet the slot still insists on a container handle.
  EXPECT_EQ(T().ExtRSAPubKeyOperation(hApp_, &pub, sig.data(), 128, back.data(), &len), SAR_INVALIDHANDLEERR);

  // Logged out, the private key is not used; its public half still is.
  ASSERT_EQ(T().ClearSecureState(hApp_), SAR_OK);
  u32 rc = 0;
  Sign(hCont_, true, data, false, &rc);
  EXPECT_EQ(rc, SAR_USER_NOT_LOGGED_IN);
  len = 128;
  EXPECT_EQ(T().ExtRSAPubKeyOperation(hCont_, &pub, sig.data(), 128, back.data(), &len), SAR_OK);
}

TEST_F(SoftTokenKeys, Sm2SignaturesVerifyAndCiphertextsDecrypt) {
  ASSERT_EQ(T().GenKeyPair(hCont_, DRV_GEN_USAGE_SIGN | DRV_GEN_ECC256, 0), SAR_OK);
  ASSERT_EQ(T().GenKeyPair(hCont_, DRV_GEN_USAGE_EXCHANGE | DRV_GEN_ECC256, 0), SAR_OK);
  DrvEccPubKeyBlob pub = EccPub(hCont_, true);
  EXPECT_EQ(pub.m_u4BitLen, 256u);
  std::vector<u8> e(32);
  for (int i = 0; i < 32; ++i) e[i] = static_cast<u8>(i * 3);
  // The SM2 result is r and s as 32 raw bytes each, with no DER around them.
  std::vector<u8> rs = Sign(hCont_, true, e, true);
  ASSERT_EQ(rs.size(), 64u);
  DrvEccSignatureBlob sig{};
  // The blob's fields are 64 bytes wide and hold the number at the right end, so 32-byte values
  // start at offset 32 and the zeros before them stay.
  std::memcpy(sig.m_u1R + 32, rs.data(), 32);
  std::memcpy(sig.m_u1S + 32, rs.data() + 32, 32);
  EXPECT_EQ(T().ExtECCPubKeyOperation(hCont_, DRV_ECCOP_VERIFY, &pub, e.data(), 32, &sig, nullptr, nullptr), SAR_OK);
  // One flipped bit gives a digest of the right length that does not match, which is answered with
  // SAR_FAIL. The 31-byte digest after it gets a length error, so the two cases can be told apart.
  e[0] ^= 1;
  EXPECT_EQ(T().ExtECCPubKeyOperation(hCont_, DRV_ECCOP_VERIFY, &pub, e.data(), 32, &sig, nullptr, nullptr), SAR_FAIL);
  EXPECT_EQ(T().ExtECCPubKeyOperation(hCont_, DRV_ECCOP_VERIFY, &pub, e.data(), 31, &sig, nullptr, nullptr), SAR_INDATALENERR);
  u32 rc = 0;
  Sign(hCont_, true, std::vector<u8>(31), true, &rc);
  EXPECT_EQ(rc, SAR_INDATALENERR);

  // Encryption to the exchange key gives C1 C2 C3; the driver takes X Y C3 L C2 back.
  DrvEccPubKeyBlob exch = EccPub(hCont_, false);
  // Zeros at both ends of the message show that its length is carried through and that nothing is
  // stripped or taken as a terminator.
  std::vector<u8> msg = {0, 0, 'h', 'e', 'l', 'l', 'o', 0};
  u32 len = 0;
  ASSERT_EQ(T().ExtECCPubKeyOperation(hCont_, DRV_ECCOP_ENCRYPT, &exch, msg.data(), 8, nullptr, nullptr, &len), SAR_OK);
  // The ciphertext adds 96 bytes to the message: 64 for the point C1 and 32 for the digest C3, so
  // 8 bytes become 104.
  EXPECT_EQ(len, 8u + 96);
  std::vector<u8> ct(len);
  len = 8 + 95;
  EXPECT_EQ(T().ExtECCPubKeyOperation(hCont_, DRV_ECCOP_ENCRYPT, &exch, msg.data(), 8, nullptr, ct.data(), &len), SAR_BUFFER_TOO_SMALL);
  // `len` is not set again here. The refused call with 103 must have left the needed 104 in it, or
  // this one would fail too.
  ASSERT_EQ(T().ExtECCPubKeyOperation(hCont_, DRV_ECCOP_ENCRYPT, &exch, msg.data(), 8, nullptr, ct.data(), &len), SAR_OK);
  // The parts are put in the driver's order: C1 at 0 to 63, C3 from the tail at 64 to 95, the
  // big-endian length word 00 00 00 08 at 96 to 99, and C2 at 100 to 107. That makes the 108 bytes
  // passed below.
  std::vector<u8> in(ct.begin(), ct.begin() + 64);
  in.insert(in.end(), ct.end() - 32, ct.end());
  in.insert(in.end(), {0, 0, 0, 8});
  in.insert(in.end(), ct.begin() + 64, ct.begin() + 72);
  std::vector<u8> out(64);
  len = 64;
  ASSERT_EQ(T().PriKeyOperation(hCont_, 0, DRV_PRIOP_DECRYPT, DRV_PRIEXTRA_ECC, in.data(), 108, out.data(), &len), SAR_OK);
  out.resize(len);
  EXPECT_EQ(out, msg);
  struct Case {
    const char* why;
    std::function<void(std::vector<u8>&)> spoil;
    u32 rc;
  } cases[] = {
      {"C3 changed", [](std::vector<u8>& v) { v[70] ^= 1; }, SAR_INDATAERR},
      {"C2 changed", [](std::vector<u8>& v) { v[101] ^= 1; }, SAR_INDATAERR},
      {"C1 off the curve", [](std::vector<u8>& v) { v[5] ^= 1; }, SAR_INDATAERR},
      {"length word not the C2 length", [](std::vector<u8>& v) { v[99] = 9; }, SAR_INDATALENERR},
  };
  // Each row spoils a fresh copy in one part: byte 70 lies in C3, 101 in C2, 5 in the X coordinate
  // and 99 is the low byte of the length word. Only the last is a length error; the others are
  // data errors.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<u8> bad = in;
    c.spoil(bad);
    len = 64;
    EXPECT_EQ(T().PriKeyOperation(hCont_, 0, DRV_PRIOP_DECRYPT, DRV_PRIEXTRA_ECC, bad.data(), 108, out.data(), &len), c.rc);
  }
  len = 64;
  // The ciphertext is the good one, so only the RSA form is wrong for this pair.
  EXPECT_EQ(T().PriKeyOperation(hCont_, 0, DRV_PRIOP_DECRYPT, DRV_PRIEXTRA_RSA, in.data(), 108, out.data(), &len), SAR_KEYINFOTYPEERR);
}

TEST_F(SoftTokenKeys, KeysSurvivePinChangesAndUnblocking) {
  ASSERT_EQ(T().GenKeyPair(hCont_, DRV_GEN_USAGE_SIGN | DRV_GEN_ECC256, 0), SAR_OK);
  std::vector<u8> e(32, 7);
  u32 r = 0;
  ASSERT_EQ(T().ChangePIN(hApp_, DRV_PIN_USER, kUserPin, "new-user-pin", &r), SAR_OK);
  // Without clearing the state, the signature could still succeed on the earlier login and would
  // say nothing about the new PIN.
  ASSERT_EQ(T().ClearSecureState(hApp_), SAR_OK);
  ASSERT_EQ(T().VerifyPIN(hApp_, DRV_PIN_USER, "new-user-pin", &r), SAR_OK);
  EXPECT_EQ(Sign(hCont_, true, e, true).size(), 64u) << "the new user PIN opens the key";
  ASSERT_EQ(T().ChangePIN(hApp_, DRV_PIN_ADMIN, kAdminPin, "new-admin-pin", &r), SAR_OK);
  ASSERT_EQ(T().ClearSecureState(hApp_), SAR_OK);
  // Unblocking is given the administrator's PIN and a new user PIN but no old user PIN, so the key
  // has to be reachable from the administrator's side for the signature below to work.
  ASSERT_EQ(T().UnblockPIN(hApp_, "new-admin-pin", "unblocked", &r), SAR_OK);
  ASSERT_EQ(T().VerifyPIN(hApp_, DRV_PIN_USER, "unblocked", &r), SAR_OK);
  EXPECT_EQ(Sign(hCont_, true, e, true).size(), 64u) << "the administrator's wrap gave the key to the new PIN";

  // A container opened again works under the same login.
  ASSERT_EQ(T().CloseContainer(hCont_), SAR_OK);
  ASSERT_EQ(T().OpenContainer(hApp_, "c", &hCont_), SAR_OK);
  // No PIN is verified after the reopening: the login belongs to the application, not to the
  // container handle.
  EXPECT_EQ(Sign(hCont_, true, e, true).size(), 64u);
}

TEST_F(SoftTokenKeys, ImportedPairsAreCheckedAndUsed) {
  u32 h = 0;
  // Only the four bytes of `h` stand behind this pointer, so the unknown type has to be refused
  // before any key structure is read.
  EXPECT_EQ(T().ImportKeyPair(hCont_, 3, reinterpret_cast<const u8*>(&h)), SAR_NOTSUPPORTYETERR);
  EXPECT_EQ(T().ImportKeyPair(hCont_, DRV_IMPORT_ECC, nullptr), SAR_INVALIDPARAMERR);
  // An SM2 pair exported from a generated one and put back with a wrong scalar.
  DrvEccKeyPairImport in{};
  in.m_u4SignFlag = 1;
  ASSERT_EQ(T().GenKeyPair(hCont_, DRV_GEN_USAGE_EXCHANGE | DRV_GEN_ECC256, 0), SAR_OK);
  in.m_PubKey = EccPub(hCont_, false);
  in.m_PriKey.m_u4BitLen = 256;
  // The scalar sits at the right end of a 64-byte field, so setting byte 63 makes it 5. The public
  // key came from another, generated scalar, and the import has to notice that they do not belong
  // together.
  in.m_PriKey.m_u1PrivateKey[63] = 5;
  EXPECT_EQ(T().ImportKeyPair(hCont_, DRV_IMPORT_ECC, reinterpret_cast<const u8*>(&in)), SAR_INDATAERR);
  in.m_PriKey.m_u4BitLen = 255;
  EXPECT_EQ(T().ImportKeyPair(hCont_, DRV_IMPORT_ECC, reinterpret_cast<const u8*>(&in)), SAR_INDATAERR);
  // An RSA pair into a container holding SM2.
  DrvRsaKeyPairImport rsa{};
  rsa.m_u4BitLen = 1024;
  // Apart from its bit length the structure is all zeros, yet the answer is about the family: the
  // SM2 pair in the container is noticed before the key's numbers are judged.
  EXPECT_EQ(T().ImportKeyPair(hCont_, DRV_IMPORT_RSA_SIGN, reinterpret_cast<const u8*>(&rsa)), SAR_KEYINFOTYPEERR);
  rsa.m_u4BitLen = 1000;
  // The SM2 pair is still there, but the answer is now a data error, so the bit length is checked
  // even before the family.
  EXPECT_EQ(T().ImportKeyPair(hCont_, DRV_IMPORT_RSA_SIGN, reinterpret_cast<const u8*>(&rsa)), SAR_INDATAERR);
}

TEST_F(SoftTokenKeys, KeysAreKeptAcrossAReloadOfTheDriver) {
  ASSERT_EQ(T().GenKeyPair(hCont_, DRV_GEN_USAGE_SIGN | DRV_GEN_RSA1024, 0), SAR_OK);
  DrvRsaPubKeyBlob pub = RsaPub(hCont_, true);
  std::vector<u8> data(36, 0x11);
  auto copy = LoadCopy(tmp_->File(test::Utf16(std::string("copy") + OBR_TEST_LIB_SUFFIX)));
  ASSERT_TRUE(copy && copy->ok);
  DriverTable& t = copy->t;
  u32 hDev = 0, hApp = 0, hCont = 0, r = 0;
  // The second driver table opens the same token by name and needs its own device, application and
  // container handles; those of the first table are not used with it.
  ASSERT_EQ(t.ConnectDev("KeyA", &hDev), SAR_OK);
  ASSERT_EQ(t.OpenApplication(hDev, kApp, &hApp), SAR_OK);
  ASSERT_EQ(t.OpenContainer(hApp, "c", &hCont), SAR_OK);
  std::vector<u8> sig(128);
  u32 len = 128;
  EXPECT_EQ(t.PriKeyOperation(hCont, 1, DRV_PRIOP_SIGN, 0, data.data(), 36, sig.data(), &len), SAR_USER_NOT_LOGGED_IN)
      << "the first process's login is not this one's";
  ASSERT_EQ(t.VerifyPIN(hApp, DRV_PIN_USER, kUserPin, &r), SAR_OK);
  ASSERT_EQ(t.PriKeyOperation(hCont, 1, DRV_PRIOP_SIGN, 0, data.data(), 36, sig.data(), &len), SAR_OK);
  std::vector<u8> back(128);
  len = 128;
  // The signature made through the copy is opened through the first table with the public key
  // exported before the copy was loaded, so both must have used the same pair.
  ASSERT_EQ(T().ExtRSAPubKeyOperation(hCont_, &pub, sig.data(), 128, back.data(), &len), SAR_OK);
  // The 36 data bytes are the end of the 128-byte block, after the padding.
  EXPECT_TRUE(std::equal(data.begin(), data.end(), back.end() - 36));
  t.LibControl(0, DRV_LIBCTL_RESET_SESSION, 0, 0);
}

}  // namespace
}  // namespace obr::sttest
