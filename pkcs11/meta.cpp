// The file holds one line per entry: usage (S or X), then the container name, the ID and the
// label, each in hexadecimal, separated by spaces; zero bytes fill the rest of its fixed size.
#include "meta.h"

#include <algorithm>
#include <cstring>

#include "base/hex.h"

namespace obr::p11 {
namespace {

// Serves both as the size of a newly created file and as the limit on its text. An entry with a
// 10-byte name, a 16-byte ID and a 10-byte label takes 2+20+1+32+1+20+1 = 77 characters, so 53 of
// them fit.
constexpr u32 kMetaSize = 4096;

std::string Hex(const void* data, std::size_t n) {
  std::string out(2 * n, '0');
  hex::Encode(data, n, out.data(), hex::Case::kLower);
  return out;
}

// Empty text is valid and gives an empty value, which is how an entry without an ID or label reads
// back. On failure `out` may be partly filled.
bool Unhex(const std::string& text, Bytes* out) {
  if (text.size() % 2 != 0) return false;
  out->assign(text.size() / 2, 0);
  for (std::size_t i = 0; i < out->size(); ++i) {
    const int hi = hex::DigitValue(text[2 * i]), lo = hex::DigitValue(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    (*out)[i] = static_cast<u8>(hi << 4 | lo);
  }
  return true;
}

// Empty words are kept. "S 6b31 0a " splits into four words, the last one empty, so an entry with
// an empty label still passes the count of four in LoadMeta.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::size_t at = 0;
  // The test is <= so that a space at the very end of the line still yields its empty last word.
  while (at <= line.size()) {
    const std::size_t sp = line.find(' ', at);
    words.push_back(line.substr(at, sp == std::string::npos ? std::string::npos : sp - at));
    if (sp == std::string::npos) break;
    at = sp + 1;
  }
  return words;
}

}  // namespace

CK_RV ReadWholeFile(OBR_HANDLE hApp, const std::string& name, Bytes* out) {
  const ObrFunctionList& api = Api();
  OBR_HANDLE h = 0;
  if (const u32 rc = api.ObrOpenFile(hApp, name.c_str(), &h); rc != RC_OK) return MapResult(rc);
  FileAttrRecord attr{};
  if (const u32 rc = api.ObrGetFileAttr(h, &attr); rc != RC_OK) return MapResult(rc);
  out->assign(attr.m_u4FileSize, 0);
  // An empty file is a success with no bytes; no read of length zero is issued.
  if (attr.m_u4FileSize == 0) return CKR_OK;
  if (const u32 rc = api.ObrReadFile(h, out->data(), 0, attr.m_u4FileSize); rc != RC_OK)
    return MapResult(rc);
  return CKR_OK;
}

std::vector<MetaEntry> LoadMeta(OBR_HANDLE hApp) {
  Bytes raw;
  std::vector<MetaEntry> entries;
  if (ReadWholeFile(hApp, kMetaFile, &raw) != CKR_OK) return entries;
  // Cuts the zero padding off. Hexadecimal text never contains a zero byte, so the first one marks
  // the end.
  const std::string text(raw.begin(), std::find(raw.begin(), raw.end(), u8{0}));
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::vector<std::string> w = Words(text.substr(at, end - at));
    // Moves on before the checks, because a rejected line leaves through `continue` and would
    // otherwise be parsed again forever.
    at = end + 1;
    MetaEntry e;
    Bytes name, label;
    // A malformed line is skipped by itself and the other entries survive. StoreMeta writes back
    // only what was parsed, so such a line disappears at the next store.
    if (w.size() != 4 || (w[0] != "S" && w[0] != "X") || !Unhex(w[1], &name) ||
        !Unhex(w[2], &e.id) || !Unhex(w[3], &label))
      continue;
    e.sign = w[0] == "S";
    e.container.assign(name.begin(), name.end());
    e.label.assign(label.begin(), label.end());
    entries.push_back(std::move(e));
  }
  return entries;
}

CK_RV StoreMeta(OBR_HANDLE hApp, const std::string& container, bool sign, const MetaEntry* entry) {
  std::vector<MetaEntry> entries = LoadMeta(hApp);
  // The old entry goes first in both cases, so a store replaces and never duplicates; a null
  // `entry` simply stops here.
  entries.erase(std::remove_if(entries.begin(), entries.end(),
                               [&](const MetaEntry& e) {
                                 return e.container == container && e.sign == sign;
                               }),
                entries.end());
  if (entry != nullptr) entries.push_back(*entry);
  std::string text;
  for (const MetaEntry& e : entries) {
    text += e.sign ? "S " : "X ";
    text += Hex(e.container.data(), e.container.size()) + " " + Hex(e.id.data(), e.id.size()) +
            " " + Hex(e.label.data(), e.label.size()) + "\n";
  }
  if (text.size() > kMetaSize) return CKR_DEVICE_MEMORY;
  Bytes body(kMetaSize, 0);
  std::memcpy(body.data(), text.data(), text.size());
  const ObrFunctionList& api = Api();
  OBR_HANDLE h = 0;
  u32 rc = api.ObrOpenFile(hApp, kMetaFile, &h);
  if (rc != RC_OK) {
    // With no file to open there is nothing to remove, so a removal does not create one.
    if (entry == nullptr) return CKR_OK;
    rc = api.ObrCreateFile(hApp, kMetaFile, kMetaSize, OBR_RIGHT_ANYONE, OBR_RIGHT_USER, 0);
    if (rc != RC_OK) return MapResult(rc);
    rc = api.ObrOpenFile(hApp, kMetaFile, &h);
    if (rc != RC_OK) return MapResult(rc);
  }
  FileAttrRecord attr{};
  if ((rc = api.ObrGetFileAttr(h, &attr)) != RC_OK) return MapResult(rc);
  // An existing file keeps its own size, which may differ from kMetaSize, so the text is checked
  // against that too.
  if (attr.m_u4FileSize < text.size()) return CKR_DEVICE_MEMORY;
  // Fits the buffer to the real file size. Writing all of it puts zeros over the tail of a longer
  // earlier text, which LoadMeta would otherwise read as entries.
  body.resize(attr.m_u4FileSize, 0);
  return MapResult(api.ObrWriteFile(h, body.data(), 0, static_cast<u32>(body.size())));
}

}  // namespace obr::p11
