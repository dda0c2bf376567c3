/*
 * Encodes and decodes base64 and the PEM armour around it. PemEncode cuts the output of
 * Base64Encode into lines between BEGIN and END; PemDecode walks the text line by line, gathers
 * the body of each block and passes it to Base64Decode. Its outer and inner loops share one
 * position, so scanning resumes right after an END line. LooksLikePem only tests the start of the
 * input.
 */
#include "der/pem.h"

namespace obr::der {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

constexpr std::string_view kBegin = "-----BEGIN ";
constexpr std::string_view kEnd = "-----END ";
constexpr std::string_view kDashes = "-----";

// The line starting at `at` (without its end of line) and where the next one starts.
std::string_view LineAt(std::string_view text, std::size_t at, std::size_t* next) {
  // The last line may lack a newline; next is then the text size, which ends the callers' loops.
  // Trimming white space at the end also removes the CR of CRLF files.
  std::size_t end = text.find('\n', at);
  if (end == std::string_view::npos) end = text.size();
  *next = end < text.size() ? end + 1 : end;
  std::string_view line = text.substr(at, end - at);
  while (!line.empty() && IsSpace(line.back())) line.remove_suffix(1);
  return line;
}

}  // namespace

SecretString Base64Encode(View data) {
  SecretString out;
  // Four characters for each group of three bytes, a partial one included: 4 bytes give (4 + 2) /
  // 3 * 4 = 8.
  out.reserve((data.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < data.size(); i += 3) {
    const u32 b0 = data[i];
    const u32 b1 = i + 1 < data.size() ? data[i + 1] : 0;
    const u32 b2 = i + 2 < data.size() ? data[i + 2] : 0;
    // Missing bytes count as zero and their characters become '='. The single byte 4D gives
    // sextets 19 and 16, hence "TQ==".
    const u32 v = b0 << 16 | b1 << 8 | b2;
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += i + 1 < data.size() ? kAlphabet[v >> 6 & 63] : '=';
    out += i + 2 < data.size() ? kAlphabet[v & 63] : '=';
  }
  return out;
}

bool Base64Decode(std::string_view text, SecretBytes* out) {
  out->clear();
  // Enough for the whole result, so the pushes below never reallocate the buffer.
  out->reserve(text.size() / 4 * 3 + 3);
  u32 acc = 0;
  int have = 0, pad = 0;
  for (char c : text) {
    if (IsSpace(c)) continue;
    if (c == '=') {
      // Padding needs at least two characters in the open group and may not take it past four.
      // After a full group have is 0 again, so "QUJD=" is refused.
      if (have < 2 || ++pad + have > 4) {
        out->clear();
        return false;
      }
      continue;
    }
    const int v = Sextet(c);
    if (v < 0 || pad != 0) {  // a character after padding
      out->clear();
      return false;
    }
    acc = acc << 6 | static_cast<u32>(v);
    if (++have == 4) {
      out->push_back(static_cast<u8>(acc >> 16));
      out->push_back(static_cast<u8>(acc >> 8));
      out->push_back(static_cast<u8>(acc));
      acc = 0;
      have = 0;
    }
  }
  if (have == 0 && pad == 0) return true;
  // Refuses "TQ" (2 + 0) and "TQ=" (2 + 1), as well as a lone character.
  if (have + pad != 4) {  // an incomplete last group
    out->clear();
    return false;
  }
  // Moves the bits to where a full group would have them: for "TQ==" the 12 bits 4D0 shift by 12
  // to 4D0000, and the top byte is 4D.
  acc <<= 6 * pad;
  out->push_back(static_cast<u8>(acc >> 16));
  if (have == 3) out->push_back(static_cast<u8>(acc >> 8));
  return true;
}

SecretString PemEncode(std::string_view label, View der) {
  const SecretString b64 = Base64Encode(der);
  SecretString text;
  // Room for one newline per 64 characters, both labels and the fixed text: 17 characters for
  // BEGIN, 15 for END and a newline for a short last line, 33 of the 40.
  text.reserve(b64.size() + b64.size() / 64 + 2 * label.size() + 40);
  text.append(kBegin).append(label).append(kDashes).append("\n");
  for (std::size_t i = 0; i < b64.size(); i += 64) {
    text.append(b64, i, 64);
    text += '\n';
  }
  text.append(kEnd).append(label).append(kDashes).append("\n");
  return text;
}

bool PemDecode(std::string_view text, std::vector<PemBlock>* blocks) {
  blocks->clear();
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t next;
    std::string_view line = LineAt(text, at, &next);
    while (!line.empty() && IsSpace(line.front())) line.remove_prefix(1);
    at = next;
    if (line.substr(0, kBegin.size()) != kBegin) continue;
    // The length test comes first so that the label length computed below cannot wrap; an empty
    // label is accepted.
    if (line.size() < kBegin.size() + kDashes.size() ||
        line.substr(line.size() - kDashes.size()) != kDashes)
      return false;
    PemBlock block;
    block.label = std::string(line.substr(kBegin.size(), line.size() - kBegin.size() - kDashes.size()));
    // The base64 lines up to the END line; header lines ("Name: value") before a blank line.
    SecretString body;
    bool ended = false;
    while (at < text.size()) {
      std::string_view l = LineAt(text, at, &next);
      at = next;
      while (!l.empty() && IsSpace(l.front())) l.remove_prefix(1);
      if (l.substr(0, kEnd.size()) == kEnd) {
        // The label must match exactly. A second BEGIN line before END lands in the body instead,
        // where its dashes make Base64Decode fail.
        if (l != std::string(kEnd) + block.label + std::string(kDashes)) return false;
        ended = true;
        break;
      }
      // A colon is not in the base64 alphabet, so a line with one can only be a header and is kept
      // out of the body.
      if (l.find(':') != std::string_view::npos) {
        block.headers = true;
        continue;
      }
      body.append(l);
    }
    if (!ended) return false;
    if (!Base64Decode(body, &block.der)) return false;
    // Blocks decoded before a broken one stay in the vector even though the call then returns
    // false.
    blocks->push_back(std::move(block));
  }
  return true;
}

bool LooksLikePem(View bytes) {
  std::size_t i = 0;
  while (i < bytes.size() && IsSpace(static_cast<char>(bytes[i]))) ++i;
  // i never exceeds the size, so the subtraction cannot wrap; input too short for the marker is
  // not PEM.
  if (bytes.size() - i < kBegin.size()) return false;
  for (std::size_t k = 0; k < kBegin.size(); ++k) {
    if (static_cast<char>(bytes[i + k]) != kBegin[k]) return false;
  }
  return true;
}

}  // namespace obr::der
