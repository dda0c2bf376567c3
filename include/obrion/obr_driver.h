/* The token driver contract: the table a token driver library fills, its records, values and
 * result codes.
 *
 * The driver library lies beside the middleware library and exports one function,
 * "GetFunctionlistAddr" (DrvGetFunctionListFn). The library calls it once with the address of its
 * DriverTable, whose Version word it has set to 1; the driver fills every slot it implements,
 * leaves the others null, sets Version to the contract version it honours (DRV_CONTRACT_VERSION)
 * and returns SAR_OK. Slots 1..38 are the GM/T 0016 smart-key functions in their standard order;
 * later standard functions sit two places after their standard position; 81..113 are this
 * system's own functions. A slot the library never calls is pReserved<N> and stays null.
 *
 * Conventions of every slot:
 * - OBR_API calling convention; arguments are 32-bit values or pointers, handles are 32-bit;
 *   the result is SAR_OK (0) or one of the SAR_ codes below. Under __stdcall the callee removes
 *   its own arguments, so each slot is declared with exactly the arguments the library passes.
 * - Handles are never 0, and bits 24..27 give the handle's kind (DRV_HKIND_*): the library's
 *   close operation dispatches on them, and kind 0xF belongs to the library's own software keys.
 * - Names are NUL-terminated byte strings. Lists are multi-strings: each name ended by a NUL,
 *   the list ended by one more NUL; an empty list is two NULs (size 2).
 * - An in/out length holds the buffer's capacity on entry and the length of the answer on
 *   return. A null buffer asks for the length: the driver stores it and returns SAR_OK. A buffer
 *   that is too small: the driver stores the needed length, writes nothing else and returns
 *   SAR_BUFFER_TOO_SMALL.
 * - Records are byte-packed; integers in the platform's byte order; key numbers big-endian and
 *   right-aligned in their fields unless a record says otherwise.
 *
 * C99-clean and C++-clean. */
#ifndef OBRION_OBR_DRIVER_H
#define OBRION_OBR_DRIVER_H

#include "obr_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------------------------------------
 * Export and contract version */

#define DRV_EXPORT_GET_FUNCTION_LIST "GetFunctionlistAddr"
#define DRV_CONTRACT_VERSION         1u
#define DRV_TABLE_SLOTS              114u

/* ---------------------------------------------------------------------------------------------
 * Result codes (GM/T 0016) */

#define SAR_OK                        0x00000000u
#define SAR_FAIL                      0x0A000001u
#define SAR_UNKNOWNERR                0x0A000002u
#define SAR_NOTSUPPORTYETERR          0x0A000003u
#define SAR_FILEERR                   0x0A000004u
#define SAR_INVALIDHANDLEERR          0x0A000005u
#define SAR_INVALIDPARAMERR           0x0A000006u
#define SAR_READFILEERR               0x0A000007u
#define SAR_WRITEFILEERR              0x0A000008u
#define SAR_NAMELENERR                0x0A000009u
#define SAR_KEYUSAGEERR               0x0A00000Au
#define SAR_MODULUSLENERR             0x0A00000Bu
#define SAR_NOTINITIALIZEERR          0x0A00000Cu
#define SAR_OBJERR                    0x0A00000Du
#define SAR_MEMORYERR                 0x0A00000Eu
#define SAR_TIMEOUTERR                0x0A00000Fu
#define SAR_INDATALENERR              0x0A000010u
#define SAR_INDATAERR                 0x0A000011u
#define SAR_GENRANDERR                0x0A000012u
#define SAR_HASHOBJERR                0x0A000013u
#define SAR_HASHERR                   0x0A000014u
#define SAR_GENRSAKEYERR              0x0A000015u
#define SAR_RSAMODULUSLENERR          0x0A000016u
#define SAR_CSPIMPRTPUBKEYERR         0x0A000017u
#define SAR_RSAENCERR                 0x0A000018u
#define SAR_RSADECERR                 0x0A000019u
#define SAR_HASHNOTEQUALERR           0x0A00001Au
#define SAR_KEYNOTFOUNTERR            0x0A00001Bu
#define SAR_CERTNOTFOUNTERR           0x0A00001Cu
#define SAR_NOTEXPORTERR              0x0A00001Du
#define SAR_DECRYPTPADERR             0x0A00001Eu
#define SAR_MACLENERR                 0x0A00001Fu
#define SAR_BUFFER_TOO_SMALL          0x0A000020u
#define SAR_KEYINFOTYPEERR            0x0A000021u
#define SAR_NOT_EVENTERR              0x0A000022u
#define SAR_DEVICE_REMOVED            0x0A000023u
#define SAR_PIN_INCORRECT             0x0A000024u
#define SAR_PIN_LOCKED                0x0A000025u
#define SAR_PIN_INVALID               0x0A000026u
#define SAR_PIN_LEN_RANGE             0x0A000027u
#define SAR_USER_ALREADY_LOGGED_IN    0x0A000028u
#define SAR_USER_PIN_NOT_INITIALIZED  0x0A000029u
#define SAR_USER_TYPE_INVALID         0x0A00002Au
#define SAR_APPLICATION_NAME_INVALID  0x0A00002Bu
#define SAR_APPLICATION_EXISTS        0x0A00002Cu
#define SAR_USER_NOT_LOGGED_IN        0x0A00002Du
#define SAR_APPLICATION_NOT_EXISTS    0x0A00002Eu
#define SAR_FILE_ALREADY_EXIST        0x0A00002Fu
#define SAR_NO_ROOM                   0x0A000030u
#define SAR_FILE_NOT_EXIST            0x0A000031u
#define SAR_REACH_MAX_CONTAINER_COUNT 0x0A000032u

/* ---------------------------------------------------------------------------------------------
 * Values */

/* Device events (slot 1). */
#define DRV_EVENT_INSERTED 1u
#define DRV_EVENT_REMOVED  2u

/* Device states (slot 6). */
#define DRV_DEV_ABSENT  0u
#define DRV_DEV_PRESENT 1u
#define DRV_DEV_UNKNOWN 2u

/* Access rights of files and of file creation (slots 19, 24, 27, 92). */
#define DRV_RIGHT_NONE   0x00u
#define DRV_RIGHT_ADMIN  0x01u
#define DRV_RIGHT_USER   0x10u
#define DRV_RIGHT_ANYONE 0xFFu

/* PIN types at the driver (slots 14..16); the library's own numbering is the other way round. */
#define DRV_PIN_ADMIN 0u
#define DRV_PIN_USER  1u

/* Container types (slots 35, 97). */
#define DRV_CONTAINER_EMPTY 0u
#define DRV_CONTAINER_RSA   1u
#define DRV_CONTAINER_ECC   2u

/* Symmetric algorithms: family in the second byte, mode in the low byte (GM/T 0006). */
#define DRV_ALG_FAMILY_SM1   0x00000100u
#define DRV_ALG_FAMILY_SSF33 0x00000200u
#define DRV_ALG_FAMILY_SM4   0x00000400u
#define DRV_ALG_MODE_ECB     0x01u
#define DRV_ALG_MODE_CBC     0x02u
#define DRV_ALG_MODE_CFB     0x04u
#define DRV_ALG_MODE_OFB     0x08u
#define DRV_ALG_MODE_MAC     0x10u
#define DRV_ALG_SM1_ECB      0x00000101u
#define DRV_ALG_SM1_CBC      0x00000102u
#define DRV_ALG_SSF33_ECB    0x00000201u
#define DRV_ALG_SSF33_CBC    0x00000202u
#define DRV_ALG_SM4_ECB      0x00000401u
#define DRV_ALG_SM4_CBC      0x00000402u
#define DRV_ALG_SM4_CFB      0x00000404u
#define DRV_ALG_SM4_OFB      0x00000408u
#define DRV_ALG_SM4_MAC      0x00000410u
/* Low byte 0x03 is this system's "family only": the mode comes from the key parameter
 * DRV_KEYPARAM_CHAINING (ECB until set). These are what the library asks for in slot 63. */
#define DRV_ALG_SM1_PARAM    0x00000103u
#define DRV_ALG_SSF33_PARAM  0x00000203u
#define DRV_ALG_SM4_PARAM    0x00000403u
/* SM1 and SSF33 are not public; a software token reports them unsupported. */

/* Asymmetric algorithms (capability word of DrvDevInfo), GM/T 0006-2012 numbering. */
#define DRV_ALG_RSA          0x00010000u
#define DRV_ALG_SM2          0x00020100u
#define DRV_ALG_SM2_SIGN     0x00020200u
#define DRV_ALG_SM2_EXCHANGE 0x00020400u
#define DRV_ALG_SM2_ENCRYPT  0x00020800u

/* Digest algorithms (slot 72; capability word of DrvDevInfo). */
#define DRV_HASH_SM3    0x00000001u
#define DRV_HASH_SHA1   0x00000002u
#define DRV_HASH_SHA256 0x00000004u

/* Handle kinds in bits 24..27. Closing a handle of kind DRV_HKIND_DEVICE or DRV_HKIND_APP
 * through the library's close operation does nothing (devices are disconnected with slot 5 and
 * application handles are kept by the library's cache); containers are closed with slot 33,
 * every other kind with slot 80. Kind 0xF is reserved for the library's software keys and is
 * never given out by a driver. */
#define DRV_HKIND_SHIFT     24u
#define DRV_HKIND_MASK      0x0F000000u
#define DRV_HKIND_DEVICE    0x1u
#define DRV_HKIND_CONTAINER 0x2u
#define DRV_HKIND_FILE      0x3u
#define DRV_HKIND_KEY       0x4u
#define DRV_HKIND_DIGEST    0x5u
#define DRV_HKIND_APP       0x7u
#define DRV_HKIND_LIBRARY   0xFu
#define DRV_HANDLE_KIND(h)  (((OBR_U32)(h) & DRV_HKIND_MASK) >> DRV_HKIND_SHIFT)

/* Name limits of the library's buffers (bytes without the NUL). */
#define DRV_DEV_NAME_BUF     260u /* slot 1 buffer; device names at most 259 */
#define DRV_APP_NAME_MAX     31u
#define DRV_FILE_NAME_MAX    32u
#define DRV_FILE_NAME_BUF    36u  /* slot 94 buffer */
#define DRV_CONTAINER_NAME_MAX 63u
#define DRV_LABEL_MAX        32u

/* Lock time-out that waits without limit (slot 9). */
#define DRV_WAIT_INFINITE 0xFFFFFFFFu

/* Lengths of the device credentials (slots 13, 88..90). */
#define DRV_DEV_AUTH_LEN      16u
#define DRV_DEV_AUTH_KEY_LEN  16u
#define DRV_DEV_PIN_VALUE_LEN 16u

/* Application creation mode word (slot 92): which PINs start as default PINs, reported by the
 * default flag of slot 15 until they are changed. */
#define DRV_APPMODE_USER_PIN_DEFAULT  0x1u
#define DRV_APPMODE_ADMIN_PIN_DEFAULT 0x2u

/* Key-pair generation parameter (slot 104) = usage | size. */
#define DRV_GEN_USAGE_SIGN     0x0001u
#define DRV_GEN_USAGE_EXCHANGE 0x0002u
#define DRV_GEN_RSA1024        0x0100u
#define DRV_GEN_RSA2048        0x0200u
#define DRV_GEN_ECC256         0x8100u
#define DRV_GEN_USAGE_MASK     0x00FFu
#define DRV_GEN_SIZE_MASK      0xFF00u

/* Object selector of slot 103. */
#define DRV_OBJECT_CERT    0u
#define DRV_OBJECT_KEYPAIR 1u

/* Key-pair import kinds (slot 98). */
#define DRV_IMPORT_RSA_EXCHANGE 0u /* DrvRsaKeyPairImport into the exchange pair */
#define DRV_IMPORT_RSA_SIGN     1u /* DrvRsaKeyPairImport into the signature pair */
#define DRV_IMPORT_ECC          2u /* DrvEccKeyPairImport, pair chosen by its sign flag */

/* Private-key operations (slot 105) and their extra argument. */
#define DRV_PRIOP_DECRYPT     0u
#define DRV_PRIOP_SIGN        1u
#define DRV_PRIEXTRA_RSA      0u          /* decrypt: input is one raw RSA block */
#define DRV_PRIEXTRA_ECC      0xFFFFFFFFu /* decrypt: input is DrvEccCipherHead + C2 */

/* Elliptic-curve public-key operations (slot 106). */
#define DRV_ECCOP_ENCRYPT 0u
#define DRV_ECCOP_VERIFY  1u

/* Symmetric key parameters (slots 109, 110). */
#define DRV_KEYPARAM_ALG      0u /* 4 bytes, read only: the algorithm given to slot 63 */
#define DRV_KEYPARAM_IV       1u /* up to 16 bytes */
#define DRV_KEYPARAM_CHAINING 2u /* 4 bytes: 0 ECB, 1 CBC */
#define DRV_KEYPARAM_PADDING  3u /* 4 bytes: 0 none, 1 PKCS #7 to the 16-byte block */
#define DRV_PADDING_NONE  0u
#define DRV_PADDING_PKCS7 1u

/* Stream-state answers (slot 107): besides these the slot answers a SAR_ code. */
#define DRV_STREAM_IDLE 0x00000000u /* no stream of that direction open on the key */
#define DRV_STREAM_OPEN 0xFFFFFFFFu /* an update was taken and the stream is not finished */

/* Library-control commands (slot 111, second argument). */
#define DRV_LIBCTL_RESET_SESSION 1u

/* ---------------------------------------------------------------------------------------------
 * Records (byte-packed) */

#pragma pack(push, 1)

typedef struct DrvVersion {
  OBR_BYTE m_u1Major;
  OBR_BYTE m_u1Minor;
} DrvVersion;

/* Device information (slot 8), 294 bytes. Text fields are NUL-padded, not always terminated. */
typedef struct DrvDevInfo {
  DrvVersion m_Version;          /* version of this record: 1.0 */
  char m_szManufacturer[64];
  char m_szIssuer[64];
  char m_szLabel[32];
  char m_szSerialNumber[32];
  DrvVersion m_HWVersion;
  DrvVersion m_FirmwareVersion;
  OBR_U32 m_u4AlgSymCap;         /* OR of DRV_ALG_* symmetric identifiers offered */
  OBR_U32 m_u4AlgAsymCap;        /* OR of DRV_ALG_RSA, DRV_ALG_SM2* */
  OBR_U32 m_u4AlgHashCap;        /* OR of DRV_HASH_* */
  OBR_U32 m_u4DevAuthAlgId;      /* cipher of device authentication, e.g. DRV_ALG_SM4_ECB */
  OBR_U32 m_u4TotalSpace;        /* bytes */
  OBR_U32 m_u4FreeSpace;         /* bytes */
  OBR_U32 m_u4MaxECCBufferSize;
  OBR_U32 m_u4MaxBufferSize;
  OBR_BYTE m_u1Reserved[64];
} DrvDevInfo;

/* File attributes (slot 27), 44 bytes. The name is NUL-padded; a 32-character name fills it. */
typedef struct DrvFileAttr {
  char m_szFileName[32];
  OBR_U32 m_u4FileSize;
  OBR_U32 m_u4ReadRights;        /* DRV_RIGHT_* */
  OBR_U32 m_u4WriteRights;       /* DRV_RIGHT_* */
} DrvFileAttr;

/* Block-cipher parameter (slot 64, passed by value), 44 bytes. */
typedef struct DrvBlockCipherParam {
  OBR_BYTE m_u1IV[32];
  OBR_U32 m_u4IVLen;             /* 0..16 bytes of m_u1IV used */
  OBR_U32 m_u4PaddingType;       /* DRV_PADDING_* */
  OBR_U32 m_u4FeedBitLen;        /* feedback width of CFB/OFB; 0 = block size */
} DrvBlockCipherParam;

/* Container information (slot 97), 88 bytes. */
typedef struct DrvContainerInfo {
  OBR_U32 m_u4Type;              /* DRV_CONTAINER_* */
  OBR_U32 m_u4SignKeyBits;       /* bit length of the signature pair, 0 = none */
  OBR_U32 m_u4ExchKeyBits;       /* bit length of the exchange pair, 0 = none */
  OBR_U32 m_u4SignCertStored;    /* 1 when a signature certificate is stored, else 0 */
  OBR_U32 m_u4ExchCertStored;    /* 1 when an exchange certificate is stored, else 0 */
  char m_szName[68];             /* NUL-terminated, at most DRV_CONTAINER_NAME_MAX characters */
} DrvContainerInfo;

/* RSA public key (slots 45, 61), 268 bytes. */
typedef struct DrvRsaPubKeyBlob {
  OBR_U32 m_u4AlgID;             /* DRV_ALG_RSA */
  OBR_U32 m_u4BitLen;            /* 1024 or 2048 */
  OBR_BYTE m_u1Modulus[256];     /* right-aligned */
  OBR_BYTE m_u1PublicExponent[4];/* big-endian, right-aligned */
} DrvRsaPubKeyBlob;

/* RSA private key in the GM/T 0016 form, 1164 bytes. No slot the library calls carries it; it is
 * the form in which drivers and tools hold a whole RSA key. */
typedef struct DrvRsaPrivKeyBlob {
  OBR_U32 m_u4AlgID;
  OBR_U32 m_u4BitLen;
  OBR_BYTE m_u1Modulus[256];
  OBR_BYTE m_u1PublicExponent[4];
  OBR_BYTE m_u1PrivateExponent[256];
  OBR_BYTE m_u1Prime1[128];
  OBR_BYTE m_u1Prime2[128];
  OBR_BYTE m_u1Prime1Exponent[128];
  OBR_BYTE m_u1Prime2Exponent[128];
  OBR_BYTE m_u1Coefficient[128];
} DrvRsaPrivKeyBlob;

/* Elliptic-curve public key (slots 61, 72, 106), 132 bytes; coordinates right-aligned. */
typedef struct DrvEccPubKeyBlob {
  OBR_U32 m_u4BitLen;            /* 256 */
  OBR_BYTE m_u1XCoordinate[64];
  OBR_BYTE m_u1YCoordinate[64];
} DrvEccPubKeyBlob;

/* Elliptic-curve private key, 68 bytes; the scalar right-aligned. */
typedef struct DrvEccPrivKeyBlob {
  OBR_U32 m_u4BitLen;
  OBR_BYTE m_u1PrivateKey[64];
} DrvEccPrivKeyBlob;

/* Elliptic-curve signature as slot 106 takes it, 128 bytes; r and s right-aligned. */
typedef struct DrvEccSignatureBlob {
  OBR_BYTE m_u1R[64];
  OBR_BYTE m_u1S[64];
} DrvEccSignatureBlob;

/* Head of the elliptic-curve ciphertext that slot 105 decrypts (extra argument
 * DRV_PRIEXTRA_ECC), 100 bytes; the L bytes of C2 follow directly, so the whole input is
 * L + 100 bytes. The caller of the library gives C1 (X, Y), C2, C3; the library rearranges. */
typedef struct DrvEccCipherHead {
  OBR_BYTE m_u1X[32];
  OBR_BYTE m_u1Y[32];
  OBR_BYTE m_u1C3[32];           /* SM3 hash */
  OBR_BYTE m_u1C2Len[4];         /* L, big-endian */
} DrvEccCipherHead;

/* RSA key pair imported by slot 98 (kinds DRV_IMPORT_RSA_*), 2312 bytes: the key-pair blob of
 * the aux table's RSA generator without its first word (the size code). Numbers here stand
 * LEFT-aligned in their fields and carry no leading zero bytes; only n (BitLen/8 bytes) and the
 * primes p, q (BitLen/16 bytes each, their top bit set) are therefore of known length. The driver
 * takes e, n, p and q, checks p*q = n, and derives d, dP, dQ and qInv itself; it ignores those
 * four fields. */
typedef struct DrvRsaKeyPairImport {
  OBR_U32 m_u4BitLen;            /* 1024 or 2048 */
  OBR_BYTE m_u1PublicExponent[4];/* big-endian in bytes 1..3; byte 0 is ignored */
  OBR_BYTE m_u1Modulus[512];
  OBR_BYTE m_u1PrivateExponent[512];
  OBR_BYTE m_u1Prime1[256];
  OBR_BYTE m_u1Prime2[256];
  OBR_BYTE m_u1Prime1Exponent[256];
  OBR_BYTE m_u1Prime2Exponent[256];
  OBR_BYTE m_u1Coefficient[256];
} DrvRsaKeyPairImport;

/* Elliptic-curve key pair imported by slot 98 (kind DRV_IMPORT_ECC), 204 bytes. */
typedef struct DrvEccKeyPairImport {
  OBR_U32 m_u4SignFlag;          /* 1 = signature pair, 0 = exchange pair */
  DrvEccPubKeyBlob m_PubKey;
  DrvEccPrivKeyBlob m_PriKey;
} DrvEccKeyPairImport;

#pragma pack(pop)

OBR_STATIC_ASSERT(sizeof(DrvVersion) == 2, DrvVersion_size);
OBR_STATIC_ASSERT(sizeof(DrvDevInfo) == 294, DrvDevInfo_size);
OBR_STATIC_ASSERT(sizeof(DrvFileAttr) == 44, DrvFileAttr_size);
OBR_STATIC_ASSERT(sizeof(DrvBlockCipherParam) == 44, DrvBlockCipherParam_size);
OBR_STATIC_ASSERT(sizeof(DrvContainerInfo) == 88, DrvContainerInfo_size);
OBR_STATIC_ASSERT(sizeof(DrvRsaPubKeyBlob) == 268, DrvRsaPubKeyBlob_size);
OBR_STATIC_ASSERT(sizeof(DrvRsaPrivKeyBlob) == 1164, DrvRsaPrivKeyBlob_size);
OBR_STATIC_ASSERT(sizeof(DrvEccPubKeyBlob) == 132, DrvEccPubKeyBlob_size);
OBR_STATIC_ASSERT(sizeof(DrvEccPrivKeyBlob) == 68, DrvEccPrivKeyBlob_size);
OBR_STATIC_ASSERT(sizeof(DrvEccSignatureBlob) == 128, DrvEccSignatureBlob_size);
OBR_STATIC_ASSERT(sizeof(DrvEccCipherHead) == 100, DrvEccCipherHead_size);
OBR_STATIC_ASSERT(sizeof(DrvRsaKeyPairImport) == 2312, DrvRsaKeyPairImport_size);
OBR_STATIC_ASSERT(sizeof(DrvEccKeyPairImport) == 204, DrvEccKeyPairImport_size);

/* ---------------------------------------------------------------------------------------------
 * Slots 1..38: the standard functions */

/* Slot 1: blocks until a device is inserted or removed, or the wait is cancelled. In: a name
 * buffer, its capacity (the library gives 260). Out: the device's name with its NUL, its length
 * with the NUL, the event (DRV_EVENT_*). A cancelled wait answers SAR_NOT_EVENTERR; name too long
 * for the buffer: SAR_BUFFER_TOO_SMALL with the needed length, the event stays queued. */
typedef OBR_U32 (OBR_API *DrvWaitForDevEvent)(char* szDevName, OBR_U32* pu4DevNameLen,
                                              OBR_U32* pu4Event);
/* Slot 2: ends the wait in progress. A cancel stays in force: every later wait answers
 * SAR_NOT_EVENTERR at once until the next slot 3 call (the library enumerates before it starts
 * waiting again), so a waiter that re-enters the wait just after the cancel cannot hang. */
typedef OBR_U32 (OBR_API *DrvCancelWaitForDevEvent)(void);
/* Slot 3: lists device names. bPresent 1: only devices present now; 0: every device the driver
 * knows. Multi-string; null list asks for the size; an empty list is two NULs (size 2). Clears a
 * pending cancel of slot 2. */
typedef OBR_U32 (OBR_API *DrvEnumDev)(OBR_U32 bPresent, char* szNameList, OBR_U32* pu4Size);
/* Slot 4: connects the named device. Out: device handle (kind DRV_HKIND_DEVICE). Connecting a
 * device that is already connected succeeds and gives a valid handle. Unknown or absent name:
 * SAR_INVALIDPARAMERR. */
typedef OBR_U32 (OBR_API *DrvConnectDev)(const char* szName, OBR_U32* phDev);
/* Slot 5: disconnects; the device handle and every handle opened under it become invalid. A
 * device already removed still disconnects with SAR_OK. */
typedef OBR_U32 (OBR_API *DrvDisConnectDev)(OBR_U32 hDev);
/* Slot 6: state of the named device (DRV_DEV_*). Not called by the library. */
typedef OBR_U32 (OBR_API *DrvGetDevState)(const char* szName, OBR_U32* pu4State);
/* Slot 7: sets the label, at most DRV_LABEL_MAX bytes (longer: SAR_NAMELENERR). */
typedef OBR_U32 (OBR_API *DrvSetLabel)(OBR_U32 hDev, const char* szLabel);
/* Slot 8: device information. Out: the 294-byte record. */
typedef OBR_U32 (OBR_API *DrvGetDevInfo)(OBR_U32 hDev, DrvDevInfo* pInfo);
/* Slot 9: takes the device for this caller, waiting up to u4TimeoutMs milliseconds
 * (DRV_WAIT_INFINITE: no limit) while another process holds it. Recursive for its holder.
 * Fails with SAR_TIMEOUTERR. */
typedef OBR_U32 (OBR_API *DrvLockDev)(OBR_U32 hDev, OBR_U32 u4TimeoutMs);
/* Slot 10: releases slot 9's hold. Not held by this caller: SAR_FAIL. */
typedef OBR_U32 (OBR_API *DrvUnlockDev)(OBR_U32 hDev);
/* Slot 11: sends one raw command to the token. Out: the response and its length (in/out). */
typedef OBR_U32 (OBR_API *DrvTransmit)(OBR_U32 hDev, const OBR_BYTE* pu1Command,
                                       OBR_U32 u4CommandLen, OBR_BYTE* pu1Response,
                                       OBR_U32* pu4ResponseLen);
/* Slot 12: replaces the device-authentication key (needs a prior slot 13). Not called by the
 * library. */
typedef OBR_U32 (OBR_API *DrvChangeDevAuthKey)(OBR_U32 hDev, const OBR_BYTE* pu1Key,
                                               OBR_U32 u4KeyLen);
/* Slot 13: device authentication. In: the 16-byte cryptogram, the device-authentication cipher
 * (DrvDevInfo.m_u4DevAuthAlgId) applied under the authentication key to the last challenge
 * taken with slot 38 (the first 8 bytes random, the rest zero). Wrong: SAR_FAIL; length not 16:
 * SAR_INDATALENERR. */
typedef OBR_U32 (OBR_API *DrvDevAuth)(OBR_U32 hDev, const OBR_BYTE* pu1AuthData, OBR_U32 u4Len);
/* Slot 14: changes a PIN (DRV_PIN_*). In: NUL-terminated old and new PIN. Out: tries left,
 * written on SAR_PIN_INCORRECT. Locked: SAR_PIN_LOCKED; new PIN outside the token's length
 * range: SAR_PIN_LEN_RANGE. */
typedef OBR_U32 (OBR_API *DrvChangePIN)(OBR_U32 hApp, OBR_U32 u4PinType, const char* szOldPin,
                                        const char* szNewPin, OBR_U32* pu4RetryCount);
/* Slot 15: PIN information. Out: retry limit, tries left, default flag (1 while the PIN is the
 * default one set at creation, DRV_APPMODE_*). */
typedef OBR_U32 (OBR_API *DrvGetPINInfo)(OBR_U32 hApp, OBR_U32 u4PinType, OBR_U32* pu4MaxRetry,
                                         OBR_U32* pu4RemainRetry, OBR_U32* pbDefaultPin);
/* Slot 16: verifies a PIN and logs the application in as that role. Out: tries left, written on
 * SAR_PIN_INCORRECT. Locked: SAR_PIN_LOCKED. */
typedef OBR_U32 (OBR_API *DrvVerifyPIN)(OBR_U32 hApp, OBR_U32 u4PinType, const char* szPin,
                                        OBR_U32* pu4RetryCount);
/* Slot 17: with the administrator PIN, sets a new user PIN and resets its tries. Out: the
 * administrator PIN's tries left on SAR_PIN_INCORRECT. */
typedef OBR_U32 (OBR_API *DrvUnblockPIN)(OBR_U32 hApp, const char* szAdminPin,
                                         const char* szNewUserPin, OBR_U32* pu4RetryCount);
/* Slot 18: logs the application out of every role. */
typedef OBR_U32 (OBR_API *DrvClearSecureState)(OBR_U32 hApp);
/* Slot 19: standard application creation. Not called by the library (it uses slot 92). */
typedef OBR_U32 (OBR_API *DrvCreateApplication)(OBR_U32 hDev, const char* szAppName,
                                                const char* szAdminPin,
                                                OBR_U32 u4AdminPinRetryCount,
                                                const char* szUserPin,
                                                OBR_U32 u4UserPinRetryCount,
                                                OBR_U32 u4CreateFileRights, OBR_U32* phApp);
/* Slot 20: lists the device's applications (multi-string; the library gives 529 bytes). */
typedef OBR_U32 (OBR_API *DrvEnumApplication)(OBR_U32 hDev, char* szNameList, OBR_U32* pu4Size);
/* Slot 21: deletes an application with all its files and containers (administrator rights
 * needed: SAR_USER_NOT_LOGGED_IN). Absent: SAR_APPLICATION_NOT_EXISTS. */
typedef OBR_U32 (OBR_API *DrvDeleteApplication)(OBR_U32 hDev, const char* szAppName);
/* Slot 22: opens an application. Out: handle (kind DRV_HKIND_APP). Absent:
 * SAR_APPLICATION_NOT_EXISTS. */
typedef OBR_U32 (OBR_API *DrvOpenApplication)(OBR_U32 hDev, const char* szAppName,
                                              OBR_U32* phApp);
/* Slot 23: closes an application handle and the file and container handles opened under it. */
typedef OBR_U32 (OBR_API *DrvCloseApplication)(OBR_U32 hApp);
/* Slot 24: creates a file of fixed size, zero-filled, with the read and write rights given
 * (DRV_RIGHT_*). The application's file-creation right applies. Exists: SAR_FILE_ALREADY_EXIST;
 * name longer than DRV_FILE_NAME_MAX: SAR_NAMELENERR; no space: SAR_NO_ROOM. */
typedef OBR_U32 (OBR_API *DrvCreateFile)(OBR_U32 hApp, const char* szFileName,
                                         OBR_U32 u4FileSize, OBR_U32 u4ReadRights,
                                         OBR_U32 u4WriteRights);
/* Slot 25: deletes a file. Absent: SAR_FILE_NOT_EXIST. */
typedef OBR_U32 (OBR_API *DrvDeleteFile)(OBR_U32 hApp, const char* szFileName);
/* Slot 26: lists the application's files (multi-string; the library gives 1057 bytes). */
typedef OBR_U32 (OBR_API *DrvEnumFiles)(OBR_U32 hApp, char* szNameList, OBR_U32* pu4Size);
/* Slot 27: attributes of one file. Out: the 44-byte record. Fails with SAR_FILE_NOT_EXIST when
 * the application holds no such file. */
typedef OBR_U32 (OBR_API *DrvGetFileInfo)(OBR_U32 hApp, const char* szFileName,
                                          DrvFileAttr* pAttr);
/* Slot 28: reads u4Size bytes from u4Offset into pu1Data, which holds at least u4Size bytes.
 * Out: the number of bytes read (*pu4DataLen is output only; fewer at the end of the file).
 * Offset beyond the size: SAR_INDATALENERR; read right not held: SAR_USER_NOT_LOGGED_IN. */
typedef OBR_U32 (OBR_API *DrvReadFile)(OBR_U32 hApp, const char* szFileName, OBR_U32 u4Offset,
                                       OBR_U32 u4Size, OBR_BYTE* pu1Data, OBR_U32* pu4DataLen);
/* Slot 29: writes u4Size bytes at u4Offset; the range must lie inside the file
 * (SAR_INDATALENERR). Write right not held: SAR_USER_NOT_LOGGED_IN. */
typedef OBR_U32 (OBR_API *DrvWriteFile)(OBR_U32 hApp, const char* szFileName, OBR_U32 u4Offset,
                                        const OBR_BYTE* pu1Data, OBR_U32 u4Size);
/* Slot 30: creates an empty container and opens it. Out: handle (kind DRV_HKIND_CONTAINER).
 * Exists: SAR_FILE_ALREADY_EXIST; name longer than DRV_CONTAINER_NAME_MAX: SAR_NAMELENERR;
 * full: SAR_REACH_MAX_CONTAINER_COUNT. */
typedef OBR_U32 (OBR_API *DrvCreateContainer)(OBR_U32 hApp, const char* szName,
                                              OBR_U32* phContainer);
/* Slot 31: deletes a container with its keys and certificates. u4Reserved is 0. Absent:
 * SAR_INVALIDPARAMERR. */
typedef OBR_U32 (OBR_API *DrvDeleteContainer)(OBR_U32 hApp, const char* szName,
                                              OBR_U32 u4Reserved);
/* Slot 32: opens a container. Out: handle (kind DRV_HKIND_CONTAINER). Absent:
 * SAR_INVALIDPARAMERR. */
typedef OBR_U32 (OBR_API *DrvOpenContainer)(OBR_U32 hApp, const char* szName,
                                            OBR_U32* phContainer);
/* Slot 33: closes a container handle and the key handles taken from it. */
typedef OBR_U32 (OBR_API *DrvCloseContainer)(OBR_U32 hContainer);
/* Slot 34: lists the application's containers (multi-string). u4Reserved is 0. */
typedef OBR_U32 (OBR_API *DrvEnumContainer)(OBR_U32 hApp, char* szNameList, OBR_U32* pu4Size,
                                            OBR_U32 u4Reserved);
/* Slot 35: container type (DRV_CONTAINER_*). Not called by the library (it uses slot 97). */
typedef OBR_U32 (OBR_API *DrvGetContainerType)(OBR_U32 hContainer, OBR_U32* pu4Type);
/* Slot 36: stores a DER certificate for the signature (bSign 1) or exchange (0) pair, replacing
 * one stored before. */
typedef OBR_U32 (OBR_API *DrvImportCertificate)(OBR_U32 hContainer, OBR_U32 bSign,
                                                const OBR_BYTE* pu1Cert, OBR_U32 u4CertLen);
/* Slot 37: the stored certificate (in/out length; null buffer asks for it). None:
 * SAR_CERTNOTFOUNTERR. */
typedef OBR_U32 (OBR_API *DrvExportCertificate)(OBR_U32 hContainer, OBR_U32 bSign,
                                                OBR_BYTE* pu1Cert, OBR_U32* pu4CertLen);
/* Slot 38: random bytes from the token. The bytes also become the challenge of slot 13 (the
 * first 8 of them, padded with zeros to 16). */
typedef OBR_U32 (OBR_API *DrvGenRandom)(OBR_U32 hDev, OBR_BYTE* pu1Random, OBR_U32 u4Len);

/* ---------------------------------------------------------------------------------------------
 * Later standard slots (two places after their standard position) */

/* Slot 45: raw RSA public-key operation with a supplied key: out = in^e mod n. hContainer names
 * the token that computes; pBlob need not be that container's key. u4InputLen must be the
 * modulus length (SAR_INDATALENERR); out holds as many bytes (in/out length). */
typedef OBR_U32 (OBR_API *DrvExtRSAPubKeyOperation)(OBR_U32 hContainer,
                                                    const DrvRsaPubKeyBlob* pBlob,
                                                    const OBR_BYTE* pu1Input,
                                                    OBR_U32 u4InputLen, OBR_BYTE* pu1Output,
                                                    OBR_U32* pu4OutputLen);
/* Slot 61: public key of the signature (bSign 1) or exchange pair. Out: DrvRsaPubKeyBlob
 * (268 bytes) or DrvEccPubKeyBlob (132 bytes) and its length; the library tells the two apart by
 * the length alone. No such pair: SAR_KEYNOTFOUNTERR. */
typedef OBR_U32 (OBR_API *DrvExportPublicKey)(OBR_U32 hContainer, OBR_U32 bSign,
                                              OBR_BYTE* pu1Blob, OBR_U32* pu4BlobLen);
/* Slot 63: sets a plain 16-byte session key on the token. hOwner is a device, application or
 * container handle; the key lives on its token until closed with slot 80. u4AlgId is a
 * DRV_ALG_* symmetric identifier (the library passes the *_PARAM forms). The new key is ready in
 * both directions: ECB (or the mode of u4AlgId), zero IV, no padding. Out: handle (kind
 * DRV_HKIND_KEY). Family not offered: SAR_NOTSUPPORTYETERR. */
typedef OBR_U32 (OBR_API *DrvSetSymmKey)(OBR_U32 hOwner, const OBR_BYTE* pu1Key,
                                         OBR_U32 u4AlgId, OBR_U32* phKey);
/* Slot 64: sets IV, padding and feedback width from the parameter and abandons any open
 * stream. The 44-byte record is passed by value. */
typedef OBR_U32 (OBR_API *DrvEncryptInit)(OBR_U32 hKey, DrvBlockCipherParam param);
/* Slot 65: encrypts in one step, adding padding when the key's padding is PKCS #7; without
 * padding the input must be whole blocks (SAR_INDATALENERR). Out: in/out length. */
typedef OBR_U32 (OBR_API *DrvEncrypt)(OBR_U32 hKey, const OBR_BYTE* pu1Input,
                                      OBR_U32 u4InputLen, OBR_BYTE* pu1Output,
                                      OBR_U32* pu4OutputLen);
/* Slot 66: feeds a stream; the output is the whole blocks completed so far, the rest is held. */
typedef OBR_U32 (OBR_API *DrvEncryptUpdate)(OBR_U32 hKey, const OBR_BYTE* pu1Input,
                                            OBR_U32 u4InputLen, OBR_BYTE* pu1Output,
                                            OBR_U32* pu4OutputLen);
/* Slot 67: ends an encrypt stream: the held bytes with PKCS #7 padding to the 16-byte block
 * when the key's padding is PKCS #7 (else they must make no partial block). In/out length. */
typedef OBR_U32 (OBR_API *DrvEncryptFinal)(OBR_U32 hKey, OBR_BYTE* pu1Output,
                                           OBR_U32* pu4OutputLen);
/* Slot 70: feeds a decrypt stream; outputs the blocks it can, holding back the last whole
 * block so that the end of the stream comes out of slot 71. */
typedef OBR_U32 (OBR_API *DrvDecryptUpdate)(OBR_U32 hKey, const OBR_BYTE* pu1Input,
                                            OBR_U32 u4InputLen, OBR_BYTE* pu1Output,
                                            OBR_U32* pu4OutputLen);
/* Slot 71: ends a decrypt stream: the last block, with its padding left in place (the library
 * removes PKCS #7 padding itself after a stream). Held bytes not a whole block:
 * SAR_INDATALENERR. */
typedef OBR_U32 (OBR_API *DrvDecryptFinal)(OBR_U32 hKey, OBR_BYTE* pu1Output,
                                           OBR_U32* pu4OutputLen);
/* Slot 72: opens a digest (DRV_HASH_*). With an SM3 digest, a public key and a signer identity
 * ask for the GM/T 0003 preprocessing (Z value); the library passes null, null, 0. Out: handle
 * (kind DRV_HKIND_DIGEST). */
typedef OBR_U32 (OBR_API *DrvDigestInit)(OBR_U32 hDev, OBR_U32 u4AlgId,
                                         const DrvEccPubKeyBlob* pPubKey, const OBR_BYTE* pu1Id,
                                         OBR_U32 u4IdLen, OBR_U32* phHash);
/* Slot 73: digest of one piece (on a handle with an open stream: the last piece and the end).
 * A null output asks for the digest length and consumes nothing. After a digest is given the
 * handle starts afresh with the same algorithm. */
typedef OBR_U32 (OBR_API *DrvDigest)(OBR_U32 hHash, const OBR_BYTE* pu1Input, OBR_U32 u4InputLen,
                                     OBR_BYTE* pu1Output, OBR_U32* pu4OutputLen);
/* Slot 74: feeds a digest stream. */
typedef OBR_U32 (OBR_API *DrvDigestUpdate)(OBR_U32 hHash, const OBR_BYTE* pu1Input,
                                           OBR_U32 u4InputLen);
/* Slot 75: ends a digest stream. A null output asks for the length and leaves the stream
 * open. */
typedef OBR_U32 (OBR_API *DrvDigestFinal)(OBR_U32 hHash, OBR_BYTE* pu1Output,
                                          OBR_U32* pu4OutputLen);
/* Slot 80: closes a file, key or digest handle (containers and applications are accepted too).
 * Unknown handle: SAR_INVALIDHANDLEERR. */
typedef OBR_U32 (OBR_API *DrvCloseHandle)(OBR_U32 hHandle);

/* ---------------------------------------------------------------------------------------------
 * This system's slots */

/* Slot 83: resets the token. u4ResetType 0: every application is logged out; 1: in addition
 * every handle opened under hDev except hDev itself is closed. u4Reserved is ignored. Other
 * types: SAR_INVALIDPARAMERR. */
typedef OBR_U32 (OBR_API *DrvResetDev)(OBR_U32 hDev, OBR_U32 u4ResetType, OBR_U32 u4Reserved);
/* Slot 87: blanks the token: every application is deleted; the device-authentication key and
 * the device PIN stay. Needs device authentication or the device PIN (SAR_USER_NOT_LOGGED_IN). */
typedef OBR_U32 (OBR_API *DrvBlankDev)(OBR_U32 hDev);
/* Slot 88: formats the token: blanks it and sets the 16-byte device-authentication key and the
 * 16-byte device PIN value (DeriveDevPinValue) with its retry limit (1..15). Lengths other than
 * 16: SAR_INDATALENERR. Needs device authentication or the device PIN, unless the token was
 * never formatted. */
typedef OBR_U32 (OBR_API *DrvFormatDev)(OBR_U32 hDev, const OBR_BYTE* pu1AuthKey,
                                        OBR_U32 u4AuthKeyLen, const OBR_BYTE* pu1DevPinValue,
                                        OBR_U32 u4DevPinValueLen, OBR_U32 u4RetryLimit);
/* Slot 89: verifies the 16-byte device PIN value. Wrong: SAR_PIN_INCORRECT; locked:
 * SAR_PIN_LOCKED. */
typedef OBR_U32 (OBR_API *DrvVerifyDevPin)(OBR_U32 hDev, const OBR_BYTE* pu1DevPinValue,
                                           OBR_U32 u4Len);
/* Slot 90: replaces the device PIN value; both values are 16 bytes. Wrong old value:
 * SAR_PIN_INCORRECT. */
typedef OBR_U32 (OBR_API *DrvChangeDevPin)(OBR_U32 hDev, const OBR_BYTE* pu1OldValue,
                                           const OBR_BYTE* pu1NewValue);
/* Slot 92: creates an application. PINs are pointer and length (no NUL needed); the counts are
 * their retry limits (1..15); u4CreateFileRights is a DRV_RIGHT_* value; u4Mode is an OR of
 * DRV_APPMODE_* (the library passes 3, or 0 or 1 from its settings). Does not open the
 * application. Exists: SAR_APPLICATION_EXISTS; name longer than DRV_APP_NAME_MAX:
 * SAR_APPLICATION_NAME_INVALID; PIN length outside the token's range: SAR_PIN_LEN_RANGE. */
typedef OBR_U32 (OBR_API *DrvCreateApplicationEx)(OBR_U32 hDev, const char* szAppName,
                                                  const OBR_BYTE* pu1SoPin, OBR_U32 u4SoPinLen,
                                                  OBR_U32 u4SoPinCount,
                                                  const OBR_BYTE* pu1UserPin,
                                                  OBR_U32 u4UserPinLen, OBR_U32 u4UserPinCount,
                                                  OBR_U32 u4CreateFileRights, OBR_U32 u4Mode);
/* Slot 93: opens a file. Out: handle (kind DRV_HKIND_FILE), valid until closed with slot 80 or
 * its application is closed. Absent: SAR_FILE_NOT_EXIST. */
typedef OBR_U32 (OBR_API *DrvOpenFile)(OBR_U32 hApp, const char* szFileName, OBR_U32* phFile);
/* Slot 94: what a file handle names. Out: the file's name with its NUL into a buffer of
 * DRV_FILE_NAME_BUF (36) bytes, and its application handle. Unknown: SAR_INVALIDHANDLEERR. */
typedef OBR_U32 (OBR_API *DrvGetFileHandleInfo)(OBR_U32 hFile, char* szFileName, OBR_U32* phApp);
/* Slot 95: handle of the public (bPrivate 0) or private (1) key of the signature (bSign 1) or
 * exchange pair. Out: handle (kind DRV_HKIND_KEY), which slot 96 resolves. No such pair:
 * SAR_KEYNOTFOUNTERR. */
typedef OBR_U32 (OBR_API *DrvGetKeyHandle)(OBR_U32 hContainer, OBR_U32 bSign, OBR_U32 bPrivate,
                                           OBR_U32* phKey);
/* Slot 96: what an asymmetric key handle names. Out: its container handle, sign flag and
 * private flag. Any handle that is not an asymmetric key handle of this driver (symmetric keys,
 * the library's software keys, unknown values) answers exactly SAR_INVALIDHANDLEERR: the library
 * reads that code as "a symmetric key". */
typedef OBR_U32 (OBR_API *DrvGetKeyHandleInfo)(OBR_U32 hKey, OBR_U32* phContainer,
                                               OBR_U32* pbSign, OBR_U32* pbPrivate);
/* Slot 97: container information. Out: the 88-byte record. */
typedef OBR_U32 (OBR_API *DrvGetContainerInfo)(OBR_U32 hContainer, DrvContainerInfo* pInfo);
/* Slot 98: imports a plain key pair. u4Kind DRV_IMPORT_*: the blob is a DrvRsaKeyPairImport or a
 * DrvEccKeyPairImport; no length is passed, so the whole record must be readable. Replaces a pair
 * of the same usage; a pair of the other family in the container: SAR_KEYINFOTYPEERR;
 * inconsistent key: SAR_INDATAERR; other kinds: SAR_NOTSUPPORTYETERR. */
typedef OBR_U32 (OBR_API *DrvImportKeyPair)(OBR_U32 hContainer, OBR_U32 u4Kind,
                                            const OBR_BYTE* pu1Blob);
/* Slot 103: deletes the certificate (DRV_OBJECT_CERT) or the key pair (DRV_OBJECT_KEYPAIR) of
 * the signature (bSign 1) or exchange pair. Absent: SAR_CERTNOTFOUNTERR or SAR_KEYNOTFOUNTERR. */
typedef OBR_U32 (OBR_API *DrvDeleteContainerObject)(OBR_U32 hContainer, OBR_U32 bSign,
                                                    OBR_U32 u4Object);
/* Slot 104: generates a key pair. u4Param = DRV_GEN_USAGE_* | DRV_GEN_RSA1024, DRV_GEN_RSA2048
 * or DRV_GEN_ECC256 (RSA with e = 65537; SM2). Replaces a pair of that usage and its
 * certificate; a pair of the other family in the container: SAR_KEYINFOTYPEERR. u4Reserved
 * is 0. */
typedef OBR_U32 (OBR_API *DrvGenKeyPair)(OBR_U32 hContainer, OBR_U32 u4Param,
                                         OBR_U32 u4Reserved);
/* Slot 105: private-key operation of the signature (bSign 1) or exchange pair. uExtra is a value
 * or an address, hence pointer-size:
 * - u4Op DRV_PRIOP_DECRYPT: uExtra DRV_PRIEXTRA_RSA: input one k-byte block, output the raw
 *   k-byte result (the library checks the padding); DRV_PRIEXTRA_ECC: input DrvEccCipherHead +
 *   C2, output C2's plaintext (L bytes); C3 mismatch: SAR_INDATAERR.
 * - u4Op DRV_PRIOP_SIGN: uExtra null: RSA, the data (a DigestInfo or a bare digest) is signed
 *   in a PKCS #1 v1.5 type 1 block, output k bytes; uExtra the address of a 32-bit word 0:
 *   elliptic curve, the data is the 32-byte digest e, output r then s (32 bytes each).
 * Needs the user logged in (SAR_USER_NOT_LOGGED_IN). Output: in/out length. */
typedef OBR_U32 (OBR_API *DrvPriKeyOperation)(OBR_U32 hContainer, OBR_U32 bSign, OBR_U32 u4Op,
                                              OBR_ENTRY uExtra, const OBR_BYTE* pu1Input,
                                              OBR_U32 u4InputLen, OBR_BYTE* pu1Output,
                                              OBR_U32* pu4OutputLen);
/* Slot 106: elliptic-curve public-key operation with a supplied key; hContainer names the token
 * that computes.
 * - u4Op DRV_ECCOP_ENCRYPT: SM2-encrypts the data; output C1 (X 32, Y 32), C2 (L bytes),
 *   C3 (32), L + 96 bytes (in/out length); pSignature is null.
 * - u4Op DRV_ECCOP_VERIFY: the data is the 32-byte digest e; pSignature the 128-byte blob;
 *   output and length are null. Answers SAR_OK for a valid signature, SAR_FAIL otherwise. */
typedef OBR_U32 (OBR_API *DrvExtECCPubKeyOperation)(OBR_U32 hContainer, OBR_U32 u4Op,
                                                    const DrvEccPubKeyBlob* pBlob,
                                                    const OBR_BYTE* pu1Data, OBR_U32 u4DataLen,
                                                    const DrvEccSignatureBlob* pSignature,
                                                    OBR_BYTE* pu1Output,
                                                    OBR_U32* pu4OutputLen);
/* Slot 107: stream state of a symmetric key in one direction (bEncrypt 1 encrypt, 0 decrypt).
 * Answers DRV_STREAM_IDLE or DRV_STREAM_OPEN as its result, or a SAR_ code (unknown key:
 * SAR_INVALIDHANDLEERR). */
typedef OBR_U32 (OBR_API *DrvGetStreamState)(OBR_U32 hKey, OBR_U32 bEncrypt);
/* Slot 108: decrypts in one step, removing PKCS #7 padding when the key's padding says so (bad
 * padding: SAR_DECRYPTPADERR). Input not whole blocks: SAR_INDATALENERR. In/out length. */
typedef OBR_U32 (OBR_API *DrvDecryptOneStep)(OBR_U32 hKey, const OBR_BYTE* pu1Input,
                                             OBR_U32 u4InputLen, OBR_BYTE* pu1Output,
                                             OBR_U32* pu4OutputLen);
/* Slot 109: sets a key parameter (DRV_KEYPARAM_IV, _CHAINING or _PADDING) and abandons any open
 * stream. Wrong length or value, or DRV_KEYPARAM_ALG: SAR_INVALIDPARAMERR. */
typedef OBR_U32 (OBR_API *DrvSetSymmKeyParam)(OBR_U32 hKey, OBR_U32 u4ParamType,
                                              const void* pvParam, OBR_U32 u4ParamLen);
/* Slot 110: reads a key parameter (DRV_KEYPARAM_*); in/out length, null buffer asks for it. */
typedef OBR_U32 (OBR_API *DrvGetSymmKeyParam)(OBR_U32 hKey, OBR_U32 u4ParamType, void* pvParam,
                                              OBR_U32* pu4ParamLen);
/* Slot 111: library control. u4Command DRV_LIBCTL_RESET_SESSION (the library passes 0, 1, 0, 0
 * when it returns to its uninitialised state): every handle given out is closed and every
 * application logged out; devices stay present and a wait in slot 1 goes on. Other commands:
 * SAR_NOTSUPPORTYETERR. The other arguments are 0. */
typedef OBR_U32 (OBR_API *DrvLibControl)(OBR_U32 u4Reserved1, OBR_U32 u4Command,
                                         OBR_U32 u4Reserved3, OBR_U32 u4Reserved4);

/* ---------------------------------------------------------------------------------------------
 * The table */

typedef struct DriverTable {
  OBR_ENTRY Version; /* in: 1, set by the library; out: the driver's DRV_CONTRACT_VERSION */
  DrvWaitForDevEvent WaitForDevEvent;             /* 1 */
  DrvCancelWaitForDevEvent CancelWaitForDevEvent; /* 2 */
  DrvEnumDev EnumDev;                             /* 3 */
  DrvConnectDev ConnectDev;                       /* 4 */
  DrvDisConnectDev DisConnectDev;                 /* 5 */
  DrvGetDevState GetDevState;                     /* 6 */
  DrvSetLabel SetLabel;                           /* 7 */
  DrvGetDevInfo GetDevInfo;                       /* 8 */
  DrvLockDev LockDev;                             /* 9 */
  DrvUnlockDev UnlockDev;                         /* 10 */
  DrvTransmit Transmit;                           /* 11 */
  DrvChangeDevAuthKey ChangeDevAuthKey;           /* 12 */
  DrvDevAuth DevAuth;                             /* 13 */
  DrvChangePIN ChangePIN;                         /* 14 */
  DrvGetPINInfo GetPINInfo;                       /* 15 */
  DrvVerifyPIN VerifyPIN;                         /* 16 */
  DrvUnblockPIN UnblockPIN;                       /* 17 */
  DrvClearSecureState ClearSecureState;           /* 18 */
  DrvCreateApplication CreateApplication;         /* 19 */
  DrvEnumApplication EnumApplication;             /* 20 */
  DrvDeleteApplication DeleteApplication;         /* 21 */
  DrvOpenApplication OpenApplication;             /* 22 */
  DrvCloseApplication CloseApplication;           /* 23 */
  DrvCreateFile CreateFile;                       /* 24 */
  DrvDeleteFile DeleteFile;                       /* 25 */
  DrvEnumFiles EnumFiles;                         /* 26 */
  DrvGetFileInfo GetFileInfo;                     /* 27 */
  DrvReadFile ReadFile;                           /* 28 */
  DrvWriteFile WriteFile;                         /* 29 */
  DrvCreateContainer CreateContainer;             /* 30 */
  DrvDeleteContainer DeleteContainer;             /* 31 */
  DrvOpenContainer OpenContainer;                 /* 32 */
  DrvCloseContainer CloseContainer;               /* 33 */
  DrvEnumContainer EnumContainer;                 /* 34 */
  DrvGetContainerType GetContainerType;           /* 35 */
  DrvImportCertificate ImportCertificate;         /* 36 */
  DrvExportCertificate ExportCertificate;         /* 37 */
  DrvGenRandom GenRandom;                         /* 38 */
  void* pReserved39;
  void* pReserved40;
  void* pReserved41;
  void* pReserved42;
  void* pReserved43;
  void* pReserved44;
  DrvExtRSAPubKeyOperation ExtRSAPubKeyOperation; /* 45 */
  void* pReserved46;
  void* pReserved47;
  void* pReserved48;
  void* pReserved49;
  void* pReserved50;
  void* pReserved51;
  void* pReserved52;
  void* pReserved53;
  void* pReserved54;
  void* pReserved55;
  void* pReserved56;
  void* pReserved57;
  void* pReserved58;
  void* pReserved59;
  void* pReserved60;
  DrvExportPublicKey ExportPublicKey;             /* 61 */
  void* pReserved62;
  DrvSetSymmKey SetSymmKey;                       /* 63 */
  DrvEncryptInit EncryptInit;                     /* 64 */
  DrvEncrypt Encrypt;                             /* 65 */
  DrvEncryptUpdate EncryptUpdate;                 /* 66 */
  DrvEncryptFinal EncryptFinal;                   /* 67 */
  void* pReserved68;
  void* pReserved69;
  DrvDecryptUpdate DecryptUpdate;                 /* 70 */
  DrvDecryptFinal DecryptFinal;                   /* 71 */
  DrvDigestInit DigestInit;                       /* 72 */
  DrvDigest Digest;                               /* 73 */
  DrvDigestUpdate DigestUpdate;                   /* 74 */
  DrvDigestFinal DigestFinal;                     /* 75 */
  void* pReserved76;
  void* pReserved77;
  void* pReserved78;
  void* pReserved79;
  DrvCloseHandle CloseHandle;                     /* 80 */
  void* pReserved81;
  void* pReserved82;
  DrvResetDev ResetDev;                           /* 83 */
  void* pReserved84;
  void* pReserved85;
  void* pReserved86;
  DrvBlankDev BlankDev;                           /* 87 */
  DrvFormatDev FormatDev;                         /* 88 */
  DrvVerifyDevPin VerifyDevPin;                   /* 89 */
  DrvChangeDevPin ChangeDevPin;                   /* 90 */
  void* pReserved91;
  DrvCreateApplicationEx CreateApplicationEx;     /* 92 */
  DrvOpenFile OpenFile;                           /* 93 */
  DrvGetFileHandleInfo GetFileHandleInfo;         /* 94 */
  DrvGetKeyHandle GetKeyHandle;                   /* 95 */
  DrvGetKeyHandleInfo GetKeyHandleInfo;           /* 96 */
  DrvGetContainerInfo GetContainerInfo;           /* 97 */
  DrvImportKeyPair ImportKeyPair;                 /* 98 */
  void* pReserved99;
  void* pReserved100;
  void* pReserved101;
  void* pReserved102;
  DrvDeleteContainerObject DeleteContainerObject; /* 103 */
  DrvGenKeyPair GenKeyPair;                       /* 104 */
  DrvPriKeyOperation PriKeyOperation;             /* 105 */
  DrvExtECCPubKeyOperation ExtECCPubKeyOperation; /* 106 */
  DrvGetStreamState GetStreamState;               /* 107 */
  DrvDecryptOneStep DecryptOneStep;               /* 108 */
  DrvSetSymmKeyParam SetSymmKeyParam;             /* 109 */
  DrvGetSymmKeyParam GetSymmKeyParam;             /* 110 */
  DrvLibControl LibControl;                       /* 111 */
  void* pReserved112;
  void* pReserved113;
} DriverTable;

OBR_STATIC_ASSERT(sizeof(DriverTable) == DRV_TABLE_SLOTS * sizeof(void*), DriverTable_size);
OBR_STATIC_ASSERT(offsetof(DriverTable, GenRandom) == 38 * sizeof(void*), DriverTable_slot38);
OBR_STATIC_ASSERT(offsetof(DriverTable, ExtRSAPubKeyOperation) == 45 * sizeof(void*),
                  DriverTable_slot45);
OBR_STATIC_ASSERT(offsetof(DriverTable, ExportPublicKey) == 61 * sizeof(void*),
                  DriverTable_slot61);
OBR_STATIC_ASSERT(offsetof(DriverTable, CloseHandle) == 80 * sizeof(void*), DriverTable_slot80);
OBR_STATIC_ASSERT(offsetof(DriverTable, ResetDev) == 83 * sizeof(void*), DriverTable_slot83);
OBR_STATIC_ASSERT(offsetof(DriverTable, CreateApplicationEx) == 92 * sizeof(void*),
                  DriverTable_slot92);
OBR_STATIC_ASSERT(offsetof(DriverTable, DeleteContainerObject) == 103 * sizeof(void*),
                  DriverTable_slot103);
OBR_STATIC_ASSERT(offsetof(DriverTable, LibControl) == 111 * sizeof(void*), DriverTable_slot111);

/* The driver's one export, DRV_EXPORT_GET_FUNCTION_LIST. Called once with the table: it fills
 * every slot it implements, leaves the others as they are (null) and sets Version. The library
 * does not examine its result. */
typedef OBR_U32 (OBR_API *DrvGetFunctionListFn)(DriverTable* pTable);

#ifdef __cplusplus
}
#endif

#endif
/* OBR_DRIVER_H_READY */
