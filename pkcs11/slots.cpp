// Slots: one per (port, application). The ID is (port << 8) | n, where n numbers the application
// names in the order the module first saw them on that port since C_Initialize; a number is never
// given to another name, so IDs stay stable while the module runs.
#include <algorithm>
#include <cstring>

#include "obrion/obr_driver.h"
#include "state.h"

namespace obr::p11 {
namespace {

// The application names of the token on a port; empty when there is none or it cannot be read.
std::vector<std::string> ReadApps(u32 port) {
  const ObrFunctionList& api = Api();
  u32 len = 0;
  if (api.ObrEnumApp(port, nullptr, &len) != RC_OK || len == 0 || len > 65536) return {};
  std::vector<char> list(len + 2, '\0');
  u32 size = len;
  if (api.ObrEnumApp(port, list.data(), &size) != RC_OK) return {};
  std::vector<std::string> names;
  for (std::size_t at = 0; at < len && list[at] != '\0';) {
    const std::size_t n = strnlen(&list[at], len - at);
    names.emplace_back(&list[at], n);
    at += n + 1;
  }
  return names;
}

void MarkAbsent(Slot& slot) {
  if (!slot.present) return;
  slot.present = false;
  slot.hApp = 0;
  slot.login = kNobody;
  WipeSecret(slot.soPin.data(), slot.soPin.size());
  slot.soPin.clear();
  DropSessionsOf(slot.id);
}

// Brings the slots of one port in line with its application list.
void UpdatePort(u32 port, const std::vector<std::string>& apps, std::vector<CK_SLOT_ID>* touched) {
  Module& m = M();
  std::vector<std::string>& seen = m.portApps[port];
  for (const std::string& name : apps) {
    if (std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
    if (seen.size() >= 255) continue;  // n is one byte of the ID
    seen.push_back(name);
  }
  for (std::size_t i = 0; i < seen.size(); ++i) {
    const CK_SLOT_ID id = (static_cast<CK_SLOT_ID>(port) << 8) | (i + 1);
    const bool now = std::find(apps.begin(), apps.end(), seen[i]) != apps.end();
    auto it = m.slots.find(id);
    if (it == m.slots.end()) {
      Slot slot;
      slot.id = id;
      slot.port = port;
      slot.app = seen[i];
      it = m.slots.emplace(id, std::move(slot)).first;
    }
    if (now == it->second.present) continue;
    if (touched != nullptr) touched->push_back(id);
    if (now) {
      it->second.present = true;
    } else {
      MarkAbsent(it->second);
    }
  }
}

// True when the application handle the module holds no longer answers: the token was pulled out
// and put back since the module opened it (the middleware dropped its handles on the removal).
bool StaleApp(const Slot& slot) {
  if (!slot.present || slot.hApp == 0) return false;
  OBR_BYTE max = 0, left = 0;
  OBR_U32 isDefault = 0;
  // Only answers that say the handle or the device is gone count: a busy or failing token must
  // not end the sessions of one that stayed.
  switch (Api().ObrGetUserPinInfo(slot.hApp, &max, &left, &isDefault)) {
    case RC_INVALID_HANDLE:
    case RC_NOT_FOUND:
    case RC_BAD_PORT:
    case RC_DEVICE_UNKNOWN:
    case SAR_INVALIDHANDLEERR:
    case SAR_DEVICE_REMOVED:
      return true;
    default:
      return false;
  }
}

// The slots of a port whose token was replaced go absent first, so their sessions and login end
// (and UpdatePort reports them when they come back).
void EndStaleSlots(u32 port) {
  for (auto& [id, slot] : M().slots)
    if (slot.port == port && StaleApp(slot)) MarkAbsent(slot);
}

}  // namespace

void RefreshSlots(std::vector<CK_SLOT_ID>* touched) {
  const ObrFunctionList& api = Api();
  u32 ports[OBR_PORT_MAX] = {};
  u32 count = OBR_PORT_MAX;
  if (api.ObrEnumDev(ports, &count) != RC_OK) count = 0;
  count = std::min<u32>(count, OBR_PORT_MAX);
  Module& m = M();
  std::vector<u32> live(ports, ports + count);
  for (u32 port : live) {
    EndStaleSlots(port);
    UpdatePort(port, ReadApps(port), touched);
  }
  for (auto& [port, names] : m.portApps) {
    if (std::find(live.begin(), live.end(), port) == live.end()) UpdatePort(port, {}, touched);
  }
}

void RefreshPort(u32 port, bool inserted, std::vector<CK_SLOT_ID>* touched) {
  // A removal followed by an insertion between two looks arrives as the insertion. It cannot be
  // told from an insertion the module has already handled: the middleware keeps one reading
  // position per calling thread, so a thread that looks for the first time (or less often) is
  // told again what another thread has seen. Only slots whose application handle no longer
  // answers are ended, never the sessions of a token that stayed.
  if (inserted) EndStaleSlots(port);
  UpdatePort(port, inserted ? ReadApps(port) : std::vector<std::string>{}, touched);
  if (inserted && touched != nullptr) {
    // Slots present before and after still changed token.
    Module& m = M();
    for (std::size_t i = 0; i < m.portApps[port].size(); ++i) {
      const CK_SLOT_ID id = (static_cast<CK_SLOT_ID>(port) << 8) | (i + 1);
      if (std::find(touched->begin(), touched->end(), id) == touched->end()) {
        auto it = m.slots.find(id);
        if (it != m.slots.end() && it->second.present) touched->push_back(id);
      }
    }
  }
}

Slot* FindSlot(CK_SLOT_ID id) {
  auto it = M().slots.find(id);
  return it == M().slots.end() ? nullptr : &it->second;
}

CK_RV OpenApp(Slot& slot) {
  if (!slot.present) return CKR_TOKEN_NOT_PRESENT;
  if (slot.hApp != 0) return CKR_OK;
  OBR_HANDLE h = 0;
  const u32 rc = Api().ObrOpenApp(slot.port, slot.app.c_str(), &h);
  if (rc != RC_OK) return MapResult(rc);
  slot.hApp = h;
  return CKR_OK;
}

void EndLogin(Slot& slot) {
  if (slot.login != kNobody && slot.hApp != 0) Api().ObrClearPin(slot.hApp, OBR_PIN_USER);
  slot.login = kNobody;
  WipeSecret(slot.soPin.data(), slot.soPin.size());
  slot.soPin.clear();
}

void EndSession(CK_SESSION_HANDLE h) {
  Module& m = M();
  auto it = m.sessions.find(h);
  if (it == m.sessions.end()) return;
  for (Operation* op : {&it->second.sign, &it->second.verify, &it->second.digest})
    if (op->hHash != 0) Api().ObrCloseHandle(op->hHash);
  m.sessions.erase(it);
  for (auto k = m.secretKeys.begin(); k != m.secretKeys.end();)
    k = k->second.session == h ? m.secretKeys.erase(k) : std::next(k);
}

void DropSessionsOf(CK_SLOT_ID id) {
  std::vector<CK_SESSION_HANDLE> ending;
  for (auto& [h, s] : M().sessions)
    if (s.slot == id) ending.push_back(h);
  for (CK_SESSION_HANDLE h : ending) EndSession(h);
}

}  // namespace obr::p11
