// The digest operations of the main table (slots 39..42). The token computes every digest; the
// library maps the algorithm and remembers, per digest handle, whether a stream is open on it and
// how long its digest is, so that digests on different handles run side by side, in one thread
// or in several.
#pragma once
#include "base/types.h"
#include "obrion/obr_main.h"

OBR_EXTERN_C OBR_U32 OBR_API ObrHashInit(OBR_U32 u4Port, OBR_U32 u4AlgID,
                                         OBR_HANDLE* phHash);                          // slot 39
OBR_EXTERN_C OBR_U32 OBR_API ObrHashSetIV(OBR_ENTRY uReserved1, OBR_ENTRY uReserved2,
                                          OBR_ENTRY uReserved3);                       // slot 40
OBR_EXTERN_C OBR_U32 OBR_API ObrHashGetParam(OBR_ENTRY uReserved1, OBR_ENTRY uReserved2,
                                             OBR_ENTRY uReserved3,
                                             OBR_ENTRY uReserved4);                    // slot 41
OBR_EXTERN_C OBR_U32 OBR_API ObrHash(OBR_HANDLE hHash, void* pvOutput, OBR_U32* pu4OutputLen,
                                     const void* pvInput, OBR_U32 u4InputLen,
                                     OBR_U32 u4FinalFlag);                             // slot 42

namespace obr {
// Drops what the library remembers of a digest handle (ObrCloseHandle).
void ForgetDigest(u32 hHash);
}  // namespace obr
