// SHA-1 block function on the x86 SHA extensions, chosen at run time when the processor has them
// (with SSSE3 for the byte shuffle and SSE4.1 for the lane extract).
#include <cstring>

#include "crypto/digest_context.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>

namespace obr {

bool Sha1HasShaInstructions() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  const bool ssse3 = (c >> 9) & 1, sse41 = (c >> 19) & 1;
  if (!ssse3 || !sse41) return false;
  if (__get_cpuid_max(0, nullptr) < 7) return false;
  __cpuid_count(7, 0, a, b, c, d);
  return (b >> 29) & 1;
}

__attribute__((target("sha,ssse3,sse4.1"))) void Sha1BlocksShaNi(u32 h[5], const u8* p,
                                                                  std::size_t count) {
  const __m128i kByteSwap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h)), 0x1B);
  __m128i e0 = _mm_set_epi32(int(h[4]), 0, 0, 0);

  while (count--) {
    const __m128i abcdSave = abcd, eSave = e0;
    __m128i w[4];
    for (int i = 0; i < 4; ++i)
      w[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i)),
                              kByteSwap);
    // Group g covers rounds 4g..4g+3. Its E value comes from the A of four rounds earlier
    // (sha1nexte), its words from the ring w, refilled as W[g] = msg2(msg1(W[g-4], W[g-3]) ^
    // W[g-2], W[g-1]).
    __m128i eNext = _mm_add_epi32(e0, w[0]);
    __m128i prev;
#define OBR_SHA1_GROUP(g, f)                                                              \
  do {                                                                                    \
    if ((g) >= 4) {                                                                       \
      w[(g)&3] = _mm_sha1msg2_epu32(                                                      \
          _mm_xor_si128(_mm_sha1msg1_epu32(w[(g)&3], w[((g) + 1) & 3]), w[((g) + 2) & 3]), \
          w[((g) + 3) & 3]);                                                              \
    }                                                                                     \
    if ((g) > 0) eNext = _mm_sha1nexte_epu32(prev, w[(g)&3]);                            \
    prev = abcd;                                                                          \
    abcd = _mm_sha1rnds4_epu32(abcd, eNext, f);                                           \
  } while (0)
    OBR_SHA1_GROUP(0, 0);
    OBR_SHA1_GROUP(1, 0);
    OBR_SHA1_GROUP(2, 0);
    OBR_SHA1_GROUP(3, 0);
    OBR_SHA1_GROUP(4, 0);
    OBR_SHA1_GROUP(5, 1);
    OBR_SHA1_GROUP(6, 1);
    OBR_SHA1_GROUP(7, 1);
    OBR_SHA1_GROUP(8, 1);
    OBR_SHA1_GROUP(9, 1);
    OBR_SHA1_GROUP(10, 2);
    OBR_SHA1_GROUP(11, 2);
    OBR_SHA1_GROUP(12, 2);
    OBR_SHA1_GROUP(13, 2);
    OBR_SHA1_GROUP(14, 2);
    OBR_SHA1_GROUP(15, 3);
    OBR_SHA1_GROUP(16, 3);
    OBR_SHA1_GROUP(17, 3);
    OBR_SHA1_GROUP(18, 3);
    OBR_SHA1_GROUP(19, 3);
#undef OBR_SHA1_GROUP
    e0 = _mm_sha1nexte_epu32(prev, eSave);
    abcd = _mm_add_epi32(abcd, abcdSave);
    p += 64;
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(h), _mm_shuffle_epi32(abcd, 0x1B));
  h[4] = u32(_mm_extract_epi32(e0, 3));
}

}  // namespace obr

#else

namespace obr {
bool Sha1HasShaInstructions() { return false; }
void Sha1BlocksShaNi(u32 h[5], const u8* p, std::size_t count) { Sha1BlocksPortable(h, p, count); }
}  // namespace obr

#endif
