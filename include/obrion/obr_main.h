/* The main table: devices, applications, PINs, files, containers, certificates, asymmetric and
 * symmetric keys, encryption, signatures and digests.
 *
 * A host fills u4Major and u4Minor of an ObrFunctionList with the version it understands and
 * calls ObrGetFunctionList; the library writes the version it grants there and fills the slots
 * of that version. Devices are named by ports 1..32. Handles are the driver's own 32-bit values
 * passed through, except software symmetric keys (OBR_SOFTKEY_HANDLE_BASE + 0..15). Every
 * operation returns a result code (obr_result.h); a null output buffer with a length pointer asks
 * for the length where an operation says so. C99-clean and C++-clean. */
#ifndef OBRION_OBR_MAIN_H
#define OBRION_OBR_MAIN_H

#include "obr_result.h"
#include "obr_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------------------------------------
 * Versions and values */

/* Highest version granted. 1.1 adds ObrGetDevPort and ObrGetDevName, 1.2 two more slots that do
 * nothing; a request below 1.1 is granted 0.0 (the base slots only). */
#define OBR_MAIN_VERSION_MAJOR 1u
#define OBR_MAIN_VERSION_MINOR 2u
#define OBR_MAIN_TABLE_ENTRIES 81u

#define OBR_PORT_MIN 1u
#define OBR_PORT_MAX 32u
#define OBR_DEV_NAME_MAX 260u /* bytes of a device name with its NUL */

/* ObrWaitForDevEvent: blocking flag (low byte) and event types. */
#define OBR_WAIT_POLL      0u
#define OBR_WAIT_BLOCK     1u
#define OBR_EVENT_INSERTED 1u
#define OBR_EVENT_REMOVED  2u

/* ObrCreateApp u4Flag. */
#define OBR_APP_FLAG_CONFIGURED_MODE 0x00000001u /* PIN mode from the library's settings */
#define OBR_APP_FLAG_ANYONE_CREATES  0x00000002u /* anyone may create files, else the user */
#define OBR_APP_FLAG_RESERVED_MASK   0x00FF0000u /* must be clear */

/* PIN types. */
#define OBR_PIN_USER  0u
#define OBR_PIN_ADMIN 1u

/* File access rights (ObrCreateFile, FileAttrRecord). */
#define OBR_RIGHT_ANYONE 0x00000000u
#define OBR_RIGHT_USER   0x00000001u
#define OBR_RIGHT_ADMIN  0x00000002u
#define OBR_RIGHT_NOBODY 0xFFFFFFFFu

/* Certificate selectors (ObrReadCert, ObrWriteCert u4CertFlag; ObrDeleteCert u4CertType). */
#define OBR_CERT_EXCHANGE 1u
#define OBR_CERT_SIGN     2u

/* Key selectors (ObrGetAsymKeyHandle, ObrDeleteAsymKey u4KeyType; ObrReadPubKey u4KeyFlag). */
#define OBR_KEY_EXCH_PRIVATE 1u
#define OBR_KEY_SIGN_PRIVATE 2u
#define OBR_KEY_EXCH_PUBLIC  4u
#define OBR_KEY_SIGN_PUBLIC  8u

/* ObrAsymGenKey u4GenFlag (3 acts as 1). */
#define OBR_GEN_EXCHANGE 1u
#define OBR_GEN_SIGN     2u

/* Asymmetric algorithm identifiers. */
#define ASYM_ALG_RSA1024 0x01000001u
#define ASYM_ALG_RSA2048 0x01000002u
#define ASYM_ALG_ECC     0x01001000u

/* ObrImportAsymKey u4EnvType. The key blob starts with one 32-bit word that is not passed on; the
 * rest is read at a fixed length (no length is passed on either):
 * - RSA kinds: an ObrRsaKeyBlob of the aux table (2316 bytes, obr_aux.h) as the aux RSA
 *   generator writes it without the DER flags;
 * - ECC: a 4-byte word, then the 204-byte DrvEccKeyPairImport of obr_driver.h. */
#define OBR_ASYM_IMPORT_RSA_EXCHANGE 0x80000000u
#define OBR_ASYM_IMPORT_RSA_SIGN     0x80000001u
#define OBR_ASYM_IMPORT_ECC          0x80000002u
#define OBR_ASYM_IMPORT_ENVELOPED    0x80000003u /* not offered: result 1 */

/* Symmetric algorithm identifiers (SymmKeyBlock.ulAlgId). The DES family runs in the library,
 * the others in the token. */
#define SYMM_ALG_3DES_2KEY 1u
#define SYMM_ALG_DES       2u
#define SYMM_ALG_3DES_3KEY 4u
#define SYMM_ALG_SSF33     8u
#define SYMM_ALG_SM1       16u
#define SYMM_ALG_SM4       32u

/* ObrImportSymmKey u4EnvType: only plain keys are imported; 0, 0x80000000 and 0x80000001 are
 * accepted as values and answered with 1. */
#define OBR_SYMM_IMPORT_PLAIN 1u

/* Key parameters (ObrSetSymmKeyParam, ObrGetSymmKeyParam u4ParamType). For software keys: the IV
 * is 8 bytes, the modes 4 bytes; token keys take the token's lengths. */
#define OBR_KEYPARAM_ALG      0u /* get only */
#define OBR_KEYPARAM_IV       1u
#define OBR_KEYPARAM_CHAINING 2u
#define OBR_KEYPARAM_PADDING  3u
#define OBR_CHAIN_ECB 0u /* any other value: CBC */
#define OBR_CHAIN_CBC 1u
#define OBR_PAD_NONE  0u
#define OBR_PAD_PKCS5 1u /* any other value: none */

/* Software symmetric key handles: this base plus the slot 0..15. */
#define OBR_SOFTKEY_HANDLE_BASE 0xFF000000u
#define OBR_SOFTKEY_SLOTS       16u

/* ObrEncrypt, ObrDecrypt u4Flag: 1 = complete operation (end of a symmetric stream, PKCS #1 v1.5
 * padding for RSA); any other value = symmetric stream update, raw RSA block. */
#define OBR_CRYPT_COMPLETE 1u
#define OBR_CRYPT_UPDATE   0u

/* Digest identifiers (ObrHashInit u4AlgID); 0, 3 and 4 answer RC_NOT_SUPPORTED. */
#define HASH_ALG_SHA1   1u
#define HASH_ALG_SHA256 2u
#define HASH_ALG_SM3    5u
/* ObrHash u4FinalFlag. */
#define OBR_HASH_UPDATE 0u
#define OBR_HASH_FINAL  1u

/* ObrVerifyDevPin, ObrChangeDevPin u4Mode. */
#define OBR_DEVPIN_MODE_PIN     0u /* device PIN text */
#define OBR_DEVPIN_MODE_AUTHKEY 1u /* 16-byte device-authentication key */
#define OBR_DEV_AUTH_KEY_LEN    16u
#define OBR_DEV_RETRY_MAX       15u /* highest retry limit of ObrFormatDev */

/* ObrLibControl u4Command: back to the uninitialised state. */
#define OBR_LIBCTL_REINIT 1u

/* ---------------------------------------------------------------------------------------------
 * Records that cross the boundary */

#pragma pack(push, 1)

/* Device information (ObrGetDevInfo), 304 bytes. Text fields are copied from the token at full
 * width: NUL-padded, not always terminated. */
typedef struct DevInfoRecord {
  OBR_BYTE m_u1Reserved1[24];    /* 0 */
  char m_szManufacturer[64];     /* 24 */
  char m_szIssuer[64];           /* 88 */
  char m_szLabel[32];            /* 152 */
  char m_szSerialNumber[32];     /* 184 */
  OBR_U32 m_u4AlgSymCap;         /* 216: the token's symmetric capability word */
  OBR_U32 m_u4AlgAsymCap;        /* 220 */
  OBR_U32 m_u4AlgHashCap;        /* 224 */
  OBR_U32 m_u4TotalSpace;        /* 228: bytes */
  OBR_U32 m_u4FreeSpace;         /* 232: bytes */
  OBR_U32 m_u4Valid;             /* 236: always 1 */
  OBR_BYTE m_u1Reserved2[64];    /* 240 */
} DevInfoRecord;

/* File attributes (ObrGetFileAttr), 88 bytes. */
typedef struct FileAttrRecord {
  char m_szFileName[64];         /* 0: NUL-terminated, zero-filled */
  OBR_U32 m_u4Reserved1;         /* 64 */
  OBR_U32 m_u4FileSize;          /* 68: bytes */
  OBR_U32 m_u4ReadRight;         /* 72: OBR_RIGHT_* */
  OBR_U32 m_u4WriteRight;        /* 76: OBR_RIGHT_* */
  OBR_U32 m_u4Reserved2[2];      /* 80 */
} FileAttrRecord;

/* Container attributes (ObrGetContainerAttr), 112 bytes. */
typedef struct ContainerAttrRecord {
  char m_szContainerName[64];    /* 0: NUL-terminated, zero-filled */
  OBR_U32 m_u4Reserved1;         /* 64 */
  OBR_U32 m_u4SignCertStored;    /* 68: 1 when a signature certificate is stored */
  OBR_U32 m_u4SignAlgID;         /* 72: ASYM_ALG_* of the signature pair, or 0 */
  OBR_U32 m_u4ExchCertStored;    /* 76: 1 when an exchange certificate is stored */
  OBR_U32 m_u4ExchAlgID;         /* 80: ASYM_ALG_* of the exchange pair, or 0 */
  OBR_BYTE m_u1HasSignKey;       /* 84: 1 when a signature pair exists */
  OBR_BYTE m_u1HasExchKey;       /* 85: 1 when an exchange pair exists */
  OBR_BYTE m_u1Reserved2[26];    /* 86 */
} ContainerAttrRecord;

/* Public keys (ObrReadPubKey). Every form opens with the algorithm word and the bit length;
 * numbers are big-endian, most significant byte first, exactly bit length / 8 bytes. */
typedef struct PubKeyBlobHead {
  OBR_U32 m_u4AlgID;             /* ASYM_ALG_* */
  OBR_U32 m_u4BitLen;
} PubKeyBlobHead;

typedef struct PubKeyBlobRsa1024 {
  OBR_U32 m_u4AlgID;             /* ASYM_ALG_RSA1024 */
  OBR_U32 m_u4BitLen;            /* 1024 */
  OBR_BYTE m_u1PublicExponent[4];
  OBR_BYTE m_u1Modulus[128];
} PubKeyBlobRsa1024;

typedef struct PubKeyBlobRsa2048 {
  OBR_U32 m_u4AlgID;             /* ASYM_ALG_RSA2048 */
  OBR_U32 m_u4BitLen;            /* 2048 */
  OBR_BYTE m_u1PublicExponent[4];
  OBR_BYTE m_u1Modulus[256];
} PubKeyBlobRsa2048;

typedef struct PubKeyBlobEcc256 {
  OBR_U32 m_u4AlgID;             /* ASYM_ALG_ECC */
  OBR_U32 m_u4BitLen;            /* 256 */
  OBR_BYTE m_u1X[32];
  OBR_BYTE m_u1Y[32];
} PubKeyBlobEcc256;

/* Length of the RSA form for a bit length, and of the elliptic-curve form. */
#define OBR_PUBKEY_RSA_LEN(bits) (12u + (bits) / 8u)
#define OBR_PUBKEY_ECC_LEN(bits) (8u + 2u * ((bits) / 8u))
/* The length that answers a null buffer and the smallest buffer ObrReadPubKey accepts. */
#define OBR_PUBKEY_QUERY_LEN 268u

#pragma pack(pop)

/* Symmetric key block (ObrImportSymmKey pblkSymmKey): three words; the third is the address of
 * the key bytes (16 for SYMM_ALG_3DES_2KEY, 8 for SYMM_ALG_DES, 24 for SYMM_ALG_3DES_3KEY, 16 for
 * the token ciphers), so it is pointer-size and the block is 12 bytes on 32-bit builds. */
typedef struct SymmKeyBlock {
  OBR_U32 ulAlgId;               /* SYMM_ALG_* */
  OBR_U32 ulReserved;            /* not read */
  const OBR_BYTE* pu1Key;
} SymmKeyBlock;

OBR_STATIC_ASSERT(sizeof(DevInfoRecord) == 304, DevInfoRecord_size);
OBR_STATIC_ASSERT(sizeof(FileAttrRecord) == 88, FileAttrRecord_size);
OBR_STATIC_ASSERT(sizeof(ContainerAttrRecord) == 112, ContainerAttrRecord_size);
OBR_STATIC_ASSERT(sizeof(PubKeyBlobHead) == 8, PubKeyBlobHead_size);
OBR_STATIC_ASSERT(sizeof(PubKeyBlobRsa1024) == OBR_PUBKEY_RSA_LEN(1024), PubKeyBlobRsa1024_size);
OBR_STATIC_ASSERT(sizeof(PubKeyBlobRsa2048) == OBR_PUBKEY_RSA_LEN(2048), PubKeyBlobRsa2048_size);
OBR_STATIC_ASSERT(sizeof(PubKeyBlobEcc256) == OBR_PUBKEY_ECC_LEN(256), PubKeyBlobEcc256_size);
OBR_STATIC_ASSERT(offsetof(SymmKeyBlock, pu1Key) == 8, SymmKeyBlock_key_offset);
OBR_STATIC_ASSERT(sizeof(SymmKeyBlock) == 8 + sizeof(void*), SymmKeyBlock_size);

/* ---------------------------------------------------------------------------------------------
 * Operations, in table order */

/* Devices */

/* Slot 2: the next insert or remove event this thread has not seen. Out: port and event type
 * (OBR_EVENT_*); several events on one port since the last call come as the latest one.
 * u4Flag OBR_WAIT_POLL: RC_NO_EVENT when there is none; OBR_WAIT_BLOCK: waits. */
typedef OBR_U32 (OBR_API *PFN_ObrWaitForDevEvent)(OBR_U32* pu4Port, OBR_U32* pu4Event,
                                                  OBR_U32 u4Flag);
/* Slot 3: ports holding a device, in ascending order. In: capacity of pu4Ports in *pu4PortNum;
 * out: the count. Null pu4Ports asks for the count; too small: RC_BUFFER_TOO_SMALL, count kept. */
typedef OBR_U32 (OBR_API *PFN_ObrEnumDev)(OBR_U32* pu4Ports, OBR_U32* pu4PortNum);
/* Slots 4, 5: take and release the device for this process (waits without limit). */
typedef OBR_U32 (OBR_API *PFN_ObrLockDev)(OBR_U32 u4Port);
typedef OBR_U32 (OBR_API *PFN_ObrUnlockDev)(OBR_U32 u4Port);
/* Slot 6: the 304-byte device information (cached per port after the first call). */
typedef OBR_U32 (OBR_API *PFN_ObrGetDevInfo)(OBR_U32 u4Port, DevInfoRecord* pblkDevInfo);
/* Slot 7: u4RandLen random bytes from the token. */
typedef OBR_U32 (OBR_API *PFN_ObrGetRand)(OBR_U32 u4Port, OBR_BYTE* pu1Rand, OBR_U32 u4RandLen);

/* Applications */

/* Slot 8: application names as a multi-string (each name and a NUL, then one more NUL). In:
 * buffer size; out: list length. Null buffer asks for the length; a buffer too small is left as
 * it is and the call answers 0 with the length unchanged. */
typedef OBR_U32 (OBR_API *PFN_ObrEnumApp)(OBR_U32 u4Port, void* pvAppList,
                                          OBR_U32* pu4AppListLen);
/* Slot 9: creates an application with its administrator (SO) and user PINs and their retry
 * limits; u4Flag OBR_APP_FLAG_*. Names are at most 31 characters. */
typedef OBR_U32 (OBR_API *PFN_ObrCreateApp)(OBR_U32 u4Port, const char* szAppName,
                                            const void* pvSoPin, OBR_U32 u4SoPinLen,
                                            OBR_U32 u4SoPinCount, const void* pvUserPin,
                                            OBR_U32 u4UserPinLen, OBR_U32 u4UserPinCount,
                                            OBR_U32 u4Flag);
/* Slot 10: opens an application; opening it again gives the same handle. */
typedef OBR_U32 (OBR_API *PFN_ObrOpenApp)(OBR_U32 u4Port, const char* szAppName,
                                          OBR_HANDLE* phApp);
/* Slot 11: deletes an application. */
typedef OBR_U32 (OBR_API *PFN_ObrDeleteApp)(OBR_U32 u4Port, const char* szAppName);

/* PINs (texts are pointer and length; no NUL needed) */

/* Slot 12: verifies a PIN (OBR_PIN_*) of at most 63 bytes. Wrong: RC_PIN_WRONG + tries left. */
typedef OBR_U32 (OBR_API *PFN_ObrVerifyPin)(OBR_HANDLE hApp, const void* pvPin, OBR_U32 u4PinLen,
                                            OBR_U32 u4PinType);
/* Slot 13: changes a PIN; both texts at most 31 bytes. */
typedef OBR_U32 (OBR_API *PFN_ObrChangePin)(OBR_HANDLE hApp, const void* pvOldPin,
                                            OBR_U32 u4OldPinLen, const void* pvNewPin,
                                            OBR_U32 u4NewPinLen, OBR_U32 u4PinType);
/* Slot 14: with the administrator PIN, sets a new user PIN; both at most 31 bytes. */
typedef OBR_U32 (OBR_API *PFN_ObrUnblockPin)(OBR_HANDLE hApp, const void* pvSOPin,
                                             OBR_U32 u4SOPinLen, const void* pvNewUserPin,
                                             OBR_U32 u4NewUserPinLen);
/* Slots 15 and 80: retry limit, tries left and the token's default-PIN flag of the user PIN
 * (slot 15) or the administrator PIN (slot 80). */
typedef OBR_U32 (OBR_API *PFN_ObrGetUserPinInfo)(OBR_HANDLE hApp, OBR_BYTE* pu1MaxCount,
                                                 OBR_BYTE* pu1LeftCount,
                                                 OBR_U32* pu4DefaultPinFlag);
typedef OBR_U32 (OBR_API *PFN_ObrGetAdminPinInfo)(OBR_HANDLE hApp, OBR_BYTE* pu1MaxCount,
                                                  OBR_BYTE* pu1LeftCount,
                                                  OBR_U32* pu4DefaultPinFlag);
/* Slot 16: logs the application out of every role (u4PinType must be 0 or 1). */
typedef OBR_U32 (OBR_API *PFN_ObrClearPin)(OBR_HANDLE hApp, OBR_U32 u4PinType);

/* Files */

/* Slot 17: file names, each followed by a NUL; the length counts the names and their NULs. Null
 * buffer asks for the length. */
typedef OBR_U32 (OBR_API *PFN_ObrEnumFiles)(OBR_HANDLE hApp, void* pvFileList,
                                            OBR_U32* pu4FileListLen);
/* Slot 18: creates a file of fixed size with OBR_RIGHT_* rights (u4DeleteSec is not used). */
typedef OBR_U32 (OBR_API *PFN_ObrCreateFile)(OBR_HANDLE hApp, const char* szFileName,
                                             OBR_U32 u4FileSize, OBR_U32 u4ReadSec,
                                             OBR_U32 u4WriteSec, OBR_U32 u4DeleteSec);
/* Slot 19: opens a file; opening it again gives the same handle. */
typedef OBR_U32 (OBR_API *PFN_ObrOpenFile)(OBR_HANDLE hApp, const char* szFileName,
                                           OBR_HANDLE* phFile);
/* Slot 20: the 88-byte attributes of an open file. */
typedef OBR_U32 (OBR_API *PFN_ObrGetFileAttr)(OBR_HANDLE hFile, FileAttrRecord* pblkFileAttr);
/* Slots 21, 22: read and write u4Size bytes at u4Offset; the range must lie inside the file. */
typedef OBR_U32 (OBR_API *PFN_ObrReadFile)(OBR_HANDLE hFile, void* pvReadData, OBR_U32 u4Offset,
                                           OBR_U32 u4Size);
typedef OBR_U32 (OBR_API *PFN_ObrWriteFile)(OBR_HANDLE hFile, const void* pvWriteData,
                                            OBR_U32 u4Offset, OBR_U32 u4Size);
/* Slot 23: deletes a file. */
typedef OBR_U32 (OBR_API *PFN_ObrDeleteFile)(OBR_HANDLE hApp, const char* szFileName);

/* Containers, certificates, asymmetric keys */

/* Slot 24: container names as a multi-string; null buffer asks for the length. */
typedef OBR_U32 (OBR_API *PFN_ObrEnumContainer)(OBR_HANDLE hApp, void* pvContainerList,
                                                OBR_U32* pu4ContainerListLen);
/* Slot 25: creates a container and leaves it closed (u4DeleteSec is not used). */
typedef OBR_U32 (OBR_API *PFN_ObrCreateContainer)(OBR_HANDLE hApp, const char* szContainerName,
                                                  OBR_U32 u4DeleteSec);
/* Slot 26: opens a container; close it with ObrCloseHandle. */
typedef OBR_U32 (OBR_API *PFN_ObrOpenContainer)(OBR_HANDLE hApp, const char* szContainerName,
                                                OBR_HANDLE* phContainer);
/* Slot 27: the 112-byte attributes of a container. */
typedef OBR_U32 (OBR_API *PFN_ObrGetContainerAttr)(OBR_HANDLE hContainer,
                                                   ContainerAttrRecord* pblkContainerAttr);
/* Slot 28: generates a pair (ASYM_ALG_*, OBR_GEN_*); out the public and private key handles,
 * each optional. */
typedef OBR_U32 (OBR_API *PFN_ObrAsymGenKey)(OBR_HANDLE hContainer, OBR_HANDLE* phPubKey,
                                             OBR_HANDLE* phPriKey, OBR_U32 u4AlgID,
                                             OBR_U32 u4GenFlag);
/* Slot 29: deletes a container with its keys and certificates. */
typedef OBR_U32 (OBR_API *PFN_ObrDeleteContainer)(OBR_HANDLE hApp, const char* szContainerName);

/* Symmetric keys */

/* Slot 30: answers 1; the arguments are not read. */
typedef OBR_U32 (OBR_API *PFN_ObrGetSymmKey)(OBR_ENTRY uReserved1, OBR_ENTRY uReserved2,
                                             OBR_ENTRY uReserved3);
/* Slots 31, 32: key parameters (OBR_KEYPARAM_*); get: null buffer asks for the size. */
typedef OBR_U32 (OBR_API *PFN_ObrSetSymmKeyParam)(OBR_HANDLE hKey, const void* pvParam,
                                                  OBR_U32 u4ParamLen, OBR_U32 u4ParamType);
typedef OBR_U32 (OBR_API *PFN_ObrGetSymmKeyParam)(OBR_HANDLE hKey, void* pvParam,
                                                  OBR_U32* pu4ParamLen, OBR_U32 u4ParamType);
/* Slot 33: imports a plain key (u4EnvType OBR_SYMM_IMPORT_PLAIN). DES-family keys become software
 * keys of the library; token ciphers are set on the token that owns hHandle (an application or
 * container handle). Out: the key handle. All 16 software slots taken: 2. */
typedef OBR_U32 (OBR_API *PFN_ObrImportSymmKey)(OBR_HANDLE hHandle,
                                                const SymmKeyBlock* pblkSymmKey,
                                                OBR_U32 u4KeyBlobLen, OBR_U32 u4EnvType,
                                                OBR_HANDLE* phKey);
/* Slot 34: checks its arguments and answers u4EnvType (0 or 1); nothing is exported. */
typedef OBR_U32 (OBR_API *PFN_ObrExportSymmKey)(OBR_HANDLE hHandle, OBR_U32 u4AlgID,
                                                const void* pvWrapKey, void* pvKeyBlob,
                                                OBR_U32 u4EnvType, OBR_U32* pu4KeyBlobLen);

/* Encryption, signatures */

/* Slots 35, 36: encrypt or decrypt with a public, token or software key (u4Flag
 * OBR_CRYPT_*). In/out output length. */
typedef OBR_U32 (OBR_API *PFN_ObrEncrypt)(OBR_HANDLE hKey, const void* pvInput,
                                          OBR_U32 u4InputLen, void* pvOutput,
                                          OBR_U32* pu4OutputLen, OBR_U32 u4Flag);
typedef OBR_U32 (OBR_API *PFN_ObrDecrypt)(OBR_HANDLE hKey, const void* pvInput,
                                          OBR_U32 u4InputLen, void* pvOutput,
                                          OBR_U32* pu4OutputLen, OBR_U32 u4Flag);
/* Slot 37: signs the data as given (elliptic curve: a 32-byte digest). Null pvSignature asks for
 * the length (RSA: modulus bytes; elliptic curve: r and s, 64 bytes). */
typedef OBR_U32 (OBR_API *PFN_ObrSign)(OBR_HANDLE hSignKey, const void* pvSignData,
                                       OBR_U32 u4SignDataLen, void* pvSignature,
                                       OBR_U32* pu4SignatureLen);
/* Slot 38: elliptic curve: checks the signature over pvSignData (in, *pu4SignDataLen bytes).
 * RSA: opens the signature block and returns the signed data (out) for the caller to compare. */
typedef OBR_U32 (OBR_API *PFN_ObrVerifySignature)(OBR_HANDLE hPubKey, const void* pvSignature,
                                                  OBR_U32 u4SignatureLen, void* pvSignData,
                                                  OBR_U32* pu4SignDataLen);

/* Digests */

/* Slot 39: opens a digest (HASH_ALG_*) on the token of a port. */
typedef OBR_U32 (OBR_API *PFN_ObrHashInit)(OBR_U32 u4Port, OBR_U32 u4AlgID, OBR_HANDLE* phHash);
/* Slots 40, 41: answer 1; the arguments are not read. */
typedef OBR_U32 (OBR_API *PFN_ObrHashSetIV)(OBR_ENTRY uReserved1, OBR_ENTRY uReserved2,
                                            OBR_ENTRY uReserved3);
typedef OBR_U32 (OBR_API *PFN_ObrHashGetParam)(OBR_ENTRY uReserved1, OBR_ENTRY uReserved2,
                                               OBR_ENTRY uReserved3, OBR_ENTRY uReserved4);
/* Slot 42: feeds data (u4FinalFlag OBR_HASH_UPDATE) or feeds the last piece and gives the digest
 * (OBR_HASH_FINAL); every call carries data. One stream at a time per process. */
typedef OBR_U32 (OBR_API *PFN_ObrHash)(OBR_HANDLE hHash, void* pvOutput, OBR_U32* pu4OutputLen,
                                       const void* pvInput, OBR_U32 u4InputLen,
                                       OBR_U32 u4FinalFlag);
/* Slot 43: closes any handle of this table: container, key, digest or software key. */
typedef OBR_U32 (OBR_API *PFN_ObrCloseHandle)(OBR_HANDLE hHandle);
/* Slot 44: imports a plain key pair (u4EnvType OBR_ASYM_IMPORT_*). */
typedef OBR_U32 (OBR_API *PFN_ObrImportAsymKey)(OBR_HANDLE hContainer, const void* pvKeyBlob,
                                                OBR_U32 u4KeyBlobLen, OBR_U32 u4EnvType);
/* Slot 45: deletes the signature pair (u4KeyType 2, 8) or the exchange pair (others, 1..15). */
typedef OBR_U32 (OBR_API *PFN_ObrDeleteAsymKey)(OBR_HANDLE hContainer, OBR_U32 u4KeyType);
/* Slot 46: deletes a certificate (OBR_CERT_*). */
typedef OBR_U32 (OBR_API *PFN_ObrDeleteCert)(OBR_HANDLE hContainer, OBR_U32 u4CertType);
/* Slot 47: a public key (OBR_KEY_*_PUBLIC) as a PubKeyBlob form. Null buffer asks for
 * OBR_PUBKEY_QUERY_LEN (268) for RSA, the blob length for elliptic curve. */
typedef OBR_U32 (OBR_API *PFN_ObrReadPubKey)(OBR_HANDLE hContainer, void* pvPubKey,
                                             OBR_U32* pu4PubKeyLen, OBR_U32 u4KeyFlag);
/* Slots 48, 49: store and read a certificate (OBR_CERT_*); read: null buffer asks for the
 * length. */
typedef OBR_U32 (OBR_API *PFN_ObrWriteCert)(OBR_HANDLE hContainer, const void* pvData,
                                            OBR_U32 u4DataLen, OBR_U32 u4CertFlag);
typedef OBR_U32 (OBR_API *PFN_ObrReadCert)(OBR_HANDLE hContainer, void* pvCert,
                                           OBR_U32* pu4CertLen, OBR_U32 u4CertFlag);
/* Slot 50: handle of a key of the container (OBR_KEY_*). */
typedef OBR_U32 (OBR_API *PFN_ObrGetAsymKeyHandle)(OBR_HANDLE hContainer, OBR_U32 u4KeyType,
                                                   OBR_HANDLE* phKey);

/* Library and device control */

/* Slot 51: u4Command OBR_LIBCTL_REINIT returns the library to its uninitialised state (the next
 * device call initialises again) and answers the driver's result; other commands do nothing. */
typedef OBR_U32 (OBR_API *PFN_ObrLibControl)(OBR_U32 u4Reserved1, OBR_U32 u4Command,
                                             OBR_U32 u4Reserved3, OBR_U32 u4Reserved4);
/* Slot 52: resets the token; the two values go to the driver unchanged (obr_driver.h: 0 logs
 * every application out, 1 also closes every handle). */
typedef OBR_U32 (OBR_API *PFN_ObrResetDev)(OBR_U32 u4Port, OBR_U32 u4ResetType,
                                           OBR_U32 u4Reserved);
/* Slot 67: formats the token: device PIN text and its retry limit, 16-byte device-authentication
 * key and a second limit (checked to be at most 15, not used); u4Reserved is ignored. */
typedef OBR_U32 (OBR_API *PFN_ObrFormatDev)(OBR_U32 u4Port, const void* pvDevPin,
                                            OBR_U32 u4DevPinLen, OBR_U32 u4DevPinRetry,
                                            const OBR_BYTE* pu1AuthKey, OBR_U32 u4AuthKeyLen,
                                            OBR_U32 u4AuthKeyRetry, OBR_U32 u4Reserved);
/* Slot 68: device PIN (u4Mode OBR_DEVPIN_MODE_PIN) or device authentication with the 16-byte
 * key (OBR_DEVPIN_MODE_AUTHKEY). */
typedef OBR_U32 (OBR_API *PFN_ObrVerifyDevPin)(OBR_U32 u4Port, const void* pvData,
                                               OBR_U32 u4DataLen, OBR_U32 u4Mode);
/* Slot 69: deletes every application of the token. */
typedef OBR_U32 (OBR_API *PFN_ObrBlankDev)(OBR_U32 u4Port);
/* Slot 70: sets the token's label (the cached device information keeps the old one). */
typedef OBR_U32 (OBR_API *PFN_ObrSetDevLabel)(OBR_U32 u4Port, const char* szLabel);
/* Slot 71: changes the device PIN (u4Mode OBR_DEVPIN_MODE_PIN; the key mode answers 1). */
typedef OBR_U32 (OBR_API *PFN_ObrChangeDevPin)(OBR_U32 u4Port, const void* pvOldPin,
                                               OBR_U32 u4OldPinLen, const void* pvNewPin,
                                               OBR_U32 u4NewPinLen, OBR_U32 u4Mode);
/* Slot 72: checks its arguments only; nothing is sent to the token. */
typedef OBR_U32 (OBR_API *PFN_ObrUnblockDevPin)(OBR_U32 u4Port, const void* pvAuthData,
                                                OBR_U32 u4AuthDataLen, const void* pvNewPin,
                                                OBR_U32 u4NewPinLen);
/* Slot 73: sends one raw command; in/out response length. */
typedef OBR_U32 (OBR_API *PFN_ObrSendAPDU)(OBR_U32 u4Port, const OBR_BYTE* pu1Send,
                                           OBR_U32 u4SendLen, OBR_BYTE* pu1Recv,
                                           OBR_U32* pu4RecvLen);
/* Slot 76 (1.1): the port of a device name (compared without regard to case; a removed device
 * keeps its port). No such name: 1. An empty name is compared like any other: it matches the
 * first port whose record holds no name, and answers 1 only when every record holds one. */
typedef OBR_U32 (OBR_API *PFN_ObrGetDevPort)(const char* szDevName, OBR_U32* pu4Port);
/* Slot 77 (1.1): the device name of a port with its NUL. In: buffer size; null buffer asks for
 * the size; too small: RC_BUFFER_TOO_SMALL with the size stored. */
typedef OBR_U32 (OBR_API *PFN_ObrGetDevName)(OBR_U32 u4Port, char* szDevName,
                                             OBR_U32* pu4DevNameLen);

/* ---------------------------------------------------------------------------------------------
 * The table: 81 pointer-size entries. Slots that do nothing take the number of 32-bit arguments
 * given beside them, ignore them and answer 0. */

typedef struct ObrFunctionList {
  OBR_ENTRY u4Major; /* 0: in: requested major version; out: granted */
  OBR_ENTRY u4Minor; /* 1: in: requested minor version; out: granted */
  PFN_ObrWaitForDevEvent ObrWaitForDevEvent;   /* 2 */
  PFN_ObrEnumDev ObrEnumDev;                   /* 3 */
  PFN_ObrLockDev ObrLockDev;                   /* 4 */
  PFN_ObrUnlockDev ObrUnlockDev;               /* 5 */
  PFN_ObrGetDevInfo ObrGetDevInfo;             /* 6 */
  PFN_ObrGetRand ObrGetRand;                   /* 7 */
  PFN_ObrEnumApp ObrEnumApp;                   /* 8 */
  PFN_ObrCreateApp ObrCreateApp;               /* 9 */
  PFN_ObrOpenApp ObrOpenApp;                   /* 10 */
  PFN_ObrDeleteApp ObrDeleteApp;               /* 11 */
  PFN_ObrVerifyPin ObrVerifyPin;               /* 12 */
  PFN_ObrChangePin ObrChangePin;               /* 13 */
  PFN_ObrUnblockPin ObrUnblockPin;             /* 14 */
  PFN_ObrGetUserPinInfo ObrGetUserPinInfo;     /* 15 */
  PFN_ObrClearPin ObrClearPin;                 /* 16 */
  PFN_ObrEnumFiles ObrEnumFiles;               /* 17 */
  PFN_ObrCreateFile ObrCreateFile;             /* 18 */
  PFN_ObrOpenFile ObrOpenFile;                 /* 19 */
  PFN_ObrGetFileAttr ObrGetFileAttr;           /* 20 */
  PFN_ObrReadFile ObrReadFile;                 /* 21 */
  PFN_ObrWriteFile ObrWriteFile;               /* 22 */
  PFN_ObrDeleteFile ObrDeleteFile;             /* 23 */
  PFN_ObrEnumContainer ObrEnumContainer;       /* 24 */
  PFN_ObrCreateContainer ObrCreateContainer;   /* 25 */
  PFN_ObrOpenContainer ObrOpenContainer;       /* 26 */
  PFN_ObrGetContainerAttr ObrGetContainerAttr; /* 27 */
  PFN_ObrAsymGenKey ObrAsymGenKey;             /* 28 */
  PFN_ObrDeleteContainer ObrDeleteContainer;   /* 29 */
  PFN_ObrGetSymmKey ObrGetSymmKey;             /* 30 */
  PFN_ObrSetSymmKeyParam ObrSetSymmKeyParam;   /* 31 */
  PFN_ObrGetSymmKeyParam ObrGetSymmKeyParam;   /* 32 */
  PFN_ObrImportSymmKey ObrImportSymmKey;       /* 33 */
  PFN_ObrExportSymmKey ObrExportSymmKey;       /* 34 */
  PFN_ObrEncrypt ObrEncrypt;                   /* 35 */
  PFN_ObrDecrypt ObrDecrypt;                   /* 36 */
  PFN_ObrSign ObrSign;                         /* 37 */
  PFN_ObrVerifySignature ObrVerifySignature;   /* 38 */
  PFN_ObrHashInit ObrHashInit;                 /* 39 */
  PFN_ObrHashSetIV ObrHashSetIV;               /* 40 */
  PFN_ObrHashGetParam ObrHashGetParam;         /* 41 */
  PFN_ObrHash ObrHash;                         /* 42 */
  PFN_ObrCloseHandle ObrCloseHandle;           /* 43 */
  PFN_ObrImportAsymKey ObrImportAsymKey;       /* 44 */
  PFN_ObrDeleteAsymKey ObrDeleteAsymKey;       /* 45 */
  PFN_ObrDeleteCert ObrDeleteCert;             /* 46 */
  PFN_ObrReadPubKey ObrReadPubKey;             /* 47 */
  PFN_ObrWriteCert ObrWriteCert;               /* 48 */
  PFN_ObrReadCert ObrReadCert;                 /* 49 */
  PFN_ObrGetAsymKeyHandle ObrGetAsymKeyHandle; /* 50 */
  PFN_ObrLibControl ObrLibControl;             /* 51 */
  PFN_ObrResetDev ObrResetDev;                 /* 52 */
  void* pReserved53;                           /* 53: does nothing, 2 arguments */
  void* pReserved54;                           /* 54: 3 arguments */
  void* pReserved55;                           /* 55: 4 arguments */
  void* pReserved56;                           /* 56: 4 arguments */
  void* pReserved57;                           /* 57: 4 arguments */
  void* pReserved58;                           /* 58: 3 arguments */
  void* pReserved59;                           /* 59: 2 arguments */
  void* pReserved60;                           /* 60: 4 arguments */
  void* pReserved61;                           /* 61: 4 arguments */
  void* pReserved62;                           /* 62: 2 arguments */
  void* pReserved63;                           /* 63: 4 arguments */
  void* pReserved64;                           /* 64: 2 arguments */
  void* pReserved65;                           /* 65: 3 arguments */
  void* pReserved66;                           /* 66: 2 arguments */
  PFN_ObrFormatDev ObrFormatDev;               /* 67 */
  PFN_ObrVerifyDevPin ObrVerifyDevPin;         /* 68 */
  PFN_ObrBlankDev ObrBlankDev;                 /* 69 */
  PFN_ObrSetDevLabel ObrSetDevLabel;           /* 70 */
  PFN_ObrChangeDevPin ObrChangeDevPin;         /* 71 */
  PFN_ObrUnblockDevPin ObrUnblockDevPin;       /* 72 */
  PFN_ObrSendAPDU ObrSendAPDU;                 /* 73 */
  void* pReserved74;                           /* 74: does nothing, 3 arguments */
  void* pReserved75;                           /* 75: 4 arguments */
  PFN_ObrGetDevPort ObrGetDevPort;             /* 76: version 1.1 and later */
  PFN_ObrGetDevName ObrGetDevName;             /* 77: version 1.1 and later */
  void* pReserved78;                           /* 78: 4 arguments; version 1.2 and later */
  void* pReserved79;                           /* 79: 4 arguments; version 1.2 and later */
  PFN_ObrGetAdminPinInfo ObrGetAdminPinInfo;   /* 80 */
} ObrFunctionList;

OBR_STATIC_ASSERT(sizeof(ObrFunctionList) == OBR_MAIN_TABLE_ENTRIES * sizeof(void*),
                  ObrFunctionList_size);
OBR_STATIC_ASSERT(offsetof(ObrFunctionList, ObrResetDev) == 52 * sizeof(void*),
                  ObrFunctionList_slot52);
OBR_STATIC_ASSERT(offsetof(ObrFunctionList, ObrFormatDev) == 67 * sizeof(void*),
                  ObrFunctionList_slot67);
OBR_STATIC_ASSERT(offsetof(ObrFunctionList, ObrGetDevPort) == 76 * sizeof(void*),
                  ObrFunctionList_slot76);
OBR_STATIC_ASSERT(offsetof(ObrFunctionList, ObrGetAdminPinInfo) == 80 * sizeof(void*),
                  ObrFunctionList_slot80);

/* Fills the table for the version requested in u4Major/u4Minor and writes the grant there: 1.2,
 * 1.1, or 0.0 below 1.1. Slots of a version not granted keep what the host had in them. Null
 * table: RC_BAD_ARGUMENT. Needs no initialisation, writes no trace, may be called any number of
 * times. */
OBR_EXPORT OBR_U32 OBR_API ObrGetFunctionList(ObrFunctionList* pList);
typedef OBR_U32 (OBR_API *PFN_ObrGetFunctionList)(ObrFunctionList* pList);

#ifdef __cplusplus
}
#endif

#endif
