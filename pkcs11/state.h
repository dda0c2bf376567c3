// The module's state: slots (one per port and application), sessions and their operations, and
// the object handles. One lock covers all of it; every C_* entry holds it for its whole call
// except C_WaitForSlotEvent, which sleeps on the condition variable between looks.
#pragma once
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/secret.h"
#include "base/types.h"
#include "host.h"
#include "p11.h"

namespace obr::p11 {

using Bytes = std::vector<u8>;

constexpr CK_USER_TYPE kNobody = static_cast<CK_USER_TYPE>(-1);

struct Slot {
  CK_SLOT_ID id = 0;
  u32 port = 0;
  std::string app;
  bool present = false;
  OBR_HANDLE hApp = 0;           // from ObrOpenApp while present; 0 until opened
  CK_USER_TYPE login = kNobody;  // CKU_USER, CKU_SO or nobody
  SecretBytes soPin;             // kept from C_Login(CKU_SO) for C_InitPIN, until logout
};

// What an object handle names: a key half or certificate of a container usage, or a file.
struct ObjectRef {
  CK_SLOT_ID slot = 0;
  CK_OBJECT_CLASS cls = 0;
  std::string name;  // container or file name
  bool sign = true;  // the container's signature pair (else the exchange pair)
  bool operator<(const ObjectRef& o) const;
};

// One cryptographic operation of a session (sign, verify, encrypt, decrypt, digest).
struct Operation {
  bool active = false;
  CK_MECHANISM_TYPE mech = 0;
  CK_OBJECT_HANDLE key = 0;
  SecretBytes data;      // multi-part input gathered for the final step
  Bytes param;           // mechanism parameter (the SM2 signer identity)
  OBR_HANDLE hHash = 0;  // open digest stream
  SecretBytes held;      // digest piece held back for the finishing call
  bool fed = false;      // something went to the stream already
  bool multi = false;    // an update was taken (the one-step call is then refused)
};

struct Session {
  CK_SLOT_ID slot = 0;
  CK_FLAGS flags = 0;
  bool finding = false;
  std::vector<CK_OBJECT_HANDLE> found;
  std::size_t next = 0;
  Operation sign, verify, encrypt, decrypt, digest;
};

// An SM4 key: a session object, held here in a wiping buffer and given to the token for each
// operation, never stored on it.
struct SecretKey {
  CK_SLOT_ID slot = 0;
  CK_SESSION_HANDLE session = 0;
  SecretBytes value;
  Bytes id, label;
};

struct Module {
  std::recursive_mutex lock;
  std::condition_variable_any wake;
  bool initialized = false;
  bool poisoned = false;  // a fork child of an initialised module
  u32 pid = 0;
  Host host;
  std::map<u32, std::vector<std::string>> portApps;  // application numbering per port
  std::map<CK_SLOT_ID, Slot> slots;
  std::map<CK_SESSION_HANDLE, Session> sessions;
  CK_SESSION_HANDLE nextSession = 1;
  std::map<ObjectRef, CK_OBJECT_HANDLE> handles;
  std::map<CK_OBJECT_HANDLE, ObjectRef> refs;
  CK_OBJECT_HANDLE nextObject = 1;
  std::map<CK_OBJECT_HANDLE, SecretKey> secretKeys;
  std::deque<CK_SLOT_ID> events;  // slot events not yet reported
  // The threads that have looked at the middleware's device events since C_Initialize (it keeps
  // a reading position for each thread).
  std::set<u32> pollingThreads;
  // The protected authentication path: only when the setting turns it on, never by itself (a
  // client with a display would otherwise block in a dialog).
  bool protectedAuth = false;
};

Module& M();
const ObrFunctionList& Api();

// ---- slots (slots.cpp) ----
// Reads the ports and their applications and brings the slot table up to date; slots whose
// device or application went away (or whose token was replaced) lose their sessions. Appends
// the IDs of the slots that changed to `touched` when given.
void RefreshSlots(std::vector<CK_SLOT_ID>* touched);
// Refreshes one port after an event; appends the port's slot IDs to `touched`.
void RefreshPort(u32 port, bool inserted, std::vector<CK_SLOT_ID>* touched);
Slot* FindSlot(CK_SLOT_ID id);
// The slot's application handle, opened on first use. 0 when the token is gone.
CK_RV OpenApp(Slot& slot);
void DropSessionsOf(CK_SLOT_ID id);
// Ends a session: its digest streams are closed and its session objects go.
void EndSession(CK_SESSION_HANDLE h);
void EndLogin(Slot& slot);

// ---- sessions (sessions.cpp) ----
CK_RV GetSession(CK_SESSION_HANDLE h, Session** session, Slot** slot);
bool LoggedInUser(const Slot& slot);

// ---- results (results.cpp) ----
// The nearest CKR_* for a result of the main table.
CK_RV MapResult(u32 rc);

// ---- object handles (objects.cpp) ----
CK_OBJECT_HANDLE HandleOf(const ObjectRef& ref);
const ObjectRef* RefOf(CK_OBJECT_HANDLE h);

}  // namespace obr::p11
