// DES (FIPS 46-3) and its triple compositions. The round function works on whole 32-bit words
// with eight combined S-box-and-permutation tables built at compile time from the standard
// tables, so a block costs eight lookups per round and no per-bit work.
#include "crypto/des.h"

#include <array>
#include <cstring>

#include "base/byte_order.h"
#include "crypto/des_engine.h"
#include "base/secure_wipe.h"

namespace obr {
namespace {

constexpr u8 kSbox[8][64] = {
    {14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7, 0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11,
     9, 5, 3, 8, 4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0, 15, 12, 8, 2, 4, 9, 1, 7, 5,
     11, 3, 14, 10, 0, 6, 13},
    {15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10, 3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10,
     6, 9, 11, 5, 0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15, 13, 8, 10, 1, 3, 15, 4, 2,
     11, 6, 7, 12, 0, 5, 14, 9},
    {10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8, 13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14,
     12, 11, 15, 1, 13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7, 1, 10, 13, 0, 6, 9, 8, 7,
     4, 15, 14, 3, 11, 5, 2, 12},
    {7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15, 13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12,
     1, 10, 14, 9, 10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4, 3, 15, 0, 6, 10, 1, 13, 8,
     9, 4, 5, 11, 12, 7, 2, 14},
    {2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9, 14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10,
     3, 9, 8, 6, 4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14, 11, 8, 12, 7, 1, 14, 2, 13,
     6, 15, 0, 9, 10, 4, 5, 3},
    {12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11, 10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14,
     0, 11, 3, 8, 9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6, 4, 3, 2, 12, 9, 5, 15, 10,
     11, 14, 1, 7, 6, 0, 8, 13},
    {4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1, 13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12,
     2, 15, 8, 6, 1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2, 6, 11, 13, 8, 1, 4, 10, 7,
     9, 5, 0, 15, 14, 2, 3, 12},
    {13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7, 1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11,
     0, 14, 9, 2, 7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8, 2, 1, 14, 7, 4, 10, 8, 13,
     15, 12, 9, 0, 3, 5, 6, 11},
};

// Bit positions below are numbered 1..n from the most significant bit, as the standard does.
constexpr u8 kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1, 15, 23, 26, 5, 18, 31, 10,
                       2, 8, 24, 14, 32, 27, 3, 9, 19, 13, 30, 6, 22, 11, 4, 25};
constexpr u8 kPc1[56] = {57, 49, 41, 33, 25, 17, 9, 1, 58, 50, 42, 34, 26, 18,
                         10, 2, 59, 51, 43, 35, 27, 19, 11, 3, 60, 52, 44, 36,
                         63, 55, 47, 39, 31, 23, 15, 7, 62, 54, 46, 38, 30, 22,
                         14, 6, 61, 53, 45, 37, 29, 21, 13, 5, 28, 20, 12, 4};
constexpr u8 kPc2[48] = {14, 17, 11, 24, 1, 5, 3, 28, 15, 6, 21, 10, 23, 19, 12, 4,
                         26, 8, 16, 7, 27, 20, 13, 2, 41, 52, 31, 37, 47, 55, 30, 40,
                         51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
constexpr u8 kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// Key schedule tables. PC1 is linear in the key bits, so each key byte's share of the 56-bit
// C||D value (C in bits 55..28, D in bits 27..0) is looked up and the shares are or-ed. PC2 takes
// S-boxes 1-4's bits from C only and 5-8's from D only; each 7-bit slice of C or D is looked up
// for its share of the round key, already in the two-word layout F consumes (word 0 in the low
// half). A schedule then costs eight lookups for PC1 and eight per round, with no per-bit work.
constexpr std::array<std::array<u64, 256>, 8> MakePc1() {
  std::array<std::array<u64, 256>, 8> t{};
  for (int byte = 0; byte < 8; ++byte) {
    for (int v = 0; v < 256; ++v) {
      u64 cd = 0;
      for (int i = 0; i < 56; ++i) {
        const int bit = kPc1[i] - 1;  // 0 = the key's most significant bit
        if (bit / 8 == byte && ((v >> (7 - bit % 8)) & 1)) cd |= u64(1) << (55 - i);
      }
      t[byte][v] = cd;
    }
  }
  return t;
}
constexpr auto kPc1Table = MakePc1();

// Where S-box input bit j of box `box` (j = 0 its most significant) lands in the two words.
constexpr u64 SubkeyBit(int box, int j) {
  const int word = (box & 1) ? 0 : 1;  // boxes 2, 4, 6, 8 in word 0 (box numbered from 0 here)
  const int lane = 3 - box / 2;        // box 0/1 in lane 3, ..., box 6/7 in lane 0
  return u64(1) << (32 * word + 8 * lane + (5 - j));
}

// Slice `slice` (0..7) covers bits 7*slice..7*slice+6 of C||D counted from C's most significant.
constexpr std::array<std::array<u64, 128>, 8> MakePc2() {
  std::array<std::array<u64, 128>, 8> t{};
  for (int slice = 0; slice < 8; ++slice) {
    for (int v = 0; v < 128; ++v) {
      u64 k = 0;
      for (int i = 0; i < 48; ++i) {
        const int bit = kPc2[i] - 1;  // 0 = C's most significant bit
        if (bit / 7 == slice && ((v >> (6 - bit % 7)) & 1)) k |= SubkeyBit(i / 6, i % 6);
      }
      t[slice][v] = k;
    }
  }
  return t;
}
constexpr auto kPc2Table = MakePc2();

constexpr u32 Rotl(u32 x, int n) { return n ? (x << n) | (x >> (32 - n)) : x; }
constexpr u32 Rotr(u32 x, int n) { return n ? (x >> n) | (x << (32 - n)) : x; }

// The halves are kept rotated left by one bit throughout the rounds (the initial permutation
// below leaves them so), which lets each S-box's six input bits be taken from one byte lane.
// The tables therefore hold P(S(x)) rotated the same way.
constexpr std::array<std::array<u32, 64>, 8> MakeSp() {
  std::array<std::array<u32, 64>, 8> sp{};
  for (int box = 0; box < 8; ++box) {
    for (int x = 0; x < 64; ++x) {
      const int row = ((x >> 4) & 2) | (x & 1), col = (x >> 1) & 15;
      const u32 pre = u32(kSbox[box][row * 16 + col]) << (28 - 4 * box);
      u32 out = 0;
      for (int j = 0; j < 32; ++j)
        if ((pre >> (32 - kP[j])) & 1) out |= 1u << (31 - j);
      sp[box][x] = Rotl(out, 1);
    }
  }
  return sp;
}
constexpr auto kSp = MakeSp();

// Swaps the bits of a selected by mask << n with the bits of b selected by mask.
inline void SwapBits(u32& a, u32& b, int n, u32 mask) {
  const u32 t = ((a >> n) ^ b) & mask;
  b ^= t;
  a ^= t << n;
}

inline void InitialPermutation(u32& l, u32& r) {
  SwapBits(l, r, 4, 0x0f0f0f0fu);
  SwapBits(l, r, 16, 0x0000ffffu);
  SwapBits(r, l, 2, 0x33333333u);
  SwapBits(r, l, 8, 0x00ff00ffu);
  r = Rotl(r, 1);
  SwapBits(l, r, 0, 0xaaaaaaaau);
  l = Rotl(l, 1);
}

inline void FinalPermutation(u32& l, u32& r) {
  l = Rotr(l, 1);
  SwapBits(l, r, 0, 0xaaaaaaaau);
  r = Rotr(r, 1);
  SwapBits(r, l, 8, 0x00ff00ffu);
  SwapBits(r, l, 2, 0x33333333u);
  SwapBits(l, r, 16, 0x0000ffffu);
  SwapBits(l, r, 4, 0x0f0f0f0fu);
}

inline u32 F(u32 r, const u32 k[2]) {
  const u32 a = r ^ k[0];
  const u32 b = Rotr(r, 4) ^ k[1];
  return kSp[7][a & 0x3f] ^ kSp[5][(a >> 8) & 0x3f] ^ kSp[3][(a >> 16) & 0x3f] ^
         kSp[1][(a >> 24) & 0x3f] ^ kSp[6][b & 0x3f] ^ kSp[4][(b >> 8) & 0x3f] ^
         kSp[2][(b >> 16) & 0x3f] ^ kSp[0][(b >> 24) & 0x3f];
}

// Sixteen rounds; on return (l, r) = (L16, R16), so the next DES of a composition starts from
// (r, l) and the final permutation takes (r, l).
inline void Encrypt16(u32& l, u32& r, const DesSubkeys& s) {
  for (int i = 0; i < 16; i += 2) {
    l ^= F(r, s.k[i]);
    r ^= F(l, s.k[i + 1]);
  }
}
inline void Decrypt16(u32& l, u32& r, const DesSubkeys& s) {
  for (int i = 15; i > 0; i -= 2) {
    l ^= F(r, s.k[i]);
    r ^= F(l, s.k[i - 1]);
  }
}


// The composition a mode byte names: which schedule is used in which direction at each stage.
struct Stage {
  u8 key;  // index into DesCipher::sub
  bool decrypt;
};
struct Plan {
  int stages;
  Stage s[3];
};

Plan PlanFor(u8 mode) {
  const bool dec = mode & 0x01;
  if (mode & 0x04) {  // two-key: E1 D2 E1 / D1 E2 D1 (wins over three-key)
    return dec ? Plan{3, {{0, true}, {1, false}, {0, true}}}
               : Plan{3, {{0, false}, {1, true}, {0, false}}};
  }
  if (mode & 0x08) {  // three-key, this system's order: E1 D2 E3 applied K3 first
    return dec ? Plan{3, {{0, true}, {1, false}, {2, true}}}
               : Plan{3, {{2, false}, {1, true}, {0, false}}};
  }
  return dec ? Plan{1, {{0, true}}} : Plan{1, {{0, false}}};
}

// One block through a composition.
template <int kStages>
inline void RunOne(const DesCipher& c, const Plan& plan, u8* out, const u8* in) {
  u32 l = LoadBe32(in), r = LoadBe32(in + 4);
  InitialPermutation(l, r);
  for (int i = 0; i < kStages; ++i) {
    if (i) {
      const u32 t = l;
      l = r;
      r = t;
    }
    const DesSubkeys& s = c.sub[plan.s[i].key];
    if (plan.s[i].decrypt)
      Decrypt16(l, r, s);
    else
      Encrypt16(l, r, s);
  }
  FinalPermutation(r, l);
  StoreBe32(out, r);
  StoreBe32(out + 4, l);
}

// Independent blocks in lockstep: one round's table lookups of several blocks overlap, where a
// single block's rounds form one long dependency chain.
constexpr int kLanes = 4;

inline void RoundsLanes(u32 (&l)[kLanes], u32 (&r)[kLanes], const DesSubkeys& s, bool decrypt) {
  for (int n = 0; n < 16; n += 2) {
    const u32* k0 = s.k[decrypt ? 15 - n : n];
    const u32* k1 = s.k[decrypt ? 14 - n : n + 1];
    for (int j = 0; j < kLanes; ++j) l[j] ^= F(r[j], k0);
    for (int j = 0; j < kLanes; ++j) r[j] ^= F(l[j], k1);
  }
}

template <int kStages>
inline void RunLanes(const DesCipher& c, const Plan& plan, u8* out, const u8* in) {
  u32 l[kLanes], r[kLanes];
  for (int j = 0; j < kLanes; ++j) {
    l[j] = LoadBe32(in + 8 * j);
    r[j] = LoadBe32(in + 8 * j + 4);
    InitialPermutation(l[j], r[j]);
  }
  for (int i = 0; i < kStages; ++i) {
    if (i) {
      for (int j = 0; j < kLanes; ++j) {
        const u32 t = l[j];
        l[j] = r[j];
        r[j] = t;
      }
    }
    RoundsLanes(l, r, c.sub[plan.s[i].key], plan.s[i].decrypt);
  }
  for (int j = 0; j < kLanes; ++j) {
    FinalPermutation(r[j], l[j]);
    StoreBe32(out + 8 * j, r[j]);
    StoreBe32(out + 8 * j + 4, l[j]);
  }
}

template <int kStages>
inline void RunBlocks(const DesCipher& c, const Plan& plan, u8* out, const u8* in,
                      std::size_t blocks) {
  for (; blocks >= kLanes; blocks -= kLanes, in += 8 * kLanes, out += 8 * kLanes)
    RunLanes<kStages>(c, plan, out, in);
  for (; blocks; --blocks, in += 8, out += 8) RunOne<kStages>(c, plan, out, in);
}

}  // namespace

void DesSchedule(DesSubkeys* out, const u8 key[8]) {
  u64 cd = 0;
  for (int i = 0; i < 8; ++i) cd |= kPc1Table[i][key[i]];
  u32 c = u32(cd >> 28) & 0x0fffffffu, d = u32(cd) & 0x0fffffffu;
  for (int round = 0; round < 16; ++round) {
    const int s = kShifts[round];
    c = ((c << s) | (c >> (28 - s))) & 0x0fffffffu;
    d = ((d << s) | (d >> (28 - s))) & 0x0fffffffu;
    const u64 sub = kPc2Table[0][c >> 21] | kPc2Table[1][(c >> 14) & 0x7f] |
                    kPc2Table[2][(c >> 7) & 0x7f] | kPc2Table[3][c & 0x7f] |
                    kPc2Table[4][d >> 21] | kPc2Table[5][(d >> 14) & 0x7f] |
                    kPc2Table[6][(d >> 7) & 0x7f] | kPc2Table[7][d & 0x7f];
    out->k[round][0] = u32(sub);
    out->k[round][1] = u32(sub >> 32);
  }
  WipeSecret(&cd, sizeof cd);
  WipeSecret(&c, sizeof c);
  WipeSecret(&d, sizeof d);
}

void DesPrepare(DesCipher* c, const u8* key, u8 mode) {
  c->mode = mode;
  DesSchedule(&c->sub[0], key);
  if (mode & 0x0c) DesSchedule(&c->sub[1], key + 8);
  if (!(mode & 0x04) && (mode & 0x08)) DesSchedule(&c->sub[2], key + 16);
}

void DesRunEcb(const DesCipher& c, u8* out, const u8* in, std::size_t blocks) {
  const Plan plan = PlanFor(c.mode);
  if (plan.stages == 1)
    RunBlocks<1>(c, plan, out, in, blocks);
  else
    RunBlocks<3>(c, plan, out, in, blocks);
}

void DesRun(const DesCipher& c, u8* out, const u8* in) { DesRunEcb(c, out, in, 1); }

void DesRunCbcDecrypt(const DesCipher& c, u8* out, const u8* in, std::size_t blocks, u8 iv[8]) {
  // Decryption has no chaining dependency: the blocks of a group are deciphered together, then
  // each is xored with the ciphertext before it. The group's ciphertext is copied first because
  // the output may overwrite it.
  const Plan plan = PlanFor(c.mode);
  u8 saved[8 * kLanes];
  while (blocks) {
    const std::size_t n = blocks < std::size_t(kLanes) ? blocks : std::size_t(kLanes);
    std::memcpy(saved, in, 8 * n);
    if (n == std::size_t(kLanes)) {
      if (plan.stages == 1)
        RunLanes<1>(c, plan, out, saved);
      else
        RunLanes<3>(c, plan, out, saved);
    } else {
      for (std::size_t j = 0; j < n; ++j) {
        if (plan.stages == 1)
          RunOne<1>(c, plan, out + 8 * j, saved + 8 * j);
        else
          RunOne<3>(c, plan, out + 8 * j, saved + 8 * j);
      }
    }
    for (int i = 0; i < 8; ++i) out[i] ^= iv[i];
    for (std::size_t j = 1; j < n; ++j)
      for (int i = 0; i < 8; ++i) out[8 * j + i] ^= saved[8 * (j - 1) + i];
    std::memcpy(iv, saved + 8 * (n - 1), 8);
    in += 8 * n;
    out += 8 * n;
    blocks -= n;
  }
}

void DesForget(DesCipher* c) { WipeSecret(c, sizeof *c); }

void DesCryptBlock(u8* out, const u8* in, const u8* key, u8 mode) {
  DesCipher c;
  DesPrepare(&c, key, mode);
  DesRun(c, out, in);
  DesForget(&c);
}

}  // namespace obr
