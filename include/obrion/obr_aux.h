/* The aux table: software cryptography computed on the host without a token (DES and triple DES,
 * MD5 and SHA-1, RSA arithmetic and key-pair generation, random bytes, byte and hexadecimal
 * helpers). C99-clean and C++-clean. */
#ifndef OBRION_OBR_AUX_H
#define OBRION_OBR_AUX_H

#include "obr_result.h"
#include "obr_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- digest handles ---------------------------------------------------------------------- */

/* Algorithm values of ObrAuxHashInit (only the low byte is consulted). */
#define OBR_AUX_HASH_MD5  0u
#define OBR_AUX_HASH_SHA1 1u

#define OBR_AUX_MD5_LEN  16u
#define OBR_AUX_SHA1_LEN 20u

/* A digest handle lives from ObrAuxHashInit to ObrAuxHashFinal; it belongs to one caller. */
typedef struct ObrAuxHash ObrAuxHash;

/* ---- DES key object ----------------------------------------------------------------------- */

/* Algorithm byte (m_u1AlgId); each value is also the DesCryptBlock encrypt mode, OR 1 decrypts. */
#define OBR_AUX_DES_SINGLE 2u /* K1 */
#define OBR_AUX_DES_TDES2  4u /* two-key triple DES: K1, K2 */
#define OBR_AUX_DES_TDES3  8u /* three-key triple DES: K1, K2, K3 (K3 applied first to encrypt) */

#define OBR_AUX_CHAIN_CBC 1u /* m_u1ChainMode: 1 = CBC, any other value = ECB */

#define OBR_AUX_PAD_PKCS5 1u /* m_u1Padding: PKCS #5 */
#define OBR_AUX_PAD_NONE  2u /* no padding: the input must be whole blocks */
#define OBR_AUX_PAD_ISO   0u /* any other value: 0x80 then zero bytes (ISO/IEC 9797-1 method 2) */

/* Results of ObrAuxDesEncrypt and ObrAuxDesDecrypt besides 0 (and RC_BAD_DATA_LENGTH,
 * RC_BAD_DATA). They are small negative numbers in a 32-bit result. */
#define OBR_AUX_DES_BAD_KEY    ((OBR_U32)-1) /* null key object, algorithm byte not 2, 4 or 8 */
#define OBR_AUX_DES_BAD_LENGTH ((OBR_U32)-2) /* input not whole blocks where it must be */

/* The key object that callers fill: 69 bytes at fixed offsets, since callers outside the library
 * build it. Every field is a byte or a byte array, so the layout has no padding on any compiler. */
typedef struct SymKeyObject {
  OBR_BYTE m_pu1Key[32];  /* 0:  K1 at 0..7, K2 at 8..15, K3 at 16..23; the rest not consulted */
  OBR_BYTE m_u1KeyLen;    /* 32: key length in bytes, filled by callers, not consulted */
  OBR_BYTE m_u1AlgId;     /* 33: OBR_AUX_DES_SINGLE, _TDES2 or _TDES3 */
  OBR_BYTE m_pu1Iv[32];   /* 34: chaining value; the first 8 bytes are used; cleared by a final call */
  OBR_BYTE m_u1Reserved;  /* 66: not consulted */
  OBR_BYTE m_u1ChainMode; /* 67: OBR_AUX_CHAIN_CBC or ECB */
  OBR_BYTE m_u1Padding;   /* 68: OBR_AUX_PAD_PKCS5, _NONE, anything else = ISO */
} SymKeyObject;

#define OBR_SYMKEY_OBJECT_SIZE 69u
/* Fails to compile when the layout is not 69 bytes. */
typedef char ObrSymKeyObjectSizeCheck[(sizeof(SymKeyObject) == OBR_SYMKEY_OBJECT_SIZE) ? 1 : -1];

/* ---- RSA key-pair generation ------------------------------------------------------------- */

/* Flags of ObrAuxRsaGenKeyPair. Bit 0 selects 1024 bits, else bit 1 selects 2048 bits. */
#define OBR_AUX_RSA_1024     0x01u
#define OBR_AUX_RSA_2048     0x02u
#define OBR_AUX_RSA_DER_PUB  0x04u /* the DER PKCS #1 RSAPublicKey */
#define OBR_AUX_RSA_DER_PRIV 0x08u /* the DER PKCS #1 RSAPrivateKey (behind the public one if both) */

/* The key blob written when OBR_AUX_RSA_DER_PRIV is clear and OBR_AUX_RSA_DER_PUB is clear.
 * Numbers are big-endian, minimal (no leading zero bytes) and written from the first byte of
 * their field; the bytes after a number are left as the caller had them. The output buffer of
 * ObrAuxRsaGenKeyPair must hold OBR_AUX_RSA_BLOB_SIZE bytes whatever the flags. */
typedef struct ObrRsaKeyBlob {
  OBR_U32 m_u4SizeCode;        /* 0:    1 = 1024 bits, 2 = 2048 bits */
  OBR_U32 m_u4Bits;            /* 4:    1024 or 2048 */
  OBR_BYTE m_pu1PubExp[4];     /* 8:    bytes 1..3 = 01 00 01; byte 0 is not written */
  OBR_BYTE m_pu1Modulus[512];  /* 12 */
  OBR_BYTE m_pu1PrivExp[512];  /* 524 */
  OBR_BYTE m_pu1Prime1[256];   /* 1036: p */
  OBR_BYTE m_pu1Prime2[256];   /* 1292: q */
  OBR_BYTE m_pu1Exponent1[256];/* 1548: d mod (p-1) */
  OBR_BYTE m_pu1Exponent2[256];/* 1804: d mod (q-1) */
  OBR_BYTE m_pu1Coefficient[256]; /* 2060: q^-1 mod p */
} ObrRsaKeyBlob;

#define OBR_AUX_RSA_BLOB_SIZE 2316u
typedef char ObrRsaKeyBlobSizeCheck[(sizeof(ObrRsaKeyBlob) == OBR_AUX_RSA_BLOB_SIZE) ? 1 : -1];

/* Limits of the RSA arithmetic: the modulus is 6..260 bytes (an even count), the exponent at
 * most 512 bytes (an even count). Anything else fails with RC_RSA_FAILED. */
#define OBR_AUX_RSA_MAX_MODULUS_BYTES  260u
#define OBR_AUX_RSA_MIN_MODULUS_BYTES  6u
#define OBR_AUX_RSA_MAX_EXPONENT_BYTES 512u

/* ---- the operations, in table order ------------------------------------------------------- */

/* DES or triple DES over a caller's key object; results: 0, OBR_AUX_DES_BAD_KEY,
 * OBR_AUX_DES_BAD_LENGTH, RC_BAD_DATA_LENGTH (encrypt: no padding and a partial block, or an
 * output length, for a null output the upper bound, that would not fit in 32 bits), RC_BAD_DATA
 * (decrypt, final call, bad PKCS #5 padding or empty input), RC_BAD_ARGUMENT (null length
 * pointer, or null input with a length). A null output asks for the output length (for
 * encryption an upper bound: whole blocks + 8). The output must hold that many bytes; output and
 * input may be the same buffer. u4Final clears the chaining value. The output is not written on
 * an error (the encryption has stored the whole-block length before OBR_AUX_DES_BAD_LENGTH and
 * RC_BAD_DATA_LENGTH).
 * A final PKCS #5 decryption checks every pad byte (n bytes of value n, n = 1..8), so valid
 * padding always passes and most wrong keys or damaged inputs are refused. Padding is no
 * integrity check: about 1 in 256 wrong keys still ends in valid-looking padding and yields
 * garbage with result 0; a digest, MAC or signature must vouch for the plaintext. */
typedef OBR_U32 (OBR_API *PFN_ObrAuxDesDecrypt)(SymKeyObject* pKey, const OBR_BYTE* pu1In,
                                                OBR_U32 u4InLen, OBR_BYTE* pu1Out,
                                                OBR_U32* pu4OutLen, OBR_U32 u4Final);
typedef OBR_U32 (OBR_API *PFN_ObrAuxDesEncrypt)(SymKeyObject* pKey, const OBR_BYTE* pu1In,
                                                OBR_U32 u4InLen, OBR_BYTE* pu1Out,
                                                OBR_U32* pu4OutLen, OBR_U32 u4Final);
/* Generates an RSA key pair with public exponent 65537 (see the OBR_AUX_RSA_ flags). Stores the
 * length of the DER form(s) or of the blob. Results: 0, RC_BAD_ARGUMENT, RC_INVALID_HANDLE (no
 * key could be generated). */
typedef OBR_U32 (OBR_API *PFN_ObrAuxRsaGenKeyPair)(OBR_BYTE* pu1Out, OBR_U32* pu4OutLen,
                                                   OBR_U32 u4Flags);
/* pu1Out = pu1In ^ exponent mod modulus; input, modulus and output have u4ModLen bytes, all
 * big-endian. 0 or RC_RSA_FAILED (the output is then untouched). */
typedef OBR_U32 (OBR_API *PFN_ObrAuxRsaPublic)(OBR_BYTE* pu1Out, const OBR_BYTE* pu1In,
                                               const OBR_BYTE* pu1Exp, OBR_U32 u4ExpLen,
                                               const OBR_BYTE* pu1Mod, OBR_U32 u4ModLen);
/* The RSA private-key operation by CRT; input and output have u4ModLen bytes, p, q, dP, dQ and
 * qInv half of it each (big-endian, leading zeros kept). 0 or RC_RSA_FAILED. */
typedef OBR_U32 (OBR_API *PFN_ObrAuxRsaPrivateCrt)(OBR_BYTE* pu1Out, const OBR_BYTE* pu1In,
                                                   const OBR_BYTE* pu1P, const OBR_BYTE* pu1Q,
                                                   const OBR_BYTE* pu1DP, const OBR_BYTE* pu1DQ,
                                                   const OBR_BYTE* pu1QInv, OBR_U32 u4ModLen);
/* Creates a digest handle (OBR_AUX_HASH_MD5 or _SHA1). RC_NOT_SUPPORTED, RC_NO_MEMORY. */
typedef OBR_U32 (OBR_API *PFN_ObrAuxHashInit)(ObrAuxHash** ppHash, OBR_U32 u4AlgId);
/* Replaces the chaining words (SHA-1: 20 bytes, MD5: 16), each word least significant byte
 * first for both algorithms. */
typedef OBR_U32 (OBR_API *PFN_ObrAuxHashSetState)(ObrAuxHash* pHash, const OBR_BYTE* pu1State);
typedef OBR_U32 (OBR_API *PFN_ObrAuxHashUpdate)(ObrAuxHash* pHash, const OBR_BYTE* pu1Data,
                                                OBR_U32 u4DataLen);
/* Writes the chaining words without finishing: SHA-1 as 20 bytes, each word most significant
 * byte first; MD5 as 16 bytes, least significant byte first. Stores 20 or 16. */
typedef OBR_U32 (OBR_API *PFN_ObrAuxHashGetState)(ObrAuxHash* pHash, OBR_BYTE* pu1State,
                                                  OBR_U32* pu4StateLen);
/* Writes the digest (20 or 16 bytes; the buffer must hold it) and frees the handle. */
typedef OBR_U32 (OBR_API *PFN_ObrAuxHashFinal)(ObrAuxHash* pHash, OBR_BYTE* pu1Digest);
/* Fills the buffer with random bytes from the system's CSPRNG, every byte 1..255. */
typedef void (OBR_API *PFN_ObrAuxGenRandom)(OBR_BYTE* pu1Out, OBR_U32 u4Len);
/* 2 x count hexadecimal digits, high nibble first, then a NUL; upper-case unless the low byte
 * of u4Lower is non-zero. Return 4 x count (bytes of UTF-16 text) or 2 x count; 8 when the work
 * buffer cannot be allocated or that length would not fit the result (a count of 2^29 or more
 * for UTF-16, 2^30 or more for narrow text; nothing is then read or written). */
typedef int32_t (OBR_API *PFN_ObrAuxBytesToHexW)(OBR_WCHAR* pwOut, const OBR_BYTE* pu1In,
                                                 OBR_U32 u4Count, OBR_U32 u4Lower);
typedef int32_t (OBR_API *PFN_ObrAuxBytesToHex)(char* pszOut, const OBR_BYTE* pu1In,
                                                OBR_U32 u4Count, OBR_U32 u4Lower);
/* Pairs of hexadecimal digits to bytes (a final odd digit is ignored). Returns the byte count,
 * -1 when a character is not a hexadecimal digit (the output is untouched), 8 when the work
 * buffer cannot be allocated. */
typedef int32_t (OBR_API *PFN_ObrAuxHexToBytes)(OBR_BYTE* pu1Out, const char* pszText,
                                                OBR_U32 u4TextLen);
/* XORs the source into the target, or complements the target when the source is null. The
 * length is taken as an unsigned 16-bit count. */
typedef void (OBR_API *PFN_ObrAuxXorBytes)(OBR_BYTE* pu1Target, const OBR_BYTE* pu1Source,
                                           OBR_U32 u4Len);
/* Reverses the order of the bytes in place; the length is taken as an unsigned 16-bit count. */
typedef void (OBR_API *PFN_ObrAuxReverseBytes)(OBR_BYTE* pu1Buf, OBR_U32 u4Len);

#define OBR_AUX_TABLE_VERSION 1u

typedef struct ObrAuxFunctionList {
  OBR_ENTRY version;  /* 1 */
  OBR_ENTRY reserved; /* 0 */
  PFN_ObrAuxDesDecrypt ObrAuxDesDecrypt;
  PFN_ObrAuxDesEncrypt ObrAuxDesEncrypt;
  PFN_ObrAuxRsaGenKeyPair ObrAuxRsaGenKeyPair;
  PFN_ObrAuxRsaPublic ObrAuxRsaPublic;
  PFN_ObrAuxRsaPrivateCrt ObrAuxRsaPrivateCrt;
  PFN_ObrAuxHashInit ObrAuxHashInit;
  PFN_ObrAuxHashSetState ObrAuxHashSetState;
  PFN_ObrAuxHashUpdate ObrAuxHashUpdate;
  PFN_ObrAuxHashGetState ObrAuxHashGetState;
  PFN_ObrAuxHashFinal ObrAuxHashFinal;
  PFN_ObrAuxGenRandom ObrAuxGenRandom;
  PFN_ObrAuxBytesToHexW ObrAuxBytesToHexW;
  PFN_ObrAuxBytesToHex ObrAuxBytesToHex;
  PFN_ObrAuxHexToBytes ObrAuxHexToBytes;
  PFN_ObrAuxXorBytes ObrAuxXorBytes;
  PFN_ObrAuxReverseBytes ObrAuxReverseBytes;
} ObrAuxFunctionList;

#ifdef __cplusplus
}
#endif

/* Fills the table; RC_BAD_ARGUMENT for a null table. */
OBR_EXPORT OBR_U32 OBR_API ObrGetAuxFunctionList(ObrAuxFunctionList* pList);

#endif
