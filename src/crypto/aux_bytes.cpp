// Byte and hexadecimal helpers of the aux table. The text is built in a work buffer and copied
// out only when it is complete, so a rejected text leaves the caller's output as it was; a work
// buffer that cannot be allocated is reported with the plain value 8.
#include <cstdint>
#include <cstring>

#include "crypto/aux_ops.h"
#include "crypto/random.h"
#include "base/hex.h"
#include "base/tagged_alloc.h"

namespace obr {
namespace {

constexpr const char* kTag = "auxilary";
constexpr int32_t kNoWorkBuffer = 8;

template <typename Char>
int32_t ToHex(Char* out, const u8* in, u32 count, u32 lower) {
  if (!out || (!in && count)) return 0;
  const hex::Case digits = (lower & 0xFF) ? hex::Case::kLower : hex::Case::kUpper;
  // On a 32-bit build the work buffer's size could wrap for a huge count and come out small;
  // such a buffer cannot be had, so the count is reported as an allocation failure.
  if (count > (SIZE_MAX / sizeof(Char) - 1) / 2) return kNoWorkBuffer;
  const std::size_t units = 2 * std::size_t(count) + 1;
  auto* work = static_cast<Char*>(TaggedAlloc(units * sizeof(Char), kTag, __LINE__));
  if (!work) return kNoWorkBuffer;
  for (u32 i = 0; i < count; ++i) {
    work[2 * i] = Char(hex::Digit(in[i] >> 4, digits));
    work[2 * i + 1] = Char(hex::Digit(in[i], digits));
  }
  work[2 * std::size_t(count)] = Char(0);
  std::memcpy(out, work, units * sizeof(Char));
  TaggedFree(work, kTag, __LINE__);
  return int32_t(2 * sizeof(Char) * count);
}

}  // namespace
}  // namespace obr

using namespace obr;

extern "C" int32_t OBR_API ObrAuxBytesToHexW(OBR_WCHAR* pwOut, const OBR_BYTE* pu1In,
                                             OBR_U32 u4Count, OBR_U32 u4Lower) {
  return ToHex(pwOut, pu1In, u4Count, u4Lower);
}

extern "C" int32_t OBR_API ObrAuxBytesToHex(char* pszOut, const OBR_BYTE* pu1In, OBR_U32 u4Count,
                                            OBR_U32 u4Lower) {
  return ToHex(pszOut, pu1In, u4Count, u4Lower);
}

extern "C" int32_t OBR_API ObrAuxHexToBytes(OBR_BYTE* pu1Out, const char* pszText,
                                            OBR_U32 u4TextLen) {
  const u32 count = u4TextLen / 2;  // a final odd character is ignored
  if (!pu1Out || (!pszText && count)) return 0;
  auto* work = static_cast<u8*>(TaggedAlloc(count, kTag, __LINE__));
  if (!work) return kNoWorkBuffer;
  for (u32 i = 0; i < count; ++i) {
    const int hi = hex::DigitValue(pszText[2 * i]), lo = hex::DigitValue(pszText[2 * i + 1]);
    if (hi < 0 || lo < 0) {
      TaggedFree(work, kTag, __LINE__);
      return -1;
    }
    work[i] = u8(hi << 4 | lo);
  }
  if (count) std::memcpy(pu1Out, work, count);
  TaggedFree(work, kTag, __LINE__);
  return int32_t(count);
}

extern "C" void OBR_API ObrAuxXorBytes(OBR_BYTE* pu1Target, const OBR_BYTE* pu1Source,
                                       OBR_U32 u4Len) {
  const u16 n = u16(u4Len);
  if (!pu1Target) return;
  if (pu1Source) {
    for (u16 i = 0; i < n; ++i) pu1Target[i] ^= pu1Source[i];
  } else {
    for (u16 i = 0; i < n; ++i) pu1Target[i] = u8(~pu1Target[i]);
  }
}

extern "C" void OBR_API ObrAuxReverseBytes(OBR_BYTE* pu1Buf, OBR_U32 u4Len) {
  const u16 n = u16(u4Len);
  if (!pu1Buf || n < 2) return;
  for (u16 i = 0, j = u16(n - 1); i < j; ++i, --j) {
    const u8 t = pu1Buf[i];
    pu1Buf[i] = pu1Buf[j];
    pu1Buf[j] = t;
  }
}

extern "C" void OBR_API ObrAuxGenRandom(OBR_BYTE* pu1Out, OBR_U32 u4Len) {
  GenNonZeroRandom(pu1Out, u4Len);
}
