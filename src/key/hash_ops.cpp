// The digest operations of the main table. The token computes; the library keeps, for each
// digest handle that ObrHashInit opened, the length of its digest and whether a stream is open
// on it (an update has been taken since the open or since the last digest given).
//
// A finishing call never feeds its last piece twice: a null output only asks the driver for
// the length, and an output too small is answered before anything is fed, so the caller can
// repeat the call with a buffer that fits.
#include <cstdio>
#include <mutex>
#include <vector>

#include "core/api_call.h"
#include "core/driver.h"
#include "device/port_table.h"
#include "key/hash_api.h"
#include "obrion/obr_result.h"

using namespace obr;

namespace {

constexpr u32 kNoSlot = SAR_NOTSUPPORTYETERR;  // a slot the driver left empty

struct DigestState {
  u32 handle;
  u32 digestLen;  // 0: not known to the library (a handle ObrHashInit did not give)
  bool streaming;
};

std::mutex& StateLock() {
  static std::mutex lock;
  return lock;
}
std::vector<DigestState>& States() {
  static std::vector<DigestState> states;
  return states;
}

// The caller holds StateLock.
DigestState* Find(u32 handle) {
  for (DigestState& s : States()) {
    if (s.handle == handle) return &s;
  }
  return nullptr;
}

void Remember(u32 handle, u32 digestLen) {
  std::lock_guard<std::mutex> hold(StateLock());
  if (DigestState* s = Find(handle)) {
    *s = {handle, digestLen, false};
    return;
  }
  States().push_back({handle, digestLen, false});
}

DigestState Lookup(u32 handle) {
  std::lock_guard<std::mutex> hold(StateLock());
  if (const DigestState* s = Find(handle)) return *s;
  return {handle, 0, false};
}

void SetStreaming(u32 handle, bool streaming) {
  std::lock_guard<std::mutex> hold(StateLock());
  if (DigestState* s = Find(handle)) {
    s->streaming = streaming;
  } else if (streaming) {
    States().push_back({handle, 0, true});
  }
}

// The driver identifier and digest length of a library identifier; false for the identifiers
// that are accepted but not offered (0, 3, 4).
bool MapDigest(u32 algId, u32* drvAlg, u32* length) {
  switch (algId) {
    case HASH_ALG_SHA1: *drvAlg = DRV_HASH_SHA1; *length = 20; return true;
    case HASH_ALG_SHA256: *drvAlg = DRV_HASH_SHA256; *length = 32; return true;
    case HASH_ALG_SM3: *drvAlg = DRV_HASH_SM3; *length = 32; return true;
    default: return false;
  }
}

// The input is data to be digested, possibly secret: the trace shows its length only.
void TraceInputLength(u32 length) {
  char text[48];
  std::snprintf(text, sizeof text, "pvInput: %u bytes", static_cast<unsigned>(length));
  TraceMsg(text);
}

// The digest length from the driver without feeding anything: slot 75 with a null output when
// a stream is open, slot 73 with a null output otherwise.
u32 AskDigestLength(u32 hHash, bool streaming, const void* input, u32 inputLen, u32* length) {
  if (streaming) {
    DrvDigestFinal final = Drv().DigestFinal;
    return final ? final(hHash, nullptr, length) : kNoSlot;
  }
  DrvDigest digest = Drv().Digest;
  return digest ? digest(hHash, static_cast<const u8*>(input), inputLen, nullptr, length)
                : kNoSlot;
}

}  // namespace

namespace obr {
void ForgetDigest(u32 hHash) {
  std::lock_guard<std::mutex> hold(StateLock());
  auto& states = States();
  for (auto it = states.begin(); it != states.end(); ++it) {
    if (it->handle == hHash) {
      states.erase(it);
      return;
    }
  }
}
}  // namespace obr

OBR_EXTERN_C OBR_U32 OBR_API ObrHashInit(OBR_U32 u4Port, OBR_U32 u4AlgID, OBR_HANDLE* phHash) {
  ApiCall call("ObrHashInit");
  call.value("u4Port", u4Port);
  call.value("u4AlgID", u4AlgID);
  u32 hDev = 0;
  if (u32 rc = GetPortHandle(&hDev, u4Port)) return call.fail(rc, __LINE__);
  if (u4AlgID > HASH_ALG_SM3 || phHash == nullptr) return call.fail(RC_BAD_ARGUMENT, __LINE__);
  u32 drvAlg = 0, length = 0;
  if (!MapDigest(u4AlgID, &drvAlg, &length)) return call.fail(RC_NOT_SUPPORTED, __LINE__);
  DrvDigestInit init = Drv().DigestInit;
  u32 hHash = 0;
  // No SM3 preprocessing with a public key and a signer identity is asked for.
  if (u32 rc = init ? init(hDev, drvAlg, nullptr, nullptr, 0, &hHash) : kNoSlot) {
    return call.fail(rc, __LINE__);
  }
  Remember(hHash, length);
  *phHash = hHash;
  return call.done(0);
}

OBR_EXTERN_C OBR_U32 OBR_API ObrHashSetIV(OBR_ENTRY, OBR_ENTRY, OBR_ENTRY) {
  ApiCall call("ObrHashSetIV");
  return call.done(1);
}

OBR_EXTERN_C OBR_U32 OBR_API ObrHashGetParam(OBR_ENTRY, OBR_ENTRY, OBR_ENTRY, OBR_ENTRY) {
  ApiCall call("ObrHashGetParam");
  return call.done(1);
}

OBR_EXTERN_C OBR_U32 OBR_API ObrHash(OBR_HANDLE hHash, void* pvOutput, OBR_U32* pu4OutputLen,
                                     const void* pvInput, OBR_U32 u4InputLen,
                                     OBR_U32 u4FinalFlag) {
  ApiCall call("ObrHash");
  call.value("u4FinalFlag", u4FinalFlag);
  call.value("u4InputLen", u4InputLen);
  TraceInputLength(u4InputLen);
  // Every call carries data, the finishing one too.
  if (pvInput == nullptr || u4InputLen == 0) return call.fail(RC_BAD_ARGUMENT, __LINE__);
  const auto* input = static_cast<const u8*>(pvInput);
  if (u4FinalFlag == OBR_HASH_UPDATE) {
    DrvDigestUpdate update = Drv().DigestUpdate;
    if (u32 rc = update ? update(hHash, input, u4InputLen) : kNoSlot) {
      return call.fail(rc, __LINE__);
    }
    SetStreaming(hHash, true);
    return call.done(0);
  }
  if (u4FinalFlag != OBR_HASH_FINAL) return call.fail(RC_BAD_ARGUMENT, __LINE__);
  // Without the length word nothing could be given back: refused before anything is fed.
  if (pu4OutputLen == nullptr) return call.fail(RC_BAD_ARGUMENT, __LINE__);
  const DigestState state = Lookup(hHash);
  if (pvOutput == nullptr) {
    if (u32 rc = AskDigestLength(hHash, state.streaming, input, u4InputLen, pu4OutputLen)) {
      return call.fail(rc, __LINE__);
    }
    return call.done(0);
  }
  u32 needed = state.digestLen;
  if (needed == 0) {
    if (u32 rc = AskDigestLength(hHash, state.streaming, input, u4InputLen, &needed)) {
      return call.fail(rc, __LINE__);
    }
  }
  if (*pu4OutputLen < needed) {
    *pu4OutputLen = needed;
    return call.fail(RC_BUFFER_TOO_SMALL, __LINE__);
  }
  auto* output = static_cast<u8*>(pvOutput);
  if (!state.streaming) {
    DrvDigest digest = Drv().Digest;
    if (u32 rc = digest ? digest(hHash, input, u4InputLen, output, pu4OutputLen) : kNoSlot) {
      return call.fail(rc, __LINE__);
    }
    return call.done(0);
  }
  DrvDigestUpdate update = Drv().DigestUpdate;
  if (u32 rc = update ? update(hHash, input, u4InputLen) : kNoSlot) {
    return call.fail(rc, __LINE__);
  }
  DrvDigestFinal final = Drv().DigestFinal;
  if (u32 rc = final ? final(hHash, output, pu4OutputLen) : kNoSlot) {
    return call.fail(rc, __LINE__);
  }
  SetStreaming(hHash, false);
  return call.done(0);
}
