// The operations of the aux table, callable directly by the other parts of the library (the
// configuration file, the UI's extension check and handshake, the software keys). Each has the
// signature of its table member in obrion/obr_aux.h.
#pragma once
#include "obrion/obr_aux.h"

extern "C" {
// A null pu1Out just asks for the size, which is u4InLen; a final PKCS #5 call then subtracts the
// padding, so 16 bytes ending in a pad of 3 report 13.
OBR_U32 OBR_API ObrAuxDesDecrypt(SymKeyObject* pKey, const OBR_BYTE* pu1In, OBR_U32 u4InLen,
                                 OBR_BYTE* pu1Out, OBR_U32* pu4OutLen, OBR_U32 u4Final);
// With a null pu1Out the reported size is the whole blocks plus 8: 13 input bytes give 16, and 16
// give 24.
OBR_U32 OBR_API ObrAuxDesEncrypt(SymKeyObject* pKey, const OBR_BYTE* pu1In, OBR_U32 u4InLen,
                                 OBR_BYTE* pu1Out, OBR_U32* pu4OutLen, OBR_U32 u4Final);
OBR_U32 OBR_API ObrAuxRsaGenKeyPair(OBR_BYTE* pu1Out, OBR_U32* pu4OutLen, OBR_U32 u4Flags);
OBR_U32 OBR_API ObrAuxRsaPublic(OBR_BYTE* pu1Out, const OBR_BYTE* pu1In, const OBR_BYTE* pu1Exp,
                                OBR_U32 u4ExpLen, const OBR_BYTE* pu1Mod, OBR_U32 u4ModLen);
OBR_U32 OBR_API ObrAuxRsaPrivateCrt(OBR_BYTE* pu1Out, const OBR_BYTE* pu1In, const OBR_BYTE* pu1P,
                                    const OBR_BYTE* pu1Q, const OBR_BYTE* pu1DP,
                                    const OBR_BYTE* pu1DQ, const OBR_BYTE* pu1QInv,
                                    OBR_U32 u4ModLen);
// The low byte of u4AlgId selects the digest. *ppHash is written on success alone, and
// ObrAuxHashFinal must later release the handle.
OBR_U32 OBR_API ObrAuxHashInit(ObrAuxHash** ppHash, OBR_U32 u4AlgId);
// A SHA-1 state from ObrAuxHashGetState needs the bytes of each 4-byte word reversed before it is
// loaded here; an MD5 state goes back unchanged.
OBR_U32 OBR_API ObrAuxHashSetState(ObrAuxHash* pHash, const OBR_BYTE* pu1State);
OBR_U32 OBR_API ObrAuxHashUpdate(ObrAuxHash* pHash, const OBR_BYTE* pu1Data, OBR_U32 u4DataLen);
OBR_U32 OBR_API ObrAuxHashGetState(ObrAuxHash* pHash, OBR_BYTE* pu1State, OBR_U32* pu4StateLen);
OBR_U32 OBR_API ObrAuxHashFinal(ObrAuxHash* pHash, OBR_BYTE* pu1Digest);
void OBR_API ObrAuxGenRandom(OBR_BYTE* pu1Out, OBR_U32 u4Len);
// pwOut needs 2 * u4Count + 1 units, but the result counts bytes without the terminator: 3 input
// bytes return 12.
int32_t OBR_API ObrAuxBytesToHexW(OBR_WCHAR* pwOut, const OBR_BYTE* pu1In, OBR_U32 u4Count,
                                  OBR_U32 u4Lower);
int32_t OBR_API ObrAuxBytesToHex(char* pszOut, const OBR_BYTE* pu1In, OBR_U32 u4Count,
                                 OBR_U32 u4Lower);
int32_t OBR_API ObrAuxHexToBytes(OBR_BYTE* pu1Out, const char* pszText, OBR_U32 u4TextLen);
// The length is taken modulo 65536, and a null pu1Source inverts the target instead.
void OBR_API ObrAuxXorBytes(OBR_BYTE* pu1Target, const OBR_BYTE* pu1Source, OBR_U32 u4Len);
void OBR_API ObrAuxReverseBytes(OBR_BYTE* pu1Buf, OBR_U32 u4Len);
}
