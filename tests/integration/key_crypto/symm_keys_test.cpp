// Software and token symmetric keys through the main table: the handles of the software key
// table, import refusals, key parameters and the close of every kind of handle.
#include <gtest/gtest.h>

#include "crypto_lib.h"

namespace obr::test {
namespace {

using SymmKeys = CryptoLib;

// Drives symmetric key handles through the main table above a scripted driver that logs its calls,
// and checks both the result and whether the driver was reached. Software keys live in a table of
// 16 slots, their handles counting up from kSoft0, and the library answers for them alone. Token
// keys carry handles the driver gave out, and their import, parameters and close go to numbered
// driver slots whose replies the tests set beforehand. The tests count on starting with an empty
// key table and an empty call log.
const Bytes kDesKey = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};

TEST_F(SymmKeys, SoftKeyHandlesTakeTheLowestFreeSlot) {
  EXPECT_EQ(Import(SYMM_ALG_DES, kDesKey), kSoft0);
  EXPECT_EQ(Import(SYMM_ALG_DES, kDesKey), kSoft0 + 1);
  EXPECT_EQ(M().ObrCloseHandle(kSoft0), 0u);
  EXPECT_EQ(Import(SYMM_ALG_DES, kDesKey), kSoft0) << "a freed slot is taken again";
  // Slots 0 and 1 are taken by now, so these fourteen keys fill slots 2 to 15 and the next import
  // finds no room.
  for (u32 i = 2; i < 16; ++i) EXPECT_EQ(Import(SYMM_ALG_3DES_2KEY, Run(i, 16)), kSoft0 + i);
  u32 rc = 0;
  EXPECT_EQ(Import(SYMM_ALG_DES, kDesKey, &rc), 0u);
  EXPECT_EQ(rc, 2u) << "the seventeenth key";
  EXPECT_EQ(M().ObrCloseHandle(kSoft0 + 9), 0u);
  // The freed slot takes a key of another algorithm and length than it held before.
  EXPECT_EQ(Import(SYMM_ALG_3DES_3KEY, Run(1, 24)), kSoft0 + 9);
  EXPECT_EQ(D().TotalCalls(), 0u) << "software keys never reach the driver";
}

TEST_F(SymmKeys, ImportRefusals) {
  const Bytes key = Run(1, 24);
  // Shared by all rows; only its algorithm changes, so a null block or a zero length is a matter
  // of the arguments alone.
  SymmKeyBlock blk{SYMM_ALG_DES, 0, key.data()};
  u32 h = 0;
  struct Case {
    u32 alg, env;
    bool block, out;
    u32 len, rc;
    const char* why;
  } cases[] = {
      {3, OBR_SYMM_IMPORT_PLAIN, true, true, 12, 1, "low bits set, not a software algorithm"},
      {64, OBR_SYMM_IMPORT_PLAIN, true, true, 12, RC_NOT_SUPPORTED, "no such token cipher"},
      {SYMM_ALG_DES, 2, true, true, 12, RC_BAD_ARGUMENT, "envelope type outside the set"},
      {SYMM_ALG_DES, 0, true, true, 12, 1, "enveloped keys are not offered"},
      {SYMM_ALG_DES, 0x80000001u, true, true, 12, 1, "nor this form"},
      {SYMM_ALG_DES, OBR_SYMM_IMPORT_PLAIN, false, true, 12, RC_BAD_ARGUMENT, "no block"},
      {SYMM_ALG_DES, OBR_SYMM_IMPORT_PLAIN, true, false, 12, RC_BAD_ARGUMENT, "no out handle"},
      {SYMM_ALG_DES, OBR_SYMM_IMPORT_PLAIN, true, true, 0, RC_BAD_ARGUMENT, "blob length 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    blk.ulAlgId = c.alg;
    EXPECT_EQ(M().ObrImportSymmKey(1, c.block ? &blk : nullptr, c.len, c.env,
                                   c.out ? &h : nullptr),
              c.rc);
  }
  // Every refusal comes before the driver is asked, including the one for an unknown token cipher.
  EXPECT_EQ(D().TotalCalls(), 0u);
}

TEST_F(SymmKeys, TokenCiphersAreSetThroughTheDriver) {
  const Bytes key = Run(0x30, 16);
  struct Case {
    // The library's algorithm number and the one the driver must receive in its place.
    u32 alg, drvAlg;
  } cases[] = {{SYMM_ALG_SSF33, 0x203}, {SYMM_ALG_SM1, 0x103}, {SYMM_ALG_SM4, 0x403}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alg);
    D().Queue(63, Reply::Words({0x04000ABC}));
    SymmKeyBlock blk{c.alg, 0, key.data()};
    u32 h = 0;
    EXPECT_EQ(M().ObrImportSymmKey(0x07000001, &blk, sizeof blk, OBR_SYMM_IMPORT_PLAIN, &h), 0u);
    // The driver's handle reaches the caller unchanged.
    EXPECT_EQ(h, 0x04000ABCu);
    const DriverCall call = D().Calls(63).back();
    EXPECT_EQ(call.Arg(0), 0x07000001u);
    EXPECT_EQ(call.Arg(2), c.drvAlg);
    EXPECT_EQ(call.inputs[0], key);
  }
  D().Answer(63, SAR_NOTSUPPORTYETERR);
  // After a refusal by the driver Import yields 0, the same value as for a full software table.
  EXPECT_EQ(Import(SYMM_ALG_SM1, key, nullptr), 0u);
}

TEST_F(SymmKeys, SoftKeyParameters) {
  const u32 h = Import(SYMM_ALG_3DES_3KEY, Run(1, 24));
  ASSERT_EQ(h, kSoft0);
  // room is the length passed in and len the one expected afterwards. A short buffer still learns
  // the needed size, while the unknown type leaves the 8 as it was.
  struct Case {
    u32 type;
    bool buffer;
    u32 room, rc, len;
    const char* why;
  } cases[] = {
      {OBR_KEYPARAM_ALG, false, 0, 0, 4, "null buffer: the size"},
      {OBR_KEYPARAM_IV, false, 0, 0, 8, "the IV is 8 bytes"},
      {OBR_KEYPARAM_IV, true, 7, RC_BUFFER_TOO_SMALL, 8, "short buffer: the size stored"},
      {OBR_KEYPARAM_PADDING, true, 4, 0, 4, "padding"},
      {4, true, 8, RC_BAD_ARGUMENT, 8, "no type 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    u8 buf[16] = {};
    u32 len = c.room;
    EXPECT_EQ(M().ObrGetSymmKeyParam(h, c.buffer ? buf : nullptr, &len, c.type), c.rc);
    EXPECT_EQ(len, c.len);
  }
  u32 value = 0, len = 4;
  EXPECT_EQ(M().ObrGetSymmKeyParam(h, &value, &len, OBR_KEYPARAM_ALG), 0u);
  EXPECT_EQ(value, SYMM_ALG_3DES_3KEY);
  EXPECT_EQ(M().ObrGetSymmKeyParam(h, &value, nullptr, OBR_KEYPARAM_ALG), RC_BAD_ARGUMENT);

  const Bytes iv = Run(0xA0, 8), iv16 = Run(0xA0, 16);
  // A software key has the 8-byte DES block, so a 16-byte IV is refused. The 8-byte value is then
  // refused for chaining, which is a 4-byte word.
  EXPECT_EQ(M().ObrSetSymmKeyParam(h, iv16.data(), 16, OBR_KEYPARAM_IV), RC_BAD_ARGUMENT);
  EXPECT_EQ(M().ObrSetSymmKeyParam(h, iv.data(), 8, OBR_KEYPARAM_IV), 0u);
  EXPECT_EQ(M().ObrSetSymmKeyParam(h, iv.data(), 8, OBR_KEYPARAM_CHAINING), RC_BAD_ARGUMENT);
  EXPECT_EQ(M().ObrSetSymmKeyParam(h, iv.data(), 8, OBR_KEYPARAM_ALG), RC_BAD_ARGUMENT);
  // The chaining word is kept as given: 7 is accepted here and read back below.
  EXPECT_EQ(SetParam(h, OBR_KEYPARAM_CHAINING, 7), 0u);
  u8 got[8] = {};
  // Each read stores a length, so len is set again to the room of the next buffer.
  len = 8;
  EXPECT_EQ(M().ObrGetSymmKeyParam(h, got, &len, OBR_KEYPARAM_IV), 0u);
  EXPECT_EQ(Bytes(got, got + 8), iv);
  len = 4;
  EXPECT_EQ(M().ObrGetSymmKeyParam(h, &value, &len, OBR_KEYPARAM_CHAINING), 0u);
  EXPECT_EQ(value, 7u);
  EXPECT_EQ(D().TotalCalls(), 0u);
}

TEST_F(SymmKeys, TokenKeyParametersGoToTheDriver) {
  const Bytes iv = Run(0xA0, 16);
  // The 16 bytes refused for a software key pass here, since the length is left to the driver.
  EXPECT_EQ(M().ObrSetSymmKeyParam(kTokenKey, iv.data(), 16, OBR_KEYPARAM_IV), 0u);
  const DriverCall set = D().Calls(109).back();
  EXPECT_EQ(set.Arg(0), kTokenKey);
  EXPECT_EQ(set.Arg(1), OBR_KEYPARAM_IV);
  EXPECT_EQ(set.inputs[0], iv);
  D().Set(110, Reply::Data(iv));
  u8 got[16] = {};
  u32 len = 16;
  EXPECT_EQ(M().ObrGetSymmKeyParam(kTokenKey, got, &len, OBR_KEYPARAM_IV), 0u);
  EXPECT_EQ(Bytes(got, got + 16), iv);
  // A software handle whose slot is free is the driver's to judge.
  D().Answer(110, SAR_INVALIDHANDLEERR);
  // No key was imported in this test, so slot 3 is free. The count of 2 below shows that this read
  // went to the driver too.
  EXPECT_EQ(M().ObrGetSymmKeyParam(kSoft0 + 3, got, &len, OBR_KEYPARAM_IV), RC_INVALID_HANDLE);
  EXPECT_EQ(D().Count(110), 2u);
}

TEST_F(SymmKeys, CloseDispatchesOnTheHandleKind) {
  ASSERT_EQ(Import(SYMM_ALG_DES, kDesKey), kSoft0);
  // slot33 and slot80 are running totals since the start of the test, so the rows depend on their
  // order: the key raises slot 80 to 1, the digest to 2, and later rows must leave it there.
  struct Case {
    u32 handle, rc, slot33, slot80;
    const char* why;
  } cases[] = {
      {0x01000005, 0, 0, 0, "kind 1: nothing to close"},
      {0x07000005, 0, 0, 0, "kind 7: nothing to close"},
      {0x02000005, 0, 1, 0, "a container: slot 33"},
      {0x04000005, 0, 1, 1, "a key: slot 80"},
      {0x05000005, 0, 1, 2, "a digest: slot 80"},
      {kSoft0, 0, 1, 2, "a used software key"},
      {kSoft0, RC_INVALID_HANDLE, 1, 2, "the same again: free"},
      {kSoft0 + 5, RC_INVALID_HANDLE, 1, 2, "a software handle never used"},
      {0x0F000000, RC_INVALID_HANDLE, 1, 2, "kind 0xF without the 0xFF top byte"},
      {kSoft0 + 16, RC_INVALID_HANDLE, 1, 2, "beyond the table"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(M().ObrCloseHandle(c.handle), c.rc);
    EXPECT_EQ(D().Count(33), c.slot33);
    EXPECT_EQ(D().Count(80), c.slot80);
  }
  // The driver's own refusal comes back translated into the library's code.
  D().Answer(80, SAR_INVALIDHANDLEERR);
  EXPECT_EQ(M().ObrCloseHandle(0x04000009), RC_INVALID_HANDLE);
}

TEST_F(SymmKeys, AnsweringOperations) {
  EXPECT_EQ(M().ObrGetSymmKey(0, 0, 0), 1u);
  u8 blob[8] = {};
  u32 len = 8;
  // The flags say which pointers are passed. Type 0 succeeds without a wrapping key, type 1
  // answers 1 even without an output buffer, and type 2 is refused with every pointer present.
  struct Case {
    u32 env;
    bool wrap, blob, len;
    u32 rc;
  } cases[] = {
      {0, false, true, true, 0},  {1, true, false, true, 1}, {2, true, true, true, RC_BAD_ARGUMENT},
      {0, false, false, true, RC_BAD_ARGUMENT}, {1, true, true, false, RC_BAD_ARGUMENT},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(M().ObrExportSymmKey(1, SYMM_ALG_DES, c.wrap ? blob : nullptr,
                                   c.blob ? blob : nullptr, c.env, c.len ? &len : nullptr),
              c.rc);
  }
  // Success for type 0 is only a return code: the buffer and the length keep their values.
  EXPECT_EQ(Bytes(blob, blob + 8), Bytes(8, 0)) << "nothing is written";
  EXPECT_EQ(len, 8u);
  EXPECT_EQ(D().TotalCalls(), 0u);
}

}  // namespace
}  // namespace obr::test
