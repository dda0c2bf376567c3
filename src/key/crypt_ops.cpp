// ObrEncrypt, ObrDecrypt, ObrSign and ObrVerifySignature: the key is classified through the
// driver (an asymmetric key of a container, a token key, or one of the library's software keys)
// and the work goes to the token, to the token with the library's own RSA blocks, or to the
// library's DES.
#include <cstdio>
#include <cstring>

#include "base/byte_order.h"
#include "base/secret.h"
#include "core/api_call.h"
#include "core/driver.h"
#include "crypto/random.h"
#include "key/crypt_api.h"
#include "key/symm_api.h"
#include "obrion/obr_result.h"

using namespace obr;

namespace {

// Carries out encryption, decryption, signing and verification for a key handle whose kind is not
// known in advance. The driver's answer about the handle picks the path: an asymmetric key has its
// container's public blob exported, which tells RSA from elliptic curve and fixes the sizes, while
// encryption and decryption pass other handles on to the software or the token cipher. Token
// ciphers depend on stream state held by the driver, so a finishing call first asks whether a
// stream is open. Driver functions are looked up at each use, and an empty slot becomes an error
// code instead of a call through null.
constexpr u32 kNoSlot = SAR_NOTSUPPORTYETERR;  // a slot the driver left empty
constexpr u32 kRsaBlobBytes = sizeof(DrvRsaPubKeyBlob);  // 268
constexpr u32 kPrivateOutBytes = 8192;
constexpr u32 kOpenedBlockBytes = 512;
constexpr u32 kEccFieldBytes = 64;
constexpr u32 kEccPointBytes = 64;    // C1: X and Y of 32 bytes
constexpr u32 kEccHashBytes = 32;     // C3
constexpr u32 kEccDigestBytes = 32;
constexpr u32 kTokenBlock = 16;

// The input is the caller's plaintext: the trace shows its length only.
void TraceInputLength(u32 length) {
  // The longest text is 9 characters, 10 digits and 6 characters, 25 in all with room for the
  // terminator, so 48 bytes never truncate it.
  char text[48];
  std::snprintf(text, sizeof text, "pvInput: %u bytes", static_cast<unsigned>(length));
  TraceMsg(text);
}

// Stores a result of `length` bytes held in `data` into the caller's buffer of *outLen bytes:
// 0, or 0xC0450012 with the needed length and nothing written.
u32 GiveResult(const u8* data, u32 length, void* out, u32* outLen) {
  // The size is tested before the copy, so a caller that gets the code can allocate the stored
  // length and call again.
  if (*outLen < length) {
    *outLen = length;
    return RC_BUFFER_TOO_SMALL;
  }
  // An empty result is a success with length 0 and copies nothing.
  if (length) std::memcpy(out, data, length);
  *outLen = length;
  return 0;
}

// Slot 107: the stream state of a token key in one direction (DRV_STREAM_IDLE, DRV_STREAM_OPEN
// or a code).
u32 StreamState(u32 hKey, u32 encrypt) {
  DrvGetStreamState state = Drv().GetStreamState;
  return state ? state(hKey, encrypt) : kNoSlot;
}

// The room left in a buffer of `capacity` bytes behind `used` bytes.
u32 RoomLeft(u32 capacity, u32 used) { return used < capacity ? capacity - used : 0; }

// Whether a token key's padding parameter (driver slot 110, type 3) says padding is on.
u32 TokenPadding(u32 hKey, bool* on) {
  DrvGetSymmKeyParam get = Drv().GetSymmKeyParam;
  // The value and length are preset so that a driver answer of another size than 4 bytes reads as
  // padding off, not as an error.
  u8 value[4] = {0, 0, 0, 0};
  u32 length = sizeof value;
  if (u32 rc = get ? get(hKey, DRV_KEYPARAM_PADDING, value, &length) : kNoSlot) return rc;
  u32 word = 0;
  std::memcpy(&word, value, sizeof word);
  *on = length == sizeof value && word == DRV_PADDING_PKCS7;
  return 0;
}

// Token-key encryption, u4Flag 1: one step, or the end of an open stream.
u32 TokenEncrypt(u32 hKey, const u8* input, u32 length, u8* output, u32* outLen) {
  // The state decides whether this input is a whole message or the last piece of one already
  // begun; anything but idle or open is a driver code and is returned unchanged.
  const u32 state = StreamState(hKey, 1);
  if (state == DRV_STREAM_IDLE) {
    DrvEncrypt encrypt = Drv().Encrypt;
    return encrypt ? encrypt(hKey, input, length, output, outLen) : kNoSlot;
  }
  if (state != DRV_STREAM_OPEN) return state;
  // The update overwrites *outLen with what it produced, so the caller's capacity has to be saved
  // first or the room for the final part could not be worked out.
  const u32 capacity = *outLen;
  DrvEncryptUpdate update = Drv().EncryptUpdate;
  if (u32 rc = update ? update(hKey, input, length, output, outLen) : kNoSlot) return rc;
  const u32 produced = *outLen < capacity ? *outLen : capacity;
  // The final part goes directly behind the update's output. With a capacity of 64 and 48 bytes
  // produced, the final call is offered 16 bytes at offset 48.
  u32 tail = RoomLeft(capacity, produced);
  DrvEncryptFinal final = Drv().EncryptFinal;
  if (u32 rc = final ? final(hKey, output + produced, &tail) : kNoSlot) return rc;
  *outLen = produced + tail;
  return 0;
}

// Token-key decryption, u4Flag 1: one step, or the end of an open stream, whose padding the
// library removes when the key's padding is on.
u32 TokenDecrypt(u32 hKey, const u8* input, u32 length, u8* output, u32* outLen) {
  const u32 state = StreamState(hKey, 0);
  // An idle key gets the whole input in one driver call, and its result is returned as the driver
  // gives it; the padding check further down belongs to the stream path.
  if (state == DRV_STREAM_IDLE) {
    DrvDecryptOneStep decrypt = Drv().DecryptOneStep;
    return decrypt ? decrypt(hKey, input, length, output, outLen) : kNoSlot;
  }
  if (state != DRV_STREAM_OPEN) return state;
  const u32 capacity = *outLen;
  DrvDecryptUpdate update = Drv().DecryptUpdate;
  if (u32 rc = update ? update(hKey, input, length, output, outLen) : kNoSlot) return rc;
  // Clamping to the capacity keeps output + produced inside the caller's buffer even if the driver
  // reports more than it was offered.
  const u32 produced = *outLen < capacity ? *outLen : capacity;
  u32 tail = RoomLeft(capacity, produced);
  DrvDecryptFinal final = Drv().DecryptFinal;
  if (u32 rc = final ? final(hKey, output + produced, &tail) : kNoSlot) return rc;
  const u32 room = RoomLeft(capacity, produced);
  // The tail is clamped as well, because total is used below as an index into the output when the
  // padding is read.
  const u32 total = produced + (tail < room ? tail : room);
  *outLen = total;
  // Padding can be judged only now: its bytes are at the very end of the stream, after the final
  // part has been joined on.
  bool padded = false;
  if (u32 rc = TokenPadding(hKey, &padded)) return rc;
  if (!padded) return 0;
  // The last byte gives the padding length. With 48 bytes in total and a last byte of 5, bytes 43
  // to 47 must all be 5 and 43 bytes remain. An empty result gives 0 here and is refused by the
  // range test.
  const u32 p = total ? output[total - 1] : 0;
  // The test against total comes before the loop, since total - p would otherwise wrap below zero.
  if (p < 1 || p > kTokenBlock || p > total) return 1;
  for (u32 i = total - p; i < total; ++i) {
    if (output[i] != p) return 1;
  }
  *outLen = total - p;
  return 0;
}

// Token-key stream update in either direction (u4Flag not 1).
u32 TokenUpdate(u32 hKey, bool encrypt, const u8* input, u32 length, u8* output, u32* outLen) {
  const u32 state = StreamState(hKey, encrypt ? 1 : 0);
  // Idle is accepted beside open, because the first piece of a stream arrives while no stream is
  // open yet.
  if (state != DRV_STREAM_IDLE && state != DRV_STREAM_OPEN) return state;
  if (encrypt) {
    DrvEncryptUpdate update = Drv().EncryptUpdate;
    return update ? update(hKey, input, length, output, outLen) : kNoSlot;
  }
  DrvDecryptUpdate update = Drv().DecryptUpdate;
  return update ? update(hKey, input, length, output, outLen) : kNoSlot;
}

// The caller's elliptic-curve ciphertext C1 (X, Y), C2, C3 in the driver's order X, Y, C3, the
// length of C2 (4 bytes, big-endian), C2. `length` is at least 97.
SecretBytes EccDriverCipher(const u8* input, u32 length) {
  // C2 is whatever is left after the 64 bytes of C1 and the 32 of C3. The caller must have checked
  // the minimum length, or this subtraction wraps.
  const u32 c2 = length - kEccPointBytes - kEccHashBytes;
  // The length is widened before 4 is added for the inserted length word. For an input of 100
  // bytes, C2 has 4: C1 lands at 0, C3 at 64, the length word at 96 and C2 at 100, 104 bytes in
  // all.
  SecretBytes out(static_cast<std::size_t>(length) + 4);
  std::memcpy(out.data(), input, kEccPointBytes);
  std::memcpy(out.data() + kEccPointBytes, input + kEccPointBytes + c2, kEccHashBytes);
  StoreBe32(out.data() + kEccPointBytes + kEccHashBytes, c2);
  std::memcpy(out.data() + kEccPointBytes + kEccHashBytes + 4, input + kEccPointBytes, c2);
  return out;
}

}  // namespace

namespace obr {

u32 ClassifyKey(u32 hKey, KeyInfo* info) {
  *info = KeyInfo{0, 0, 0};
  // The info was cleared above, so the fields start from zero whatever the query does.
  DrvGetKeyHandleInfo query = Drv().GetKeyHandleInfo;
  if (u32 rc = query ? query(hKey, &info->container, &info->sign, &info->priv) : kNoSlot) {
    return rc;
  }
  TraceValue("bSignFlag", info->sign);
  TraceValue("bPriFlag", info->priv);
  return 0;
}

u32 ExportPubKeyBlob(u32 hContainer, u32 sign, PubKey* key) {
  // An elliptic-curve answer is shorter than the buffer, so clearing first leaves zeros, not stack
  // contents, in the part the driver does not fill.
  std::memset(key, 0, sizeof *key);
  DrvExportPublicKey exportKey = Drv().ExportPublicKey;
  u32 length = kRsaBlobBytes;
  if (u32 rc = exportKey ? exportKey(hContainer, sign, key->blob.raw, &length) : kNoSlot) {
    return rc;
  }
  if (length <= 4 || length > kRsaBlobBytes) return RC_BAD_ARGUMENT;
  key->ecc = length != kRsaBlobBytes;
  if (key->ecc) {
    key->bits = key->blob.ecc.m_u4BitLen;
    // The upper limit keeps Bytes() at 64 or less, which ObrVerifySignature needs when it
    // right-aligns R and S in 64-byte fields.
    if (key->bits == 0 || key->bits > 8 * kEccFieldBytes || key->bits % 8 != 0) return RC_BAD_DATA;
  } else {
    key->bits = key->blob.rsa.m_u4BitLen;
    if (key->bits != 1024 && key->bits != 2048) return RC_BAD_DATA;
  }
  return 0;
}

u32 RsaPublicBlock(u32 hContainer, const PubKey& key, const u8* input, u32 length, bool pad,
                   u8* output, u32* outputLen) {
  // The key must come from ExportPubKeyBlob: its check leaves k at 128 or 256, so k - 11 below
  // cannot wrap.
  const u32 k = key.Bytes();
  SecretBytes block(k);
  if (pad) {
    // Eleven bytes are the two leading bytes, at least eight of padding and the zero separator.
    // For k = 128 the longest message is 117 bytes.
    if (length > k - 11) return 1;
    block[0] = 0x00;
    block[1] = 0x02;
    // The filler must hold no zero, because the receiver takes the first zero after index 1 as the
    // end of the padding. With k = 128 and a 100-byte message, the filler takes 2 to 26, the
    // separator 27 and the message 28 to 127.
    GenNonZeroRandom(block.data() + 2, k - length - 3);
    block[k - length - 1] = 0x00;
    if (length) std::memcpy(block.data() + k - length, input, length);
  } else {
    if (length != k) return RC_BAD_DATA_LENGTH;
    std::memcpy(block.data(), input, k);
  }
  DrvExtRSAPubKeyOperation op = Drv().ExtRSAPubKeyOperation;
  return op ? op(hContainer, &key.blob.rsa, block.data(), k, output, outputLen) : kNoSlot;
}

}  // namespace obr

OBR_EXTERN_C OBR_U32 OBR_API ObrEncrypt(OBR_HANDLE hKey, const void* pvInput,
                                        OBR_U32 u4InputLen, void* pvOutput,
                                        OBR_U32* pu4OutputLen, OBR_U32 u4Flag) {
  ApiCall call("ObrEncrypt");
  call.value("hKey", hKey);
  call.value("u4Flag", u4Flag);
  call.value("u4InputLen", u4InputLen);
  TraceInputLength(u4InputLen);
  // A zero input length passes here, unlike in ObrDecrypt: a padded software key turns empty input
  // into one full block of padding.
  if (pvInput == nullptr || pvOutput == nullptr || pu4OutputLen == nullptr) {
    return call.fail(RC_BAD_ARGUMENT, __LINE__);
  }
  const auto* input = static_cast<const u8*>(pvInput);
  auto* output = static_cast<u8*>(pvOutput);
  KeyInfo info;
  const u32 classified = ClassifyKey(hKey, &info);
  if (classified == 0) {
    // Encryption takes the public half of a pair, so a private-key handle is refused before
    // anything is exported.
    if (info.priv == 1) return call.fail(RC_BAD_ARGUMENT, __LINE__);
    PubKey key;
    if (u32 rc = ExportPubKeyBlob(info.container, info.sign, &key)) {
      return call.fail(rc, __LINE__);
    }
    u32 rc;
    if (!key.ecc) {
      // The flag chooses the padding for RSA: a complete call builds the block here, while any
      // other value expects the caller to supply a finished block of exactly k bytes.
      rc = RsaPublicBlock(info.container, key, input, u4InputLen, u4Flag == OBR_CRYPT_COMPLETE,
                          output, pu4OutputLen);
    } else {
      // The elliptic-curve path does not look at u4Flag; the input goes to the driver as one
      // message.
      DrvExtECCPubKeyOperation op = Drv().ExtECCPubKeyOperation;
      rc = op ? op(info.container, DRV_ECCOP_ENCRYPT, &key.blob.ecc, input, u4InputLen, nullptr,
                   output, pu4OutputLen)
              : kNoSlot;
    }
    if (rc) return call.fail(rc, __LINE__);
    return call.done(0);
  }
  const bool soft = IsSoftKeyHandle(hKey);
  u32 rc;
  if (u4Flag == OBR_CRYPT_COMPLETE) {
    rc = soft ? SoftSymmCrypt(hKey, input, u4InputLen, output, pu4OutputLen, true)
              : TokenEncrypt(hKey, input, u4InputLen, output, pu4OutputLen);
  } else {
    // Software keys have no streams: the answer is the driver's word on the handle.
    rc = soft ? classified : TokenUpdate(hKey, true, input, u4InputLen, output, pu4OutputLen);
  }
  if (rc) return call.fail(rc, __LINE__);
  return call.done(0);
}

OBR_EXTERN_C OBR_U32 OBR_API ObrDecrypt(OBR_HANDLE hKey, const void* pvInput,
                                        OBR_U32 u4InputLen, void* pvOutput,
                                        OBR_U32* pu4OutputLen, OBR_U32 u4Flag) {
  ApiCall call("ObrDecrypt");
  call.value("hKey", hKey);
  call.value("u4Flag", u4Flag);
  call.value("u4InputLen", u4InputLen);
  if (pvInput == nullptr || pvOutput == nullptr || pu4OutputLen == nullptr || u4InputLen == 0) {
    return call.fail(RC_BAD_ARGUMENT, __LINE__);
  }
  const auto* input = static_cast<const u8*>(pvInput);
  auto* output = static_cast<u8*>(pvOutput);
  KeyInfo info;
  const u32 classified = ClassifyKey(hKey, &info);
  // Just the invalid-handle code means that the key may be symmetric; other driver codes are
  // reported at once and no cipher is tried.
  if (classified != 0 && classified != SAR_INVALIDHANDLEERR) {
    return call.fail(classified, __LINE__);
  }
  if (classified == SAR_INVALIDHANDLEERR) {
    const bool soft = IsSoftKeyHandle(hKey);
    u32 rc;
    if (u4Flag == OBR_CRYPT_COMPLETE) {
      rc = soft ? SoftSymmCrypt(hKey, input, u4InputLen, output, pu4OutputLen, false)
                : TokenDecrypt(hKey, input, u4InputLen, output, pu4OutputLen);
    } else {
      rc = soft ? RC_INVALID_HANDLE
                : TokenUpdate(hKey, false, input, u4InputLen, output, pu4OutputLen);
    }
    if (rc) return call.fail(rc, __LINE__);
    return call.done(0);
  }
  // Only a private key decrypts.
  if (info.priv != 1) return call.fail(RC_INVALID_HANDLE, __LINE__);
  PubKey key;
  if (u32 rc = ExportPubKeyBlob(info.container, info.sign, &key)) return call.fail(rc, __LINE__);
  SecretBytes rearranged;
  const u8* driverInput = input;
  u32 driverLen = u4InputLen;
  // This argument of the private-key operation differs by key type, so it starts at the RSA value
  // and is replaced for an elliptic curve.
  OBR_ENTRY extra = DRV_PRIEXTRA_RSA;
  if (key.ecc) {
    // One byte of C2 is the least accepted, which gives EccDriverCipher the 97 bytes it relies on.
    if (u4InputLen < kEccPointBytes + kEccHashBytes + 1) return call.fail(RC_BAD_DATA, __LINE__);
    // Four bytes are added to the length below; this bound stops the 32-bit sum from wrapping.
    if (u4InputLen > 0xFFFFFFFFu - 4) return call.fail(RC_BAD_DATA_LENGTH, __LINE__);
    rearranged = EccDriverCipher(input, u4InputLen);
    driverInput = rearranged.data();
    driverLen = u4InputLen + 4;
    extra = static_cast<OBR_ENTRY>(DRV_PRIEXTRA_ECC);
  }
  // The token writes into a wiped-type buffer of the library, not the caller's, because the
  // plaintext still has to be unpadded and measured against the caller's length.
  SecretBytes result(kPrivateOutBytes);
  u32 resultLen = kPrivateOutBytes;
  DrvPriKeyOperation op = Drv().PriKeyOperation;
  if (u32 rc = op ? op(info.container, info.sign, DRV_PRIOP_DECRYPT, extra, driverInput,
                       driverLen, result.data(), &resultLen)
                  : kNoSlot) {
    return call.fail(rc, __LINE__);
  }
  // The reported length bounds the reads below, so a value larger than the buffer must be turned
  // away first.
  if (resultLen > kPrivateOutBytes) return call.fail(RC_BAD_DATA, __LINE__);
  const u8* message = result.data();
  u32 messageLen = resultLen;
  // Without the complete flag, the opened RSA block is returned whole, padding included.
  if (!key.ecc && u4Flag == OBR_CRYPT_COMPLETE) {
    // 0x00 0x02, at least eight non-zero padding bytes, 0x00, the message.
    if (resultLen < 11 || result[0] != 0x00 || result[1] != 0x02) {
      return call.fail(RC_BAD_DATA, __LINE__);
    }
    // The scan looks for the separator. In a 128-byte block with the zero at index 107, the
    // message starts at 108 and has 128 - 107 - 1 = 20 bytes.
    u32 zero = 2;
    while (zero < resultLen && result[zero] != 0x00) ++zero;
    // Reaching the end means no separator was found; an index below 10 means fewer than eight
    // padding bytes.
    if (zero == resultLen || zero < 10) return call.fail(RC_BAD_DATA, __LINE__);
    message = result.data() + zero + 1;
    messageLen = resultLen - zero - 1;
  }
  if (u32 rc = GiveResult(message, messageLen, output, pu4OutputLen)) {
    return call.fail(rc, __LINE__);
  }
  return call.done(0);
}

OBR_EXTERN_C OBR_U32 OBR_API ObrSign(OBR_HANDLE hSignKey, const void* pvSignData,
                                     OBR_U32 u4SignDataLen, void* pvSignature,
                                     OBR_U32* pu4SignatureLen) {
  ApiCall call("ObrSign");
  call.value("hSignKey", hSignKey);
  call.value("u4SignDataLen", u4SignDataLen);
  TraceDump("pvSignData", pvSignData, pvSignData ? u4SignDataLen : 0);
  KeyInfo info;
  // Any driver code ends the call here, so symmetric handles, software keys among them, cannot
  // sign.
  if (u32 rc = ClassifyKey(hSignKey, &info)) return call.fail(rc, __LINE__);
  if (info.priv == 0) return call.fail(RC_INVALID_HANDLE, __LINE__);
  if (pvSignData == nullptr || u4SignDataLen == 0 || pu4SignatureLen == nullptr) {
    return call.fail(RC_BAD_ARGUMENT, __LINE__);
  }
  PubKey key;
  if (u32 rc = ExportPubKeyBlob(info.container, info.sign, &key)) return call.fail(rc, __LINE__);
  // An elliptic-curve signature is R and S, each as long as the field: 256 bits give 64 bytes. An
  // RSA signature is as long as the modulus: 2048 bits give 256.
  const u32 needed = key.ecc ? key.bits / 4 : key.bits / 8;
  // A null signature buffer is a question about the size. It is answered before the digest length
  // is checked and without a private-key operation.
  if (pvSignature == nullptr) {
    *pu4SignatureLen = needed;
    return call.done(0);
  }
  if (key.ecc && u4SignDataLen != kEccDigestBytes) {
    return call.fail(RC_BAD_DATA_LENGTH, __LINE__);
  }
  if (*pu4SignatureLen < needed) {
    *pu4SignatureLen = needed;
    return call.fail(RC_BUFFER_TOO_SMALL, __LINE__);
  }
  // For an elliptic curve the driver receives the address of this word, so it must stay alive
  // until the operation returns.
  u32 zero = 0;
  const OBR_ENTRY extra = key.ecc ? reinterpret_cast<OBR_ENTRY>(&zero) : 0;
  DrvPriKeyOperation op = Drv().PriKeyOperation;
  if (u32 rc = op ? op(info.container, info.sign, DRV_PRIOP_SIGN, extra,
                       static_cast<const u8*>(pvSignData), u4SignDataLen,
                       static_cast<u8*>(pvSignature), pu4SignatureLen)
                  : kNoSlot) {
    return call.fail(rc, __LINE__);
  }
  call.value("* pu4SignatureLen", *pu4SignatureLen);
  // The buffer was shown to hold at least the needed bytes, so the smaller of the two lengths
  // keeps the dump inside it.
  TraceDump("pvSignature", pvSignature, *pu4SignatureLen < needed ? *pu4SignatureLen : needed);
  return call.done(0);
}

OBR_EXTERN_C OBR_U32 OBR_API ObrVerifySignature(OBR_HANDLE hPubKey, const void* pvSignature,
                                                OBR_U32 u4SignatureLen, void* pvSignData,
                                                OBR_U32* pu4SignDataLen) {
  ApiCall call("ObrVerifySignature");
  call.value("hPubKey", hPubKey);
  call.value("u4SignatureLen", u4SignatureLen);
  TraceDump("pvSignature", pvSignature, pvSignature ? u4SignatureLen : 0);
  KeyInfo info;
  if (u32 rc = ClassifyKey(hPubKey, &info)) return call.fail(rc, __LINE__);
  // Verification is for the public half; a private-key handle is refused.
  if (info.priv == 1) return call.fail(RC_INVALID_HANDLE, __LINE__);
  if (pvSignature == nullptr || u4SignatureLen == 0 || pu4SignDataLen == nullptr) {
    return call.fail(RC_BAD_ARGUMENT, __LINE__);
  }
  PubKey key;
  if (u32 rc = ExportPubKeyBlob(info.container, info.sign, &key)) return call.fail(rc, __LINE__);
  const auto* signature = static_cast<const u8*>(pvSignature);
  if (key.ecc) {
    const u32 n = key.Bytes();
    if (u4SignatureLen < 2 * n) return call.fail(RC_BAD_DATA_LENGTH, __LINE__);
    // The data is the digest the signature is over: read, so it must be there.
    if (pvSignData == nullptr) return call.fail(RC_BAD_ARGUMENT, __LINE__);
    DrvEccSignatureBlob blob;
    std::memset(&blob, 0, sizeof blob);
    // R and S are right-aligned in 64-byte fields with zeros in front. For a 256-bit curve n is
    // 32, so each value starts at offset 32 of its field.
    std::memcpy(blob.m_u1R + kEccFieldBytes - n, signature, n);
    std::memcpy(blob.m_u1S + kEccFieldBytes - n, signature + n, n);
    DrvExtECCPubKeyOperation op = Drv().ExtECCPubKeyOperation;
    // Here *pu4SignDataLen is an input, the length of the digest, and the driver's return code is
    // the whole verdict; no data is given back.
    const u32 rc = op ? op(info.container, DRV_ECCOP_VERIFY, &key.blob.ecc,
                           static_cast<const u8*>(pvSignData), *pu4SignDataLen, &blob, nullptr,
                           nullptr)
                      : kNoSlot;
    if (rc) return call.fail(rc, __LINE__);
    return call.done(0);
  }
  u8 block[kOpenedBlockBytes];
  u32 blockLen = sizeof block;
  // Passing false for padding makes the signature itself the block, so its length must be exactly
  // that of the modulus.
  if (u32 rc = RsaPublicBlock(info.container, key, signature, u4SignatureLen, false, block,
                              &blockLen)) {
    return call.fail(rc, __LINE__);
  }
  // The clamp keeps the scan below from reading past the local block.
  if (blockLen > sizeof block) blockLen = sizeof block;
  // 0x00 0x01, 0xFF from index 2 to at least index 9, 0x00, the signed data.
  u32 at = 2;
  while (at < blockLen && block[at] == 0xFF) ++at;
  // The order of the tests matters: the length comes before the fixed bytes, and at is compared
  // with blockLen before block[at] is read.
  if (blockLen < 11 || block[0] != 0x00 || block[1] != 0x01 || at < 10 || at >= blockLen ||
      block[at] != 0x00) {
    return call.fail(RC_SIGNATURE_INVALID, __LINE__);
  }
  const u8* data = block + at + 1;
  // With a 256-byte block and the separator at index 204, 51 bytes of signed data remain. They are
  // handed back and not compared with anything, so the caller must match them against the data it
  // expects.
  const u32 dataLen = blockLen - at - 1;
  // A null data pointer asks for the length alone, though the signature has already been opened
  // and its block checked by then.
  if (pvSignData == nullptr) {
    *pu4SignDataLen = dataLen;
  } else if (u32 rc = GiveResult(data, dataLen, pvSignData, pu4SignDataLen)) {
    return call.fail(rc, __LINE__);
  }
  call.value("* pu4SignDataLen", *pu4SignDataLen);
  TraceDump("pvSignData", pvSignData, pvSignData ? *pu4SignDataLen : 0);
  return call.done(0);
}
