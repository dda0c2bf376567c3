/*
 * Runs RSA and SM2 operations on libgcrypt numbers, points and S-expressions, with public values
 * passed as plain big-endian bytes. The generate and from-parts functions end by serialising a
 * private key with Export; signing and private decryption parse those bytes with Import and pick
 * numbers out with Element. SM2 encryption and decryption are built here from point
 * multiplication, Kdf and Sm2C3, while signing and verifying are left to libgcrypt. No state is
 * kept between calls, so each function that computes on the curve makes its own context.
 */
#include "asym.h"

#include <gcrypt.h>

#include <cstdio>
#include <cstring>

#include "obrion/obr_driver.h"

namespace obr::softtoken::asym {
namespace {

// The key expressions below spell this name again inside their format strings, so the two must
// change together.
constexpr const char* kCurve = "sm2p256v1";

// Owns one number, so early returns need no cleanup. Copying is deleted because two owners would
// release the same number twice. A null m marks a failed Scan or Element, and callers test for it.
struct Mpi {
  gcry_mpi_t m = nullptr;
  Mpi() = default;
  explicit Mpi(gcry_mpi_t v) : m(v) {}
  Mpi(const Mpi&) = delete;
  Mpi& operator=(const Mpi&) = delete;
  ~Mpi() { gcry_mpi_release(m); }  // libgcrypt clears a released number's limbs
};
// Owns one expression. The empty form is filled by passing &s to libgcrypt, which overwrites the
// pointer without releasing an old one, so fill it once.
struct Sexp {
  gcry_sexp_t s = nullptr;
  Sexp() = default;
  explicit Sexp(gcry_sexp_t v) : s(v) {}
  Sexp(const Sexp&) = delete;
  Sexp& operator=(const Sexp&) = delete;
  ~Sexp() { gcry_sexp_release(s); }
};
// The default form allocates at once, because gcry_mpi_ec_mul and gcry_mpi_point_set write into an
// existing point.
struct Point {
  gcry_mpi_point_t p = nullptr;
  Point() : p(gcry_mpi_point_new(0)) {}
  explicit Point(gcry_mpi_point_t v) : p(v) {}
  Point(const Point&) = delete;
  Point& operator=(const Point&) = delete;
  ~Point() { gcry_mpi_point_release(p); }
};
// The constructor cannot report failure; ctx stays null instead, so test it before use.
struct Curve {
  gcry_ctx_t ctx = nullptr;
  Curve() { gcry_mpi_ec_new(&ctx, nullptr, kCurve); }
  Curve(const Curve&) = delete;
  Curve& operator=(const Curve&) = delete;
  ~Curve() { gcry_ctx_release(ctx); }
};

// Leading zero bytes are accepted and do not change the value. The caller owns the result.
gcry_mpi_t Scan(const u8* data, std::size_t length) {
  gcry_mpi_t m = nullptr;
  if (gcry_mpi_scan(&m, GCRYMPI_FMT_USG, data, length, nullptr) != 0) return nullptr;
  return m;
}

// Writes m big-endian, right-aligned in exactly `length` bytes; false when it does not fit.
bool Put(gcry_mpi_t m, u8* out, std::size_t length) {
  // Rounds bits up to whole bytes: a 240-bit number takes 30 bytes, so a 32-byte field starts with
  // two zeros.
  std::size_t bytes = (gcry_mpi_get_nbits(m) + 7) / 8;
  if (bytes > length) return false;
  std::memset(out, 0, length - bytes);
  // Zero has no bits; the memset has already written its whole encoding.
  if (bytes == 0) return true;
  std::size_t written = 0;
  return gcry_mpi_print(GCRYMPI_FMT_USG, out + (length - bytes), bytes, &written, m) == 0 &&
         written == bytes;
}

// Sizes the buffer with a first call that writes nothing, then prints and cuts the buffer to the
// count really written.
bool Export(gcry_sexp_t s, Bytes& out) {
  std::size_t n = gcry_sexp_sprint(s, GCRYSEXP_FMT_CANON, nullptr, 0);
  if (n == 0) return false;
  out.assign(n, 0);
  std::size_t m = gcry_sexp_sprint(s, GCRYSEXP_FMT_CANON, out.data(), n);
  if (m == 0 || m > n) return false;
  out.resize(m);
  return true;
}

// Null for empty or unparsable bytes, which the callers turn into SAR_FAIL. The caller owns the
// result.
gcry_sexp_t Import(const Bytes& in) {
  gcry_sexp_t s = nullptr;
  if (in.empty() || gcry_sexp_new(&s, in.data(), in.size(), 1) != 0) return nullptr;
  return s;
}

// The number of the named element of a key or result expression.
gcry_mpi_t Element(gcry_sexp_t s, const char* name) {
  Sexp tok(gcry_sexp_find_token(s, name, 0));
  if (tok.s == nullptr) return nullptr;
  // Item 0 of the element is its name; the number is item 1.
  return gcry_sexp_nth_mpi(tok.s, 1, GCRYMPI_FMT_USG);
}

void Sm3(const void* data, std::size_t length, u8 out[kSm2Len]) {
  gcry_md_hash_buffer(GCRY_MD_SM3, out, data, length);
}

// The key stream of SM2 encryption: SM3(x2 || y2 || counter), counters from 1, big-endian.
void Kdf(const u8 x2[kSm2Len], const u8 y2[kSm2Len], u8* out, std::size_t length) {
  u8 in[2 * kSm2Len + 4];
  std::memcpy(in, x2, kSm2Len);
  std::memcpy(in + kSm2Len, y2, kSm2Len);
  u32 counter = 1;
  u8 block[kSm2Len];
  // For 40 bytes, counter 1 yields the first 32 and counter 2 the last 8. A zero length writes
  // nothing.
  for (std::size_t at = 0; at < length; at += kSm2Len, ++counter) {
    in[64] = static_cast<u8>(counter >> 24);
    in[65] = static_cast<u8>(counter >> 16);
    in[66] = static_cast<u8>(counter >> 8);
    in[67] = static_cast<u8>(counter);
    Sm3(in, sizeof in, block);
    std::size_t n = length - at < kSm2Len ? length - at : kSm2Len;
    std::memcpy(out + at, block, n);
  }
  // x2 and y2 determine the whole key stream, so the working copies are wiped.
  WipeSecret(in, sizeof in);
  WipeSecret(block, sizeof block);
}

// C3 of SM2 encryption, the check value of the plaintext: SM3(x2 || M || y2).
bool Sm2C3(const u8 x2[kSm2Len], const u8* m, std::size_t len, const u8 y2[kSm2Len],
           u8 out[kSm2Len]) {
  gcry_md_hd_t h = nullptr;
  if (gcry_md_open(&h, GCRY_MD_SM3, 0) != 0) return false;
  gcry_md_write(h, x2, kSm2Len);
  gcry_md_write(h, m, len);
  gcry_md_write(h, y2, kSm2Len);
  // gcry_md_read returns a pointer into the handle, so the digest is copied out before the close.
  std::memcpy(out, gcry_md_read(h, GCRY_MD_SM3), kSm2Len);
  gcry_md_close(h);
  return true;
}

// (x, y) of the affine point p.
bool Affine(gcry_mpi_point_t p, gcry_ctx_t ctx, u8 x[kSm2Len], u8 y[kSm2Len]) {
  Mpi mx(gcry_mpi_new(0)), my(gcry_mpi_new(0));
  if (gcry_mpi_ec_get_affine(mx.m, my.m, p, ctx) != 0) return false;  // the point at infinity
  return Put(mx.m, x, kSm2Len) && Put(my.m, y, kSm2Len);
}

// The point (x, y) when it lies on the curve.
bool OnCurve(const u8 x[kSm2Len], const u8 y[kSm2Len], gcry_ctx_t ctx, Point& out) {
  Mpi mx(Scan(x, kSm2Len)), my(Scan(y, kSm2Len)), one(gcry_mpi_set_ui(nullptr, 1));
  if (mx.m == nullptr || my.m == nullptr) return false;
  // With z = 1 the projective point has the affine coordinates unchanged.
  gcry_mpi_point_set(out.p, mx.m, my.m, one.m);
  return gcry_mpi_ec_curve_point(out.p, ctx) != 0;
}

// Builds the uncompressed encoding, 0x04 then x then y, 65 bytes in all. Whether the point is on
// the curve is for the caller to check.
gcry_sexp_t Sm2Public(const u8 x[kSm2Len], const u8 y[kSm2Len]) {
  u8 q[1 + 2 * kSm2Len];
  q[0] = 0x04;
  std::memcpy(q + 1, x, kSm2Len);
  std::memcpy(q + 1 + kSm2Len, y, kSm2Len);
  gcry_sexp_t s = nullptr;
  gcry_sexp_build(&s, nullptr, "(public-key (ecc (curve sm2p256v1) (q %b)))",
                  static_cast<int>(sizeof q), q);
  return s;
}

}  // namespace

u32 GenerateRsa(u32 bits, Bytes& priv, Bytes& modulus, u32& exponent) {
  char spec[96];
  // Numbers are length-prefixed strings, so the prefix must match the digit count: 2048 becomes
  // 4:2048, and 512 becomes 3:512.
  std::snprintf(spec, sizeof spec, "(genkey (rsa (nbits %u:%u) (rsa-use-e 5:65537)))",
                bits >= 1000 ? 4u : 3u, bits);
  Sexp parm, key;
  if (gcry_sexp_new(&parm.s, spec, 0, 1) != 0) return SAR_GENRSAKEYERR;
  if (gcry_pk_genkey(&key.s, parm.s) != 0) return SAR_GENRSAKEYERR;
  Sexp sk(gcry_sexp_find_token(key.s, "private-key", 0));
  if (sk.s == nullptr || !Export(sk.s, priv)) return SAR_GENRSAKEYERR;
  Mpi n(Element(sk.s, "n"));
  modulus.assign(bits / 8, 0);
  // Requiring the exact bit length means the modulus fills its buffer with the top bit set, as
  // RsaFromParts demands on the way back in.
  if (n.m == nullptr || gcry_mpi_get_nbits(n.m) != bits || !Put(n.m, modulus.data(), bits / 8)) {
    return SAR_GENRSAKEYERR;
  }
  exponent = 65537;
  return SAR_OK;
}

u32 GenerateSm2(Bytes& priv, u8 x[kSm2Len], u8 y[kSm2Len]) {
  Sexp parm, key;
  if (gcry_sexp_build(&parm.s, nullptr, "(genkey (ecc (curve sm2p256v1)))") != 0) return SAR_FAIL;
  if (gcry_pk_genkey(&key.s, parm.s) != 0) return SAR_FAIL;
  Sexp sk(gcry_sexp_find_token(key.s, "private-key", 0));
  if (sk.s == nullptr || !Export(sk.s, priv)) return SAR_FAIL;
  Sexp q(gcry_sexp_find_token(sk.s, "q", 0));
  std::size_t n = 0;
  const char* data = q.s != nullptr ? gcry_sexp_nth_data(q.s, 1, &n) : nullptr;
  // The coordinates are copied from fixed offsets 1 and 33, so another encoding of the point is
  // refused.
  if (data == nullptr || n != 1 + 2 * kSm2Len || data[0] != 0x04) return SAR_FAIL;
  std::memcpy(x, data + 1, kSm2Len);
  std::memcpy(y, data + 1 + kSm2Len, kSm2Len);
  return SAR_OK;
}

u32 RsaFromParts(u32 bits, u32 exponent, const u8* n, std::size_t nLen, const u8* p,
                 std::size_t pLen, const u8* q, std::size_t qLen, Bytes& priv) {
  // An even exponent has no inverse modulo phi, which is even for odd primes.
  if (exponent < 3 || (exponent & 1) == 0) return SAR_INDATAERR;
  Mpi mn(Scan(n, nLen)), mp(Scan(p, pLen)), mq(Scan(q, qLen)), me(gcry_mpi_set_ui(nullptr, exponent));
  if (mn.m == nullptr || mp.m == nullptr || mq.m == nullptr) return SAR_INDATAERR;
  if (gcry_mpi_get_nbits(mn.m) != bits) return SAR_INDATAERR;
  Mpi prod(gcry_mpi_new(0));
  gcry_mpi_mul(prod.m, mp.m, mq.m);
  // The product alone would accept 1 * n, hence the tests that both factors exceed 1.
  if (gcry_mpi_cmp(prod.m, mn.m) != 0 || gcry_mpi_cmp_ui(mp.m, 1) <= 0 ||
      gcry_mpi_cmp_ui(mq.m, 1) <= 0) {
    return SAR_INDATAERR;
  }
  // libgcrypt wants p < q and u = p^-1 mod q.
  if (gcry_mpi_cmp(mp.m, mq.m) > 0) gcry_mpi_swap(mp.m, mq.m);
  Mpi p1(gcry_mpi_new(0)), q1(gcry_mpi_new(0)), phi(gcry_mpi_new(0)), d(gcry_mpi_new(0)),
      u(gcry_mpi_new(0));
  gcry_mpi_sub_ui(p1.m, mp.m, 1);
  gcry_mpi_sub_ui(q1.m, mq.m, 1);
  gcry_mpi_mul(phi.m, p1.m, q1.m);
  // A zero return means no inverse exists. With p = 5, q = 11 and e = 3, phi is 40, d is 27 (81 =
  // 2 * 40 + 1) and u is 9 (45 = 4 * 11 + 1).
  if (!gcry_mpi_invm(d.m, me.m, phi.m) || !gcry_mpi_invm(u.m, mp.m, mq.m)) return SAR_INDATAERR;
  Sexp sk;
  if (gcry_sexp_build(&sk.s, nullptr, "(private-key (rsa (n %m) (e %m) (d %m) (p %m) (q %m) (u %m)))",
                      mn.m, me.m, d.m, mp.m, mq.m, u.m) != 0) {
    return SAR_FAIL;
  }
  if (gcry_pk_testkey(sk.s) != 0) return SAR_INDATAERR;
  return Export(sk.s, priv) ? SAR_OK : SAR_FAIL;
}

u32 Sm2FromParts(const u8 d[kSm2Len], const u8 x[kSm2Len], const u8 y[kSm2Len], Bytes& priv) {
  Curve c;
  if (c.ctx == nullptr) return SAR_FAIL;
  // The final 1 asks for a copy, which the Mpi then owns and may release.
  Mpi md(Scan(d, kSm2Len)), order(gcry_mpi_ec_get_mpi("n", c.ctx, 1));
  if (md.m == nullptr || order.m == nullptr) return SAR_INDATAERR;
  // d in [1, n - 2]: SM2 signing divides by 1 + d.
  Mpi top(gcry_mpi_new(0));
  gcry_mpi_sub_ui(top.m, order.m, 1);
  // top is n - 1 and is itself refused: 1 + d would be n, which is zero modulo n and cannot be
  // inverted.
  if (gcry_mpi_cmp_ui(md.m, 0) == 0 || gcry_mpi_cmp(md.m, top.m) >= 0) return SAR_INDATAERR;
  Point g(gcry_mpi_ec_get_point("g", c.ctx, 1)), q;
  gcry_mpi_ec_mul(q.p, md.m, g.p, c.ctx);
  u8 qx[kSm2Len], qy[kSm2Len];
  if (!Affine(q.p, c.ctx, qx, qy)) return SAR_INDATAERR;
  // Both coordinates count: the point with the same x and the negated y belongs to the scalar n -
  // d.
  if (std::memcmp(qx, x, kSm2Len) != 0 || std::memcmp(qy, y, kSm2Len) != 0) return SAR_INDATAERR;
  u8 point[1 + 2 * kSm2Len];
  point[0] = 0x04;
  std::memcpy(point + 1, x, kSm2Len);
  std::memcpy(point + 1 + kSm2Len, y, kSm2Len);
  Sexp sk;
  if (gcry_sexp_build(&sk.s, nullptr, "(private-key (ecc (curve sm2p256v1) (q %b) (d %m)))",
                      static_cast<int>(sizeof point), point, md.m) != 0) {
    return SAR_FAIL;
  }
  return Export(sk.s, priv) ? SAR_OK : SAR_FAIL;
}

u32 RsaPrivateRaw(const Bytes& priv, const u8* in, std::size_t k, u8* out) {
  Sexp sk(Import(priv));
  if (sk.s == nullptr) return SAR_FAIL;
  Mpi n(Element(sk.s, "n")), c(Scan(in, k));
  if (n.m == nullptr || c.m == nullptr) return SAR_FAIL;
  if (gcry_mpi_cmp(c.m, n.m) >= 0) return SAR_INDATAERR;
  Sexp enc, plain;
  // The raw flag leaves any padding in the block for the caller to handle.
  if (gcry_sexp_build(&enc.s, nullptr, "(enc-val (flags raw) (rsa (a %m)))", c.m) != 0) {
    return SAR_FAIL;
  }
  if (gcry_pk_decrypt(&plain.s, enc.s, sk.s) != 0) return SAR_RSADECERR;
  Mpi m(Element(plain.s, "value"));
  // The result may carry the number without a "value" element, so the first item is tried next.
  if (m.m == nullptr) m.m = gcry_sexp_nth_mpi(plain.s, 0, GCRYMPI_FMT_USG);
  // A block that began with zero bytes comes back as a shorter number; Put restores them to make k
  // bytes.
  if (m.m == nullptr || !Put(m.m, out, k)) return SAR_RSADECERR;
  return SAR_OK;
}

u32 RsaPublicRaw(const u8* n, std::size_t nLen, u32 exponent, const u8* in, u8* out) {
  Mpi mn(Scan(n, nLen)), me(gcry_mpi_set_ui(nullptr, exponent)), c(Scan(in, nLen));
  if (mn.m == nullptr || c.m == nullptr || gcry_mpi_cmp_ui(mn.m, 0) == 0) return SAR_INDATAERR;
  if (gcry_mpi_cmp(c.m, mn.m) >= 0) return SAR_INDATAERR;
  Mpi r(gcry_mpi_new(0));
  // With n = 55 and e = 3, input 2 gives 8; the private exponent 27 turns 8 back into 2.
  gcry_mpi_powm(r.m, c.m, me.m, mn.m);
  return Put(r.m, out, nLen) ? SAR_OK : SAR_RSAENCERR;
}

u32 Sm2Sign(const Bytes& priv, const u8 e[kSm2Len], u8 rs[2 * kSm2Len]) {
  Sexp sk(Import(priv)), data, sig;
  if (sk.s == nullptr) return SAR_FAIL;
  // e goes in as a finished digest. Z is not mixed in here, so the caller must have hashed it with
  // the message already.
  if (gcry_sexp_build(&data.s, nullptr, "(data (flags sm2) (hash sm3 %b))",
                      static_cast<int>(kSm2Len), e) != 0) {
    return SAR_FAIL;
  }
  if (gcry_pk_sign(&sig.s, data.s, sk.s) != 0) return SAR_FAIL;
  Mpi r(Element(sig.s, "r")), s(Element(sig.s, "s"));
  if (r.m == nullptr || s.m == nullptr || !Put(r.m, rs, kSm2Len) || !Put(s.m, rs + kSm2Len, kSm2Len)) {
    return SAR_FAIL;
  }
  return SAR_OK;
}

u32 Sm2Verify(const u8 x[kSm2Len], const u8 y[kSm2Len], const u8 e[kSm2Len], const u8 r[kSm2Len],
              const u8 s[kSm2Len]) {
  {
    // The inner block releases the context and point once the key has passed the curve check.
    Curve c;
    Point p;
    if (c.ctx == nullptr || !OnCurve(x, y, c.ctx, p)) return SAR_FAIL;
  }
  Sexp pk(Sm2Public(x, y)), data, sig;
  if (pk.s == nullptr) return SAR_FAIL;
  if (gcry_sexp_build(&data.s, nullptr, "(data (flags sm2) (hash sm3 %b))",
                      static_cast<int>(kSm2Len), e) != 0 ||
      gcry_sexp_build(&sig.s, nullptr, "(sig-val (sm2 (r %b) (s %b)))", static_cast<int>(kSm2Len),
                      r, static_cast<int>(kSm2Len), s) != 0) {
    return SAR_FAIL;
  }
  // A malformed signature and a wrong one give the same result.
  return gcry_pk_verify(sig.s, data.s, pk.s) == 0 ? SAR_OK : SAR_FAIL;
}

u32 Sm2Encrypt(const u8 x[kSm2Len], const u8 y[kSm2Len], const u8* m, std::size_t len, u8* out) {
  Curve c;
  Point pub;
  if (c.ctx == nullptr) return SAR_FAIL;
  if (!OnCurve(x, y, c.ctx, pub)) return SAR_INDATAERR;
  Mpi order(gcry_mpi_ec_get_mpi("n", c.ctx, 1)), k(gcry_mpi_new(256));
  Point g(gcry_mpi_ec_get_point("g", c.ctx, 1));
  // For len = 16, C1 takes bytes 0 to 63, C2 64 to 79 and C3 80 to 111. m must not overlap out,
  // because C1 and the key stream are written before m is read.
  u8* c1 = out;
  u8* c2 = out + 2 * kSm2Len;
  u8* c3 = c2 + len;
  for (int attempt = 0; attempt < 64; ++attempt) {
    gcry_mpi_randomize(k.m, 256, GCRY_STRONG_RANDOM);
    gcry_mpi_mod(k.m, k.m, order.m);
    // k = 0 would give the point at infinity, which has no coordinates to send.
    if (gcry_mpi_cmp_ui(k.m, 0) == 0) continue;
    Point p1, p2;
    gcry_mpi_ec_mul(p1.p, k.m, g.p, c.ctx);
    // The recipient reaches the same point as d * C1, since d * (k * G) = k * (d * G).
    gcry_mpi_ec_mul(p2.p, k.m, pub.p, c.ctx);
    u8 x2[kSm2Len], y2[kSm2Len];
    if (!Affine(p1.p, c.ctx, c1, c1 + kSm2Len) || !Affine(p2.p, c.ctx, x2, y2)) continue;
    Kdf(x2, y2, c2, len);
    u8 any = 0;
    for (std::size_t i = 0; i < len; ++i) any |= c2[i];
    // Such a stream would leave the plaintext readable in C2. An empty message has no stream, so
    // without the length test it would use up all the attempts.
    if (len > 0 && any == 0) continue;  // an all-zero key stream: take another k
    for (std::size_t i = 0; i < len; ++i) c2[i] ^= m[i];
    if (!Sm2C3(x2, m, len, y2, c3)) return SAR_FAIL;
    WipeSecret(x2, sizeof x2);
    WipeSecret(y2, sizeof y2);
    return SAR_OK;
  }
  return SAR_FAIL;
}

u32 Sm2Decrypt(const Bytes& priv, const u8 x1[kSm2Len], const u8 y1[kSm2Len],
               const u8 c3[kSm2Len], const u8* c2, std::size_t len, u8* out) {
  Sexp sk(Import(priv));
  if (sk.s == nullptr) return SAR_FAIL;
  Mpi d(Element(sk.s, "d"));
  Curve c;
  Point p1, p2;
  if (d.m == nullptr || c.ctx == nullptr) return SAR_FAIL;
  // This must come before d is used: multiplying a private scalar by a point off the curve can
  // reveal parts of it.
  if (!OnCurve(x1, y1, c.ctx, p1)) return SAR_INDATAERR;
  gcry_mpi_ec_mul(p2.p, d.m, p1.p, c.ctx);
  u8 x2[kSm2Len], y2[kSm2Len];
  if (!Affine(p2.p, c.ctx, x2, y2)) return SAR_INDATAERR;
  // out holds the key stream first and the plaintext after the XOR, so it must not overlap c2.
  Kdf(x2, y2, out, len);
  for (std::size_t i = 0; i < len; ++i) out[i] ^= c2[i];
  u8 u[kSm2Len];
  if (!Sm2C3(x2, out, len, y2, u)) return SAR_FAIL;
  WipeSecret(x2, sizeof x2);
  WipeSecret(y2, sizeof y2);
  // C3 covers the plaintext, so it can be checked only after decryption; on a mismatch the
  // unverified text is wiped from out.
  if (!ConstantTimeEqual(u, c3, kSm2Len)) {
    WipeSecret(out, len);
    return SAR_INDATAERR;
  }
  return SAR_OK;
}

bool Sm2Z(const u8 x[kSm2Len], const u8 y[kSm2Len], const u8* id, std::size_t idLen,
          u8 z[kSm2Len]) {
  // 8191 bytes are 65528 bits, which fit; 8192 would be 65536 and wrap to zero.
  if (idLen > 0x1FFF) return false;  // ENTL is the identity's bit length in 16 bits
  Curve c;
  if (c.ctx == nullptr) return false;
  u8 params[4 * kSm2Len];
  // The array order is the hashing order, and each value is padded to 32 bytes, so neither may
  // change without changing Z.
  const char* names[] = {"a", "b", "g.x", "g.y"};
  for (int i = 0; i < 4; ++i) {
    Mpi v(gcry_mpi_ec_get_mpi(names[i], c.ctx, 1));
    if (v.m == nullptr || !Put(v.m, params + i * kSm2Len, kSm2Len)) return false;
  }
  gcry_md_hd_t h = nullptr;
  if (gcry_md_open(&h, GCRY_MD_SM3, 0) != 0) return false;
  // High byte first, unlike the store's records: a 16-byte identity is 128 bits, stored as 00 80.
  u8 entl[2] = {static_cast<u8>((idLen * 8) >> 8), static_cast<u8>(idLen * 8)};
  gcry_md_write(h, entl, 2);
  gcry_md_write(h, id, idLen);
  gcry_md_write(h, params, sizeof params);
  gcry_md_write(h, x, kSm2Len);
  gcry_md_write(h, y, kSm2Len);
  std::memcpy(z, gcry_md_read(h, GCRY_MD_SM3), kSm2Len);
  gcry_md_close(h);
  return true;
}

}  // namespace obr::softtoken::asym
