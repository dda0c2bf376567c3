/*
 * Computes digests on the token and builds the values that RSA and SM2 signatures cover. A stream
 * lives in an Operation: StreamUpdate holds the newest piece and feeds the one before it,
 * StreamFinal feeds the held piece as the last, and StreamClose releases the token's handle.
 * DigestAll runs that sequence on a local Operation, and Sm2Digest calls it twice, first for Z and
 * then for Z with the message.
 */
#include "digest.h"

#include <algorithm>
#include <iterator>

#include "der/formats.h"
#include "der/sm2_curve.h"

namespace obr::p11 {
namespace {

// Pieces handed to ObrHash at a time.
constexpr std::size_t kPiece = 4096;

const u8 kEmptySha1[] = {0xda, 0x39, 0xa3, 0xee, 0x5e, 0x6b, 0x4b, 0x0d, 0x32, 0x55,
                         0xbf, 0xef, 0x95, 0x60, 0x18, 0x90, 0xaf, 0xd8, 0x07, 0x09};
const u8 kEmptySha256[] = {0xe3, 0xb0, 0xc4, 0x42, 0x98, 0xfc, 0x1c, 0x14, 0x9a, 0xfb, 0xf4,
                           0xc8, 0x99, 0x6f, 0xb9, 0x24, 0x27, 0xae, 0x41, 0xe4, 0x64, 0x9b,
                           0x93, 0x4c, 0xa4, 0x95, 0x99, 0x1b, 0x78, 0x52, 0xb8, 0x55};
const u8 kEmptySm3[] = {0x1a, 0xb2, 0x1d, 0x83, 0x55, 0xcf, 0xa1, 0x7f, 0x8e, 0x61, 0x19,
                        0x48, 0x31, 0xe8, 0x1a, 0x8f, 0x22, 0xbe, 0xc8, 0xc7, 0x28, 0xfe,
                        0xfb, 0x74, 0x7e, 0xd0, 0x35, 0xeb, 0x50, 0x82, 0xaa, 0x2b};

// Serves messages without a byte, for which no token call is made. An alg other than SHA-1 or
// SHA-256 is taken as SM3.
void EmptyDigest(u32 alg, SecretBytes* out) {
  const u8* d = alg == HASH_ALG_SHA1 ? kEmptySha1 : alg == HASH_ALG_SHA256 ? kEmptySha256 : kEmptySm3;
  out->assign(d, d + DigestLen(alg));
}

// The token hash is opened at the first piece to be fed; later calls find the handle and keep it.
CK_RV Open(u32 port, Operation& op, u32 alg) {
  if (op.hHash != 0) return CKR_OK;
  OBR_HANDLE h = 0;
  if (const u32 rc = Api().ObrHashInit(port, alg, &h); rc != RC_OK) return MapResult(rc);
  op.hHash = h;
  return CKR_OK;
}

// Feeds data in pieces; with `final` the last piece finishes the digest into `out`.
CK_RV Feed(Operation& op, u32 alg, const u8* data, std::size_t len, bool final, SecretBytes* out) {
  // With 10000 bytes the calls carry 4096, 4096 and 1808, and the third is marked final if asked.
  // Without final, out is not touched and may be null.
  const ObrFunctionList& api = Api();
  for (std::size_t at = 0; at < len;) {
    const std::size_t n = std::min(kPiece, len - at);
    const bool last = final && at + n == len;
    u8 digest[64] = {};
    u32 outLen = sizeof digest;
    const u32 rc = api.ObrHash(op.hHash, digest, &outLen,
                               data + at, static_cast<u32>(n), last ? OBR_HASH_FINAL : OBR_HASH_UPDATE);
    if (rc != RC_OK) return MapResult(rc);
    op.fed = true;
    if (last) out->assign(digest, digest + std::min<std::size_t>(outLen, DigestLen(alg)));
    at += n;
  }
  return CKR_OK;
}

}  // namespace

u32 HashAlgOf(CK_MECHANISM_TYPE mech) {
  switch (mech) {
    case CKM_SHA_1: return HASH_ALG_SHA1;
    case CKM_SHA256: return HASH_ALG_SHA256;
    case CKM_OBR_SM3: return HASH_ALG_SM3;
    default: return 0;
  }
}

std::size_t DigestLen(u32 alg) { return alg == HASH_ALG_SHA1 ? 20 : 32; }

// Closing twice does no harm, since the handle is zeroed. The fields active and mech stay, so
// ending the operation is left to the caller.
void StreamClose(Operation& op) {
  if (op.hHash != 0) Api().ObrCloseHandle(op.hHash);
  op.hHash = 0;
  op.held.clear();
  op.fed = false;
}

CK_RV StreamUpdate(u32 port, Operation& op, u32 alg, const u8* data, std::size_t len) {
  if (len == 0) return CKR_OK;
  // For pieces A, B, C: A is just held, B sends A, C sends B, and StreamFinal sends C.
  if (!op.held.empty()) {
    if (const CK_RV rv = Open(port, op, alg); rv != CKR_OK) return rv;
    if (const CK_RV rv = Feed(op, alg, op.held.data(), op.held.size(), false, nullptr); rv != CKR_OK)
      return rv;
  }
  op.held.assign(data, data + len);
  return CKR_OK;
}

CK_RV StreamFinal(u32 port, Operation& op, u32 alg, SecretBytes* out) {
  CK_RV rv = CKR_OK;
  // Empty updates are ignored, so nothing held means that no byte ever came.
  if (op.held.empty()) {
    EmptyDigest(alg, out);
  } else if ((rv = Open(port, op, alg)) == CKR_OK) {
    rv = Feed(op, alg, op.held.data(), op.held.size(), true, out);
  }
  StreamClose(op);
  return rv;
}

CK_RV DigestAll(u32 port, u32 alg, const u8* data, std::size_t len, SecretBytes* out) {
  Operation op;
  if (const CK_RV rv = StreamUpdate(port, op, alg, data, len); rv != CKR_OK) {
    StreamClose(op);
    return rv;
  }
  return StreamFinal(port, op, alg, out);
}

Bytes DigestInfo(u32 alg, const SecretBytes& digest) {
  return der::DigestInfo(alg == HASH_ALG_SHA1 ? der::DigestAlgorithm::kSha1 : der::DigestAlgorithm::kSha256,
                         der::View(digest.data(), digest.size()));
}

CK_RV Sm2Digest(u32 port, const Bytes& x, const Bytes& y, const Bytes& id, const u8* msg,
                std::size_t len, SecretBytes* e) {
  // The identity's length in bits must fit two bytes: 8191 * 8 = 65528 does, 8192 * 8 = 65536 does
  // not.
  if (id.size() > 8191) return CKR_MECHANISM_PARAM_INVALID;
  SecretBytes zin;
  const std::size_t bits = id.size() * 8;
  // High byte first: a 16-byte identity has 128 bits, stored as 00 80.
  zin.push_back(static_cast<u8>(bits >> 8));
  zin.push_back(static_cast<u8>(bits));
  zin.insert(zin.end(), id.begin(), id.end());
  zin.insert(zin.end(), std::begin(der::kSm2CurveForZ), std::end(der::kSm2CurveForZ));
  zin.insert(zin.end(), x.begin(), x.end());
  zin.insert(zin.end(), y.begin(), y.end());
  SecretBytes z;
  if (const CK_RV rv = DigestAll(port, HASH_ALG_SM3, zin.data(), zin.size(), &z); rv != CKR_OK)
    return rv;
  SecretBytes all(z.begin(), z.end());
  all.insert(all.end(), msg, msg + len);
  return DigestAll(port, HASH_ALG_SM3, all.data(), all.size(), e);
}

}  // namespace obr::p11
