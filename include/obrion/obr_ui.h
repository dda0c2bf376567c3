/* The UI table: PIN entry, PIN change, the forced change of a default PIN, device selection and
 * the standard PIN messages; and the table of the optional extension UI library that can take
 * them over.
 *
 * The UI stands apart from the rest of the library: none of its operations initialises the
 * library or takes its locks, and they are not meant to run from several threads at once. A
 * cancelled dialog answers RC_DIALOG_CANCELLED (0xFFFFFFFF). Window handles are 32-bit values.
 * C99-clean and C++-clean. */
#ifndef OBRION_OBR_UI_H
#define OBRION_OBR_UI_H

#include "obr_result.h"
#include "obr_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* An owner window (HWND on Windows), carried as a 32-bit value; 0 = no owner. */
typedef OBR_U32 OBR_HWND;

/* ---------------------------------------------------------------------------------------------
 * Values */

#define OBR_UI_VERSION      0x100u /* slot 0 of ObrUIFunctionList */
#define OBR_UI_TABLE_SLOTS  12u
#define OBR_EXTUI_TABLE_SLOTS 25u

/* Languages (m_u4LangId); any other value shows English, 0 means "not chosen yet". */
#define OBR_LANG_ZH_CN 1u
#define OBR_LANG_EN    2u
#define OBR_LANG_ZH_TW 3u

/* PIN types of the PIN dialogs: user, administrator, or a storage-area PIN (this base plus the
 * area number 0..15, ObrUIGetPin only). */
#define OBR_UI_PIN_USER          0u
#define OBR_UI_PIN_ADMIN         1u
#define OBR_UI_PIN_STORAGE_BASE  0x80010000u
#define OBR_UI_PIN_STORAGE_AREAS 16u

/* PIN-name flag (ObrSetPinNameFlag): the word used for "PIN" in the Chinese texts. */
#define OBR_PIN_NAME_PIN_CODE   1u
#define OBR_PIN_NAME_PASSWORD   2u
#define OBR_PIN_NAME_PASSPHRASE 3u

/* Device selection. */
#define OBR_UI_SEL_MAX_ENTRIES 32u
#define OBR_UI_SEL_NAME_LEN    100u /* bytes per entry name, with its NUL */
#define OBR_UI_SEL_NONE        32u  /* m_u4SelIndex before (and without) a choice */

/* ObrUIShowInfo, ObrUICloseInfo mode. */
#define OBR_UI_INFO_MODE 1u

/* ObrUIProcessPinError answers. */
#define OBR_UI_ANSWER_RETRY 1u
#define OBR_UI_ANSWER_DONE  0u

/* Device information block text widths (UTF-16 units, with the NUL). */
#define OBR_UI_DEVINFO_TEXT_LEN 260u

/* Extension UI library. */
#define OBR_EXTUI_EXPORT_NAME    "ObrGetUIFunList"
#define OBR_EXTUI_CHALLENGE_BUF  32u  /* handshake challenge buffer; the first 8 bytes are set */
#define OBR_EXTUI_CHALLENGE_LEN  8u
#define OBR_EXTUI_RESPONSE_LEN   16u
#define OBR_EXTUI_PIN_BUF        100u /* enciphered PIN buffer: whole 8-byte blocks, at most 100 */

/* ---------------------------------------------------------------------------------------------
 * Context blocks (caller-owned, byte-packed) */

#pragma pack(push, 1)

/* pblkPinCtx: read only; passed unchanged to the extension. */
typedef struct ObrPinCtx {
  OBR_U32 m_u4MaxPinLen;         /* longest PIN accepted, in characters (at most 32 are kept) */
  OBR_U32 m_u4MinPinLen;         /* shortest PIN accepted on confirmation */
  OBR_U32 m_u4LangId;            /* OBR_LANG_* */
  OBR_HWND m_hParent;            /* owner window, may be 0 */
} ObrPinCtx;

/* pblkSelToken: the library writes m_u4SelIndex. */
typedef struct ObrSelToken {
  OBR_HWND m_hParent;
  OBR_U32 m_count;                                               /* entries offered, 0..32 */
  char m_szName[OBR_UI_SEL_MAX_ENTRIES][OBR_UI_SEL_NAME_LEN];    /* NUL-terminated ANSI text */
  OBR_U32 m_u4Value[OBR_UI_SEL_MAX_ENTRIES];                     /* answered for each entry */
  OBR_U32 m_u4LangId;
  OBR_U32 m_u4SelIndex;                                          /* chosen entry, or 32 */
} ObrSelToken;

/* pblkDevInfoCtx: read only; passed whole to the extension. The certificate name list follows
 * the fixed part; its length (m_u4CertNameListLen, in the unit the caller and the extension agree
 * on) tells how far. The library reads the list only up to its first NUL. */
typedef struct ObrDevInfoCtx {
  OBR_HWND m_hParent;
  OBR_U32 m_u4Flag;
  OBR_WCHAR m_wszText1[OBR_UI_DEVINFO_TEXT_LEN];
  OBR_WCHAR m_wszText2[OBR_UI_DEVINFO_TEXT_LEN];
  OBR_U32 m_u4CertNameListLen;
  OBR_WCHAR m_wszCertNameList[1]; /* first unit of the list; the rest follows in memory */
} ObrDevInfoCtx;

#pragma pack(pop)

/* Bytes of ObrDevInfoCtx before m_wszCertNameList. */
#define OBR_UI_DEVINFO_HEAD_LEN 1052u

OBR_STATIC_ASSERT(sizeof(ObrPinCtx) == 16, ObrPinCtx_size);
OBR_STATIC_ASSERT(sizeof(ObrSelToken) == 3344, ObrSelToken_size);
OBR_STATIC_ASSERT(offsetof(ObrSelToken, m_u4SelIndex) == 3340, ObrSelToken_selindex);
OBR_STATIC_ASSERT(offsetof(ObrDevInfoCtx, m_wszCertNameList) == OBR_UI_DEVINFO_HEAD_LEN,
                  ObrDevInfoCtx_head);
OBR_STATIC_ASSERT(sizeof(ObrDevInfoCtx) == OBR_UI_DEVINFO_HEAD_LEN + 2, ObrDevInfoCtx_size);

/* ---------------------------------------------------------------------------------------------
 * UI operations (built-in dialogs, or forwarded to the extension when it is in use) */

/* Slot 1: lets the user choose one of m_count entries. Out: m_u4Value of the chosen entry.
 * Nothing chosen: RC_NO_FREE_PORT. */
typedef OBR_U32 (OBR_API *PFN_ObrUISelectDev)(ObrSelToken* pblkSelToken,
                                              OBR_U32* pu4SelectIndex);
/* Slot 2: asks for a PIN (OBR_UI_PIN_*). In: capacity of szPin in *pu4Pin; out: the PIN with its
 * NUL and its length without the NUL. Capacity below length + 1: RC_BAD_DATA_LENGTH. */
typedef OBR_U32 (OBR_API *PFN_ObrUIGetPin)(const ObrPinCtx* pblkPinCtx, OBR_U32 u4PinType,
                                           char* szPin, OBR_U32* pu4Pin);
/* Slot 3: asks for the old and a new PIN (type 0 or 1); buffers and lengths as in slot 2, both
 * capacities checked before either PIN is written. */
typedef OBR_U32 (OBR_API *PFN_ObrUIGetChangePin)(const ObrPinCtx* pblkPinCtx, OBR_U32 u4PinType,
                                                 char* szOldPin, OBR_U32* pu4OldPin,
                                                 char* szNewPin, OBR_U32* pu4NewPin);
/* Slot 4: the forced change of a default user PIN (type 0 only); as slot 3. */
typedef OBR_U32 (OBR_API *PFN_ObrUIGetFirstChangePin)(const ObrPinCtx* pblkPinCtx,
                                                      OBR_U32 u4PinType, char* szOldPin,
                                                      OBR_U32* pu4OldPin, char* szNewPin,
                                                      OBR_U32* pu4NewPin);
/* Slot 5: tells the user about a wrong PIN with u4Error tries left (Retry/Cancel; answers
 * OBR_UI_ANSWER_RETRY or _DONE) or about a locked PIN (u4Error 0; answers 0). */
typedef OBR_U32 (OBR_API *PFN_ObrUIProcessPinError)(OBR_HWND hParent, OBR_U32 u4PinType,
                                                    OBR_U32 u4Error);
/* Slot 6: hands device information to the extension; without it, only traces and answers 0. */
typedef OBR_U32 (OBR_API *PFN_ObrSetDevInfo)(const ObrDevInfoCtx* pblkDevInfoCtx);
/* Slot 7: shows the progress note (u4Mode OBR_UI_INFO_MODE) and returns only once it is closed,
 * by ObrUICloseInfo from another thread or by the user. */
typedef OBR_U32 (OBR_API *PFN_ObrUIShowInfo)(OBR_U32 u4Mode, OBR_U32 u4LangId, OBR_HWND hParent);
/* Slot 8: closes the progress note (u4Mode OBR_UI_INFO_MODE). */
typedef OBR_U32 (OBR_API *PFN_ObrUICloseInfo)(OBR_U32 u4Mode);
/* Slot 9: warns that only u4Attempts tries are left. */
typedef OBR_U32 (OBR_API *PFN_ObrUIShowRetryWarning)(OBR_HWND hParent, OBR_U32 u4Attempts);
/* Slot 10: tells the user that the default PIN must be changed; answers 1 after OK, 0 when the
 * message could not be shown. */
typedef OBR_U32 (OBR_API *PFN_ObrShouldChangeDefaultPIN)(OBR_HWND hParent, OBR_U32 u4LangId);
/* Not in the table: called by the library's start-up; OBR_PIN_NAME_* (others count as 1). */
typedef OBR_U32 (OBR_API *PFN_ObrSetPinNameFlag)(OBR_U32 u4Flag);

typedef struct ObrUIFunctionList {
  OBR_ENTRY u4Version;                                  /* 0: OBR_UI_VERSION */
  PFN_ObrUISelectDev ObrUISelectDev;                    /* 1 */
  PFN_ObrUIGetPin ObrUIGetPin;                          /* 2 */
  PFN_ObrUIGetChangePin ObrUIGetChangePin;              /* 3 */
  PFN_ObrUIGetFirstChangePin ObrUIGetFirstChangePin;    /* 4 */
  PFN_ObrUIProcessPinError ObrUIProcessPinError;        /* 5 */
  PFN_ObrSetDevInfo ObrSetDevInfo;                      /* 6 */
  PFN_ObrUIShowInfo ObrUIShowInfo;                      /* 7 */
  PFN_ObrUICloseInfo ObrUICloseInfo;                    /* 8 */
  PFN_ObrUIShowRetryWarning ObrUIShowRetryWarning;      /* 9 */
  PFN_ObrShouldChangeDefaultPIN ObrShouldChangeDefaultPIN; /* 10 */
  void* pReserved11;                                    /* 11: always null */
} ObrUIFunctionList;

OBR_STATIC_ASSERT(sizeof(ObrUIFunctionList) == OBR_UI_TABLE_SLOTS * sizeof(void*),
                  ObrUIFunctionList_size);

/* Clears the table, fills slots 0..10 and answers 1 (not 0). */
OBR_EXPORT OBR_U32 OBR_API ObrGetUIFunctionList(ObrUIFunctionList* pList);
typedef OBR_U32 (OBR_API *PFN_ObrGetUIFunctionList)(ObrUIFunctionList* pList);

/* ---------------------------------------------------------------------------------------------
 * The extension UI library's table, filled by its export OBR_EXTUI_EXPORT_NAME. The library reads
 * slots 1..8, 12 and 13; every result is 0 for success. PINs come back enciphered under the
 * transport key agreed by the handshake: two-key triple DES, ECB, PKCS #5 padding. */

/* Slot 1: the handshake. In: a 32-byte buffer whose first 8 bytes are the challenge; out: the
 * 16-byte response, from which both sides derive the transport key. */
typedef OBR_U32 (OBR_API *PFN_ObrExtUIHandshake)(OBR_BYTE* pu1Challenge, OBR_BYTE* pu1Response);
/* Slot 2: device selection (m_u4SelIndex is 32 on entry). */
typedef OBR_U32 (OBR_API *PFN_ObrExtUISelectDev)(ObrSelToken* pblkSelToken,
                                                 OBR_U32* pu4SelectIndex);
/* Slot 3: PIN entry. Out: the enciphered PIN in a zeroed buffer of OBR_EXTUI_PIN_BUF bytes and
 * its length (in: 100). */
typedef OBR_U32 (OBR_API *PFN_ObrExtUIGetPin)(const ObrPinCtx* pblkPinCtx, OBR_BYTE* pu1EncPin,
                                              OBR_U32* pu4EncPinLen);
/* Slots 4, 5: PIN change and the first change of a default PIN; both PINs as in slot 3. */
typedef OBR_U32 (OBR_API *PFN_ObrExtUIGetChangePin)(const ObrPinCtx* pblkPinCtx,
                                                    OBR_BYTE* pu1EncOldPin,
                                                    OBR_U32* pu4EncOldPinLen,
                                                    OBR_BYTE* pu1EncNewPin,
                                                    OBR_U32* pu4EncNewPinLen);
/* Slot 6: PIN error message; its result reaches the caller unchanged. */
typedef OBR_U32 (OBR_API *PFN_ObrExtUIProcessPinError)(OBR_HWND hParent, OBR_U32 u4Error);
/* Slot 7: the PIN-name flag. */
typedef OBR_U32 (OBR_API *PFN_ObrExtUISetPinNameFlag)(OBR_U32 u4Flag);
/* Slot 8: device information. */
typedef OBR_U32 (OBR_API *PFN_ObrExtUISetDevInfo)(const ObrDevInfoCtx* pblkDevInfoCtx);
/* Slot 12: the remaining-attempts warning. */
typedef OBR_U32 (OBR_API *PFN_ObrExtUIShowRetryWarning)(OBR_HWND hParent, OBR_U32 u4Attempts);
/* Slot 13: the default-PIN notice; may be null, and the built-in notice is shown instead. */
typedef OBR_U32 (OBR_API *PFN_ObrExtUIShouldChangeDefaultPIN)(OBR_HWND hParent,
                                                             OBR_U32 u4LangId);

typedef struct ObrExtUIFunctionList {
  OBR_ENTRY u4Version;                                    /* 0: not read */
  PFN_ObrExtUIHandshake Handshake;                        /* 1 */
  PFN_ObrExtUISelectDev SelectDev;                        /* 2 */
  PFN_ObrExtUIGetPin GetPin;                              /* 3 */
  PFN_ObrExtUIGetChangePin GetChangePin;                  /* 4 */
  PFN_ObrExtUIGetChangePin GetFirstChangePin;             /* 5 */
  PFN_ObrExtUIProcessPinError ProcessPinError;            /* 6 */
  PFN_ObrExtUISetPinNameFlag SetPinNameFlag;              /* 7 */
  PFN_ObrExtUISetDevInfo SetDevInfo;                      /* 8 */
  void* pReserved9;
  void* pReserved10;
  void* pReserved11;
  PFN_ObrExtUIShowRetryWarning ShowRetryWarning;          /* 12 */
  PFN_ObrExtUIShouldChangeDefaultPIN ShouldChangeDefaultPIN; /* 13 */
  void* pReserved14;
  void* pReserved15;
  void* pReserved16;
  void* pReserved17;
  void* pReserved18;
  void* pReserved19;
  void* pReserved20;
  void* pReserved21;
  void* pReserved22;
  void* pReserved23;
  void* pReserved24;
} ObrExtUIFunctionList;

OBR_STATIC_ASSERT(sizeof(ObrExtUIFunctionList) == OBR_EXTUI_TABLE_SLOTS * sizeof(void*),
                  ObrExtUIFunctionList_size);
OBR_STATIC_ASSERT(offsetof(ObrExtUIFunctionList, ShowRetryWarning) == 12 * sizeof(void*),
                  ObrExtUIFunctionList_slot12);

/* The extension's export: fills its table and answers 0. */
typedef OBR_U32 (OBR_API *PFN_ObrGetUIFunList)(ObrExtUIFunctionList* pList);

#ifdef __cplusplus
}
#endif

#endif
