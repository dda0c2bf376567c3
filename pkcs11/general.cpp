// C_Initialize and C_Finalize, module, slot, token and mechanism information, slot events,
// random numbers, and the function list.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "entry.h"
#include "mechanisms.h"

namespace obr::p11 {

std::atomic<u32> g_initPid{0};

Module& M() {
  static Module* module = new Module();  // never destroyed: a late caller finds it whole
  return *module;
}

const ObrFunctionList& Api() { return M().host.Main(); }

void PadField(CK_UTF8CHAR* field, std::size_t width, const char* text, std::size_t len) {
  std::memset(field, ' ', width);
  std::memcpy(field, text, std::min(len, width));
}

CK_RV GiveBytes(const u8* data, std::size_t len, CK_BYTE_PTR out, CK_ULONG_PTR outLen) {
  if (outLen == nullptr) return CKR_ARGUMENTS_BAD;
  if (out == nullptr) {
    *outLen = len;
    return CKR_OK;
  }
  if (*outLen < len) {
    *outLen = len;
    return CKR_BUFFER_TOO_SMALL;
  }
  if (len != 0) std::memcpy(out, data, len);
  *outLen = len;
  return CKR_OK;
}

namespace {

// A text field of the device information: NUL-padded, not always terminated.
std::string FieldText(const char* field, std::size_t width) {
  return std::string(field, strnlen(field, width));
}

void Version(CK_VERSION* v, u8 major, u8 minor) {
  v->major = major;
  v->minor = minor;
}

// Slot events not yet reported, each slot at most once in the queue.
void QueueEvents(const std::vector<CK_SLOT_ID>& touched) {
  Module& m = M();
  for (CK_SLOT_ID id : touched)
    if (std::find(m.events.begin(), m.events.end(), id) == m.events.end()) m.events.push_back(id);
}

// Moves the middleware's pending device events into the module's slot events: one for each
// slot of the port. The middleware keeps a reading position for each calling thread, and a
// thread's first look starts from the beginning: it would report every insertion since the
// middleware started again, and at every wait of a client that waits from a new thread each time.
// That first look is only taken to set the thread's position; what changed since another thread
// last looked comes from comparing the slots with the devices.
void PollEvents() {
  Module& m = M();
  if (m.pollingThreads.insert(platform::ThreadId()).second) {
    for (int guard = 0; guard < 64; ++guard) {
      u32 port = 0, event = 0;
      if (Api().ObrWaitForDevEvent(&port, &event, OBR_WAIT_POLL) != RC_OK) break;
    }
    std::vector<CK_SLOT_ID> touched;
    RefreshSlots(&touched);
    QueueEvents(touched);
    return;
  }
  for (int guard = 0; guard < 64; ++guard) {
    u32 port = 0, event = 0;
    if (Api().ObrWaitForDevEvent(&port, &event, OBR_WAIT_POLL) != RC_OK) break;
    std::vector<CK_SLOT_ID> touched;
    RefreshPort(port, event == OBR_EVENT_INSERTED, &touched);
    QueueEvents(touched);
  }
}

void FinalizeLocked() {
  Module& m = M();
  for (auto& [h, s] : m.sessions)
    for (Operation* op : {&s.sign, &s.verify, &s.digest})
      if (op->hHash != 0) Api().ObrCloseHandle(op->hHash);
  m.sessions.clear();
  m.secretKeys.clear();
  for (auto& [id, slot] : m.slots) EndLogin(slot);
  m.slots.clear();
  m.portApps.clear();
  m.handles.clear();
  m.refs.clear();
  m.events.clear();
  m.pollingThreads.clear();
  m.initialized = false;
  m.host.Unload();
  g_initPid.store(0);
  m.wake.notify_all();
}

}  // namespace

}  // namespace obr::p11

using namespace obr;
using namespace obr::p11;

extern "C" {

CK_RV C_Initialize(CK_VOID_PTR pInitArgs) {
  if (ForkChild()) return CKR_GENERAL_ERROR;
  return Guard([&]() -> CK_RV {
    if (pInitArgs != nullptr) {
      auto* args = static_cast<CK_C_INITIALIZE_ARGS*>(pInitArgs);
      if (args->pReserved != nullptr) return CKR_ARGUMENTS_BAD;
      const int given = (args->CreateMutex != nullptr) + (args->DestroyMutex != nullptr) +
                        (args->LockMutex != nullptr) + (args->UnlockMutex != nullptr);
      if (given != 0 && given != 4) return CKR_ARGUMENTS_BAD;
      // The module always locks with the operating system's primitives; mutex functions a
      // caller offers (GnuTLS does, without CKF_OS_LOCKING_OK) are not needed for that.
      // CKF_LIBRARY_CANT_CREATE_OS_THREADS is not refused: p11-kit asks it of every module, and
      // the middleware's event thread is its own, started whatever the host says
      // (docs/pkcs11.md).
    }
    Module& m = M();
    std::lock_guard<std::recursive_mutex> hold(m.lock);
    if (m.initialized) return CKR_CRYPTOKI_ALREADY_INITIALIZED;
    if (!m.host.Load()) return CKR_GENERAL_ERROR;
    m.initialized = true;
    m.nextSession = 1;
    const char* setting = std::getenv("OBRION_PKCS11_PROTECTED_AUTH");
    m.protectedAuth = setting != nullptr && std::strcmp(setting, "1") == 0 && m.host.Ui() != nullptr;
    g_initPid.store(platform::ProcessId());
    RefreshSlots(nullptr);
    return CKR_OK;
  });
}

CK_RV C_Finalize(CK_VOID_PTR pReserved) {
  return Locked([&]() -> CK_RV {
    if (pReserved != nullptr) return CKR_ARGUMENTS_BAD;
    FinalizeLocked();
    return CKR_OK;
  });
}

CK_RV C_GetInfo(CK_INFO_PTR pInfo) {
  return Locked([&]() -> CK_RV {
    if (pInfo == nullptr) return CKR_ARGUMENTS_BAD;
    std::memset(pInfo, 0, sizeof *pInfo);
    Version(&pInfo->cryptokiVersion, 2, 40);
    PadField(pInfo->manufacturerID, sizeof pInfo->manufacturerID, "Obrion", 6);
    const char desc[] = "Obrion PKCS #11 module";
    PadField(pInfo->libraryDescription, sizeof pInfo->libraryDescription, desc, sizeof desc - 1);
    Version(&pInfo->libraryVersion, 0, 1);
    return CKR_OK;
  });
}

CK_RV C_GetSlotList(CK_BBOOL tokenPresent, CK_SLOT_ID_PTR pSlotList, CK_ULONG_PTR pulCount) {
  return Locked([&]() -> CK_RV {
    if (pulCount == nullptr) return CKR_ARGUMENTS_BAD;
    Module& m = M();
    // A list query refreshes; the call that fetches the list right after it keeps the same
    // picture, so the count it was told still holds.
    // A change seen here first is still a slot event: the middleware's device event that
    // follows finds nothing left to change.
    if (pSlotList == nullptr) {
      std::vector<CK_SLOT_ID> touched;
      RefreshSlots(&touched);
      QueueEvents(touched);
    }
    std::vector<CK_SLOT_ID> ids;
    for (auto& [id, slot] : m.slots)
      if (!tokenPresent || slot.present) ids.push_back(id);
    if (pSlotList == nullptr) {
      *pulCount = ids.size();
      return CKR_OK;
    }
    if (*pulCount < ids.size()) {
      *pulCount = ids.size();
      return CKR_BUFFER_TOO_SMALL;
    }
    std::copy(ids.begin(), ids.end(), pSlotList);
    *pulCount = ids.size();
    return CKR_OK;
  });
}

CK_RV C_GetSlotInfo(CK_SLOT_ID slotID, CK_SLOT_INFO_PTR pInfo) {
  return Locked([&]() -> CK_RV {
    if (pInfo == nullptr) return CKR_ARGUMENTS_BAD;
    Slot* slot = FindSlot(slotID);
    if (slot == nullptr) return CKR_SLOT_ID_INVALID;
    std::memset(pInfo, 0, sizeof *pInfo);
    char name[OBR_DEV_NAME_MAX] = {};
    u32 len = sizeof name;
    if (Api().ObrGetDevName(slot->port, name, &len) != RC_OK) name[0] = '\0';
    const std::string desc = std::string(name, strnlen(name, sizeof name)) + " (port " +
                             std::to_string(slot->port) + ", " + slot->app + ")";
    PadField(pInfo->slotDescription, sizeof pInfo->slotDescription, desc.data(), desc.size());
    PadField(pInfo->manufacturerID, sizeof pInfo->manufacturerID, "Obrion", 6);
    pInfo->flags = CKF_REMOVABLE_DEVICE | CKF_HW_SLOT | (slot->present ? CKF_TOKEN_PRESENT : 0);
    Version(&pInfo->hardwareVersion, 1, 0);
    Version(&pInfo->firmwareVersion, 1, 0);
    return CKR_OK;
  });
}

CK_RV C_GetTokenInfo(CK_SLOT_ID slotID, CK_TOKEN_INFO_PTR pInfo) {
  return Locked([&]() -> CK_RV {
    if (pInfo == nullptr) return CKR_ARGUMENTS_BAD;
    Slot* slot = FindSlot(slotID);
    if (slot == nullptr) return CKR_SLOT_ID_INVALID;
    if (!slot->present) return CKR_TOKEN_NOT_PRESENT;
    if (const CK_RV rv = OpenApp(*slot); rv != CKR_OK) return rv;
    const ObrFunctionList& api = Api();
    DevInfoRecord dev{};
    if (const u32 rc = api.ObrGetDevInfo(slot->port, &dev); rc != RC_OK) return MapResult(rc);
    std::memset(pInfo, 0, sizeof *pInfo);
    PadField(pInfo->label, sizeof pInfo->label, slot->app.data(), slot->app.size());
    const std::string maker = FieldText(dev.m_szManufacturer, sizeof dev.m_szManufacturer);
    PadField(pInfo->manufacturerID, sizeof pInfo->manufacturerID, maker.data(), maker.size());
    const std::string model = FieldText(dev.m_szLabel, sizeof dev.m_szLabel);
    PadField(pInfo->model, sizeof pInfo->model, model.data(), model.size());
    const std::string serial = FieldText(dev.m_szSerialNumber, sizeof dev.m_szSerialNumber);
    PadField(pInfo->serialNumber, sizeof pInfo->serialNumber, serial.data(), serial.size());
    CK_FLAGS flags = CKF_TOKEN_INITIALIZED | CKF_LOGIN_REQUIRED | CKF_USER_PIN_INITIALIZED | CKF_RNG;
    OBR_BYTE max = 0, left = 0;
    OBR_U32 isDefault = 0;
    if (api.ObrGetUserPinInfo(slot->hApp, &max, &left, &isDefault) == RC_OK) {
      if (left == 0) flags |= CKF_USER_PIN_LOCKED;
      else if (left == 1) flags |= CKF_USER_PIN_FINAL_TRY;
      if (left != 0 && left < max) flags |= CKF_USER_PIN_COUNT_LOW;
      if (isDefault != 0) flags |= CKF_USER_PIN_TO_BE_CHANGED;
    }
    if (api.ObrGetAdminPinInfo(slot->hApp, &max, &left, &isDefault) == RC_OK) {
      if (left == 0) flags |= CKF_SO_PIN_LOCKED;
      else if (left == 1) flags |= CKF_SO_PIN_FINAL_TRY;
      if (left != 0 && left < max) flags |= CKF_SO_PIN_COUNT_LOW;
      if (isDefault != 0) flags |= CKF_SO_PIN_TO_BE_CHANGED;
    }
    if (M().protectedAuth) flags |= CKF_PROTECTED_AUTHENTICATION_PATH;
    pInfo->flags = flags;
    CK_ULONG sessions = 0, rw = 0;
    for (auto& [h, s] : M().sessions) {
      if (s.slot != slotID) continue;
      ++sessions;
      if (s.flags & CKF_RW_SESSION) ++rw;
    }
    pInfo->ulMaxSessionCount = CK_EFFECTIVELY_INFINITE;
    pInfo->ulSessionCount = sessions;
    pInfo->ulMaxRwSessionCount = CK_EFFECTIVELY_INFINITE;
    pInfo->ulRwSessionCount = rw;
    pInfo->ulMaxPinLen = 31;
    pInfo->ulMinPinLen = 6;
    pInfo->ulTotalPublicMemory = dev.m_u4TotalSpace;
    pInfo->ulFreePublicMemory = dev.m_u4FreeSpace;
    pInfo->ulTotalPrivateMemory = dev.m_u4TotalSpace;
    pInfo->ulFreePrivateMemory = dev.m_u4FreeSpace;
    Version(&pInfo->hardwareVersion, 1, 0);
    Version(&pInfo->firmwareVersion, 1, 0);
    std::memset(pInfo->utcTime, ' ', sizeof pInfo->utcTime);
    return CKR_OK;
  });
}

CK_RV C_GetMechanismList(CK_SLOT_ID slotID, CK_MECHANISM_TYPE_PTR pList, CK_ULONG_PTR pulCount) {
  return Locked([&]() -> CK_RV {
    if (pulCount == nullptr) return CKR_ARGUMENTS_BAD;
    if (FindSlot(slotID) == nullptr) return CKR_SLOT_ID_INVALID;
    std::size_t n = 0;
    const MechanismRow* rows = Mechanisms(&n);
    if (pList == nullptr) {
      *pulCount = n;
      return CKR_OK;
    }
    if (*pulCount < n) {
      *pulCount = n;
      return CKR_BUFFER_TOO_SMALL;
    }
    for (std::size_t i = 0; i < n; ++i) pList[i] = rows[i].type;
    *pulCount = n;
    return CKR_OK;
  });
}

CK_RV C_GetMechanismInfo(CK_SLOT_ID slotID, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO_PTR pInfo) {
  return Locked([&]() -> CK_RV {
    if (pInfo == nullptr) return CKR_ARGUMENTS_BAD;
    if (FindSlot(slotID) == nullptr) return CKR_SLOT_ID_INVALID;
    const MechanismRow* row = FindMechanism(type);
    if (row == nullptr) return CKR_MECHANISM_INVALID;
    pInfo->ulMinKeySize = row->minKey;
    pInfo->ulMaxKeySize = row->maxKey;
    pInfo->flags = row->flags;
    return CKR_OK;
  });
}

CK_RV C_InitToken(CK_SLOT_ID slotID, CK_UTF8CHAR_PTR, CK_ULONG, CK_UTF8CHAR_PTR) {
  return Locked([&]() -> CK_RV {
    if (FindSlot(slotID) == nullptr) return CKR_SLOT_ID_INVALID;
    return CKR_FUNCTION_NOT_SUPPORTED;  // applications are made with obr
  });
}

CK_RV C_WaitForSlotEvent(CK_FLAGS flags, CK_SLOT_ID_PTR pSlot, CK_VOID_PTR pReserved) {
  if (g_initPid.load() == 0 || ForkChild()) return CKR_CRYPTOKI_NOT_INITIALIZED;
  return Guard([&]() -> CK_RV {
    if (pSlot == nullptr || pReserved != nullptr) return CKR_ARGUMENTS_BAD;
    Module& m = M();
    std::unique_lock<std::recursive_mutex> hold(m.lock);
    // The middleware's blocking wait cannot be cancelled, so the module looks with the
    // non-blocking one and sleeps on its own condition variable, which C_Finalize wakes.
    for (;;) {
      if (!m.initialized) return CKR_CRYPTOKI_NOT_INITIALIZED;
      PollEvents();
      if (!m.events.empty()) {
        *pSlot = m.events.front();
        m.events.pop_front();
        return CKR_OK;
      }
      if (flags & CKF_DONT_BLOCK) return CKR_NO_EVENT;
      m.wake.wait_for(hold, std::chrono::milliseconds(100));
    }
  });
}

CK_RV C_SeedRandom(CK_SESSION_HANDLE hSession, CK_BYTE_PTR, CK_ULONG) {
  return Locked([&]() -> CK_RV {
    Session* s = nullptr;
    if (const CK_RV rv = GetSession(hSession, &s, nullptr); rv != CKR_OK) return rv;
    return CKR_RANDOM_SEED_NOT_SUPPORTED;
  });
}

CK_RV C_GenerateRandom(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulLen) {
  return Locked([&]() -> CK_RV {
    Session* s = nullptr;
    Slot* slot = nullptr;
    if (const CK_RV rv = GetSession(hSession, &s, &slot); rv != CKR_OK) return rv;
    if (pData == nullptr && ulLen != 0) return CKR_ARGUMENTS_BAD;
    for (CK_ULONG done = 0; done < ulLen;) {
      const u32 n = static_cast<u32>(std::min<CK_ULONG>(ulLen - done, 128));
      if (const u32 rc = Api().ObrGetRand(slot->port, pData + done, n); rc != RC_OK)
        return MapResult(rc);
      done += n;
    }
    return CKR_OK;
  });
}

CK_RV C_GetFunctionStatus(CK_SESSION_HANDLE) {
  return Locked([&]() -> CK_RV { return CKR_FUNCTION_NOT_PARALLEL; });
}

CK_RV C_CancelFunction(CK_SESSION_HANDLE) {
  return Locked([&]() -> CK_RV { return CKR_FUNCTION_NOT_PARALLEL; });
}

}  // extern "C"
