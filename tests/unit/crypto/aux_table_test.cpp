#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "base/frame_guard.h"
#include "base/types.h"
#include "crypto/aux_ops.h"

namespace obr {
namespace {

TEST(AuxTable, FillsEveryMemberInOrder) {
  ObrAuxFunctionList list;
  std::memset(&list, 0xCD, sizeof list);
  ASSERT_EQ(ObrGetAuxFunctionList(&list), 0u);
  EXPECT_EQ(list.version, 1u);
  EXPECT_EQ(list.reserved, 0u);
  const void* expected[] = {
      reinterpret_cast<const void*>(GuardedQuiet<&ObrAuxDesDecrypt>),
      reinterpret_cast<const void*>(GuardedQuiet<&ObrAuxDesEncrypt>),
      reinterpret_cast<const void*>(GuardedQuiet<&ObrAuxRsaGenKeyPair>),
      reinterpret_cast<const void*>(GuardedQuiet<&ObrAuxRsaPublic>),
      reinterpret_cast<const void*>(GuardedQuiet<&ObrAuxRsaPrivateCrt>),
      reinterpret_cast<const void*>(GuardedQuiet<&ObrAuxHashInit>),
      reinterpret_cast<const void*>(GuardedQuiet<&ObrAuxHashSetState>),
      reinterpret_cast<const void*>(GuardedQuiet<&ObrAuxHashUpdate>),
      reinterpret_cast<const void*>(GuardedQuiet<&ObrAuxHashGetState>),
      reinterpret_cast<const void*>(GuardedQuiet<&ObrAuxHashFinal>),
      reinterpret_cast<const void*>(GuardedQuiet<&ObrAuxGenRandom>),
      reinterpret_cast<const void*>(GuardedQuiet<&ObrAuxBytesToHexW>),
      reinterpret_cast<const void*>(GuardedQuiet<&ObrAuxBytesToHex>),
      reinterpret_cast<const void*>(GuardedQuiet<&ObrAuxHexToBytes>),
      reinterpret_cast<const void*>(GuardedQuiet<&ObrAuxXorBytes>),
      reinterpret_cast<const void*>(GuardedQuiet<&ObrAuxReverseBytes>),
  };
  // Each slot holds its operation inside the catching frame. The sixteen operations follow the two version words as pointer-size slots.
  static_assert(sizeof list == 18 * sizeof(void*));
  const auto* slots = reinterpret_cast<void* const*>(&list) + 2;
  for (int i = 0; i < 16; ++i) {
    SCOPED_TRACE(i + 2);
    EXPECT_EQ(slots[i], expected[i]);
  }
}

// The pointer has to be checked before the version is stored through it.
TEST(AuxTable, NullTableIsABadArgument) { EXPECT_EQ(ObrGetAuxFunctionList(nullptr), 0xC0450008u); }

TEST(AuxRecords, LayoutsCallersBuildHaveFixedOffsets) {
  struct Case {
    std::size_t actual, expected;
    const char* field;
  } cases[] = {
      {sizeof(SymKeyObject), 69, "SymKeyObject size"},
      {offsetof(SymKeyObject, m_u1KeyLen), 32, "key length"},
      {offsetof(SymKeyObject, m_u1AlgId), 33, "algorithm"},
      {offsetof(SymKeyObject, m_pu1Iv), 34, "chaining value"},
      {offsetof(SymKeyObject, m_u1ChainMode), 67, "chaining"},
      {offsetof(SymKeyObject, m_u1Padding), 68, "padding"},
      {sizeof(ObrRsaKeyBlob), 2316, "key blob size"},
      {offsetof(ObrRsaKeyBlob, m_pu1PubExp), 8, "exponent"},
      {offsetof(ObrRsaKeyBlob, m_pu1Modulus), 12, "modulus"},
      {offsetof(ObrRsaKeyBlob, m_pu1PrivExp), 524, "private exponent"},
      {offsetof(ObrRsaKeyBlob, m_pu1Prime1), 1036, "p"},
      {offsetof(ObrRsaKeyBlob, m_pu1Prime2), 1292, "q"},
      {offsetof(ObrRsaKeyBlob, m_pu1Exponent1), 1548, "dP"},
      {offsetof(ObrRsaKeyBlob, m_pu1Exponent2), 1804, "dQ"},
      {offsetof(ObrRsaKeyBlob, m_pu1Coefficient), 2060, "qInv"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << c.field;
}

}  // namespace
}  // namespace obr
