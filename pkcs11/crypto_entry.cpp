// Signing, verification, encryption, decryption and digests. Private-key work runs on the token
// through ObrSign and ObrDecrypt; digests for the hash-and-sign mechanisms and SM2's Z and e go
// through ObrHash, and the RSA DigestInfo is built here.
#include <algorithm>
#include <cstring>

#include "digest.h"
#include "entry.h"
#include "mechanisms.h"
#include "objects.h"

namespace obr::p11 {
namespace {

// Selects one of a session's four separate operations, so a signature and a decryption can be in
// progress in one session at once. Init, Single, Update, Final and Run share one path for the four
// kinds of work.
enum class Dir { Sign, Verify, Encrypt, Decrypt };

Operation& OpOf(Session& s, Dir d) {
  switch (d) {
    case Dir::Sign: return s.sign;
    case Dir::Verify: return s.verify;
    case Dir::Encrypt: return s.encrypt;
    default: return s.decrypt;
  }
}

// Init tests this against the mechanism row's flags, so a known mechanism that is not offered for
// the direction is refused.
CK_FLAGS FlagOf(Dir d) {
  switch (d) {
    case Dir::Sign: return CKF_SIGN;
    case Dir::Verify: return CKF_VERIFY;
    case Dir::Encrypt: return CKF_ENCRYPT;
    default: return CKF_DECRYPT;
  }
}

bool IsRsaMech(CK_MECHANISM_TYPE m) {
  return m == CKM_RSA_PKCS || m == CKM_SHA1_RSA_PKCS || m == CKM_SHA256_RSA_PKCS;
}

bool IsSm4Mech(CK_MECHANISM_TYPE m) { return m == CKM_OBR_SM4_ECB || m == CKM_OBR_SM4_CBC; }

// One SM4 call on the token: the key is set on the application for this operation only and
// closed at once.
CK_RV Sm4Crypt(Slot& slot, const Operation& op, Dir dir, const u8* data, std::size_t len,
               SecretBytes* out) {
  // The operation keeps the key's handle, not its bytes, so the key is looked up again at each use
  // and may be gone since Init.
  auto k = M().secretKeys.find(op.key);
  if (k == M().secretKeys.end()) return CKR_KEY_HANDLE_INVALID;
  const ObrFunctionList& api = Api();
  SymmKeyBlock block{SYMM_ALG_SM4, 0, k->second.value.data()};
  OBR_HANDLE hK = 0;
  if (const u32 rc = api.ObrImportSymmKey(slot.hApp, &block, 16, OBR_SYMM_IMPORT_PLAIN, &hK);
      rc != RC_OK)
    return MapResult(rc);
  const u32 chaining = op.mech == CKM_OBR_SM4_CBC ? OBR_CHAIN_CBC : OBR_CHAIN_ECB;
  // Without padding the output is as long as the input, which is why OutputBound answers the input
  // length and Run insists on whole blocks.
  const u32 padding = OBR_PAD_NONE;
  u32 rc = api.ObrSetSymmKeyParam(hK, &chaining, 4, OBR_KEYPARAM_CHAINING);
  if (rc == RC_OK) rc = api.ObrSetSymmKeyParam(hK, &padding, 4, OBR_KEYPARAM_PADDING);
  // Init has stored exactly 16 bytes for CBC; for ECB param is empty and must not be read here.
  if (rc == RC_OK && chaining == OBR_CHAIN_CBC)
    rc = api.ObrSetSymmKeyParam(hK, op.param.data(), 16, OBR_KEYPARAM_IV);
  if (rc == RC_OK) {
    out->assign(len, 0);
    u32 n = static_cast<u32>(len);
    rc = dir == Dir::Encrypt
             ? api.ObrEncrypt(hK, data, static_cast<u32>(len), out->data(), &n, OBR_CRYPT_COMPLETE)
             : api.ObrDecrypt(hK, data, static_cast<u32>(len), out->data(), &n, OBR_CRYPT_COMPLETE);
    out->resize(std::min<std::size_t>(n, len));
  }
  // An error from the calls above reaches this line too, so the imported key does not stay open
  // after a failure.
  api.ObrCloseHandle(hK);
  return MapResult(rc);
}

// The stream is closed first, since overwriting op would lose hHash while the token's hash object
// stayed open. The blank operation also drops the parameter and the collected data.
void Reset(Operation& op) {
  StreamClose(op);
  op = Operation{};
}

// Runs `fn` with the token's handle of the key an object names.
template <class F>
CK_RV WithKey(Slot& slot, const TokenObject& key, bool privateHalf, F&& fn) {
  // Opens the container, then the key, calls fn and closes both in reverse order. The CK_RV of fn
  // is passed on unchanged, so each caller maps its own token errors.
  const ObrFunctionList& api = Api();
  OBR_HANDLE hC = 0;
  if (const u32 rc = api.ObrOpenContainer(slot.hApp, key.ref.name.c_str(), &hC); rc != RC_OK)
    return rc == RC_NOT_FOUND ? CKR_KEY_HANDLE_INVALID : MapResult(rc);
  // A container can hold a signing pair and an exchange pair: ref.sign picks the pair, privateHalf
  // the half of it.
  const u32 type = privateHalf ? (key.ref.sign ? OBR_KEY_SIGN_PRIVATE : OBR_KEY_EXCH_PRIVATE)
                               : (key.ref.sign ? OBR_KEY_SIGN_PUBLIC : OBR_KEY_EXCH_PUBLIC);
  OBR_HANDLE hK = 0;
  u32 rc = api.ObrGetAsymKeyHandle(hC, type, &hK);
  CK_RV rv = rc == RC_OK ? CKR_OK : MapResult(rc);
  if (rv == CKR_OK) {
    rv = fn(hK);
    api.ObrCloseHandle(hK);
  }
  api.ObrCloseHandle(hC);
  return rv;
}

// Checks the session, mechanism and key, builds the operation in a local and moves it in as the
// last step. A refused call therefore leaves the session's operation as it was.
CK_RV Init(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR mech, CK_OBJECT_HANDLE hKey, Dir dir) {
  Session* s = nullptr;
  Slot* slot = nullptr;
  if (const CK_RV rv = GetSession(hSession, &s, &slot); rv != CKR_OK) return rv;
  if (mech == nullptr) return CKR_ARGUMENTS_BAD;
  Operation& op = OpOf(*s, dir);
  if (op.active) return CKR_OPERATION_ACTIVE;
  const MechanismRow* row = FindMechanism(mech->mechanism);
  if (row == nullptr || (row->flags & FlagOf(dir)) == 0) return CKR_MECHANISM_INVALID;
  if (IsSm4Mech(mech->mechanism)) {
    TokenObject key;
    if (M().secretKeys.count(hKey) == 0 || DescribeObject(*slot, hKey, &key) != CKR_OK)
      return CKR_KEY_HANDLE_INVALID;
    Operation fresh;
    if (mech->mechanism == CKM_OBR_SM4_CBC) {
      // CBC needs an initial vector of one 16-byte block. It is copied, because the caller's
      // parameter need not outlive this call.
      if (mech->pParameter == nullptr || mech->ulParameterLen != 16) return CKR_MECHANISM_PARAM_INVALID;
      const u8* p = static_cast<const u8*>(mech->pParameter);
      fresh.param.assign(p, p + 16);
    } else if (mech->ulParameterLen != 0) {
      return CKR_MECHANISM_PARAM_INVALID;
    }
    fresh.active = true;
    fresh.mech = mech->mechanism;
    fresh.key = hKey;
    op = std::move(fresh);
    return CKR_OK;
  }
  const bool wantPrivate = dir == Dir::Sign || dir == Dir::Decrypt;
  // A secret key with an RSA or SM2 mechanism is a real object of the wrong type, so the answer
  // differs from that for an unknown handle.
  if (M().secretKeys.count(hKey) != 0) return CKR_KEY_TYPE_INCONSISTENT;
  const ObjectRef* ref = RefOf(hKey);
  if (ref == nullptr || ref->slot != slot->id) return CKR_KEY_HANDLE_INVALID;
  // This comes before DescribeObject, whose failure is reported as an invalid handle; the caller
  // thus learns that a user login is needed.
  if (wantPrivate && ref->cls == CKO_PRIVATE_KEY && slot->login != CKU_USER)
    return CKR_USER_NOT_LOGGED_IN;
  TokenObject key;
  if (DescribeObject(*slot, hKey, &key) != CKR_OK) return CKR_KEY_HANDLE_INVALID;
  if (key.ref.cls != (wantPrivate ? CKO_PRIVATE_KEY : CKO_PUBLIC_KEY))
    return CKR_KEY_TYPE_INCONSISTENT;
  // Both sides are booleans, so one test refuses an RSA mechanism on another key type and an SM2
  // mechanism on an RSA key: CKM_RSA_PKCS with an SM2 key gives true != false.
  if (IsRsaMech(mech->mechanism) != (key.keyType == CKK_RSA)) return CKR_KEY_TYPE_INCONSISTENT;
  Operation fresh;
  if (mech->mechanism == CKM_OBR_SM2_SM3) {
    // The parameter is the signer identity that goes into Z. Its size is not limited here:
    // Sm2Digest refuses more than 8191 bytes when the data is processed.
    if (mech->pParameter != nullptr && mech->ulParameterLen != 0) {
      const u8* p = static_cast<const u8*>(mech->pParameter);
      fresh.param.assign(p, p + mech->ulParameterLen);
    } else {
      // An absent or empty identity becomes the customary SM2 default. The array has 17 bytes with
      // its NUL but 16 are copied, because hashing the NUL would give a different Z.
      const char kDefaultId[] = "1234567812345678";
      fresh.param.assign(kDefaultId, kDefaultId + 16);
    }
  } else if (mech->ulParameterLen != 0) {
    return CKR_MECHANISM_PARAM_INVALID;
  }
  fresh.active = true;
  fresh.mech = mech->mechanism;
  fresh.key = hKey;
  op = std::move(fresh);
  return CKR_OK;
}

// The length of the answer before it is computed: the signature, or the most the cipher gives.
std::size_t OutputBound(const TokenObject& key, CK_MECHANISM_TYPE mech, Dir dir, std::size_t in) {
  if (IsSm4Mech(mech)) return in;
  // An RSA result is as long as the modulus, 256 bytes for a 2048-bit key. For a decryption this
  // is an upper limit.
  if (key.keyType == CKK_RSA) return key.bits / 8;
  // SM2 ciphertext adds 96 bytes: a 64-byte curve point and a 32-byte hash. So 10 bytes encrypt to
  // 106, and 106 decrypt to 10; an input of 96 or less gives 0 instead of wrapping around.
  if (mech == CKM_OBR_SM2_ENCRYPT) return dir == Dir::Encrypt ? in + 96 : (in > 96 ? in - 96 : 0);
  // What remains is an SM2 signature, r and s of 32 bytes each.
  return 64;
}

// The block that goes to ObrSign, or that the opened signature must equal.
CK_RV SignedBlock(Slot& slot, const Operation& op, const TokenObject& key, const u8* data,
                  std::size_t len, SecretBytes* block) {
  switch (op.mech) {
    case CKM_RSA_PKCS:
      // PKCS #1 v1.5 padding takes at least 11 bytes, so a 2048-bit key signs at most 256 - 11 =
      // 245. The data goes in unchanged; no DigestInfo is added for this mechanism.
      if (len > key.bits / 8 - 11) return CKR_DATA_LEN_RANGE;
      block->assign(data, data + len);
      return CKR_OK;
    case CKM_SHA1_RSA_PKCS:
    case CKM_SHA256_RSA_PKCS: {
      const u32 alg = op.mech == CKM_SHA1_RSA_PKCS ? HASH_ALG_SHA1 : HASH_ALG_SHA256;
      SecretBytes digest;
      if (const CK_RV rv = DigestAll(slot.port, alg, data, len, &digest); rv != CKR_OK) return rv;
      const Bytes info = DigestInfo(alg, digest);
      block->assign(info.begin(), info.end());
      return CKR_OK;
    }
    case CKM_OBR_SM2:
      // Plain SM2 signs a ready value e, so the input must be one 32-byte digest and no Z is
      // computed.
      if (len != 32) return CKR_DATA_LEN_RANGE;
      block->assign(data, data + len);
      return CKR_OK;
    case CKM_OBR_SM2_SM3:
      return Sm2Digest(slot.port, key.x, key.y, op.param, data, len, block);
    default:
      return CKR_MECHANISM_INVALID;
  }
}

// One whole operation over `data`. The output protocol: a null output asks for the length and
// leaves the operation active, a short buffer is CKR_BUFFER_TOO_SMALL and leaves it active too.
CK_RV Run(Session& s, Slot& slot, Dir dir, const u8* data, std::size_t len, const u8* sig,
          std::size_t sigLen, CK_BYTE_PTR out, CK_ULONG_PTR outLen) {
  // Single and Final both end here. The order is: describe the key, settle the output length, do
  // the token work, deliver, reset. A length answer returns before the last Reset, so the caller
  // can repeat the call with a buffer.
  Operation& op = OpOf(s, dir);
  TokenObject key;
  if (DescribeObject(slot, op.key, &key) != CKR_OK) {
    Reset(op);
    return CKR_KEY_HANDLE_INVALID;
  }
  const ObrFunctionList& api = Api();
  const std::size_t bound = OutputBound(key, op.mech, dir, len);
  if (dir != Dir::Verify) {
    if (outLen == nullptr) return CKR_ARGUMENTS_BAD;
    if (out == nullptr) {
      *outLen = bound;
      return CKR_OK;
    }
    // Decrypt is left out because its bound can exceed the real plaintext: 20 bytes under a
    // 2048-bit RSA key have a bound of 256, yet a 20-byte buffer is enough. Its buffer is checked
    // after the work.
    if (dir != Dir::Decrypt && *outLen < bound) {
      *outLen = bound;
      return CKR_BUFFER_TOO_SMALL;
    }
  }
  CK_RV rv = CKR_OK;
  SecretBytes result;
  if (IsSm4Mech(op.mech)) {
    // The input must be whole 16-byte blocks and at least one: 32 bytes pass, 20 or 0 do not. The
    // error code tells plaintext from ciphertext.
    rv = len == 0 || len % 16 != 0
             ? (dir == Dir::Encrypt ? CKR_DATA_LEN_RANGE : CKR_ENCRYPTED_DATA_LEN_RANGE)
             : Sm4Crypt(slot, op, dir, data, len, &result);
  } else switch (dir) {
    case Dir::Sign: {
      SecretBytes block;
      if ((rv = SignedBlock(slot, op, key, data, len, &block)) != CKR_OK) break;
      rv = WithKey(slot, key, true, [&](OBR_HANDLE hK) -> CK_RV {
        result.assign(bound, 0);
        u32 n = static_cast<u32>(bound);
        const u32 rc = api.ObrSign(hK, block.data(), static_cast<u32>(block.size()), result.data(), &n);
        if (rc != RC_OK) return MapResult(rc);
        // The length the token reports is clamped to the buffer, so resize can shorten the result
        // but not add bytes.
        result.resize(std::min<std::size_t>(n, bound));
        return CKR_OK;
      });
      break;
    }
    case Dir::Verify: {
      // A signature of the wrong length has its own code and is turned away before the data is
      // hashed or the token verifies.
      if (sigLen != bound) {
        rv = CKR_SIGNATURE_LEN_RANGE;
        break;
      }
      SecretBytes block;
      if ((rv = SignedBlock(slot, op, key, data, len, &block)) != CKR_OK) break;
      rv = WithKey(slot, key, false, [&](OBR_HANDLE hK) -> CK_RV {
        // For RSA the token opens the signature into a buffer, and the comparison with the
        // expected block is made here. For SM2 the block is an input and the token gives the
        // verdict.
        if (key.keyType == CKK_RSA) {
          SecretBytes opened(bound, 0);
          u32 n = static_cast<u32>(bound);
          const u32 rc = api.ObrVerifySignature(hK, sig, static_cast<u32>(sigLen), opened.data(), &n);
          if (rc == RC_SIGNATURE_INVALID || rc == RC_BAD_DATA) return CKR_SIGNATURE_INVALID;
          if (rc != RC_OK) return MapResult(rc);
          // The length test comes first: it stops a matching prefix from passing and keeps memcmp
          // inside block.
          const bool same = n == block.size() && std::memcmp(opened.data(), block.data(), n) == 0;
          return same ? CKR_OK : CKR_SIGNATURE_INVALID;
        }
        u32 n = static_cast<u32>(block.size());
        const u32 rc = api.ObrVerifySignature(hK, sig, static_cast<u32>(sigLen), block.data(), &n);
        if (rc == RC_OK) return CKR_OK;
        const CK_RV mapped = MapResult(rc);
        // A general failure is taken as a failed SM2 check; a more specific code passes through
        // unchanged.
        return mapped == CKR_FUNCTION_FAILED ? CKR_SIGNATURE_INVALID : mapped;
      });
      break;
    }
    case Dir::Encrypt: {
      // Room for the 11 bytes of padding again: at most 245 bytes for a 2048-bit key. Empty input
      // is accepted with RSA, while the next test refuses it for SM2.
      if (key.keyType == CKK_RSA && len > bound - 11) {
        rv = CKR_DATA_LEN_RANGE;
        break;
      }
      if (key.keyType != CKK_RSA && len == 0) {
        rv = CKR_DATA_LEN_RANGE;
        break;
      }
      rv = WithKey(slot, key, false, [&](OBR_HANDLE hK) -> CK_RV {
        result.assign(bound, 0);
        u32 n = static_cast<u32>(bound);
        const u32 rc = api.ObrEncrypt(hK, data, static_cast<u32>(len), result.data(), &n,
                                      OBR_CRYPT_COMPLETE);
        if (rc != RC_OK) return MapResult(rc);
        result.resize(std::min<std::size_t>(n, bound));
        return CKR_OK;
      });
      break;
    }
    case Dir::Decrypt: {
      // RSA ciphertext must be exactly as long as the modulus. SM2 ciphertext must exceed its 96
      // fixed bytes, so 97 is the shortest accepted and holds one byte of plaintext.
      if (key.keyType == CKK_RSA ? len != bound : len <= 96) {
        rv = CKR_ENCRYPTED_DATA_LEN_RANGE;
        break;
      }
      rv = WithKey(slot, key, true, [&](OBR_HANDLE hK) -> CK_RV {
        result.assign(std::max<std::size_t>(bound, 1), 0);
        u32 n = static_cast<u32>(result.size());
        const u32 rc = api.ObrDecrypt(hK, data, static_cast<u32>(len), result.data(), &n,
                                      OBR_CRYPT_COMPLETE);
        if (rc == RC_BAD_DATA || rc == RC_BAD_DATA_LENGTH) return CKR_ENCRYPTED_DATA_INVALID;
        if (rc != RC_OK) return MapResult(rc);
        result.resize(std::min<std::size_t>(n, result.size()));
        return CKR_OK;
      });
      break;
    }
  }
  // A decryption whose result does not fit is answered with its length; the operation stays.
  if (rv == CKR_OK && dir != Dir::Verify && *outLen < result.size()) {
    *outLen = result.size();
    // The plaintext is not kept, so the next call decrypts again on the token. Sign and Encrypt do
    // not get here: their buffer was checked against the bound, which the result cannot exceed.
    return CKR_BUFFER_TOO_SMALL;
  }
  if (rv == CKR_OK && dir != Dir::Verify) {
    if (!result.empty()) std::memcpy(out, result.data(), result.size());
    *outLen = result.size();
  }
  // Success and failure alike end the operation here, and a new Init call is needed for the next
  // one.
  Reset(op);
  return rv;
}

CK_RV Single(CK_SESSION_HANDLE hSession, Dir dir, const u8* data, CK_ULONG len, const u8* sig,
             CK_ULONG sigLen, CK_BYTE_PTR out, CK_ULONG_PTR outLen) {
  Session* s = nullptr;
  Slot* slot = nullptr;
  if (const CK_RV rv = GetSession(hSession, &s, &slot); rv != CKR_OK) return rv;
  Operation& op = OpOf(*s, dir);
  if (!op.active) return CKR_OPERATION_NOT_INITIALIZED;
  if (data == nullptr && len != 0) {
    Reset(op);
    return CKR_ARGUMENTS_BAD;
  }
  // Updates have collected data that this call would leave out, so mixing the two forms is refused
  // and the collected data dropped.
  if (op.multi) {
    Reset(op);
    return CKR_OPERATION_ACTIVE;
  }
  return Run(*s, *slot, dir, data, len, sig, sigLen, out, outLen);
}

// Collects the data in op.data without a token call, since Run works on the whole input at once;
// memory use grows with the message.
CK_RV Update(CK_SESSION_HANDLE hSession, Dir dir, const u8* data, CK_ULONG len) {
  Session* s = nullptr;
  if (const CK_RV rv = GetSession(hSession, &s, nullptr); rv != CKR_OK) return rv;
  Operation& op = OpOf(*s, dir);
  if (!op.active) return CKR_OPERATION_NOT_INITIALIZED;
  if (data == nullptr && len != 0) {
    Reset(op);
    return CKR_ARGUMENTS_BAD;
  }
  op.multi = true;
  op.data.insert(op.data.end(), data, data + len);
  return CKR_OK;
}

// Sends the collected data down the same path as the one-call form; without an earlier update that
// is an empty message. After a length query op.data is still there for the repeated call.
CK_RV Final(CK_SESSION_HANDLE hSession, Dir dir, const u8* sig, CK_ULONG sigLen, CK_BYTE_PTR out,
            CK_ULONG_PTR outLen) {
  Session* s = nullptr;
  Slot* slot = nullptr;
  if (const CK_RV rv = GetSession(hSession, &s, &slot); rv != CKR_OK) return rv;
  Operation& op = OpOf(*s, dir);
  if (!op.active) return CKR_OPERATION_NOT_INITIALIZED;
  // A copy, because Run resets op and op.data with it, while this pointer must stay valid for the
  // whole call.
  const SecretBytes data = op.data;
  return Run(*s, *slot, dir, data.data(), data.size(), sig, sigLen, out, outLen);
}

// An encryption or decryption update: the data is collected and the whole result comes at the
// final step, so the update gives no output.
CK_RV UpdateWithoutOutput(CK_SESSION_HANDLE h, Dir dir, const u8* d, CK_ULONG n, CK_ULONG_PTR ol) {
  if (ol == nullptr) return CKR_ARGUMENTS_BAD;
  const CK_RV rv = Update(h, dir, d, n);
  if (rv == CKR_OK) *ol = 0;
  return rv;
}

}  // namespace
}  // namespace obr::p11

using namespace obr;
using namespace obr::p11;

extern "C" {

// The entry points pick the direction and fill in unused arguments. Locked surrounds the whole
// call, token work included, so its steps do not interleave with another locked entry.
CK_RV C_SignInit(CK_SESSION_HANDLE h, CK_MECHANISM_PTR m, CK_OBJECT_HANDLE k) {
  return Locked([&] { return Init(h, m, k, Dir::Sign); });
}
CK_RV C_Sign(CK_SESSION_HANDLE h, CK_BYTE_PTR d, CK_ULONG n, CK_BYTE_PTR sig, CK_ULONG_PTR sl) {
  return Locked([&] { return Single(h, Dir::Sign, d, n, nullptr, 0, sig, sl); });
}
CK_RV C_SignUpdate(CK_SESSION_HANDLE h, CK_BYTE_PTR d, CK_ULONG n) {
  return Locked([&] { return Update(h, Dir::Sign, d, n); });
}
CK_RV C_SignFinal(CK_SESSION_HANDLE h, CK_BYTE_PTR sig, CK_ULONG_PTR sl) {
  return Locked([&] { return Final(h, Dir::Sign, nullptr, 0, sig, sl); });
}
CK_RV C_VerifyInit(CK_SESSION_HANDLE h, CK_MECHANISM_PTR m, CK_OBJECT_HANDLE k) {
  return Locked([&] { return Init(h, m, k, Dir::Verify); });
}
CK_RV C_Verify(CK_SESSION_HANDLE h, CK_BYTE_PTR d, CK_ULONG n, CK_BYTE_PTR sig, CK_ULONG sl) {
  return Locked([&]() -> CK_RV {
    // Run hands sig to the token as it is, so null is refused here. Verification produces no
    // output, hence the null pair below.
    if (sig == nullptr) return CKR_ARGUMENTS_BAD;
    return Single(h, Dir::Verify, d, n, sig, sl, nullptr, nullptr);
  });
}
CK_RV C_VerifyUpdate(CK_SESSION_HANDLE h, CK_BYTE_PTR d, CK_ULONG n) {
  return Locked([&] { return Update(h, Dir::Verify, d, n); });
}
CK_RV C_VerifyFinal(CK_SESSION_HANDLE h, CK_BYTE_PTR sig, CK_ULONG sl) {
  return Locked([&]() -> CK_RV {
    if (sig == nullptr) return CKR_ARGUMENTS_BAD;
    return Final(h, Dir::Verify, sig, sl, nullptr, nullptr);
  });
}
CK_RV C_EncryptInit(CK_SESSION_HANDLE h, CK_MECHANISM_PTR m, CK_OBJECT_HANDLE k) {
  return Locked([&] { return Init(h, m, k, Dir::Encrypt); });
}
CK_RV C_Encrypt(CK_SESSION_HANDLE h, CK_BYTE_PTR d, CK_ULONG n, CK_BYTE_PTR o, CK_ULONG_PTR ol) {
  return Locked([&] { return Single(h, Dir::Encrypt, d, n, nullptr, 0, o, ol); });
}
// The output buffer is unnamed because nothing is written to it; C_EncryptFinal delivers the whole
// ciphertext.
CK_RV C_EncryptUpdate(CK_SESSION_HANDLE h, CK_BYTE_PTR d, CK_ULONG n, CK_BYTE_PTR, CK_ULONG_PTR ol) {
  return Locked([&] { return UpdateWithoutOutput(h, Dir::Encrypt, d, n, ol); });
}
CK_RV C_EncryptFinal(CK_SESSION_HANDLE h, CK_BYTE_PTR o, CK_ULONG_PTR ol) {
  return Locked([&] { return Final(h, Dir::Encrypt, nullptr, 0, o, ol); });
}
CK_RV C_DecryptInit(CK_SESSION_HANDLE h, CK_MECHANISM_PTR m, CK_OBJECT_HANDLE k) {
  return Locked([&] { return Init(h, m, k, Dir::Decrypt); });
}
CK_RV C_Decrypt(CK_SESSION_HANDLE h, CK_BYTE_PTR d, CK_ULONG n, CK_BYTE_PTR o, CK_ULONG_PTR ol) {
  return Locked([&] { return Single(h, Dir::Decrypt, d, n, nullptr, 0, o, ol); });
}
// The length is checked at the final step alone, so SM4 pieces of 10 and 22 bytes are accepted:
// together they make 32.
CK_RV C_DecryptUpdate(CK_SESSION_HANDLE h, CK_BYTE_PTR d, CK_ULONG n, CK_BYTE_PTR, CK_ULONG_PTR ol) {
  return Locked([&] { return UpdateWithoutOutput(h, Dir::Decrypt, d, n, ol); });
}
CK_RV C_DecryptFinal(CK_SESSION_HANDLE h, CK_BYTE_PTR o, CK_ULONG_PTR ol) {
  return Locked([&] { return Final(h, Dir::Decrypt, nullptr, 0, o, ol); });
}

// ---- digests ----

CK_RV C_DigestInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism) {
  return Locked([&]() -> CK_RV {
    Session* s = nullptr;
    if (const CK_RV rv = GetSession(hSession, &s, nullptr); rv != CKR_OK) return rv;
    if (pMechanism == nullptr) return CKR_ARGUMENTS_BAD;
    if (s->digest.active) return CKR_OPERATION_ACTIVE;
    // HashAlgOf gives 0 for anything but a plain digest mechanism, so the hash-and-sign ones are
    // refused here.
    if (HashAlgOf(pMechanism->mechanism) == 0) return CKR_MECHANISM_INVALID;
    if (pMechanism->ulParameterLen != 0) return CKR_MECHANISM_PARAM_INVALID;
    s->digest = Operation{};
    s->digest.active = true;
    s->digest.mech = pMechanism->mechanism;
    return CKR_OK;
  });
}

CK_RV C_Digest(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen,
               CK_BYTE_PTR pDigest, CK_ULONG_PTR pulDigestLen) {
  return Locked([&]() -> CK_RV {
    Session* s = nullptr;
    Slot* slot = nullptr;
    if (const CK_RV rv = GetSession(hSession, &s, &slot); rv != CKR_OK) return rv;
    Operation& op = s->digest;
    if (!op.active) return CKR_OPERATION_NOT_INITIALIZED;
    if (pulDigestLen == nullptr || (pData == nullptr && ulDataLen != 0)) {
      Reset(op);
      return CKR_ARGUMENTS_BAD;
    }
    const u32 alg = HashAlgOf(op.mech);
    if (op.multi) {
      Reset(op);
      return CKR_OPERATION_ACTIVE;
    }
    // A digest has a fixed length, 20 bytes for SHA-1 and 32 for the others, so both answers come
    // before any hashing and leave the operation active.
    if (pDigest == nullptr || *pulDigestLen < DigestLen(alg)) {
      const bool query = pDigest == nullptr;
      *pulDigestLen = DigestLen(alg);
      return query ? CKR_OK : CKR_BUFFER_TOO_SMALL;
    }
    SecretBytes digest;
    const CK_RV rv = DigestAll(slot->port, alg, pData, ulDataLen, &digest);
    Reset(op);
    if (rv != CKR_OK) return rv;
    return GiveBytes(digest.data(), digest.size(), pDigest, pulDigestLen);
  });
}

CK_RV C_DigestUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart, CK_ULONG ulPartLen) {
  return Locked([&]() -> CK_RV {
    Session* s = nullptr;
    Slot* slot = nullptr;
    if (const CK_RV rv = GetSession(hSession, &s, &slot); rv != CKR_OK) return rv;
    Operation& op = s->digest;
    if (!op.active) return CKR_OPERATION_NOT_INITIALIZED;
    if (pPart == nullptr && ulPartLen != 0) {
      Reset(op);
      return CKR_ARGUMENTS_BAD;
    }
    op.multi = true;
    // Unlike Update for signing, this hashes as it goes and holds back just the newest piece.
    const CK_RV rv = StreamUpdate(slot->port, op, HashAlgOf(op.mech), pPart, ulPartLen);
    // After an error it is unclear how much the token has hashed, so the operation ends instead of
    // continuing.
    if (rv != CKR_OK) Reset(op);
    return rv;
  });
}

CK_RV C_DigestKey(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE) {
  return Locked([&]() -> CK_RV {
    Session* s = nullptr;
    if (const CK_RV rv = GetSession(hSession, &s, nullptr); rv != CKR_OK) return rv;
    if (!s->digest.active) return CKR_OPERATION_NOT_INITIALIZED;
    return CKR_KEY_INDIGESTIBLE;  // no key of the token can be read out
  });
}

CK_RV C_DigestFinal(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pDigest, CK_ULONG_PTR pulDigestLen) {
  return Locked([&]() -> CK_RV {
    Session* s = nullptr;
    Slot* slot = nullptr;
    if (const CK_RV rv = GetSession(hSession, &s, &slot); rv != CKR_OK) return rv;
    Operation& op = s->digest;
    if (!op.active) return CKR_OPERATION_NOT_INITIALIZED;
    if (pulDigestLen == nullptr) {
      Reset(op);
      return CKR_ARGUMENTS_BAD;
    }
    const u32 alg = HashAlgOf(op.mech);
    // This must come before StreamFinal, which closes the hash: a short buffer found later would
    // lose the digest, while here the caller can retry.
    if (pDigest == nullptr || *pulDigestLen < DigestLen(alg)) {
      const bool query = pDigest == nullptr;
      *pulDigestLen = DigestLen(alg);
      return query ? CKR_OK : CKR_BUFFER_TOO_SMALL;
    }
    SecretBytes digest;
    const CK_RV rv = StreamFinal(slot->port, op, alg, &digest);
    // StreamFinal has closed the stream already; this clears active and multi so that C_DigestInit
    // is accepted again.
    Reset(op);
    if (rv != CKR_OK) return rv;
    return GiveBytes(digest.data(), digest.size(), pDigest, pulDigestLen);
  });
}

// Combined operations are not offered: each answers as the standard asks of a module without
// them.
CK_RV C_DigestEncryptUpdate(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR) {
  // Locked still wraps the fixed answer, so a call before C_Initialize gets
  // CKR_CRYPTOKI_NOT_INITIALIZED instead.
  return Locked([] { return CKR_FUNCTION_NOT_SUPPORTED; });
}
CK_RV C_DecryptDigestUpdate(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR) {
  return Locked([] { return CKR_FUNCTION_NOT_SUPPORTED; });
}
CK_RV C_SignEncryptUpdate(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR) {
  return Locked([] { return CKR_FUNCTION_NOT_SUPPORTED; });
}
CK_RV C_DecryptVerifyUpdate(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR) {
  return Locked([] { return CKR_FUNCTION_NOT_SUPPORTED; });
}
CK_RV C_SignRecoverInit(CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE) {
  return Locked([] { return CKR_FUNCTION_NOT_SUPPORTED; });
}
CK_RV C_SignRecover(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR) {
  return Locked([] { return CKR_FUNCTION_NOT_SUPPORTED; });
}
CK_RV C_VerifyRecoverInit(CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE) {
  return Locked([] { return CKR_FUNCTION_NOT_SUPPORTED; });
}
CK_RV C_VerifyRecover(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR) {
  return Locked([] { return CKR_FUNCTION_NOT_SUPPORTED; });
}
CK_RV C_WrapKey(CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE, CK_OBJECT_HANDLE,
                CK_BYTE_PTR, CK_ULONG_PTR) {
  return Locked([] { return CKR_FUNCTION_NOT_SUPPORTED; });
}
CK_RV C_UnwrapKey(CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE, CK_BYTE_PTR, CK_ULONG,
                  CK_ATTRIBUTE_PTR, CK_ULONG, CK_OBJECT_HANDLE_PTR) {
  return Locked([] { return CKR_FUNCTION_NOT_SUPPORTED; });
}
CK_RV C_DeriveKey(CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE, CK_ATTRIBUTE_PTR,
                  CK_ULONG, CK_OBJECT_HANDLE_PTR) {
  return Locked([] { return CKR_FUNCTION_NOT_SUPPORTED; });
}

}  // extern "C"
