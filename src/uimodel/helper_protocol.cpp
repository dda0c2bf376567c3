#include "uimodel/helper_protocol.h"

#include <cstring>

#include "base/byte_order.h"
#include "base/secure_wipe.h"

namespace obr::uimodel::helper {
namespace {

constexpr u32 kMaxNames = 32;
constexpr u32 kMaxTextUnits = 1024;

class Writer {
 public:
  explicit Writer(SecretBytes& out) : out_(out) {
    out_.clear();
    out_.resize(kLengthBytes);
  }
  void Number(u32 v) {
    const std::size_t at = out_.size();
    out_.resize(at + 4);
    StoreLe32(out_.data() + at, v);
  }
  void Text(const std::u16string& s) {
    Number(static_cast<u32>(s.size()));
    const std::size_t at = out_.size();
    out_.resize(at + 2 * s.size());
    for (std::size_t i = 0; i < s.size(); ++i) StoreLe16(out_.data() + at + 2 * i, s[i]);
  }
  void Bytes(const char* p, u32 n) {
    Number(n);
    out_.insert(out_.end(), reinterpret_cast<const u8*>(p), reinterpret_cast<const u8*>(p) + n);
  }
  // Puts the payload's length in front.
  void Finish() { StoreLe32(out_.data(), static_cast<u32>(out_.size() - kLengthBytes)); }

 private:
  SecretBytes& out_;
};

class Reader {
 public:
  Reader(const u8* p, std::size_t n) : p_(p), n_(n) {}
  bool Number(u32* v) {
    if (n_ - at_ < 4) return false;
    *v = LoadLe32(p_ + at_);
    at_ += 4;
    return true;
  }
  bool Text(std::u16string* s) {
    u32 units = 0;
    if (!Number(&units) || units > kMaxTextUnits || (n_ - at_) / 2 < units) return false;
    s->resize(units);
    for (u32 i = 0; i < units; ++i) (*s)[i] = LoadLe16(p_ + at_ + 2 * i);
    at_ += 2 * std::size_t{units};
    return true;
  }
  // A PIN field: at most 32 bytes and no NUL among them, into a zeroed 33-byte buffer.
  bool Pin(char* out) {
    u32 n = 0;
    if (!Number(&n) || n > kPinFieldChars || n_ - at_ < n) return false;
    if (std::memchr(p_ + at_, 0, n) != nullptr) return false;
    std::memcpy(out, p_ + at_, n);
    at_ += n;
    return true;
  }
  bool AtEnd() const { return at_ == n_; }

 private:
  const u8* p_;
  std::size_t n_;
  std::size_t at_ = 0;
};

void WriteTexts(Writer& w, const DialogTexts& t) {
  w.Text(t.title);
  w.Text(t.prompt);
  for (const std::u16string& l : t.labels) w.Text(l);
  w.Text(t.ok);
  w.Text(t.cancel);
}

bool ReadTexts(Reader& r, DialogTexts* t) {
  if (!r.Text(&t->title) || !r.Text(&t->prompt)) return false;
  for (std::u16string& l : t->labels) {
    if (!r.Text(&l)) return false;
  }
  return r.Text(&t->ok) && r.Text(&t->cancel);
}

bool ReadKind(Reader& r, Kind expected) {
  u32 k = 0;
  return r.Number(&k) && k == static_cast<u32>(expected);
}

}  // namespace

Answer::~Answer() { WipeSecret(pins, sizeof pins); }

void EncodeRequest(const Request& q, SecretBytes& out) {
  Writer w(out);
  w.Number(static_cast<u32>(q.kind));
  w.Number(q.dialogId);
  w.Number(q.pinType);
  w.Number(q.langId);
  w.Number(q.maxPinLen);
  w.Number(q.style);
  WriteTexts(w, q.texts);
  w.Number(static_cast<u32>(q.names.size()));
  for (const std::u16string& n : q.names) w.Text(n);
  w.Finish();
}

void EncodeClose(SecretBytes& out) {
  Writer w(out);
  w.Number(static_cast<u32>(Kind::kClose));
  w.Finish();
}

void EncodeNote(const std::u16string& text, SecretBytes& out) {
  Writer w(out);
  w.Number(static_cast<u32>(Kind::kNote));
  w.Text(text.size() > kMaxTextUnits ? text.substr(0, kMaxTextUnits) : text);
  w.Finish();
}

void EncodeAnswer(const Answer& a, SecretBytes& out) {
  Writer w(out);
  w.Number(static_cast<u32>(Kind::kAnswer));
  w.Number(a.outcome);
  w.Number(a.index);
  const u32 count = a.pinCount <= 3 ? a.pinCount : 3;
  w.Number(count);
  for (u32 i = 0; i < count; ++i) {
    w.Bytes(a.pins[i], static_cast<u32>(strnlen(a.pins[i], kPinFieldChars)));
  }
  w.Finish();
}

bool MessageLength(const u8* lengthBytes, u32* length) {
  *length = LoadLe32(lengthBytes);
  return *length >= 4 && *length <= kMaxMessageBytes;
}

bool PayloadKind(const u8* payload, std::size_t size, Kind* kind) {
  if (size < 4) return false;
  *kind = static_cast<Kind>(LoadLe32(payload));
  return true;
}

bool DecodeRequest(const u8* payload, std::size_t size, Request* q) {
  Reader r(payload, size);
  u32 kind = 0;
  if (!r.Number(&kind) || kind < static_cast<u32>(Kind::kPinDialog) ||
      kind > static_cast<u32>(Kind::kClose)) {
    return false;
  }
  q->kind = static_cast<Kind>(kind);
  if (q->kind == Kind::kClose) return r.AtEnd();
  u32 count = 0;
  if (!r.Number(&q->dialogId) || !r.Number(&q->pinType) || !r.Number(&q->langId) ||
      !r.Number(&q->maxPinLen) || !r.Number(&q->style) || !ReadTexts(r, &q->texts) ||
      !r.Number(&count) || count > kMaxNames) {
    return false;
  }
  q->names.assign(count, std::u16string());
  for (std::u16string& n : q->names) {
    if (!r.Text(&n)) return false;
  }
  return r.AtEnd();
}

bool DecodeNote(const u8* payload, std::size_t size, std::u16string* text) {
  Reader r(payload, size);
  return ReadKind(r, Kind::kNote) && r.Text(text) && r.AtEnd();
}

bool DecodeAnswer(const u8* payload, std::size_t size, Answer* a) {
  Reader r(payload, size);
  if (!ReadKind(r, Kind::kAnswer) || !r.Number(&a->outcome) || !r.Number(&a->index) ||
      !r.Number(&a->pinCount) || a->pinCount > 3) {
    return false;
  }
  WipeSecret(a->pins, sizeof a->pins);
  for (u32 i = 0; i < a->pinCount; ++i) {
    if (!r.Pin(a->pins[i])) return false;
  }
  return r.AtEnd();
}

}  // namespace obr::uimodel::helper
