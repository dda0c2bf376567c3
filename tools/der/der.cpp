#include "der/der.h"

#include <cstring>

namespace obr::der {

std::string OidText(View encoded) {
  if (encoded.empty() || (encoded.back() & 0x80) != 0) return "?";
  std::string text;
  u64 value = 0;
  bool first = true;
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    if (value > (~u64(0) >> 8)) return "?";
    value = value << 7 | (encoded[i] & 0x7F);
    if (encoded[i] & 0x80) continue;
    if (first) {
      const u64 arc0 = value < 40 ? 0 : value < 80 ? 1 : 2;
      text = std::to_string(arc0) + "." + std::to_string(value - 40 * arc0);
      first = false;
    } else {
      text += "." + std::to_string(value);
    }
    value = 0;
  }
  return text;
}

bool Reader::Header(std::size_t at, u8* tag, std::size_t* headerSize, std::size_t* length) const {
  if (at >= in_.size() || in_.size() - at < 2) return false;
  const std::size_t left = in_.size() - at;
  const u8 t = in_[at];
  if ((t & 0x1F) == 0x1F) return false;  // high tag numbers: no shape of ours uses one
  const u8 first = in_[at + 1];
  std::size_t len = 0, header = 2;
  if (first < 0x80) {
    len = first;
  } else {
    const std::size_t count = first & 0x7F;
    if (count == 0 || count > 4 || left < 2 + count) return false;  // indefinite, or too long
    if (in_[at + 2] == 0) return false;                             // not the shortest form
    for (std::size_t i = 0; i < count; ++i) len = len << 8 | in_[at + 2 + i];
    if (len < 0x80) return false;
    header += count;
  }
  if (len > kMaxLength || len > left - header) return false;
  *tag = t;
  *headerSize = header;
  *length = len;
  return true;
}

bool Reader::PeekTag(u8* tag) const {
  if (Empty()) return false;
  *tag = in_[pos_];
  return true;
}

bool Reader::Any(u8* tag, View* contents, View* whole) {
  u8 t;
  std::size_t header, length;
  if (!Header(pos_, &t, &header, &length)) return false;
  if (tag) *tag = t;
  if (contents) *contents = in_.subspan(pos_ + header, length);
  if (whole) *whole = in_.subspan(pos_, header + length);
  pos_ += header + length;
  return true;
}

bool Reader::Expect(u8 tag, View* contents, View* whole) {
  u8 t;
  if (!PeekTag(&t) || t != tag) return false;
  return Any(nullptr, contents, whole);
}

bool Reader::Optional(u8 tag, View* contents, bool* present) {
  u8 t;
  *present = false;
  if (!PeekTag(&t) || t != tag) return true;
  if (!Any(nullptr, contents)) return false;
  *present = true;
  return true;
}

bool Reader::Enter(Reader* inner, u8 tag) {
  if (depth_ + 1 > kMaxDepth || !IsConstructed(tag)) return false;
  View contents;
  if (!Expect(tag, &contents)) return false;
  *inner = Reader(contents, depth_ + 1);
  return true;
}

bool Reader::Unsigned(View* magnitude) {
  const std::size_t at = pos_;
  View c;
  if (!Expect(kTagInteger, &c)) return false;
  if (c.empty() || (c[0] & 0x80) != 0) {
    pos_ = at;
    return false;
  }
  std::size_t skip = 0;
  while (skip < c.size() && c[skip] == 0) ++skip;
  *magnitude = c.subspan(skip);
  return true;
}

bool Reader::Small(u32* value) {
  const std::size_t at = pos_;
  View m;
  if (!Unsigned(&m)) return false;
  if (m.size() > 4) {
    pos_ = at;
    return false;
  }
  u32 v = 0;
  for (u8 b : m) v = v << 8 | b;
  *value = v;
  return true;
}

bool Reader::BitString(View* bits) {
  const std::size_t at = pos_;
  View c;
  if (!Expect(kTagBitString, &c)) return false;
  if (c.empty() || c[0] != 0) {
    pos_ = at;
    return false;
  }
  *bits = c.subspan(1);
  return true;
}

bool Reader::Oid(View* encoded) {
  const std::size_t at = pos_;
  View c;
  if (!Expect(kTagOid, &c)) return false;
  if (c.empty() || (c.back() & 0x80) != 0) {
    pos_ = at;
    return false;
  }
  *encoded = c;
  return true;
}

bool Reader::OidIs(View expected) {
  const std::size_t at = pos_;
  View c;
  if (!Oid(&c)) return false;
  if (!Equal(c, expected)) {
    pos_ = at;
    return false;
  }
  return true;
}

bool Reader::Null() {
  const std::size_t at = pos_;
  View c;
  if (!Expect(kTagNull, &c)) return false;
  if (!c.empty()) {
    pos_ = at;
    return false;
  }
  return true;
}

namespace {
bool WellFormedAt(View in, int depth, int maxDepth) {
  if (depth > maxDepth) return false;
  Reader r(in, 0);
  if (r.Empty()) return depth > 0;  // an empty constructed element is fine; an empty input is not
  while (!r.Empty()) {
    u8 tag;
    View contents;
    if (!r.Any(&tag, &contents)) return false;
    if (IsConstructed(tag) && !contents.empty() && !WellFormedAt(contents, depth + 1, maxDepth))
      return false;
  }
  return true;
}
}  // namespace

bool WellFormed(View in, int maxDepth) { return WellFormedAt(in, 0, maxDepth); }

bool FitUnsigned(View magnitude, u8* out, std::size_t size) {
  std::size_t skip = 0;
  while (skip < magnitude.size() && magnitude[skip] == 0) ++skip;
  const std::size_t n = magnitude.size() - skip;
  if (n > size) return false;
  std::memset(out, 0, size - n);
  if (n) std::memcpy(out + size - n, magnitude.data() + skip, n);
  return true;
}

}  // namespace obr::der
