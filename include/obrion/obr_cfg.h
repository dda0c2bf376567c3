/* The configuration table: reading and writing the library's enciphered configuration file.
 * C99-clean and C++-clean.
 *
 * File layout (header and plain item little-endian; IDs and lengths inside the block big-endian):
 *   offset 0   4 bytes  reserved (zero in files the library creates; never read)
 *   offset 4   4 bytes  L, length of the enciphered block (a multiple of 8)
 *   offset 8   1 byte   P, padding count 0..7
 *   offset 9   L bytes  item records enciphered with two-key triple DES, ECB; the last 8-byte
 *                       block is filled up with P bytes of value P when the records do not end on
 *                       a block boundary
 *   offset 9+L          optional plain item, not enciphered: ID (2), length N (2), N value bytes
 * Each item record is ID (2, big-endian), value length n (2, big-endian), n value bytes. An ID
 * with bit 15 (OBR_CFG_WIDE) holds UTF-16LE text; any other ID holds raw bytes (numbers
 * little-endian). A lookup takes the first record with the ID.
 *
 * Length arguments. The length argument of ObrCfgGetItem, ObrCfgGetItemRaw and ObrCfgGetData is
 * IN/OUT for every caller: on entry it holds the capacity of the buffer in bytes, on return the
 * number of bytes stored. With a null buffer the entry value is ignored and the length of the
 * value is stored. A value that does not fit the capacity fails with RC_BUFFER_TOO_SMALL
 * (0xC0450012) and stores the length that a null buffer reports; nothing is ever written past
 * the capacity. Callers that treated the length as output only must now set it before the call.
 *
 * A file whose records, block length or padding count do not fit the file (or each other) is
 * refused by ObrCfgOpen with RC_BAD_DATA (0xC0450036). A plain item cut short by the end of the
 * file is kept: the bytes the file does not hold read as zero.
 */
#ifndef OBRION_OBR_CFG_H
#define OBRION_OBR_CFG_H

#include "obr_result.h"
#include "obr_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define OBR_CFG_TABLE_VERSION 1u

/* Modes of ObrCfgOpen. Write and read-write empty the file (creating it when absent). */
#define OBR_CFG_MODE_READ       1u
#define OBR_CFG_MODE_WRITE      2u
#define OBR_CFG_MODE_READ_WRITE 3u /* any value but 1 and 2 acts as this one */

/* Selector of ObrCfgGetData and ObrCfgSetData: 0 the enciphered item block, any other value the
 * plain item. */
#define OBR_CFG_BLOCK 0u
#define OBR_CFG_PLAIN 1u

/* Bit 15 of an item ID marks UTF-16LE text. */
#define OBR_CFG_WIDE 0x8000u

/* An open configuration file: a 32-bit value, meaningful only to the library, valid from
 * ObrCfgOpen to ObrCfgClose. A handle belongs to one caller at a time. A closed or made-up
 * handle is refused with RC_INVALID_HANDLE. */
typedef OBR_HANDLE OBR_CFG_HANDLE;

/* Opens the file at the NUL-terminated UTF-16 path. The file is opened in binary mode with no
 * sharing restriction. In the read mode, when the path cannot be opened, the file of the same
 * name in the system directory is opened instead (Windows: the system directory; Linux:
 * /etc/obrion). A file of at most 4 bytes (or one opened for writing) gives a handle without an
 * item block. Fails with RC_FILE_OPEN_FAILED (neither place opens), RC_BAD_DATA (malformed
 * file), RC_INVALID_HANDLE (null argument or no memory); nothing is stored on failure. */
typedef OBR_U32(OBR_API* ObrCfgOpenFn)(const OBR_WCHAR* pwszPath, OBR_U32 u4Mode,
                                       OBR_CFG_HANDLE* phCfg);

/* One item of the block (only the low 16 bits of u4Id count); never the plain item. A wide item
 * is converted to the ANSI code page (UTF-8 on Linux) without a terminator and the number of
 * bytes written is stored (n/2 for ASCII text of n bytes); with a null buffer, and with
 * RC_BUFFER_TOO_SMALL, the length of the converted text is reported (in UTF-8 up to 1.5 n), so
 * a caller that allocates what it is told can read the item. Other items are copied as they
 * are. Fails with RC_INVALID_HANDLE
 * (bad handle, null length, no block), RC_NOT_FOUND (no such item), RC_BUFFER_TOO_SMALL. */
typedef OBR_U32(OBR_API* ObrCfgGetItemFn)(OBR_CFG_HANDLE hCfg, OBR_U32 u4Id, OBR_BYTE* pu1Buf,
                                          OBR_U32* pu4Len);

/* One wide item as its raw UTF-16LE bytes, no terminator added; when the block lacks it and the
 * plain item has this ID, the plain item's value. IDs without bit 15 fail with RC_BAD_ARGUMENT;
 * otherwise as ObrCfgGetItem. */
typedef OBR_U32(OBR_API* ObrCfgGetItemRawFn)(OBR_CFG_HANDLE hCfg, OBR_U32 u4Id, OBR_BYTE* pu1Buf,
                                             OBR_U32* pu4Len);

/* Closes the file and frees the handle. */
typedef OBR_U32(OBR_API* ObrCfgCloseFn)(OBR_CFG_HANDLE hCfg);

/* The whole deciphered block without padding (OBR_CFG_BLOCK) or the plain item's value (any
 * other selector; empty when there is none). Fails with RC_INVALID_HANDLE (bad handle, null
 * length, no block, either selector) or RC_BUFFER_TOO_SMALL. */
typedef OBR_U32(OBR_API* ObrCfgGetDataFn)(OBR_CFG_HANDLE hCfg, OBR_BYTE* pu1Buf, OBR_U32* pu4Len,
                                          OBR_U32 u4Which);

/* Replaces and writes the block or the plain item.
 * OBR_CFG_BLOCK: pu1Data holds u4Len bytes of whole item records (else RC_BAD_DATA, nothing
 * written); they are enciphered and written from offset 4. A plain item that the handle holds is
 * written again directly behind the new block.
 * Any other selector: pu1Data begins with the plain item's ID and value length N (2 bytes each,
 * little-endian) followed by the value, and u4Len is at least 4 + N (else RC_BAD_ARGUMENT); the
 * u4Len bytes are written directly behind the block (at offset 9 when the handle has no block),
 * so bytes beyond 4 + N follow the value (and are written again behind a block set later).
 * Bytes left behind the new end by an earlier, longer write of the same handle are zeroed, so
 * the file always reads back as the handle holds it. Files are meant to be written as: open for
 * writing, set the block, set the plain item, close.
 * Fails with RC_INVALID_HANDLE (bad handle, null data, no memory) or RC_FILE_OPEN_FAILED (the
 * file cannot be written, for example a handle opened for reading); a failed call leaves the
 * handle's copy as it was. Reading after writing returns what was written. */
typedef OBR_U32(OBR_API* ObrCfgSetDataFn)(OBR_CFG_HANDLE hCfg, const OBR_BYTE* pu1Data,
                                          OBR_U32 u4Len, OBR_U32 u4Which);

/* The table: two version words, then the six operations. */
typedef struct ObrCfgFunctionList {
  OBR_ENTRY version;  /* OBR_CFG_TABLE_VERSION */
  OBR_ENTRY reserved; /* 0 */
  ObrCfgOpenFn ObrCfgOpen;
  ObrCfgGetItemFn ObrCfgGetItem;
  ObrCfgGetItemRawFn ObrCfgGetItemRaw;
  ObrCfgCloseFn ObrCfgClose;
  ObrCfgGetDataFn ObrCfgGetData;
  ObrCfgSetDataFn ObrCfgSetData;
} ObrCfgFunctionList;

/* Fills the table; a null pointer fails with RC_BAD_ARGUMENT. */
OBR_EXPORT OBR_U32 OBR_API ObrGetCFGFunctionList(ObrCfgFunctionList* pList);

#ifdef __cplusplus
}
#endif

#endif
