/* The control interface of the software token driver: creating, deleting, plugging, unplugging
 * and listing the virtual tokens of a store. It is the driver's second export,
 * SOFTTOKEN_CONTROL_EXPORT, a getter that fills SoftTokenControlTable, beside the driver table's
 * "GetFunctionlistAddr". `obr token` and the tests use it; the middleware library never does.
 *
 * Every function takes the store directory first (UTF-8). Null or empty means the store the
 * driver's slots use: the directory named by the environment variable SOFTTOKEN_STORE_ENV
 * (OBR_TOKEN_STORE), else the per-user default (Linux: $XDG_DATA_HOME/obrion/tokens, else
 * ~/.local/share/obrion/tokens; Windows: %LOCALAPPDATA%\Obrion\tokens). Results are the driver's
 * SAR_ codes (obrion/obr_driver.h).
 *
 * A store that another user could change or swap is not used: owned by another user, writable
 * by group or others, or in a directory that another user may rename it in (a sticky one such as
 * /tmp excepted); on Windows, owned by another user or writable by Everyone, Users or
 * Authenticated Users. Every function but StoreDir and StoreProblem then answers SAR_FILEERR,
 * and StoreProblem tells why. A failed allocation anywhere answers SAR_MEMORYERR.
 *
 * Token names are 1..259 bytes without NUL and are compared without regard to ASCII case: a name
 * that equals an existing token's name that way is refused, since the middleware compares device
 * names that way too.
 *
 * C99-clean and C++-clean. */
#ifndef OBRION_SOFTTOKEN_CONTROL_H
#define OBRION_SOFTTOKEN_CONTROL_H

#include "obrion/obr_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SOFTTOKEN_CONTROL_EXPORT  "SoftTokenGetControl"
#define SOFTTOKEN_CONTROL_VERSION 2u
#define SOFTTOKEN_STORE_ENV       "OBR_TOKEN_STORE"
#define SOFTTOKEN_NAME_MAX        259u

/* Defaults of a new token (documented in docs/softtoken.md). */
#define SOFTTOKEN_DEFAULT_DEV_PIN      "12345678"
#define SOFTTOKEN_DEFAULT_AUTH_KEY     "1234567812345678" /* the 16 bytes of this text */
#define SOFTTOKEN_DEFAULT_APP          "DEFAULT"
#define SOFTTOKEN_DEFAULT_ADMIN_PIN    "12345678"
#define SOFTTOKEN_DEFAULT_USER_PIN     "123456"
#define SOFTTOKEN_DEFAULT_RETRIES      10u
#define SOFTTOKEN_DEFAULT_TOTAL_SPACE  65536u
#define SOFTTOKEN_DEFAULT_KDF_ITER     100000u

/* m_u4Flags of SoftTokenCreateParams. */
#define SOFTTOKEN_CREATE_UNPLUGGED   0x1u /* created unplugged (default: plugged in at once) */
#define SOFTTOKEN_CREATE_NO_APP      0x2u /* without the initial application */
#define SOFTTOKEN_CREATE_UNFORMATTED 0x4u /* without device PIN and authentication key: the
                                           * first format (driver slot 88) needs no right */

/* What a new token gets. Set m_u4Size to sizeof(SoftTokenCreateParams); every other field may be
 * 0 or null for its default. PIN texts are NUL-terminated; application PINs are 6..16 bytes,
 * device PIN texts 1..64 bytes, retry limits 1..15. */
typedef struct SoftTokenCreateParams {
  OBR_U32 m_u4Size;
  const char* m_szName;          /* required */
  const char* m_szLabel;         /* at most 32 bytes; null: the name's first 32 bytes */
  const char* m_szSerial;        /* at most 32 bytes; null: 16 random hexadecimal digits */
  const char* m_szDevPin;        /* device PIN text; the token keeps the value the middleware
                                  * derives from it (first 16 bytes of its SHA-1, zero bytes
                                  * replaced by 0x55) */
  OBR_U32 m_u4DevPinRetries;
  const OBR_BYTE* m_pu1AuthKey;  /* 16 bytes, or null */
  OBR_U32 m_u4TotalSpace;        /* bytes of file space, at most 16 MiB */
  OBR_U32 m_u4KdfIterations;     /* cost of the PIN verifiers, 1000..10000000 */
  OBR_U32 m_u4Flags;             /* SOFTTOKEN_CREATE_* */
  const char* m_szAppName;       /* the initial application, at most 31 bytes */
  const char* m_szAdminPin;
  OBR_U32 m_u4AdminPinRetries;
  const char* m_szUserPin;
  OBR_U32 m_u4UserPinRetries;
} SoftTokenCreateParams;

/* One token of a listing. */
#define SOFTTOKEN_STATE_OK      0u
#define SOFTTOKEN_STATE_DAMAGED 1u /* its file cannot be read: the name shown is the file's */

typedef struct SoftTokenInfo {
  char m_szName[SOFTTOKEN_NAME_MAX + 1];
  char m_szLabel[33];
  char m_szSerial[33];
  OBR_U32 m_u4State;             /* SOFTTOKEN_STATE_* */
  OBR_U32 m_u4Present;           /* 1 when plugged in */
  OBR_U32 m_u4Formatted;         /* 1 when it has a device PIN and an authentication key */
  OBR_U32 m_u4AppCount;
  OBR_U32 m_u4TotalSpace;
  OBR_U32 m_u4FreeSpace;
} SoftTokenInfo;

typedef struct SoftTokenControlTable {
  OBR_ENTRY Version; /* SOFTTOKEN_CONTROL_VERSION */
  /* Creates a token. Name empty or too long: SAR_NAMELENERR; taken (without regard to case):
   * SAR_FILE_ALREADY_EXIST; a bad field: SAR_INVALIDPARAMERR, SAR_PIN_LEN_RANGE or
   * SAR_APPLICATION_NAME_INVALID; the store cannot be written: SAR_WRITEFILEERR. */
  OBR_U32 (OBR_API *Create)(const char* szStore, const SoftTokenCreateParams* pParams);
  /* Deletes a token (an unplug event first when it was plugged in). Unknown: SAR_FILE_NOT_EXIST. */
  OBR_U32 (OBR_API *Delete)(const char* szStore, const char* szName);
  /* Plugs a token in or pulls it out. Already so: SAR_OK and no event. Unknown:
   * SAR_FILE_NOT_EXIST; damaged: SAR_FILEERR. */
  OBR_U32 (OBR_API *Plug)(const char* szStore, const char* szName);
  OBR_U32 (OBR_API *Unplug)(const char* szStore, const char* szName);
  /* Lists the store's tokens in creation order. In: capacity of pInfo in records (pInfo may be
   * null to ask). Out: the number of tokens; SAR_BUFFER_TOO_SMALL when they do not fit. */
  OBR_U32 (OBR_API *List)(const char* szStore, SoftTokenInfo* pInfo, OBR_U32* pu4Count);
  /* The store directory that the other functions resolve szStore to, with its NUL (in/out
   * length; null buffer asks for it). */
  OBR_U32 (OBR_API *StoreDir)(const char* szStore, char* szDir, OBR_U32* pu4Len);
  /* Since version 2. Why the store may not be used, as a sentence naming the directory and the
   * reason, with its NUL; the empty text when it may (in/out length; null buffer asks for it). */
  OBR_U32 (OBR_API *StoreProblem)(const char* szStore, char* szText, OBR_U32* pu4Len);
} SoftTokenControlTable;

typedef OBR_U32 (OBR_API *SoftTokenGetControlFn)(SoftTokenControlTable* pTable);

#ifdef __cplusplus
}
#endif

#endif
