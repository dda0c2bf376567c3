// The file images of a token and of its plug state.
//
// Envelope: 8-byte magic, 16-bit format version, 16-bit zero, 32-bit body length, the body, and
// the SHA-256 digest of everything before it. Integers are little-endian on every platform, so a
// store can move between Linux and Windows. The body is a sequence of records (16-bit tag, 32-bit
// length, value); applications and files are records holding records. Records of unknown tags
// are kept and written back, so later drivers can add objects (containers, keys) without a new
// version; a change that older drivers must not read raises kTokenVersion.
#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>

#include "base/ascii.h"
#include "crypto.h"
#include "obrion/obr_driver.h"
#include "token_model.h"

namespace obr::softtoken {
namespace {

// The magic sets token and plug images apart, so an image of one kind passed to the decoder of the
// other fails in Unseal before its body is parsed.
constexpr char kTokenMagic[8] = {'O', 'B', 'R', 'T', 'O', 'K', 'E', 'N'};
constexpr char kPlugMagic[8] = {'O', 'B', 'R', 'P', 'L', 'U', 'G', '0'};
constexpr u16 kTokenVersion = 1;
constexpr u16 kPlugVersion = 1;
// Magic 8, version 2, zero 2 and body length 4 make 16 bytes. Seal writes the fields in this order
// and Unseal reads them back at the same offsets.
constexpr std::size_t kHeadLen = 16;
// The size of a verifier record's value: kdf byte, iterations, salt, hash, then one byte each for
// maxRetries, remaining and the default flag, 56 in all. PutVerifier and GetVerifier must change
// together with this sum.
constexpr std::size_t kVerifierLen = 1 + 4 + 16 + 32 + 3;

enum TokenTag : u16 {
  kTagName = 0x0001,
  kTagId = 0x0002,
  kTagCreated = 0x0003,
  kTagLabel = 0x0004,
  kTagSerial = 0x0005,
  kTagManufacturer = 0x0006,
  kTagIssuer = 0x0007,
  kTagTotalSpace = 0x0008,
  kTagKdfIterations = 0x0009,
  kTagAuthKey = 0x000A,
  kTagDevPin = 0x000B,
  kTagChangeCounter = 0x000C,
  kTagApp = 0x0010,
};
enum AppTag : u16 {
  kTagAppName = 0x0101,
  kTagAppId = 0x0102,
  kTagAdminPin = 0x0103,
  kTagUserPin = 0x0104,
  kTagCreateFileRight = 0x0105,
  kTagMode = 0x0106,
  kTagFile = 0x0110,
  kTagContainer = 0x0120,
  kTagAppKeyWrap = 0x0130,
};
enum ContainerTag : u16 {
  kTagContainerName = 0x0301,
  kTagContainerType = 0x0302,
  kTagSignPair = 0x0310,
  kTagExchPair = 0x0311,
};
enum PairTag : u16 {
  kTagPairBits = 0x0401,
  kTagPairPublic = 0x0402,
  kTagPairSealed = 0x0403,
  kTagPairCert = 0x0404,
};
enum KeyWrapTag : u16 {
  kTagWrapUserSalt = 0x0501,
  kTagWrapUser = 0x0502,
  kTagWrapAdminSalt = 0x0503,
  kTagWrapAdmin = 0x0504,
};
enum FileTag : u16 {
  kTagFileName = 0x0201,
  kTagReadRight = 0x0202,
  kTagWriteRight = 0x0203,
  kTagData = 0x0204,
};
// These values repeat those of TokenTag. That is harmless because a tag is read only by the parser
// of its own image or enclosing record.
enum PlugTag : u16 {
  kTagPlugName = 0x0001,
  kTagPlugId = 0x0002,
  kTagPlugCreated = 0x0003,
  kTagPlugGeneration = 0x0004,
  kTagPlugPresent = 0x0005,
};

// Builds head, body and digest in `out`. A 100-byte body gives 16 + 100 + 32 = 148 bytes. `out` is
// cleared first, so it must not be the same buffer as `body`.
void Seal(const char magic[8], u16 version, Bytes& out, const Bytes& body) {
  out.clear();
  out.reserve(kHeadLen + body.size() + crypto::kSha256Len);
  Writer w(out);
  w.Raw(magic, 8);
  w.U16(version);
  w.U16(0);
  w.U32(static_cast<u32>(body.size()));
  w.Raw(body.data(), body.size());
  u8 digest[crypto::kSha256Len];
  // The digest is taken while `out` ends with the body, so it covers the head as well. Appending
  // anything before this line would change what Unseal has to hash.
  crypto::Sha256(out.data(), out.size(), digest);
  w.Raw(digest, sizeof digest);
}

// The body of a sealed image, or null when the envelope is not intact.
const u8* Unseal(const char magic[8], u16 version, const u8* data, std::size_t length,
                 std::size_t& bodyLen) {
  // This must come before the subtraction below: with fewer than 48 bytes the unsigned result
  // would wrap to a huge number, and the head could not be read in full.
  if (length < kHeadLen + crypto::kSha256Len) return nullptr;
  if (std::memcmp(data, magic, 8) != 0) return nullptr;
  Reader r(data + 8, 8);
  u16 v = 0, zero = 0;
  u32 n = 0;
  r.U16(v);
  r.U16(zero);
  r.U32(n);
  if (!r.ok() || v != version || zero != 0) return nullptr;
  // The length must match exactly, so both a cut-off image and one with bytes appended fail. An
  // image of 148 bytes has to state a body of 100.
  if (n != length - kHeadLen - crypto::kSha256Len) return nullptr;
  u8 digest[crypto::kSha256Len];
  crypto::Sha256(data, kHeadLen + n, digest);
  if (!ConstantTimeEqual(digest, data + kHeadLen + n, sizeof digest)) return nullptr;
  bodyLen = n;
  // The result points into the caller's buffer. It is valid only as long as that buffer is neither
  // freed nor resized.
  return data + kHeadLen;
}

// Lengths are in bytes. With `min` 0 an empty text is accepted, as for label and serial; an
// embedded NUL is refused because it would cut the text short for code that takes it as a C
// string. `out` is left alone on failure.
bool Text(const u8* v, std::size_t n, std::size_t min, std::size_t max, std::string& out) {
  if (n < min || n > max) return false;
  if (std::memchr(v, 0, n) != nullptr) return false;
  out.assign(reinterpret_cast<const char*>(v), n);
  return true;
}

// An absent verifier writes no record at all, so the decoder leaves `present` false. The order of
// the fields must stay the one GetVerifier reads.
void PutVerifier(Writer& w, u16 tag, const Verifier& pin) {
  if (!pin.present) return;
  std::size_t at = w.Open(tag);
  w.U8(pin.kdf);
  w.U32(pin.iterations);
  w.Raw(pin.salt.data(), pin.salt.size());
  w.Raw(pin.hash.data(), pin.hash.size());
  w.U8(pin.maxRetries);
  w.U8(pin.remaining);
  w.U8(pin.isDefault ? 1 : 0);
  w.Close(at);
}

// Fills `pin` as it reads and checks afterwards, so a false return can leave it partly
// overwritten. `present` is set only at the very end, which lets DecodeApp use it as the sign that
// a valid record was seen.
bool GetVerifier(const u8* v, std::size_t n, Verifier& pin) {
  if (n != kVerifierLen) return false;
  Reader r(v, n);
  u8 flags = 0;
  r.U8(pin.kdf);
  r.U32(pin.iterations);
  r.Raw(pin.salt.data(), pin.salt.size());
  r.Raw(pin.hash.data(), pin.hash.size());
  r.U8(pin.maxRetries);
  r.U8(pin.remaining);
  r.U8(flags);
  // The reads above are not checked one by one; the single ok() test here covers them all.
  if (!r.ok() || pin.kdf != 1) return false;
  // The iteration count comes from the file and decides how long a PIN check takes, so values
  // outside 1000 to 10000000 are refused here and not at the first check.
  if (pin.iterations < kMinKdfIterations || pin.iterations > kMaxKdfIterations) return false;
  // `remaining` may be 0, which means no tries are left, but it may not exceed the maximum: 0 of
  // 10 and 10 of 10 pass, 11 of 10 fails.
  if (pin.maxRetries < 1 || pin.maxRetries > kMaxRetryLimit || pin.remaining > pin.maxRetries) {
    return false;
  }
  if (flags > 1) return false;
  pin.isDefault = flags == 1;
  pin.present = true;
  return true;
}

// The known tags of one record list read so far: a known tag seen twice means damage.
struct SeenTags {
  std::vector<u16> tags;
  bool Has(u16 tag) const { return std::find(tags.begin(), tags.end(), tag) != tags.end(); }
  bool First(u16 tag) {
    if (Has(tag)) return false;
    tags.push_back(tag);
    return true;
  }
};

// One known record of a record list: how its value is read into the object and written from it.
// A record is written where `when` holds (always when it is null), in the order of its table.
template <class T>
struct Field {
  u16 tag;
  u8 flags;
  bool (*read)(const u8* v, std::size_t n, T& into);
  void (*write)(Writer& w, u16 tag, const T& from);
  bool (*when)(const T& from);
};
constexpr u8 kRequired = 1;  // the list is damaged without it
constexpr u8 kRepeats = 2;   // one record per element of a list; never "seen twice"

// What a list does with a record of a tag it does not know.
enum class Unknown {
  kKeep,    // into the object's `extra`, written back after the known records
  kReject,  // not extended in place: a later driver adds a new tag to the list that holds it
  kSkip,    // the file is rewritten whole by its writer; nothing is kept
};

// Each record kind has a Codec: `kFields`, `kUnknown`, and `Finish`, the checks that span
// fields once the whole list is read. Nested kinds also have `Stored`: whether it is written.
template <class T>
struct Codec;

template <class T>
constexpr Field<T> When(Field<T> f, bool (*when)(const T&)) {
  f.when = when;
  return f;
}

template <class T>
bool Decode(const u8* data, std::size_t length, T& into) {
  using C = Codec<T>;
  Reader r(data, length);
  SeenTags seen;
  while (!r.AtEnd()) {
    u16 tag = 0;
    const u8* v = nullptr;
    std::size_t n = 0;
    if (!r.Record(tag, v, n)) return false;
    const Field<T>* field = nullptr;
    for (const auto& f : C::kFields) {
      if (f.tag == tag) field = &f;
    }
    if (field == nullptr) {
      if constexpr (C::kUnknown == Unknown::kKeep) {
        ExtraRecord e;
        e.tag = tag;
        e.value.assign(v, v + n);
        into.extra.push_back(std::move(e));
      } else if constexpr (C::kUnknown == Unknown::kReject) {
        return false;
      }
      continue;
    }
    if ((field->flags & kRepeats) == 0 && !seen.First(tag)) return false;
    if (!field->read(v, n, into)) return false;
  }
  for (const auto& f : C::kFields) {
    if ((f.flags & kRequired) != 0 && !seen.Has(f.tag)) return false;
  }
  return C::Finish(into, seen);
}

template <class T>
void Encode(Writer& w, const T& from) {
  for (const auto& f : Codec<T>::kFields) {
    if (f.when == nullptr || f.when(from)) f.write(w, f.tag, from);
  }
  if constexpr (Codec<T>::kUnknown == Unknown::kKeep) {
    for (const auto& e : from.extra) w.Record(e.tag, e.value.data(), e.value.size());
  }
}

// The fields by the kind of their value. M is the member the record holds.
template <auto M>
struct MemberOf;
template <class T, class V, V T::*M>
struct MemberOf<M> {
  using Object = T;
};
template <auto M>
using ObjectOf = typename MemberOf<M>::Object;

template <auto M, std::size_t Min, std::size_t Max>
constexpr Field<ObjectOf<M>> TextField(u16 tag, u8 flags = 0) {
  using T = ObjectOf<M>;
  return {tag, flags, [](const u8* v, std::size_t n, T& t) { return Text(v, n, Min, Max, t.*M); },
          [](Writer& w, u16 tg, const T& t) { w.RecordText(tg, t.*M); }, nullptr};
}

bool AnyU32(u32) { return true; }

template <auto M, bool (*Valid)(u32) = AnyU32>
constexpr Field<ObjectOf<M>> U32Field(u16 tag, u8 flags = 0) {
  using T = ObjectOf<M>;
  return {tag, flags,
          [](const u8* v, std::size_t n, T& t) {
            Reader r(v, n);
            return r.U32(t.*M) && r.AtEnd() && Valid(t.*M);
          },
          [](Writer& w, u16 tg, const T& t) { w.RecordU32(tg, t.*M); }, nullptr};
}

template <auto M>
constexpr Field<ObjectOf<M>> U64Field(u16 tag, u8 flags = 0) {
  using T = ObjectOf<M>;
  return {tag, flags,
          [](const u8* v, std::size_t n, T& t) {
            Reader r(v, n);
            return r.U64(t.*M) && r.AtEnd();
          },
          [](Writer& w, u16 tg, const T& t) { w.RecordU64(tg, t.*M); }, nullptr};
}

// A byte array of its exact size.
template <auto M>
constexpr Field<ObjectOf<M>> FixedField(u16 tag, u8 flags = 0) {
  using T = ObjectOf<M>;
  return {tag, flags,
          [](const u8* v, std::size_t n, T& t) {
            if (n != (t.*M).size()) return false;
            std::memcpy((t.*M).data(), v, n);
            return true;
          },
          [](Writer& w, u16 tg, const T& t) { w.Record(tg, (t.*M).data(), (t.*M).size()); },
          nullptr};
}

// Bytes of 1 to Max.
template <auto M, std::size_t Max>
constexpr Field<ObjectOf<M>> BlobField(u16 tag, u8 flags = 0) {
  using T = ObjectOf<M>;
  return {tag, flags,
          [](const u8* v, std::size_t n, T& t) {
            if (n == 0 || n > Max) return false;
            (t.*M).assign(v, v + n);
            return true;
          },
          [](Writer& w, u16 tg, const T& t) { w.Record(tg, (t.*M).data(), (t.*M).size()); },
          nullptr};
}

template <auto M>
constexpr Field<ObjectOf<M>> VerifierField(u16 tag, u8 flags = 0) {
  using T = ObjectOf<M>;
  return {tag, flags, [](const u8* v, std::size_t n, T& t) { return GetVerifier(v, n, t.*M); },
          [](Writer& w, u16 tg, const T& t) { PutVerifier(w, tg, t.*M); }, nullptr};
}

// A record list held in a member, written when its Codec says it is stored.
template <auto M>
constexpr Field<ObjectOf<M>> NestedField(u16 tag, u8 flags = 0) {
  using T = ObjectOf<M>;
  using E = std::remove_cvref_t<decltype(std::declval<T&>().*M)>;
  return {tag, flags, [](const u8* v, std::size_t n, T& t) { return Decode(v, n, t.*M); },
          [](Writer& w, u16 tg, const T& t) {
            if (!Codec<E>::Stored(t.*M)) return;
            std::size_t at = w.Open(tg);
            Encode(w, t.*M);
            w.Close(at);
          },
          nullptr};
}

// One record per element of a vector member: at most Max, none that Clashes with one before it.
template <auto M, std::size_t Max, auto Clashes>
constexpr Field<ObjectOf<M>> ListField(u16 tag) {
  using T = ObjectOf<M>;
  using E = typename std::remove_cvref_t<decltype(std::declval<T&>().*M)>::value_type;
  return {tag, kRepeats,
          [](const u8* v, std::size_t n, T& t) {
            if ((t.*M).size() >= Max) return false;
            E e;
            if (!Decode(v, n, e) || Clashes(t, e)) return false;
            (t.*M).push_back(std::move(e));
            return true;
          },
          [](Writer& w, u16 tg, const T& t) {
            for (const E& e : t.*M) {
              std::size_t at = w.Open(tg);
              Encode(w, e);
              w.Close(at);
            }
          },
          nullptr};
}

// A pair record holds its bit length, public key and sealed private key, or only a certificate
// (a certificate may be stored before its pair is made). Whether the pair fits its container's
// type is checked with the container (FinishPair).
bool PairMade(const KeyPair& p) { return p.present; }
bool HasCert(const KeyPair& p) { return !p.cert.empty(); }
template <>
struct Codec<KeyPair> {
  static constexpr Field<KeyPair> kFields[] = {
      When(U32Field<&KeyPair::bits>(kTagPairBits), PairMade),
      When(BlobField<&KeyPair::pub, 260>(kTagPairPublic), PairMade),
      When(BlobField<&KeyPair::sealedPriv, kPrivateKeyMax>(kTagPairSealed), PairMade),
      When(BlobField<&KeyPair::cert, kCertMax>(kTagPairCert), HasCert),
  };
  static constexpr Unknown kUnknown = Unknown::kReject;
  static bool Finish(KeyPair&, const SeenTags&) { return true; }
  static bool Stored(const KeyPair& p) { return p.present || !p.cert.empty(); }
};

bool FinishPair(KeyPair& pair, u32 type) {
  pair.present = !pair.pub.empty();
  if (!pair.present) return pair.bits == 0 && pair.sealedPriv.empty();
  if (pair.sealedPriv.empty()) return false;
  if (type == DRV_CONTAINER_RSA) {
    return (pair.bits == 1024 || pair.bits == 2048) && pair.pub.size() == pair.bits / 8 + 4;
  }
  return type == DRV_CONTAINER_ECC && pair.bits == 256 && pair.pub.size() == 64;
}

bool WrappedForUser(const AppKeyWrap& k) { return !k.userWrap.empty(); }
bool WrappedForAdmin(const AppKeyWrap& k) { return !k.adminWrap.empty(); }
template <>
struct Codec<AppKeyWrap> {
  static constexpr Field<AppKeyWrap> kFields[] = {
      When(FixedField<&AppKeyWrap::userSalt>(kTagWrapUserSalt), WrappedForUser),
      When(BlobField<&AppKeyWrap::userWrap, 256>(kTagWrapUser), WrappedForUser),
      When(FixedField<&AppKeyWrap::adminSalt>(kTagWrapAdminSalt), WrappedForAdmin),
      When(BlobField<&AppKeyWrap::adminWrap, 256>(kTagWrapAdmin), WrappedForAdmin),
  };
  static constexpr Unknown kUnknown = Unknown::kReject;
  // A wrap comes with its salt; at least one PIN wraps the key.
  static bool Finish(AppKeyWrap& wrap, const SeenTags& seen) {
    if (wrap.userWrap.empty() == seen.Has(kTagWrapUserSalt) ||
        wrap.adminWrap.empty() == seen.Has(kTagWrapAdminSalt)) {
      return false;
    }
    wrap.present = true;
    return !wrap.userWrap.empty() || !wrap.adminWrap.empty();
  }
  static bool Stored(const AppKeyWrap& k) { return k.present; }
};

template <>
struct Codec<FileRecord> {
  static constexpr Field<FileRecord> kFields[] = {
      TextField<&FileRecord::name, 1, kFileNameMax>(kTagFileName, kRequired),
      U32Field<&FileRecord::readRight, ValidRight>(kTagReadRight, kRequired),
      U32Field<&FileRecord::writeRight, ValidRight>(kTagWriteRight, kRequired),
      BlobField<&FileRecord::data, kMaxTotalSpace>(kTagData, kRequired),
  };
  static constexpr Unknown kUnknown = Unknown::kKeep;
  static bool Finish(FileRecord&, const SeenTags&) { return true; }
};

bool ValidContainerType(u32 type) { return type <= DRV_CONTAINER_ECC; }
template <>
struct Codec<ContainerRecord> {
  static constexpr Field<ContainerRecord> kFields[] = {
      TextField<&ContainerRecord::name, 1, kContainerNameMax>(kTagContainerName, kRequired),
      U32Field<&ContainerRecord::type, ValidContainerType>(kTagContainerType, kRequired),
      NestedField<&ContainerRecord::sign>(kTagSignPair),
      NestedField<&ContainerRecord::exch>(kTagExchPair),
  };
  static constexpr Unknown kUnknown = Unknown::kKeep;
  // The pairs are checked against the type once it is known, whatever the order of the records.
  static bool Finish(ContainerRecord& c, const SeenTags&) {
    if (!FinishPair(c.sign, c.type) || !FinishPair(c.exch, c.type)) return false;
    return (c.type == DRV_CONTAINER_EMPTY) == (!c.sign.present && !c.exch.present);
  }
};

bool FileClashes(AppRecord& app, const FileRecord& f) { return app.FindFile(f.name) != nullptr; }
bool ContainerClashes(AppRecord& app, const ContainerRecord& c) {
  return app.FindContainer(c.name) != nullptr;
}
template <>
struct Codec<AppRecord> {
  static constexpr Field<AppRecord> kFields[] = {
      TextField<&AppRecord::name, 1, kAppNameMax>(kTagAppName, kRequired),
      U64Field<&AppRecord::id>(kTagAppId, kRequired),
      VerifierField<&AppRecord::admin>(kTagAdminPin, kRequired),
      VerifierField<&AppRecord::user>(kTagUserPin, kRequired),
      U32Field<&AppRecord::createFileRight, ValidRight>(kTagCreateFileRight, kRequired),
      U32Field<&AppRecord::mode>(kTagMode, kRequired),
      ListField<&AppRecord::files, kMaxFilesPerApp, FileClashes>(kTagFile),
      ListField<&AppRecord::containers, kMaxContainersPerApp, ContainerClashes>(kTagContainer),
      NestedField<&AppRecord::keyWrap>(kTagAppKeyWrap),
  };
  static constexpr Unknown kUnknown = Unknown::kKeep;
  static bool Finish(AppRecord&, const SeenTags&) { return true; }
};

bool Formatted(const Token& t) { return t.formatted; }
bool ValidTotalSpace(u32 space) { return space <= kMaxTotalSpace; }
bool ValidKdfIterations(u32 n) { return n >= kMinKdfIterations && n <= kMaxKdfIterations; }
bool AppClashes(Token& token, const AppRecord& app) {
  return token.FindApp(app.name) != nullptr || token.FindAppById(app.id) != nullptr;
}
template <>
struct Codec<Token> {
  static constexpr Field<Token> kFields[] = {
      TextField<&Token::name, 1, kTokenNameMax>(kTagName, kRequired),
      FixedField<&Token::id>(kTagId, kRequired),
      U64Field<&Token::created>(kTagCreated, kRequired),
      TextField<&Token::label, 0, kLabelMax>(kTagLabel),
      TextField<&Token::serial, 0, kSerialMax>(kTagSerial),
      TextField<&Token::manufacturer, 0, kMakerTextMax>(kTagManufacturer),
      TextField<&Token::issuer, 0, kMakerTextMax>(kTagIssuer),
      U32Field<&Token::totalSpace, ValidTotalSpace>(kTagTotalSpace, kRequired),
      U32Field<&Token::kdfIterations, ValidKdfIterations>(kTagKdfIterations, kRequired),
      When(FixedField<&Token::authKey>(kTagAuthKey), Formatted),
      When(VerifierField<&Token::devPin>(kTagDevPin), Formatted),
      U64Field<&Token::changeCounter>(kTagChangeCounter),
      ListField<&Token::apps, kMaxApps, AppClashes>(kTagApp),
  };
  static constexpr Unknown kUnknown = Unknown::kKeep;
  // A formatted token has both device credentials, an unformatted one neither.
  static bool Finish(Token& token, const SeenTags& seen) {
    bool haveKey = seen.Has(kTagAuthKey);
    if (haveKey != token.devPin.present) return false;
    token.formatted = haveKey;
    return token.UsedSpace() <= token.totalSpace;
  }
};

bool PlugPresent(const u8* v, std::size_t n, PlugState& plug) {
  if (n != 1 || v[0] > 1) return false;
  plug.present = v[0] == 1;
  return true;
}
void PutPlugPresent(Writer& w, u16 tag, const PlugState& plug) {
  u8 present = plug.present ? 1 : 0;
  w.Record(tag, &present, 1);
}
template <>
struct Codec<PlugState> {
  static constexpr Field<PlugState> kFields[] = {
      TextField<&PlugState::name, 1, kTokenNameMax>(kTagPlugName, kRequired),
      FixedField<&PlugState::id>(kTagPlugId, kRequired),
      U64Field<&PlugState::created>(kTagPlugCreated),
      U64Field<&PlugState::generation>(kTagPlugGeneration, kRequired),
      {kTagPlugPresent, kRequired, PlugPresent, PutPlugPresent, nullptr},
  };
  static constexpr Unknown kUnknown = Unknown::kSkip;
  static bool Finish(PlugState&, const SeenTags&) { return true; }
};

}  // namespace

// Compares whole values and does not test bits, so a number outside the four constants is refused
// even if it contains their bits.
bool ValidRight(u32 right) {
  return right == DRV_RIGHT_NONE || right == DRV_RIGHT_ADMIN || right == DRV_RIGHT_USER ||
         right == DRV_RIGHT_ANYONE;
}

bool ValidTokenName(const std::string& name) {
  return !name.empty() && name.size() <= kTokenNameMax && name.find('\0') == std::string::npos;
}

std::string FoldCase(const std::string& text) { return ascii::Lowered(text); }

// The pointer refers to an element of `files` and goes stale when the vector grows or an element
// is erased. Names are compared byte for byte, so case matters here, unlike for token names.
FileRecord* AppRecord::FindFile(const std::string& fileName) {
  for (auto& f : files) {
    if (f.name == fileName) return &f;
  }
  return nullptr;
}

ContainerRecord* AppRecord::FindContainer(const std::string& containerName) {
  for (auto& c : containers) {
    if (c.name == containerName) return &c;
  }
  return nullptr;
}

// As with FindFile, the match is exact and the pointer lasts only until `apps` is changed.
AppRecord* Token::FindApp(const std::string& appName) {
  for (auto& a : apps) {
    if (a.name == appName) return &a;
  }
  return nullptr;
}

AppRecord* Token::FindAppById(u64 appId) {
  for (auto& a : apps) {
    if (a.id == appId) return &a;
  }
  return nullptr;
}

u32 Token::UsedSpace() const {
  u64 used = 0;
  for (const auto& a : apps) {
    for (const auto& f : a.files) used += f.data.size();
    for (const auto& c : a.containers) {
      for (const KeyPair* p : {&c.sign, &c.exch}) used += p->pub.size() + p->sealedPriv.size() + p->cert.size();
    }
  }
  return used > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(used);
}

u32 Token::FreeSpace() const {
  u32 used = UsedSpace();
  // Guards the unsigned subtraction: 70000 used of 65536 gives 0, not a number near 4 GiB.
  return used >= totalSpace ? 0 : totalSpace - used;
}

void EncodeToken(const Token& token, Bytes& out) {
  Bytes body;
  Writer w(body);
  Encode(w, token);
  Seal(kTokenMagic, kTokenVersion, out, body);
}

bool DecodeTokenBody(const u8* body, std::size_t length, Token& token) {
  Token parsed;
  if (!Decode(body, length, parsed)) return false;
  token = std::move(parsed);
  return true;
}

bool DecodeToken(const u8* data, std::size_t length, Token& token) {
  std::size_t bodyLen = 0;
  const u8* body = Unseal(kTokenMagic, kTokenVersion, data, length, bodyLen);
  return body != nullptr && DecodeTokenBody(body, bodyLen, token);
}

void EncodePlug(const PlugState& plug, Bytes& out) {
  Bytes body;
  Writer w(body);
  Encode(w, plug);
  Seal(kPlugMagic, kPlugVersion, out, body);
}

bool DecodePlug(const u8* data, std::size_t length, PlugState& plug) {
  std::size_t bodyLen = 0;
  const u8* body = Unseal(kPlugMagic, kPlugVersion, data, length, bodyLen);
  if (body == nullptr) return false;
  PlugState parsed;
  if (!Decode(body, bodyLen, parsed)) return false;
  plug = std::move(parsed);
  return true;
}

}  // namespace obr::softtoken
