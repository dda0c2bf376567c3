/*
 * Drives the incremental hash handle through init, update, get-state, set-state and final for MD5
 * and SHA-1. A successful final call ends the handle's life, so each test closes what it opened
 * with one, while a refused final leaves the handle usable. Refusals carry distinct codes:
 * 0xC0450004 for a null argument, 0xC045000E for an unsupported algorithm and 0xC0450021 for
 * failed memory. Allocation failures are injected around single calls and have to be cleared
 * afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/alloc_fault.h"
#include "base/types.h"
#include "crypto/aux_ops.h"
#include "support/hex_text.h"

namespace obr {
namespace {

// Leaves the handle open. The call sets *len to 20 for SHA-1 or 16 for MD5, and that length
// decides how many bytes become text.
std::string StateOf(ObrAuxHash* h, u32* len) {
  u8 st[20] = {};
  EXPECT_EQ(ObrAuxHashGetState(h, st, len), 0u);
  return test::UpperHex(st, *len);
}

// The handle must not be used after this. The caller passes the digest length n, since the final
// call does not report one; the buffer fits the longer SHA-1 digest.
std::string Finish(ObrAuxHash* h, std::size_t n) {
  u8 d[20] = {};
  EXPECT_EQ(ObrAuxHashFinal(h, d), 0u);
  return test::UpperHex(d, n);
}

// Both algorithms start from the word 0x67452301. SHA-1 state is written most significant byte
// first, 67 45 23 01, and MD5 state least significant first, 01 23 45 67.
TEST(AuxHash, FreshStateHasTheStandardWordsInEachOrder) {
  struct Case {
    u32 alg;
    const char* state;
    u32 len;
  } cases[] = {
      {OBR_AUX_HASH_SHA1, "67452301EFCDAB8998BADCFE10325476C3D2E1F0", 20},
      {OBR_AUX_HASH_MD5, "0123456789ABCDEFFEDCBA9876543210", 16},
      {0x101, "67452301EFCDAB8998BADCFE10325476C3D2E1F0", 20},  // only the low byte selects
  };
  for (const auto& c : cases) {
    ObrAuxHash* h = nullptr;
    ASSERT_EQ(ObrAuxHashInit(&h, c.alg), 0u);
    u32 len = 0;
    EXPECT_EQ(StateOf(h, &len), c.state);
    EXPECT_EQ(len, c.len);
    Finish(h, c.len);
  }
}

TEST(AuxHash, UnsupportedAlgorithmsAndNullArguments) {
  ObrAuxHash* h = nullptr;
  EXPECT_EQ(ObrAuxHashInit(&h, 2), 0xC045000Eu);
  // The low byte is 5, which names no algorithm, so the higher bits do not rescue the value.
  EXPECT_EQ(ObrAuxHashInit(&h, 0x100 | 5), 0xC045000Eu);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(ObrAuxHashInit(nullptr, 0), 0xC0450004u);

  ASSERT_EQ(ObrAuxHashInit(&h, OBR_AUX_HASH_SHA1), 0u);
  u8 buf[20] = {};
  u32 len = 0;
  // The calls run in order while this array is initialised; the loop below only compares the saved
  // codes.
  struct Case {
    u32 rc;
    const char* call;
  } cases[] = {
      {ObrAuxHashSetState(nullptr, buf), "set-state, null handle"},
      {ObrAuxHashSetState(h, nullptr), "set-state, null state"},
      {ObrAuxHashUpdate(nullptr, buf, 1), "update, null handle"},
      {ObrAuxHashUpdate(h, nullptr, 1), "update, null data"},
      {ObrAuxHashGetState(nullptr, buf, &len), "get-state, null handle"},
      {ObrAuxHashGetState(h, nullptr, &len), "get-state, null output"},
      {ObrAuxHashGetState(h, buf, nullptr), "get-state, null length"},
      {ObrAuxHashFinal(nullptr, buf), "final, null handle"},
      {ObrAuxHashFinal(h, nullptr), "final, null digest (the handle stays)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.rc, 0xC0450004u) << c.call;
  // This is the SHA-1 digest of the empty message: the refused calls added no data and the refused
  // final kept the handle alive.
  EXPECT_EQ(Finish(h, 20), "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");
}

TEST(AuxHash, HandleOfAnUnknownAlgorithmIsRefusedAndNotFreed) {
  // The handle layout: the algorithm word, then the context pointer.
  struct RawHandle {
    u32 alg;
    // With a null context, a call that went on past the algorithm check would have no state to
    // work on.
    void* ctx;
  } raw{7, nullptr};
  auto* h = reinterpret_cast<ObrAuxHash*>(&raw);
  u8 buf[20] = {};
  u32 len = 0;
  EXPECT_EQ(ObrAuxHashSetState(h, buf), 0xC045000Eu);
  EXPECT_EQ(ObrAuxHashUpdate(h, buf, 4), 0xC045000Eu);
  EXPECT_EQ(ObrAuxHashGetState(h, buf, &len), 0xC045000Eu);
  EXPECT_EQ(ObrAuxHashFinal(h, buf), 0xC045000Eu);  // freeing a stack object would crash
  EXPECT_EQ(raw.alg, 7u);
}

TEST(AuxHash, EmptyUpdateChangesNothing) {
  for (u32 alg : {OBR_AUX_HASH_MD5, OBR_AUX_HASH_SHA1}) {
    ObrAuxHash* h = nullptr;
    ASSERT_EQ(ObrAuxHashInit(&h, alg), 0u);
    const u8 data[3] = {'a', 'b', 'c'};
    ASSERT_EQ(ObrAuxHashUpdate(h, data, 0), 0u);
    ASSERT_EQ(ObrAuxHashUpdate(h, data, 3), 0u);
    ASSERT_EQ(ObrAuxHashUpdate(h, data, 0), 0u);
    // A nonzero alg means SHA-1 here. Both strings are the published digests of "abc", so the
    // empty updates on either side added nothing.
    EXPECT_EQ(Finish(h, alg ? 20 : 16), alg ? "A9993E364706816ABA3E25717850C26C9CD0D89D"
                                            : "900150983CD24FB0D6963F7D28E17F72");
  }
}

// Set-state reads words least significant byte first for both algorithms, while SHA-1's
// get-state writes them most significant byte first: a SHA-1 state read back continues the same
// digest only after each word's bytes are reversed, an MD5 state as it is.
TEST(AuxHash, StateCarriedToAnotherHandleContinuesTheDigest) {
  std::vector<u8> block1(64), block2(40);
  for (std::size_t i = 0; i < block1.size(); ++i) block1[i] = u8(i * 7 + 1);
  for (std::size_t i = 0; i < block2.size(); ++i) block2[i] = u8(i * 13 + 5);
  for (u32 alg : {OBR_AUX_HASH_MD5, OBR_AUX_HASH_SHA1}) {
    SCOPED_TRACE(alg);
    const std::size_t n = alg ? 20 : 16;
    ObrAuxHash* a = nullptr;
    ASSERT_EQ(ObrAuxHashInit(&a, alg), 0u);
    // Exactly one block leaves nothing buffered, so the state words alone describe the progress.
    // Bytes still waiting in the buffer would not be part of the state read below.
    ASSERT_EQ(ObrAuxHashUpdate(a, block1.data(), 64), 0u);
    u8 st[20];
    u32 len = 0;
    ASSERT_EQ(ObrAuxHashGetState(a, st, &len), 0u);
    // Handle a goes on after its state was read, which gives the digest of all 104 bytes for
    // comparison.
    ASSERT_EQ(ObrAuxHashUpdate(a, block2.data(), u32(block2.size())), 0u);
    const std::string whole = Finish(a, n);

    u8 loaded[20];
    std::memcpy(loaded, st, n);
    if (alg == OBR_AUX_HASH_SHA1)
      for (int w = 0; w < 5; ++w) std::reverse(loaded + 4 * w, loaded + 4 * w + 4);

    ObrAuxHash* b = nullptr;
    ASSERT_EQ(ObrAuxHashInit(&b, alg), 0u);
    const std::vector<u8> other(64, 0x5A);  // any block: only its length counts afterwards
    // The state carries no message length. Handle b must have counted 64 bytes itself, or its
    // final padding would encode 40 bytes instead of 104 and the digest would differ.
    ASSERT_EQ(ObrAuxHashUpdate(b, other.data(), 64), 0u);
    ASSERT_EQ(ObrAuxHashSetState(b, loaded), 0u);
    u8 now[20];
    ASSERT_EQ(ObrAuxHashGetState(b, now, &len), 0u);
    EXPECT_EQ(test::UpperHex(now, n), test::UpperHex(st, n));
    ASSERT_EQ(ObrAuxHashUpdate(b, block2.data(), u32(block2.size())), 0u);
    EXPECT_EQ(Finish(b, n), whole);

    if (alg == OBR_AUX_HASH_SHA1) {  // unreversed bytes give another state
      ObrAuxHash* c = nullptr;
      ASSERT_EQ(ObrAuxHashInit(&c, alg), 0u);
      ASSERT_EQ(ObrAuxHashSetState(c, st), 0u);
      ASSERT_EQ(ObrAuxHashGetState(c, now, &len), 0u);
      EXPECT_NE(test::UpperHex(now, n), test::UpperHex(st, n));
      // Called only to release the handle; the digest is of no interest.
      Finish(c, n);
    }
  }
}

TEST(AuxHash, ExhaustedMemoryFailsTheInitAndLeaksNothing) {
  for (u32 alg : {OBR_AUX_HASH_MD5, OBR_AUX_HASH_SHA1}) {
    {
      SCOPED_TRACE("the handle cannot be allocated: no handle that silently does nothing");
      ObrAuxHash* h = nullptr;
      // The argument is the number of allocations that still succeed: 0 fails the first one, 1
      // below lets the handle through and fails the next.
      FailTaggedAllocAfter(0);
      EXPECT_EQ(ObrAuxHashInit(&h, alg), 0xC0450021u);
      ClearTaggedAllocFailure();
      EXPECT_EQ(h, nullptr);
    }
    {
      // The handle is the only allocation: updates and the final operation allocate nothing.
      SCOPED_TRACE("one allocation is enough for a whole digest");
      ObrAuxHash* h = nullptr;
      const u8 data[100] = {1, 2, 3};
      u8 digest[20];
      FailTaggedAllocAfter(1);
      EXPECT_EQ(ObrAuxHashInit(&h, alg), 0u);
      // 100 bytes are one block plus 36 buffered, and the next 64 complete another, so both the
      // buffering and the block path run with allocation failing.
      EXPECT_EQ(ObrAuxHashUpdate(h, data, sizeof data), 0u);
      EXPECT_EQ(ObrAuxHashUpdate(h, data, 64), 0u);
      EXPECT_EQ(ObrAuxHashFinal(h, digest), 0u);
      ClearTaggedAllocFailure();
    }
  }
}

}  // namespace
}  // namespace obr
