// Key pairs, key handles, certificates and public keys through the main table and the scripted
// driver: the selectors as the driver's sign and private flags, the generation parameter, the
// public-key forms built from the driver's blobs and the blobs refused before any conversion.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "key_lib.h"

namespace obr::test {
namespace {

using Keys = KeyLib;

// Shortens a blob to its first n bytes, to imitate a driver answer that stops early.
std::vector<u8> Cut(std::vector<u8> v, std::size_t n) {
  v.resize(n);
  return v;
}

// The form handed out is the algorithm word, the bit length and the key bytes without the unused
// part of the driver's fields. RSA-1024 takes 4 + 4 + 4 + 128 = 140 bytes, a 256-bit curve key 4 +
// 4 + 32 + 32 = 72. A query, however, reports the driver's own length, and the buffer is measured
// against it: 200 bytes are refused for RSA-1024 although 140 would do.
TEST_F(Keys, ReadPubKeyConvertsTheDriversBlobs) {
  // The exponent as RsaBlob writes it; its four bytes are passed on in the same order.
  const std::vector<u8> e = {0, 1, 0, 1};
  struct Case {
    std::vector<u8> blob;
    u32 flag;
    u32 size;  // the caller's buffer; 0: a null buffer
    // In the rows answering RC_BAD_DATA, `length` is the size passed in, so a refused blob leaves
    // the caller's length as it was.
    u32 rc, length;
    std::vector<u8> form;  // the buffer's first bytes afterwards; the rest stays 0xEE
    const char* why;
  } cases[] = {
      {RsaBlob(1024), OBR_KEY_SIGN_PUBLIC, 0, 0, 268, {}, "RSA query: the driver's 268"},
      {RsaBlob(1024), OBR_KEY_SIGN_PUBLIC, 268, 0, 140,
       Cat({Word(ASYM_ALG_RSA1024), Word(1024), e, Run(0x10, 128)}), "RSA-1024: 140 bytes"},
      {RsaBlob(2048), OBR_KEY_EXCH_PUBLIC, 300, 0, 268,
       Cat({Word(ASYM_ALG_RSA2048), Word(2048), e, Run(0x10, 256)}), "RSA-2048: 268 bytes"},
      {RsaBlob(1024), OBR_KEY_SIGN_PUBLIC, 200, RC_BUFFER_TOO_SMALL, 268, {},
       "a 200-byte buffer is below the driver's length"},
      {EccBlob(256), OBR_KEY_SIGN_PUBLIC, 0, 0, 132, {}, "elliptic-curve query: the driver's 132"},
      {EccBlob(256), OBR_KEY_EXCH_PUBLIC, 132, 0, 72,
       Cat({Word(ASYM_ALG_ECC), Word(256), Run(0x40, 32), Run(0x80, 32)}),
       "elliptic curve: 72 bytes, X and Y of 32"},
      {EccBlob(512), OBR_KEY_EXCH_PUBLIC, 268, 0, 136,
       Cat({Word(ASYM_ALG_ECC), Word(512), Run(0x40, 64), Run(0x80, 64)}),
       "the longest coordinates the fields hold"},
      {RsaBlob(1536), OBR_KEY_SIGN_PUBLIC, 268, RC_BAD_DATA, 268, {},
       "an RSA length without an identifier is refused"},
      {RsaBlob(4096), OBR_KEY_SIGN_PUBLIC, 0, RC_BAD_DATA, 0, {},
       "an RSA length beyond the field is refused, also for a query"},
      {EccBlob(520), OBR_KEY_SIGN_PUBLIC, 268, RC_BAD_DATA, 268, {},
       "coordinates longer than their fields"},
      {Cut(EccBlob(256), 100), OBR_KEY_SIGN_PUBLIC,
       268, RC_BAD_DATA, 268, {}, "an elliptic-curve blob that ends inside its fields"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    D().Set(61, Reply::Data(c.blob));
    std::vector<u8> buf(c.size, 0xEE);
    u32 length = c.size;
    EXPECT_EQ(M().ObrReadPubKey(kCont, c.size ? buf.data() : nullptr, &length, c.flag), c.rc);
    EXPECT_EQ(length, c.length);
    std::vector<u8> want = c.form;
    // The part of the buffer behind the form must still hold the fill. For a refused read the form
    // is empty, so the whole buffer has to be untouched.
    want.resize(c.size, 0xEE);
    EXPECT_EQ(buf, want);
    const DriverCall call = D().Calls(61).back();
    EXPECT_EQ(call.Arg(0), kCont);
    // The driver takes a sign flag instead of the library's selector: 1 for the signature key, 0
    // for the exchange key.
    EXPECT_EQ(call.Arg(1), c.flag == OBR_KEY_SIGN_PUBLIC ? 1u : 0u);
  }
}

TEST_F(Keys, ReadPubKeyRefusalsLeaveTheLengthAlone) {
  u32 length = 268;
  std::vector<u8> buf(268);
  // Only a single public selector will do: 2 is the private signature key, and 12 has a second bit
  // set besides the 8 of the public signature key.
  for (u32 flag : {0u, 1u, 2u, 12u}) {
    EXPECT_EQ(M().ObrReadPubKey(kCont, buf.data(), &length, flag), RC_BAD_ARGUMENT) << flag;
  }
  EXPECT_EQ(M().ObrReadPubKey(kCont, buf.data(), nullptr, OBR_KEY_SIGN_PUBLIC), RC_BAD_ARGUMENT);
  EXPECT_EQ(D().Count(61), 0u);
  D().Set(61, Reply::Code(SAR_KEYNOTFOUNTERR));
  // A value the library would hardly write itself, so finding it again shows that the length was
  // not touched.
  length = 77;
  EXPECT_EQ(M().ObrReadPubKey(kCont, buf.data(), &length, OBR_KEY_SIGN_PUBLIC), RC_KEY_NOT_FOUND);
  EXPECT_EQ(length, 77u);
  // A driver that claims more than the 268 bytes it was given is not believed.
  D().Set(61, Reply::Data(RsaBlob(1024)).WithFaults(SCRIPTED_FAULT_LENGTH, 400));
  // The length is still 77, too small for any answer of this driver; RC_BAD_DATA instead of
  // RC_BUFFER_TOO_SMALL shows that the driver's claim is checked before the caller's room.
  EXPECT_EQ(M().ObrReadPubKey(kCont, buf.data(), &length, OBR_KEY_SIGN_PUBLIC), RC_BAD_DATA);
}

// Slot 104 makes the pair, with usage and key size combined in one parameter, and slot 95 then
// fetches one handle per call. Flag 3 asks for both usages but yields the exchange pair only, with
// a sign flag of 0 when the handles are fetched.
TEST_F(Keys, GenerationFlagsOneAndThreeMakeTheSameExchangePair) {
  struct Case {
    u32 alg, flag;
    u32 param, sign;
  } cases[] = {
      {ASYM_ALG_RSA1024, OBR_GEN_EXCHANGE, DRV_GEN_USAGE_EXCHANGE | DRV_GEN_RSA1024, 0},
      {ASYM_ALG_RSA1024, 3, DRV_GEN_USAGE_EXCHANGE | DRV_GEN_RSA1024, 0},
      {ASYM_ALG_RSA2048, OBR_GEN_SIGN, DRV_GEN_USAGE_SIGN | DRV_GEN_RSA2048, 1},
      {ASYM_ALG_RSA2048, 3, DRV_GEN_USAGE_EXCHANGE | DRV_GEN_RSA2048, 0},
      {ASYM_ALG_ECC, OBR_GEN_SIGN, DRV_GEN_USAGE_SIGN | DRV_GEN_ECC256, 1},
      {ASYM_ALG_ECC, 3, DRV_GEN_USAGE_EXCHANGE | DRV_GEN_ECC256, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.alg << " flag " << c.flag);
    D().ClearLog();
    // Two queued answers are used up in order, so the public and the private handle differ and a
    // mix-up would show.
    D().Queue(95, Reply::Words({0x04000001}));
    D().Queue(95, Reply::Words({0x04000002}));
    u32 pub = 0, pri = 0;
    ASSERT_EQ(M().ObrAsymGenKey(kCont, &pub, &pri, c.alg, c.flag), 0u);
    ASSERT_EQ(D().Count(104), 1u);
    EXPECT_EQ(D().Calls(104)[0].Arg(0), kCont);
    EXPECT_EQ(D().Calls(104)[0].Arg(1), c.param);
    EXPECT_EQ(D().Calls(104)[0].Arg(2), 0u);
    const auto handles = D().Calls(95);
    ASSERT_EQ(handles.size(), 2u);
    EXPECT_EQ(handles[0].Arg(1), c.sign);
    EXPECT_EQ(handles[0].Arg(2), 0u) << "public first";
    EXPECT_EQ(handles[1].Arg(1), c.sign);
    EXPECT_EQ(handles[1].Arg(2), 1u);
    EXPECT_EQ(pub, 0x04000001u);
    EXPECT_EQ(pri, 0x04000002u);
  }
}

TEST_F(Keys, GenerationChecksItsArgumentsAndAsksOnlyForTheHandlesWanted) {
  u32 h = 0;
  // The values on either side of the accepted flags 1 to 3.
  for (u32 flag : {0u, 4u}) {
    EXPECT_EQ(M().ObrAsymGenKey(kCont, &h, &h, ASYM_ALG_RSA1024, flag), RC_BAD_ARGUMENT) << flag;
  }
  for (u32 alg : {0u, 0x01000003u, 0x00010000u}) {
    EXPECT_EQ(M().ObrAsymGenKey(kCont, &h, &h, alg, OBR_GEN_SIGN), RC_BAD_ARGUMENT) << alg;
  }
  EXPECT_EQ(D().TotalCalls(), 0u);
  // Both handle pointers may be null: the call succeeds and slot 95 is not asked at all.
  EXPECT_EQ(M().ObrAsymGenKey(kCont, nullptr, nullptr, ASYM_ALG_RSA1024, OBR_GEN_SIGN), 0u);
  EXPECT_EQ(D().Count(95), 0u);
  u32 pri = 0;
  EXPECT_EQ(M().ObrAsymGenKey(kCont, nullptr, &pri, ASYM_ALG_RSA1024, OBR_GEN_SIGN), 0u);
  ASSERT_EQ(D().Count(95), 1u);
  // The one handle fetched is the private one; a null public pointer skips its request instead of
  // shifting the order.
  EXPECT_EQ(D().Calls(95)[0].Arg(2), 1u);
  EXPECT_NE(pri, 0u);
  D().Set(104, Reply::Code(SAR_KEYINFOTYPEERR));
  EXPECT_EQ(M().ObrAsymGenKey(kCont, &h, &pri, ASYM_ALG_ECC, OBR_GEN_SIGN), SAR_KEYINFOTYPEERR);
  // Still the one request from the call before, as the log was not cleared.
  EXPECT_EQ(D().Count(95), 1u) << "no handles after a failed generation";
}

// An empty container answers RC_KEY_NOT_FOUND whatever the type, even for 16. In a filled one the
// type must name a single key, else RC_BAD_ARGUMENT. Last comes the pair's bit length, where 0
// means RC_KEY_NOT_FOUND.
TEST_F(Keys, KeyHandlesLookAtTheContainerTypeBeforeTheKeyType) {
  struct Case {
    DrvContainerInfo info;
    u32 type;
    // `sign` and `priv` are the two flags slot 95 must receive; they are not compared in the rows
    // that fail.
    u32 rc, sign, priv;
    const char* why;
  } cases[] = {
      {Info(DRV_CONTAINER_EMPTY, 0, 0), 16, RC_KEY_NOT_FOUND, 0, 0, "type 16, empty container"},
      {Info(DRV_CONTAINER_EMPTY, 0, 0), 2, RC_KEY_NOT_FOUND, 0, 0, "empty container"},
      {Info(DRV_CONTAINER_RSA, 2048, 1024), 16, RC_BAD_ARGUMENT, 0, 0, "type 16, filled"},
      {Info(DRV_CONTAINER_RSA, 2048, 1024), 0, RC_BAD_ARGUMENT, 0, 0, "type 0, filled"},
      {Info(DRV_CONTAINER_RSA, 2048, 1024), 3, RC_BAD_ARGUMENT, 0, 0, "type 3 is no single key"},
      {Info(DRV_CONTAINER_RSA, 2048, 1024), OBR_KEY_EXCH_PRIVATE, 0, 0, 1, "exchange private"},
      {Info(DRV_CONTAINER_RSA, 2048, 1024), OBR_KEY_SIGN_PRIVATE, 0, 1, 1, "signature private"},
      {Info(DRV_CONTAINER_RSA, 2048, 1024), OBR_KEY_EXCH_PUBLIC, 0, 0, 0, "exchange public"},
      {Info(DRV_CONTAINER_RSA, 2048, 1024), OBR_KEY_SIGN_PUBLIC, 0, 1, 0, "signature public"},
      {Info(DRV_CONTAINER_RSA, 2048, 0), OBR_KEY_EXCH_PUBLIC, RC_KEY_NOT_FOUND, 0, 0,
       "no exchange pair"},
      {Info(DRV_CONTAINER_ECC, 0, 256), OBR_KEY_SIGN_PRIVATE, RC_KEY_NOT_FOUND, 0, 0,
       "no signature pair"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    D().ClearLog();
    D().Set(97, Reply::Record(c.info));
    D().Set(95, Reply::Words({0x04000055}));
    u32 h = 0;
    EXPECT_EQ(M().ObrGetAsymKeyHandle(kCont, c.type, &h), c.rc);
    // The container is looked up in the refused rows as well, since the answer to a bad type
    // depends on whether the container is empty.
    EXPECT_EQ(D().Calls(97).at(0).Arg(0), kCont);
    if (c.rc == 0) {
      ASSERT_EQ(D().Count(95), 1u);
      EXPECT_EQ(D().Calls(95)[0].Arg(0), kCont);
      EXPECT_EQ(D().Calls(95)[0].Arg(1), c.sign);
      EXPECT_EQ(D().Calls(95)[0].Arg(2), c.priv);
      EXPECT_EQ(h, 0x04000055u);
    } else {
      EXPECT_EQ(D().Count(95), 0u);
      // The caller's handle variable keeps its value when no key is found.
      EXPECT_EQ(h, 0u);
    }
  }
  D().ClearLog();
  // A null handle pointer is refused before the container is looked up, unlike the null record in
  // ObrGetContainerAttr.
  EXPECT_EQ(M().ObrGetAsymKeyHandle(kCont, OBR_KEY_SIGN_PUBLIC, nullptr), RC_BAD_ARGUMENT);
  EXPECT_EQ(D().TotalCalls(), 0u);
  D().Set(97, Reply::Code(SAR_INVALIDHANDLEERR));
  u32 h = 0;
  EXPECT_EQ(M().ObrGetAsymKeyHandle(kCont, OBR_KEY_SIGN_PUBLIC, &h), RC_INVALID_HANDLE);
}

// Deletion works on pairs: a public or a private selector removes the whole pair it belongs to.
// Types 3 and 15 name both pairs, and the exchange pair is the one deleted. A missing pair counts
// as success, but types 0 and 16 are still errors in a filled container.
TEST_F(Keys, DeletingAPairThatIsNotThereSucceedsWithoutTheDriver) {
  struct Case {
    DrvContainerInfo info;
    u32 type;
    // `deletions` is the number of calls of slot 103, which tells a real deletion from a success
    // with nothing to do; both return 0.
    u32 rc, deletions, sign;
    const char* why;
  } cases[] = {
      {Info(DRV_CONTAINER_RSA, 0, 1024), OBR_KEY_SIGN_PRIVATE, 0, 0, 0, "no signature pair"},
      {Info(DRV_CONTAINER_EMPTY, 0, 0), OBR_KEY_EXCH_PUBLIC, 0, 0, 0, "empty container"},
      {Info(DRV_CONTAINER_RSA, 2048, 0), OBR_KEY_SIGN_PUBLIC, 0, 1, 1, "type 8: the signature pair"},
      {Info(DRV_CONTAINER_RSA, 2048, 1024), OBR_KEY_SIGN_PRIVATE, 0, 1, 1, "type 2: signature"},
      {Info(DRV_CONTAINER_RSA, 2048, 1024), 15, 0, 1, 0, "type 15: the exchange pair"},
      {Info(DRV_CONTAINER_RSA, 2048, 1024), 3, 0, 1, 0, "type 3: the exchange pair"},
      {Info(DRV_CONTAINER_RSA, 2048, 1024), 0, RC_BAD_ARGUMENT, 0, 0, "type 0"},
      {Info(DRV_CONTAINER_RSA, 2048, 1024), 16, RC_BAD_ARGUMENT, 0, 0, "type 16"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    D().ClearLog();
    D().Set(97, Reply::Record(c.info));
    EXPECT_EQ(M().ObrDeleteAsymKey(kCont, c.type), c.rc);
    ASSERT_EQ(D().Count(103), c.deletions);
    if (c.deletions) {
      EXPECT_EQ(D().Calls(103)[0].Arg(0), kCont);
      EXPECT_EQ(D().Calls(103)[0].Arg(1), c.sign);
      EXPECT_EQ(D().Calls(103)[0].Arg(2), DRV_OBJECT_KEYPAIR);
    }
  }
  // If the container cannot be looked up, the call fails; it is not taken for a container without
  // the pair.
  D().Set(97, Reply::Code(SAR_INVALIDHANDLEERR));
  EXPECT_EQ(M().ObrDeleteAsymKey(kCont, OBR_KEY_SIGN_PUBLIC), RC_INVALID_HANDLE);
}

// Writing, reading and deleting turn the certificate flag into the same sign flag the driver takes
// for key pairs.
TEST_F(Keys, CertificatesGoToThePairTheirFlagNames) {
  const std::vector<u8> cert = Run(0x30, 40);
  for (u32 flag : {OBR_CERT_EXCHANGE, OBR_CERT_SIGN}) {
    SCOPED_TRACE(flag);
    D().ClearLog();
    const u32 sign = flag == OBR_CERT_SIGN ? 1 : 0;
    EXPECT_EQ(M().ObrWriteCert(kCont, cert.data(), 40, flag), 0u);
    ASSERT_EQ(D().Count(36), 1u);
    EXPECT_EQ(D().Calls(36)[0].Arg(1), sign);
    EXPECT_EQ(D().Calls(36)[0].Arg(3), 40u);
    EXPECT_EQ(D().Calls(36)[0].inputs.at(0), cert);

    D().Set(37, Reply::Data(cert));
    u32 length = 0;
    // A null buffer only asks for the size. The 40 it returns then serves as the room for the real
    // read.
    EXPECT_EQ(M().ObrReadCert(kCont, nullptr, &length, flag), 0u);
    EXPECT_EQ(length, 40u);
    std::vector<u8> out(40);
    EXPECT_EQ(M().ObrReadCert(kCont, out.data(), &length, flag), 0u);
    EXPECT_EQ(out, cert);
    EXPECT_EQ(D().Calls(37).back().Arg(1), sign);

    EXPECT_EQ(M().ObrDeleteCert(kCont, flag), 0u);
    ASSERT_EQ(D().Count(103), 1u);
    EXPECT_EQ(D().Calls(103)[0].Arg(1), sign);
    // Slot 103 deletes key pairs as well, so the object word is what keeps the keys in place when
    // a certificate goes.
    EXPECT_EQ(D().Calls(103)[0].Arg(2), DRV_OBJECT_CERT);
  }
  D().ClearLog();
  u32 length = 40;
  // Flag 3 is refused here, with no fallback to the exchange side as in key generation and pair
  // deletion.
  for (u32 flag : {0u, 3u, 4u, 8u}) {
    SCOPED_TRACE(flag);
    EXPECT_EQ(M().ObrWriteCert(kCont, cert.data(), 40, flag), RC_BAD_ARGUMENT);
    EXPECT_EQ(M().ObrReadCert(kCont, nullptr, &length, flag), RC_BAD_ARGUMENT);
    EXPECT_EQ(M().ObrDeleteCert(kCont, flag), RC_BAD_ARGUMENT);
  }
  EXPECT_EQ(M().ObrWriteCert(kCont, nullptr, 40, OBR_CERT_SIGN), RC_BAD_ARGUMENT);
  EXPECT_EQ(M().ObrWriteCert(kCont, cert.data(), 0, OBR_CERT_SIGN), RC_BAD_ARGUMENT);
  EXPECT_EQ(M().ObrReadCert(kCont, nullptr, nullptr, OBR_CERT_SIGN), RC_BAD_ARGUMENT);
  EXPECT_EQ(D().TotalCalls(), 0u);
}

// The first 4 bytes of the caller's blob are skipped, and the selector argument alone decides the
// kind passed on to the driver.
TEST_F(Keys, ImportPassesTheBlobBehindItsFirstWord) {
  // The bytes count up from 0, so the driver's input has to begin with 4, and a wrong offset would
  // show at once. The size is that of the RSA record plus the word; the elliptic-curve row takes
  // its bytes from the same blob and relies on its record being no longer.
  std::vector<u8> blob = Run(0, 4 + sizeof(DrvRsaKeyPairImport));
  struct Case {
    u32 env;
    // The enveloped form is known but not carried out and answers 1, while an unknown selector is
    // RC_BAD_ARGUMENT; neither reaches the driver.
    u32 rc, kind, body;  // body: the bytes the driver reads; 0 when it is not called
  } cases[] = {
      {OBR_ASYM_IMPORT_RSA_EXCHANGE, 0, DRV_IMPORT_RSA_EXCHANGE, sizeof(DrvRsaKeyPairImport)},
      {OBR_ASYM_IMPORT_RSA_SIGN, 0, DRV_IMPORT_RSA_SIGN, sizeof(DrvRsaKeyPairImport)},
      {OBR_ASYM_IMPORT_ECC, 0, DRV_IMPORT_ECC, sizeof(DrvEccKeyPairImport)},
      {OBR_ASYM_IMPORT_ENVELOPED, 1, 0, 0},
      {0x80000004, RC_BAD_ARGUMENT, 0, 0},
      {0, RC_BAD_ARGUMENT, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env);
    D().ClearLog();
    EXPECT_EQ(M().ObrImportAsymKey(kCont, blob.data(), static_cast<u32>(blob.size()), c.env),
              c.rc);
    ASSERT_EQ(D().Count(98), c.body ? 1u : 0u);
    if (c.body) {
      const DriverCall call = D().Calls(98)[0];
      EXPECT_EQ(call.Arg(0), kCont);
      EXPECT_EQ(call.Arg(1), c.kind);
      EXPECT_EQ(call.inputs.at(0), std::vector<u8>(blob.begin() + 4, blob.begin() + 4 + c.body));
    }
  }
  D().ClearLog();
  // A length of 4 covers the first word and nothing behind it, so it is refused just like an empty
  // blob.
  for (u32 length : {0u, 1u, 4u}) {
    EXPECT_EQ(M().ObrImportAsymKey(kCont, blob.data(), length, OBR_ASYM_IMPORT_RSA_SIGN),
              RC_BAD_ARGUMENT)
        << length;
  }
  EXPECT_EQ(M().ObrImportAsymKey(kCont, nullptr, 100, OBR_ASYM_IMPORT_RSA_SIGN), RC_BAD_ARGUMENT);
  EXPECT_EQ(D().TotalCalls(), 0u);
  // Once the arguments pass, the driver's verdict on the blob is translated: SAR_INDATAERR becomes
  // RC_BAD_DATA.
  D().Set(98, Reply::Code(SAR_INDATAERR));
  EXPECT_EQ(M().ObrImportAsymKey(kCont, blob.data(), static_cast<u32>(blob.size()),
                                 OBR_ASYM_IMPORT_RSA_SIGN),
            RC_BAD_DATA);
}

}  // namespace
}  // namespace obr::test
