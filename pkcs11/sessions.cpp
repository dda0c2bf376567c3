// Sessions and login. The user logs in through ObrVerifyPin, the security officer with the
// administrator PIN; the login belongs to the token (the application), as the middleware keeps
// it for the process, and ends with C_Logout or with the token's last session.
#include <algorithm>
#include <cstring>

#include "entry.h"

namespace obr::p11 {

// The pointers handed back lead into the module's maps, so they hold only while the module lock is
// held and the session and slot stay entered; EndSession erases the session. `session` must not be
// null, while `slot` may be.
CK_RV GetSession(CK_SESSION_HANDLE h, Session** session, Slot** slot) {
  auto it = M().sessions.find(h);
  if (it == M().sessions.end()) return CKR_SESSION_HANDLE_INVALID;
  Slot* s = FindSlot(it->second.slot);
  if (s == nullptr || !s->present) return CKR_DEVICE_REMOVED;
  *session = &it->second;
  if (slot != nullptr) *slot = s;
  return CKR_OK;
}

// False for a security officer login as well as for nobody, so the administrator does not count as
// the user here.
bool LoggedInUser(const Slot& slot) { return slot.login == CKU_USER; }

namespace {

// Serves the rule that a security officer login and a read-only session never share a slot:
// C_Login asks here, and C_OpenSession refuses the opposite order.
bool HasReadOnlySession(CK_SLOT_ID id) {
  for (auto& [h, s] : M().sessions)
    if (s.slot == id && (s.flags & CKF_RW_SESSION) == 0) return true;
  return false;
}

bool HasSessions(CK_SLOT_ID id) {
  for (auto& [h, s] : M().sessions)
    if (s.slot == id) return true;
  return false;
}

void CloseOne(std::map<CK_SESSION_HANDLE, Session>::iterator it) {
  // The slot ID is copied first because EndSession erases the map entry `it` points to. Only then
  // can HasSessions tell whether that was the slot's last session, which takes the login with it.
  const CK_SLOT_ID id = it->second.slot;
  EndSession(it->first);
  if (!HasSessions(id))
    if (Slot* slot = FindSlot(id)) EndLogin(*slot);
}

// Accepts 1 to 31 bytes: 31 passes, 0 and 32 give CKR_PIN_LEN_RANGE. The bound also means the
// later casts of the length to u32 lose nothing.
CK_RV CheckPinText(CK_UTF8CHAR_PTR pin, CK_ULONG len) {
  if (pin == nullptr) return CKR_ARGUMENTS_BAD;
  if (len == 0 || len > 31) return CKR_PIN_LEN_RANGE;
  return CKR_OK;
}

}  // namespace

}  // namespace obr::p11

using namespace obr;
using namespace obr::p11;

extern "C" {

CK_RV C_OpenSession(CK_SLOT_ID slotID, CK_FLAGS flags, CK_VOID_PTR, CK_NOTIFY,
                    CK_SESSION_HANDLE_PTR phSession) {
  return Locked([&]() -> CK_RV {
    if (phSession == nullptr) return CKR_ARGUMENTS_BAD;
    if ((flags & CKF_SERIAL_SESSION) == 0) return CKR_SESSION_PARALLEL_NOT_SUPPORTED;
    Slot* slot = FindSlot(slotID);
    if (slot == nullptr) return CKR_SLOT_ID_INVALID;
    if (!slot->present) return CKR_TOKEN_NOT_PRESENT;
    if ((flags & CKF_RW_SESSION) == 0 && slot->login == CKU_SO) return CKR_SESSION_READ_WRITE_SO_EXISTS;
    // The application is opened before the session is entered, so a failure leaves no session
    // behind. With the handle already held, OpenApp returns at once.
    if (const CK_RV rv = OpenApp(*slot); rv != CKR_OK) return rv;
    Module& m = M();
    Session s;
    s.slot = slotID;
    // Other flag bits are dropped, so C_GetSessionInfo reports just these two.
    s.flags = flags & (CKF_SERIAL_SESSION | CKF_RW_SESSION);
    const CK_SESSION_HANDLE h = m.nextSession++;
    m.sessions.emplace(h, std::move(s));
    *phSession = h;
    return CKR_OK;
  });
}

CK_RV C_CloseSession(CK_SESSION_HANDLE hSession) {
  return Locked([&]() -> CK_RV {
    auto it = M().sessions.find(hSession);
    if (it == M().sessions.end()) return CKR_SESSION_HANDLE_INVALID;
    CloseOne(it);
    return CKR_OK;
  });
}

CK_RV C_CloseAllSessions(CK_SLOT_ID slotID) {
  return Locked([&]() -> CK_RV {
    Slot* slot = FindSlot(slotID);
    if (slot == nullptr) return CKR_SLOT_ID_INVALID;
    // DropSessionsOf leaves the login alone, unlike CloseOne, so it is ended separately. A slot
    // without sessions still gives CKR_OK.
    DropSessionsOf(slotID);
    EndLogin(*slot);
    return CKR_OK;
  });
}

CK_RV C_GetSessionInfo(CK_SESSION_HANDLE hSession, CK_SESSION_INFO_PTR pInfo) {
  return Locked([&]() -> CK_RV {
    if (pInfo == nullptr) return CKR_ARGUMENTS_BAD;
    Session* s = nullptr;
    Slot* slot = nullptr;
    if (const CK_RV rv = GetSession(hSession, &s, &slot); rv != CKR_OK) return rv;
    const bool rw = (s->flags & CKF_RW_SESSION) != 0;
    pInfo->slotID = s->slot;
    pInfo->flags = s->flags;
    pInfo->ulDeviceError = 0;
    // The state combines the slot's login with this session's own flag, so one login changes the
    // state of all the slot's sessions. With the user logged in, a session opened with
    // CKF_RW_SESSION reports CKS_RW_USER_FUNCTIONS and one without it CKS_RO_USER_FUNCTIONS. The
    // officer has no read-only state.
    if (slot->login == CKU_SO) pInfo->state = CKS_RW_SO_FUNCTIONS;
    else if (slot->login == CKU_USER) pInfo->state = rw ? CKS_RW_USER_FUNCTIONS : CKS_RO_USER_FUNCTIONS;
    else pInfo->state = rw ? CKS_RW_PUBLIC_SESSION : CKS_RO_PUBLIC_SESSION;
    return CKR_OK;
  });
}

CK_RV C_GetOperationState(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG_PTR) {
  return Locked([&]() -> CK_RV { return CKR_FUNCTION_NOT_SUPPORTED; });
}

CK_RV C_SetOperationState(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_OBJECT_HANDLE,
                          CK_OBJECT_HANDLE) {
  return Locked([&]() -> CK_RV { return CKR_FUNCTION_NOT_SUPPORTED; });
}

CK_RV C_Login(CK_SESSION_HANDLE hSession, CK_USER_TYPE userType, CK_UTF8CHAR_PTR pPin,
              CK_ULONG ulPinLen) {
  return Locked([&]() -> CK_RV {
    Session* s = nullptr;
    Slot* slot = nullptr;
    if (const CK_RV rv = GetSession(hSession, &s, &slot); rv != CKR_OK) return rv;
    if (userType != CKU_USER && userType != CKU_SO) return CKR_USER_TYPE_INVALID;
    // A second login is never a switch of user: the same type and the other type get different
    // errors, and C_Logout has to come first.
    if (slot->login == userType) return CKR_USER_ALREADY_LOGGED_IN;
    if (slot->login != kNobody) return CKR_USER_ANOTHER_ALREADY_LOGGED_IN;
    if (userType == CKU_SO && HasReadOnlySession(slot->id)) return CKR_SESSION_READ_ONLY_EXISTS;
    if (const CK_RV rv = OpenApp(*slot); rv != CKR_OK) return rv;
    // A null PIN asks through the middleware's PIN dialog where the setting offers the
    // protected authentication path; otherwise it is a bad argument.
    Wiped<char[64]> asked;
    if (pPin == nullptr && M().protectedAuth) {
      ObrPinCtx ctx{31, 6, 0, 0};
      u32 len = sizeof asked.value;
      const u32 rc = M().host.Ui()->ObrUIGetPin(
          &ctx, userType == CKU_SO ? OBR_UI_PIN_ADMIN : OBR_UI_PIN_USER, asked.value, &len);
      if (rc != RC_OK) return MapResult(rc);
      // From here the typed PIN takes the same path as one passed by the caller. `asked` is
      // declared outside this block because pPin points into it until the PIN is verified and
      // copied.
      pPin = reinterpret_cast<CK_UTF8CHAR_PTR>(asked.value);
      // Caps the length at 63 for the 64-byte buffer; a reported 64 becomes 63, which CheckPinText
      // then refuses as over 31.
      ulPinLen = std::min<u32>(len, sizeof asked.value - 1);
    }
    if (const CK_RV rv = CheckPinText(pPin, ulPinLen); rv != CKR_OK) return rv;
    const u32 rc = Api().ObrVerifyPin(slot->hApp, pPin, static_cast<u32>(ulPinLen),
                                      userType == CKU_SO ? OBR_PIN_ADMIN : OBR_PIN_USER);
    if (rc != RC_OK) return MapResult(rc);
    // Set only after the token accepted the PIN, so a failed attempt leaves the slot with nobody
    // logged in.
    slot->login = userType;
    // ObrUnblockPin wants the administrator PIN again on each call, and C_InitPIN has no parameter
    // for it, so it is kept until EndLogin wipes it.
    if (userType == CKU_SO) slot->soPin.assign(pPin, pPin + ulPinLen);
    return CKR_OK;
  });
}

CK_RV C_Logout(CK_SESSION_HANDLE hSession) {
  return Locked([&]() -> CK_RV {
    Session* s = nullptr;
    Slot* slot = nullptr;
    if (const CK_RV rv = GetSession(hSession, &s, &slot); rv != CKR_OK) return rv;
    if (slot->login == kNobody) return CKR_USER_NOT_LOGGED_IN;
    // Ends the login for every session of the slot; the sessions themselves stay open.
    EndLogin(*slot);
    return CKR_OK;
  });
}

CK_RV C_InitPIN(CK_SESSION_HANDLE hSession, CK_UTF8CHAR_PTR pPin, CK_ULONG ulPinLen) {
  return Locked([&]() -> CK_RV {
    Session* s = nullptr;
    Slot* slot = nullptr;
    if (const CK_RV rv = GetSession(hSession, &s, &slot); rv != CKR_OK) return rv;
    if (slot->login != CKU_SO) return CKR_USER_NOT_LOGGED_IN;
    if ((s->flags & CKF_RW_SESSION) == 0) return CKR_SESSION_READ_ONLY;
    if (const CK_RV rv = CheckPinText(pPin, ulPinLen); rv != CKR_OK) return rv;
    // Sets the new user PIN by unblocking, authorised with the administrator PIN kept at login.
    const u32 rc = Api().ObrUnblockPin(slot->hApp, slot->soPin.data(),
                                       static_cast<u32>(slot->soPin.size()), pPin,
                                       static_cast<u32>(ulPinLen));
    return MapResult(rc);
  });
}

CK_RV C_SetPIN(CK_SESSION_HANDLE hSession, CK_UTF8CHAR_PTR pOldPin, CK_ULONG ulOldLen,
               CK_UTF8CHAR_PTR pNewPin, CK_ULONG ulNewLen) {
  return Locked([&]() -> CK_RV {
    Session* s = nullptr;
    Slot* slot = nullptr;
    if (const CK_RV rv = GetSession(hSession, &s, &slot); rv != CKR_OK) return rv;
    if ((s->flags & CKF_RW_SESSION) == 0) return CKR_SESSION_READ_ONLY;
    // Both PINs are checked before the token is asked, so an unusable new PIN fails without the
    // old one being tried.
    if (const CK_RV rv = CheckPinText(pOldPin, ulOldLen); rv != CKR_OK) return rv;
    if (const CK_RV rv = CheckPinText(pNewPin, ulNewLen); rv != CKR_OK) return rv;
    if (const CK_RV rv = OpenApp(*slot); rv != CKR_OK) return rv;
    // The login picks the PIN to change: the administrator's under an officer login, otherwise the
    // user's, even with nobody logged in.
    const bool so = slot->login == CKU_SO;
    const u32 rc = Api().ObrChangePin(slot->hApp, pOldPin, static_cast<u32>(ulOldLen), pNewPin,
                                      static_cast<u32>(ulNewLen), so ? OBR_PIN_ADMIN : OBR_PIN_USER);
    // Keeps the stored copy in step, so a later C_InitPIN presents the new administrator PIN.
    // After a failed change the old copy stays.
    if (rc == RC_OK && so) slot->soPin.assign(pNewPin, pNewPin + ulNewLen);
    return MapResult(rc);
  });
}

}  // extern "C"
