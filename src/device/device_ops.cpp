// The main-table operations on whole devices. Each one turns its port into the driver's handle,
// forwards to one driver slot, keeps the port's cache consistent and translates its final result
// once (ObrGetDevPort and ObrGetDevName answer untranslated).
#include <cstring>

#include "core/api_call.h"
#include "core/context.h"
#include "core/driver.h"
#include "core/init_gate.h"
#include "base/secret.h"
#include "device/device_api.h"
#include "device/device_pin.h"
#include "device/port_table.h"

using namespace obr;

namespace {

// Standing in as the driver's result, it lets an empty slot take the same failure path as a
// refused call.
constexpr u32 kNoSlot = SAR_NOTSUPPORTYETERR;  // a slot the driver left empty

// The standard record fills the caller's record field by field; version words, hardware and
// firmware versions, the authentication algorithm and the buffer sizes are not carried over.
DevInfoRecord FromDriverRecord(const DrvDevInfo& in) {
  DevInfoRecord out;
  // Whatever the assignments below do not reach stays zero instead of holding stack contents.
  std::memset(&out, 0, sizeof out);
  // The sizes come from the destination, so each source array must be at least as long. The copies
  // add no NUL of their own.
  std::memcpy(out.m_szManufacturer, in.m_szManufacturer, sizeof out.m_szManufacturer);
  std::memcpy(out.m_szIssuer, in.m_szIssuer, sizeof out.m_szIssuer);
  std::memcpy(out.m_szLabel, in.m_szLabel, sizeof out.m_szLabel);
  std::memcpy(out.m_szSerialNumber, in.m_szSerialNumber, sizeof out.m_szSerialNumber);
  out.m_u4AlgSymCap = in.m_u4AlgSymCap;
  out.m_u4AlgAsymCap = in.m_u4AlgAsymCap;
  out.m_u4AlgHashCap = in.m_u4AlgHashCap;
  out.m_u4TotalSpace = in.m_u4TotalSpace;
  out.m_u4FreeSpace = in.m_u4FreeSpace;
  out.m_u4Valid = 1;
  return out;
}

// Takes a zero-based index, not a port number, and does not check its range. The acquire pairs
// with the release store in InsertToken, so a caller that sees the flag also sees the name and
// handle stored before it.
bool Present(u32 index) {
  return (PortTable()[index].flags.load(std::memory_order_acquire) & kPortPresent) != 0;
}

// After a successful format every handle the cache holds refers to a vanished object: they are
// closed (errors do not matter) before the whole block is cleared.
void CloseCachedHandles(PortCache& cache) {
  // The caller holds the CacheLock. Files are closed before the application that contains them.
  const DriverTable& drv = Drv();
  // The stored count is clamped to the array size, so the loop stays inside the array whatever the
  // count says. The file count below gets the same treatment.
  const u32 apps = cache.appCount < kAppCapacity ? cache.appCount : kAppCapacity;
  for (u32 a = 0; a < apps; ++a) {
    AppEntry& app = cache.apps[a];
    const u32 files = app.fileCount < kFileCapacity ? app.fileCount : kFileCapacity;
    for (u32 f = 0; f < files; ++f) {
      FileEntry& file = app.files[f];
      // An entry is cleared here only when the driver reports success; the others keep their
      // handle until ObrFormatDev clears the whole block.
      if (file.handle != 0 && drv.CloseHandle && drv.CloseHandle(file.handle) == 0) {
        ClearFileEntry(file);
      }
    }
    if (app.handle != 0 && drv.CloseApplication && drv.CloseApplication(app.handle) == 0) {
      ClearAppEntry(app);
    }
  }
}

}  // namespace

OBR_EXTERN_C OBR_U32 OBR_API ObrEnumDev(OBR_U32* pu4Ports, OBR_U32* pu4PortNum) {
  ApiCall call("ObrEnumDev");
  if (u32 rc = AssertObrionInit()) return call.fail(rc, __LINE__);
  if (pu4PortNum == nullptr) return call.fail(RC_BAD_ARGUMENT, __LINE__);
  // Read even when pu4Ports is null and only a count is wanted, so the caller must set it in both
  // cases.
  const u32 capacity = *pu4PortNum;
  call.value("*pu4PortNum", capacity);
  u32 count = 0;
  for (u32 i = 0; i < kPortCount; ++i) {
    if (!Present(i)) continue;
    if (pu4Ports != nullptr) {
      // With a capacity of 1 and ports 1 and 3 present, port 1 is written, then count + 1 = 2
      // exceeds 1 and the call fails with *pu4PortNum still 1.
      if (count + 1 > capacity) return call.fail(RC_BUFFER_TOO_SMALL, __LINE__);
      pu4Ports[count] = i + 1;
    }
    call.value("u4Port", i + 1);
    ++count;
  }
  *pu4PortNum = count;
  return call.done(0);
}

OBR_EXTERN_C OBR_U32 OBR_API ObrLockDev(OBR_U32 u4Port) {
  ApiCall call("ObrLockDev");
  call.value("u4Port = ", u4Port);
  // The gate has traced its failure; unlike ObrEnumDev this operation adds no error line.
  if (u32 rc = AssertObrionInit()) return call.done(rc);
  u32 hDev;
  if (u32 rc = GetPortHandle(&hDev, u4Port)) return call.fail(rc, __LINE__);
  DrvLockDev lock = Drv().LockDev;
  const u32 rc = lock ? lock(hDev, DRV_WAIT_INFINITE) : kNoSlot;
  if (rc) return call.fail(rc, __LINE__);
  return call.done(0);
}

OBR_EXTERN_C OBR_U32 OBR_API ObrUnlockDev(OBR_U32 u4Port) {
  ApiCall call("ObrUnlockDev");
  call.value("u4Port = ", u4Port);
  u32 hDev;
  if (u32 rc = GetPortHandle(&hDev, u4Port)) return call.fail(rc, __LINE__);
  DrvUnlockDev unlock = Drv().UnlockDev;
  const u32 rc = unlock ? unlock(hDev) : kNoSlot;
  if (rc) return call.fail(rc, __LINE__);
  return call.done(0);
}

OBR_EXTERN_C OBR_U32 OBR_API ObrGetDevInfo(OBR_U32 u4Port, DevInfoRecord* pblkDevInfo) {
  ApiCall call("ObrGetDevInfo");
  call.value("u4Port = ", u4Port);
  if (pblkDevInfo == nullptr) return call.fail(RC_BAD_ARGUMENT, __LINE__);
  u32 hDev;
  if (u32 rc = GetPortHandle(&hDev, u4Port)) return call.fail(rc, __LINE__);
  PortCacheLock lock(u4Port);
  PortCache* cache = nullptr;
  if (u32 rc = GetPortCache(u4Port, &cache)) return call.fail(rc, __LINE__);
  if (cache->devInfoValid == 1) {
    std::memcpy(pblkDevInfo, &cache->devInfo, sizeof(DevInfoRecord));
    return call.done(0);
  }
  DrvDevInfo info;
  std::memset(&info, 0, sizeof info);
  DrvGetDevInfo get = Drv().GetDevInfo;
  if (u32 rc = get ? get(hDev, &info) : kNoSlot) return call.fail(rc, __LINE__);
  const DevInfoRecord record = FromDriverRecord(info);
  std::memcpy(pblkDevInfo, &record, sizeof record);
  cache->devInfo = record;
  cache->devInfoValid = 1;
  return call.done(0);
}

OBR_EXTERN_C OBR_U32 OBR_API ObrGetRand(OBR_U32 u4Port, OBR_BYTE* pu1Rand, OBR_U32 u4RandLen) {
  ApiCall call("ObrGetRand");
  call.value("u4Port", u4Port);
  call.value("u4RandLen", u4RandLen);
  // A zero length is refused here and never reaches the driver.
  if (pu1Rand == nullptr || u4RandLen == 0) return call.fail(RC_BAD_ARGUMENT, __LINE__);
  u32 hDev;
  if (u32 rc = GetPortHandle(&hDev, u4Port)) return call.fail(rc, __LINE__);
  DrvGenRandom random = Drv().GenRandom;
  if (u32 rc = random ? random(hDev, pu1Rand, u4RandLen) : kNoSlot) {
    return call.fail(rc, __LINE__);
  }
  return call.done(0);
}

OBR_EXTERN_C OBR_U32 OBR_API ObrResetDev(OBR_U32 u4Port, OBR_U32 u4ResetType,
                                         OBR_U32 u4Reserved) {
  ApiCall call("ObrResetDev");
  call.value("u4Port = ", u4Port);
  u32 hDev;
  if (u32 rc = GetPortHandle(&hDev, u4Port)) return call.fail(rc, __LINE__);
  DrvResetDev reset = Drv().ResetDev;
  // The reset type and the reserved word are passed on as given; judging them is left to the
  // driver.
  if (u32 rc = reset ? reset(hDev, u4ResetType, u4Reserved) : kNoSlot) {
    return call.fail(rc, __LINE__);
  }
  return call.done(0);
}

OBR_EXTERN_C OBR_U32 OBR_API ObrFormatDev(OBR_U32 u4Port, const void* pvDevPin,
                                          OBR_U32 u4DevPinLen, OBR_U32 u4DevPinRetry,
                                          const OBR_BYTE* pu1AuthKey, OBR_U32 u4AuthKeyLen,
                                          OBR_U32 u4AuthKeyRetry, OBR_U32 /*u4Reserved*/) {
  ApiCall call("ObrFormatDev");
  call.value("u4Port = ", u4Port);
  u32 hDev;
  if (u32 rc = GetPortHandle(&hDev, u4Port)) return call.fail(rc, __LINE__);
  if (pvDevPin == nullptr || u4DevPinLen == 0 || pu1AuthKey == nullptr ||
      u4AuthKeyLen != OBR_DEV_AUTH_KEY_LEN || u4DevPinRetry > OBR_DEV_RETRY_MAX ||
      u4AuthKeyRetry > OBR_DEV_RETRY_MAX) {
    return call.fail(RC_BAD_ARGUMENT, __LINE__);
  }
  Wiped<DevPinValueBuffer> value;
  DeriveDevPinValue(value.value, pvDevPin, u4DevPinLen);
  DrvFormatDev format = Drv().FormatDev;
  const u32 rc = format ? format(hDev, pu1AuthKey, OBR_DEV_AUTH_KEY_LEN, value.value,
                                 kDevPinValueBytes, u4DevPinRetry)
                        : kNoSlot;
  if (rc) return call.fail(rc, __LINE__);
  PortCacheLock lock(u4Port);
  // Only a block that exists holds anything to drop; none is made just to be cleared.
  if (PortCache* cache = FindPortCache(u4Port)) {
    CloseCachedHandles(*cache);
    ClearPortCache(*cache);
  }
  return call.done(0);
}

OBR_EXTERN_C OBR_U32 OBR_API ObrBlankDev(OBR_U32 u4Port) {
  ApiCall call("ObrBlankDev");
  call.value("u4Port", u4Port);
  u32 hDev;
  if (u32 rc = GetPortHandle(&hDev, u4Port)) return call.fail(rc, __LINE__);
  DrvBlankDev blank = Drv().BlankDev;
  if (u32 rc = blank ? blank(hDev) : kNoSlot) return call.fail(rc, __LINE__);
  PortCacheLock lock(u4Port);
  if (PortCache* cache = FindPortCache(u4Port)) ClearPortCache(*cache);
  return call.done(0);
}

OBR_EXTERN_C OBR_U32 OBR_API ObrSetDevLabel(OBR_U32 u4Port, const char* szLabel) {
  ApiCall call("ObrSetDevLabel");
  call.value("u4Port", u4Port);
  // Tested before the port lookup, so a null label is reported even when the port is bad too. An
  // empty label is passed to the driver.
  if (szLabel == nullptr) return call.fail(RC_BAD_ARGUMENT, __LINE__);
  u32 hDev;
  if (u32 rc = GetPortHandle(&hDev, u4Port)) return call.fail(rc, __LINE__);
  DrvSetLabel set = Drv().SetLabel;
  if (u32 rc = set ? set(hDev, szLabel) : kNoSlot) return call.fail(rc, __LINE__);
  return call.done(0);
}

OBR_EXTERN_C OBR_U32 OBR_API ObrSendAPDU(OBR_U32 u4Port, const OBR_BYTE* pu1Send,
                                         OBR_U32 u4SendLen, OBR_BYTE* pu1Recv,
                                         OBR_U32* pu4RecvLen) {
  ApiCall call("ObrSendAPDU");
  // Only the length is traced here, not the command bytes.
  call.value("u4SendLen", u4SendLen);
  u32 hDev;
  if (u32 rc = GetPortHandle(&hDev, u4Port)) return call.fail(rc, __LINE__);
  // The response length is the driver's only bound on the response buffer.
  if (pu1Send == nullptr || u4SendLen == 0 || pu4RecvLen == nullptr) {
    return call.fail(RC_BAD_ARGUMENT, __LINE__);
  }
  DrvTransmit transmit = Drv().Transmit;
  // The caller's length pointer goes straight to the driver, so whatever the driver writes there
  // is visible to the caller even when the call fails.
  if (u32 rc = transmit ? transmit(hDev, pu1Send, u4SendLen, pu1Recv, pu4RecvLen) : kNoSlot) {
    return call.fail(rc, __LINE__);
  }
  return call.done(0);
}

OBR_EXTERN_C OBR_U32 OBR_API ObrGetDevPort(const char* szDevName, OBR_U32* pu4Port) {
  ApiCall call("ObrGetDevPort");
  if (szDevName == nullptr || pu4Port == nullptr) {
    // Recording the error and leaving separately, instead of using call.fail, returns the code
    // untranslated.
    call.error(RC_BAD_ARGUMENT, __LINE__);
    return call.leave(RC_BAD_ARGUMENT);
  }
  call.msg(szDevName);
  // The table is walked without a lock; each name is read through AtomicName, which tolerates a
  // writer at work.
  const PortRecord* table = PortTable();
  for (u32 i = 0; i < kPortCount; ++i) {
    char name[AtomicName::kBytes];
    // One snapshot per record, so the traced name is the one compared.
    if (table[i].name.Load(name) != 0) {
      call.value("u4PortIndex = ", i);
      call.msg(name);
    }
    // The first match in port order wins, ignoring ASCII case; a match at index 2 yields port 3.
    if (EqualNoCase(name, szDevName)) {
      *pu4Port = i + 1;
      call.value("OUT *pu4Port = ", i + 1);
      return call.leave(0);
    }
  }
  // On this path *pu4Port has not been written.
  return call.leave(RC_PLAIN_NOT_OFFERED);
}

OBR_EXTERN_C OBR_U32 OBR_API ObrGetDevName(OBR_U32 u4Port, char* szDevName,
                                           OBR_U32* pu4DevNameLen) {
  u32 hDev;
  if (u32 rc = GetPortHandle(&hDev, u4Port)) {
    // There is no ApiCall object in this function, so the failure is traced by hand and rc is
    // returned as it came.
    TraceError("err", kUnitApi, __LINE__);
    TraceValue("lresult", rc);
    return rc;
  }
  if (pu4DevNameLen == nullptr) return RC_BAD_ARGUMENT;
  char name[AtomicName::kBytes];
  // Subtracting 1 relies on GetPortHandle having accepted the port, as no range check is made
  // here. The result counts the NUL: "abc" gives 3 + 1 = 4.
  const u32 required = static_cast<u32>(PortTable()[u4Port - 1].name.Load(name)) + 1;
  // A size query: the incoming length is not read, so the caller need not set it.
  if (szDevName == nullptr) {
    *pu4DevNameLen = required;
    return 0;
  }
  // For "abc", a length of 4 is enough; 3 is replaced by 4 and the buffer stays untouched.
  if (*pu4DevNameLen < required) {
    *pu4DevNameLen = required;
    return RC_BUFFER_TOO_SMALL;
  }
  // Copies from the same snapshot that was measured, so a rename in the meantime cannot make the
  // text outgrow the checked size. The NUL is included.
  std::memcpy(szDevName, name, required);
  return 0;
}
