/*
 * Builds a DER SEQUENCE of INTEGERs in two passes. The header goes in front and has to state the
 * body's length, so the item sizes are summed first and the numbers written after it. The size
 * functions and the writers must therefore agree byte for byte.
 */
#include "crypto/rsa_der.h"

#include <cstring>

namespace obr {
namespace {

// Must match the branches of PutHeader: 127 takes one length byte, 128 takes two (81 80) and 257
// takes three (82 01 01). Lengths above 65535 fit neither function.
std::size_t LengthSize(std::size_t len) { return len < 0x80 ? 1 : len < 0x100 ? 2 : 3; }

u8* PutHeader(u8* p, u8 tag, std::size_t len) {
  *p++ = tag;
  if (len >= 0x100) {
    *p++ = 0x82;
    *p++ = u8(len >> 8);
  } else if (len >= 0x80) {
    *p++ = 0x81;
  }
  *p++ = u8(len);
  return p;
}

// An INTEGER's content: the number's bytes, with a zero byte in front when the top bit is set
// (DER integers are signed); zero itself is one zero byte.
std::size_t IntegerContent(const RsaKeyParts::Number& v) {
  if (v.len == 0) return 1;
  return v.len + ((v.bytes[0] & 0x80) ? 1 : 0);
}
std::size_t IntegerSize(const RsaKeyParts::Number& v) {
  const std::size_t c = IntegerContent(v);
  return 1 + LengthSize(c) + c;
}
u8* PutInteger(u8* p, const RsaKeyParts::Number& v) {
  p = PutHeader(p, 0x02, IntegerContent(v));
  // Same condition as in IntegerContent; for zero this byte is the whole content.
  if (v.len == 0 || (v.bytes[0] & 0x80)) *p++ = 0;
  std::memcpy(p, v.bytes, v.len);
  return p + v.len;
}

std::size_t Sequence(u8* out, const RsaKeyParts::Number* const* items, int count) {
  std::size_t body = 0;
  for (int i = 0; i < count; ++i) body += IntegerSize(*items[i]);
  u8* p = PutHeader(out, 0x30, body);
  for (int i = 0; i < count; ++i) p = PutInteger(p, *items[i]);
  return std::size_t(p - out);
}

}  // namespace

std::size_t EncodeRsaPublicKeyDer(const RsaKeyParts& k, u8* out) {
  const RsaKeyParts::Number* items[] = {&k.n, &k.e};
  return Sequence(out, items, 2);
}

std::size_t EncodeRsaPrivateKeyDer(const RsaKeyParts& k, u8* out) {
  // Length 0 makes this come out as 02 01 00.
  const RsaKeyParts::Number version{{0}, 0};  // two-prime
  const RsaKeyParts::Number* items[] = {&version, &k.n,  &k.e,  &k.d,   &k.p,
                                        &k.q,      &k.dP, &k.dQ, &k.qInv};
  return Sequence(out, items, 9);
}

}  // namespace obr
