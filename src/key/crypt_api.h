// Encryption, decryption, signing and verification through the main table (slots 35..38), with
// a public, token or software key.
//
// Private-key work runs in the token. For public-key work the library exports the key's public
// blob from its container and hands it to the driver's external operations, building and
// checking the PKCS #1 v1.5 blocks of RSA itself. Software keys (key/symm_api.h) run in the
// library on its own DES engine. No result is written past the length the caller gave: a result
// that does not fit answers 0xC0450012 with the needed length stored.
#pragma once
#include "base/types.h"
#include "obrion/obr_driver.h"
#include "obrion/obr_main.h"

OBR_EXTERN_C OBR_U32 OBR_API ObrEncrypt(OBR_HANDLE hKey, const void* pvInput,
                                        OBR_U32 u4InputLen, void* pvOutput,
                                        OBR_U32* pu4OutputLen, OBR_U32 u4Flag);      // slot 35
OBR_EXTERN_C OBR_U32 OBR_API ObrDecrypt(OBR_HANDLE hKey, const void* pvInput,
                                        OBR_U32 u4InputLen, void* pvOutput,
                                        OBR_U32* pu4OutputLen, OBR_U32 u4Flag);      // slot 36
OBR_EXTERN_C OBR_U32 OBR_API ObrSign(OBR_HANDLE hSignKey, const void* pvSignData,
                                     OBR_U32 u4SignDataLen, void* pvSignature,
                                     OBR_U32* pu4SignatureLen);                      // slot 37
OBR_EXTERN_C OBR_U32 OBR_API ObrVerifySignature(OBR_HANDLE hPubKey, const void* pvSignature,
                                                OBR_U32 u4SignatureLen, void* pvSignData,
                                                OBR_U32* pu4SignDataLen);            // slot 38

namespace obr {

// What driver slot 96 says of a key handle.
struct KeyInfo {
  u32 container;
  u32 sign;     // 1: the signature pair
  u32 priv;     // 1: the private key
};

// A container's public key as driver slot 61 gives it, checked: an RSA blob of 1024 or 2048 bits
// or an elliptic-curve blob of 8..512 bits in whole bytes.
struct PubKey {
  bool ecc;
  u32 bits;
  union {
    DrvRsaPubKeyBlob rsa;
    DrvEccPubKeyBlob ecc;
    u8 raw[sizeof(DrvRsaPubKeyBlob)];
  } blob;
  u32 Bytes() const { return bits / 8; }
};

// Driver slot 96: 0 and the key's container and flags (an asymmetric key), or the driver's code
// (SAR_INVALIDHANDLEERR for any symmetric or unknown handle).
u32 ClassifyKey(u32 hKey, KeyInfo* info);
// Driver slot 61 into a 268-byte blob; a length that comes back other than 268 is an elliptic
// curve. 0xC0450008 for an answer of 4 bytes or less or longer than the blob; 0xC0450036 for a
// bit length outside the checked ranges.
u32 ExportPubKeyBlob(u32 hContainer, u32 sign, PubKey* key);
// One RSA public-key operation through driver slot 45 with `key`: with `pad`, the input (at
// most k - 11 bytes, else the plain result 1) in a PKCS #1 v1.5 type 2 block filled from the
// library's non-zero random bytes; without, the input as the block (exactly k bytes, else
// 0xC0450031). Output and in/out length as driver slot 45 takes them.
u32 RsaPublicBlock(u32 hContainer, const PubKey& key, const u8* input, u32 length, bool pad,
                   u8* output, u32* outputLen);
// A software key over the input: ECB or CBC from the slot's IV, PKCS #5 padding when the slot
// says so. Input not a multiple of 8 is refused with 0xC0450031 when decrypting and when
// encrypting without padding; bad padding when decrypting: 0xC0450036; a result longer than
// *outputLen: 0xC0450012 with the needed length stored, nothing written.
u32 SoftSymmCrypt(u32 handle, const u8* input, u32 length, u8* output, u32* outputLen,
                  bool encrypt);

}  // namespace obr
