// DER reading and writing: the primitives the key, signature, ciphertext and certificate shapes
// are built from. Platform-free and allocation-light; used by obr and the PKCS #11 module.
//
// Reading is strict where a mistake could be steered from outside: every length is checked against
// what is left of its enclosing element, lengths use the shortest form with at most four length
// bytes, the indefinite form and high tag numbers are refused, and constructed elements nest at
// most kMaxDepth deep. Integers may carry redundant leading zeros (some encoders write them); a
// negative integer is refused wherever an unsigned value is read.
//
// Nothing here keeps a copy of what it reads: contents come back as spans into the caller's
// buffer, which must outlive them.
#pragma once
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "base/secret.h"
#include "base/types.h"

namespace obr::der {

using Bytes = std::vector<u8>;
using View = std::span<const u8>;

// Universal tags (class and constructed bits included, as they appear on the wire).
enum Tag : u8 {
  kTagInteger = 0x02,
  kTagBitString = 0x03,
  kTagOctetString = 0x04,
  kTagNull = 0x05,
  kTagOid = 0x06,
  kTagUtf8String = 0x0C,
  kTagPrintableString = 0x13,
  kTagUtcTime = 0x17,
  kTagGeneralizedTime = 0x18,
  kTagSequence = 0x30,
  kTagSet = 0x31,
};
// Context-specific tag [n], constructed (EXPLICIT tagging) or primitive.
constexpr u8 ContextTag(unsigned n, bool constructed = true) {
  return static_cast<u8>(0x80 | (constructed ? 0x20 : 0) | (n & 0x1F));
}
constexpr bool IsConstructed(u8 tag) { return (tag & 0x20) != 0; }

// Deepest nesting of constructed elements a reader follows.
constexpr int kMaxDepth = 32;
// Longest contents a reader accepts (four length bytes could say 4 GiB).
constexpr std::size_t kMaxLength = 16u << 20;

// Object identifiers in their encoded form (the contents of the OID element).
namespace oid {
inline constexpr u8 kRsaEncryption[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01};
inline constexpr u8 kEcPublicKey[] = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01};
inline constexpr u8 kSm2Curve[] = {0x2A, 0x81, 0x1C, 0xCF, 0x55, 0x01, 0x82, 0x2D};  // 1.2.156.10197.1.301
inline constexpr u8 kSm3[] = {0x2A, 0x81, 0x1C, 0xCF, 0x55, 0x01, 0x83, 0x11};       // 1.2.156.10197.1.401
inline constexpr u8 kSm2WithSm3[] = {0x2A, 0x81, 0x1C, 0xCF, 0x55, 0x01, 0x83, 0x75};  // 1.2.156.10197.1.501
inline constexpr u8 kSha1[] = {0x2B, 0x0E, 0x03, 0x02, 0x1A};
inline constexpr u8 kSha256[] = {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01};
inline constexpr u8 kSha1WithRsa[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x05};
inline constexpr u8 kSha256WithRsa[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0B};
}  // namespace oid

inline bool Equal(View a, View b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// Dotted text of an encoded OID ("1.2.840.113549.1.1.1"), for messages; "?" when malformed.
std::string OidText(View encoded);

// A cursor over a run of DER elements (the contents of one constructed element, or a whole
// buffer). Every read either consumes one whole element and answers true, or answers false and
// leaves the cursor where it was. Readers made by Enter carry the depth on.
class Reader {
 public:
  Reader() = default;  // empty; filled by Enter
  explicit Reader(View in, int depth = 0) : in_(in), depth_(depth) {}

  bool Empty() const { return pos_ >= in_.size(); }
  View Rest() const { return in_.subspan(pos_); }
  // The tag of the next element without consuming it; false at the end.
  bool PeekTag(u8* tag) const;

  // The next element whatever its tag: tag, contents and the whole encoding (tag and length
  // included; may be null).
  bool Any(u8* tag, View* contents, View* whole = nullptr);
  // The next element when it has `tag`.
  bool Expect(u8 tag, View* contents, View* whole = nullptr);
  // Like Expect, but absent is fine: true and *present = false when the next element has another
  // tag or there is none.
  bool Optional(u8 tag, View* contents, bool* present);
  // A constructed element with `tag` (SEQUENCE by default), as a reader of its contents one
  // level deeper; false past kMaxDepth.
  bool Enter(Reader* inner, u8 tag = kTagSequence);

  // INTEGER as an unsigned big-endian magnitude with the leading zeros dropped (empty for zero);
  // false for a negative value or an empty encoding.
  bool Unsigned(View* magnitude);
  // INTEGER that fits 32 bits unsigned.
  bool Small(u32* value);
  bool OctetString(View* contents) { return Expect(kTagOctetString, contents); }
  // BIT STRING with no unused bits, as its bytes (the unused-bits count dropped).
  bool BitString(View* bits);
  bool Oid(View* encoded);
  // OBJECT IDENTIFIER that equals `expected`; false (nothing consumed) for any other.
  bool OidIs(View expected);
  bool Null();

 private:
  bool Header(std::size_t at, u8* tag, std::size_t* headerSize, std::size_t* length) const;

  View in_;
  std::size_t pos_ = 0;
  int depth_ = 0;
};

// True when `in` is exactly one or more well-formed elements, every constructed element's
// contents well-formed too, no deeper than `maxDepth`.
bool WellFormed(View in, int maxDepth = kMaxDepth);

// Appends DER to a byte vector: Bytes for public data, SecretBytes (SecretWriter) where the
// output holds key material. Constructed elements are opened with Begin and closed with End,
// which writes the length once the contents are known.
template <class Vec>
class BasicWriter {
 public:
  void Tlv(u8 tag, View contents) {
    Header(tag, contents.size());
    out_.insert(out_.end(), contents.begin(), contents.end());
  }
  // INTEGER of an unsigned big-endian magnitude (leading zeros dropped, a sign byte added where
  // the top bit is set; an empty or all-zero magnitude writes 0).
  void Unsigned(View magnitude) {
    std::size_t skip = 0;
    while (skip < magnitude.size() && magnitude[skip] == 0) ++skip;
    const View m = magnitude.subspan(skip);
    const bool pad = m.empty() || (m[0] & 0x80) != 0;
    Header(kTagInteger, m.size() + (pad ? 1 : 0));
    if (pad) out_.push_back(0);
    out_.insert(out_.end(), m.begin(), m.end());
  }
  void Small(u32 value) {
    const u8 b[4] = {u8(value >> 24), u8(value >> 16), u8(value >> 8), u8(value)};
    Unsigned(View(b, 4));
  }
  void OctetString(View contents) { Tlv(kTagOctetString, contents); }
  void BitString(View bits) {
    Header(kTagBitString, bits.size() + 1);
    out_.push_back(0);
    out_.insert(out_.end(), bits.begin(), bits.end());
  }
  void Oid(View encoded) { Tlv(kTagOid, encoded); }
  void Null() { Header(kTagNull, 0); }
  // Opens a constructed element; the mark goes to End.
  std::size_t Begin(u8 tag = kTagSequence) {
    out_.push_back(tag);
    return out_.size();
  }
  void End(std::size_t mark) {
    const std::size_t length = out_.size() - mark;
    u8 len[9];
    const std::size_t n = EncodeLength(length, len);
    out_.insert(out_.begin() + static_cast<std::ptrdiff_t>(mark), len, len + n);
  }
  // Appends already encoded DER (an element built elsewhere).
  void Raw(View encoded) { out_.insert(out_.end(), encoded.begin(), encoded.end()); }

  const Vec& Out() const { return out_; }
  Vec Take() { return std::move(out_); }

  // The length octets of `length` into out[0..9); their count.
  static std::size_t EncodeLength(std::size_t length, u8* out) {
    if (length < 0x80) {
      out[0] = static_cast<u8>(length);
      return 1;
    }
    std::size_t n = 0;
    for (std::size_t v = length; v != 0; v >>= 8) ++n;
    out[0] = static_cast<u8>(0x80 | n);
    for (std::size_t i = 0; i < n; ++i) out[n - i] = static_cast<u8>(length >> (8 * i));
    return n + 1;
  }

 private:
  void Header(u8 tag, std::size_t length) {
    u8 len[9];
    const std::size_t n = EncodeLength(length, len);
    out_.push_back(tag);
    out_.insert(out_.end(), len, len + n);
  }
  Vec out_;
};

using Writer = BasicWriter<Bytes>;
using SecretWriter = BasicWriter<SecretBytes>;

// Left-pads (or strips leading zeros from) a big-endian magnitude to exactly `size` bytes; false
// when the value needs more than `size` bytes.
bool FitUnsigned(View magnitude, u8* out, std::size_t size);

}  // namespace obr::der
