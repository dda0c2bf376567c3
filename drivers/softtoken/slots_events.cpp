// Listing devices and waiting for plug and unplug events.
//
// The wait compares the store's plug files with a picture of them taken earlier in this process
// (at the listings before the first wait, or at the first wait), turns every difference into
// events and queues them;
// one call hands out one event. Each plug file carries a generation raised by every plug and
// unplug, so an unplug followed by a plug between two looks still gives both events, and a token
// deleted and created again under the same name is told apart by its id. Between looks the wait
// sleeps on the directory's change notification and a waker of its own that slot 2 signals.
#include <algorithm>
#include <cstring>
#include <deque>

#include "crypto.h"
#include "driver_state.h"
#include "slots.h"

namespace obr::softtoken {
namespace {

struct Event {
  std::string name;
  u32 type = 0;
};

using Picture = std::map<std::string, PlugState>;  // by stem

struct Events {
  // Guarded by St().mu: the cancel in force and the wakers of the waits in progress.
  bool cancelled = false;
  std::vector<os::Waker*> waiters;

  // Guarded by scanMu, held while a look is taken and compared, so looks never interleave.
  std::mutex scanMu;
  bool havePicture = false;
  bool waitStarted = false;  // a wait has looked at the picture of pictureDir
  std::string pictureDir;
  Picture picture;
  std::deque<Event> queue;
};

Events& Ev() {
  static Events events;
  return events;
}

Picture Look(const Store& store) {
  Picture now;
  for (const auto& stem : store.PlugStems()) {
    PlugState plug;
    if (store.ReadPlug(stem, plug) == Load::kOk) now[stem] = plug;
  }
  return now;
}

bool ListOrder(const PlugState* a, const PlugState* b) {
  if (a->created != b->created) return a->created < b->created;
  return a->name < b->name;
}

// Queues the events that turn `before` into `now`, in list order. Under scanMu.
void Compare(const Picture& before, const Picture& now, std::deque<Event>& queue) {
  std::vector<const PlugState*> order;
  for (const auto& n : now) order.push_back(&n.second);
  std::vector<PlugState> gone;
  for (const auto& b : before) {
    if (now.find(b.first) == now.end()) gone.push_back(b.second);
  }
  for (const auto& g : gone) order.push_back(&g);
  std::sort(order.begin(), order.end(), ListOrder);
  for (const PlugState* p : order) {
    std::string stem = Store::StemFor(p->name);
    auto b = before.find(stem);
    auto n = now.find(stem);
    const PlugState* old = b == before.end() ? nullptr : &b->second;
    const PlugState* cur = n == now.end() ? nullptr : &n->second;
    bool wasIn = old != nullptr && old->present;
    bool isIn = cur != nullptr && cur->present;
    bool same = old != nullptr && cur != nullptr && old->id == cur->id &&
                old->generation == cur->generation;
    if (same) continue;
    // Anything but the very same plug state means the old device (if it was in) went away.
    if (wasIn) queue.push_back({old->name, DRV_EVENT_REMOVED});
    if (isIn) queue.push_back({cur->name, DRV_EVENT_INSERTED});
  }
}

// Takes the first picture of this store, or a new one when the store in use changed. A listing
// also takes a new one as long as no wait has begun: the middleware lists the devices (asking
// for the size, then for the names) before its first wait, and the events start from what it
// was told last. Once a wait has begun, only the events move the picture on, so that no change
// is lost to a later listing. Under scanMu.
void EnsurePicture(Events& ev, const Store& store, const Picture* listed) {
  bool fresh = !ev.havePicture || ev.pictureDir != store.Dir();
  if (!fresh && (listed == nullptr || ev.waitStarted)) return;
  ev.picture = listed != nullptr ? *listed : Look(store);
  ev.pictureDir = store.Dir();
  ev.queue.clear();
  ev.havePicture = true;
  ev.waitStarted = false;
}

enum class Take { kNone, kTaken, kTooSmall };

Take TakeEvent(Events& ev, char* name, OBR_U32* nameLen, OBR_U32* event) {
  if (ev.queue.empty()) return Take::kNone;
  const Event& e = ev.queue.front();
  u32 need = static_cast<u32>(e.name.size() + 1);
  if (*nameLen < need) {
    *nameLen = need;
    return Take::kTooSmall;  // the event stays queued
  }
  std::memcpy(name, e.name.c_str(), need);
  *nameLen = need;
  *event = e.type;
  ev.queue.pop_front();
  return Take::kTaken;
}

bool Cancelled() {
  std::lock_guard<std::mutex> g(St().mu);
  return Ev().cancelled;
}

}  // namespace

OBR_U32 OBR_API EnumDev(OBR_U32 bPresent, char* szNameList, OBR_U32* pu4Size) {
  if (pu4Size == nullptr) return SAR_INVALIDPARAMERR;
  if (!crypto::Init()) return SAR_FAIL;
  {
    std::lock_guard<std::mutex> g(St().mu);
    Ev().cancelled = false;  // the middleware lists the devices before it waits again
  }
  std::string dir = Store::Resolve(nullptr);
  if (!dir.empty() && !Store(dir).Trusted()) return SAR_FILEERR;
  std::vector<std::string> names;
  if (!dir.empty()) {
    Store store(dir);
    Events& ev = Ev();
    std::lock_guard<std::mutex> g(ev.scanMu);
    Picture now = Look(store);
    EnsurePicture(ev, store, &now);
    std::vector<const PlugState*> order;
    if (bPresent != 0) {
      for (const auto& n : now) {
        if (n.second.present) order.push_back(&n.second);
      }
      std::sort(order.begin(), order.end(), ListOrder);
      for (const PlugState* p : order) names.push_back(p->name);
    } else {
      // Every readable token, plugged in or not; a damaged file has no name to list.
      std::vector<PlugState> all;
      for (const auto& stem : store.TokenStems()) {
        Token token;
        if (store.ReadToken(stem, token) != Load::kOk) continue;
        PlugState p;
        p.name = token.name;
        p.created = token.created;
        all.push_back(p);
      }
      for (const auto& p : all) order.push_back(&p);
      std::sort(order.begin(), order.end(), ListOrder);
      for (const PlugState* p : order) names.push_back(p->name);
    }
  }
  return PutList(names, szNameList, pu4Size);
}

OBR_U32 OBR_API WaitForDevEvent(char* szDevName, OBR_U32* pu4DevNameLen, OBR_U32* pu4Event) {
  if (szDevName == nullptr || pu4DevNameLen == nullptr || pu4Event == nullptr) {
    return SAR_INVALIDPARAMERR;
  }
  if (!crypto::Init()) return SAR_FAIL;
  Events& ev = Ev();
  os::Waker waker;
  if (!waker.Create()) return SAR_FAIL;
  {
    std::lock_guard<std::mutex> g(St().mu);
    if (ev.cancelled) return SAR_NOT_EVENTERR;
    ev.waiters.push_back(&waker);
  }
  struct Unregister {
    os::Waker* w;
    ~Unregister() {
      std::lock_guard<std::mutex> g(St().mu);
      auto& list = Ev().waiters;
      list.erase(std::remove(list.begin(), list.end(), w), list.end());
    }
  } unregister{&waker};

  for (;;) {
    if (Cancelled()) return SAR_NOT_EVENTERR;
    std::string dir = Store::Resolve(nullptr);
    Store store(dir);
    bool haveDir = !dir.empty() && store.MakeDir();
    // The watch starts before the look, so a change made while we look is still noticed.
    os::DirWatch watch;
    bool watching = haveDir && watch.Start(dir, ".plug");
    if (haveDir) {
      std::lock_guard<std::mutex> g(ev.scanMu);
      EnsurePicture(ev, store, nullptr);
      ev.waitStarted = true;
      if (ev.queue.empty()) {
        Picture now = Look(store);
        Compare(ev.picture, now, ev.queue);
        ev.picture = std::move(now);
      }
      switch (TakeEvent(ev, szDevName, pu4DevNameLen, pu4Event)) {
        case Take::kTaken:
          return SAR_OK;
        case Take::kTooSmall:
          return SAR_BUFFER_TOO_SMALL;
        case Take::kNone:
          break;
      }
    }
    if (!watching) {
      // No notification to sleep on (no store yet, or the system refused a watch): look again
      // a little later.
      if (waker.WaitMs(250)) return SAR_NOT_EVENTERR;
      continue;
    }
    os::DirWatch::Result r = watch.Wait(waker);
    if (r == os::DirWatch::kWoken) return SAR_NOT_EVENTERR;
    // The watch failed (events lost, the directory went away): look again after a pause, so a
    // failing watch cannot make this a busy loop.
    if (r == os::DirWatch::kError && waker.WaitMs(100)) return SAR_NOT_EVENTERR;
  }
}

OBR_U32 OBR_API CancelWaitForDevEvent() {
  std::lock_guard<std::mutex> g(St().mu);
  Events& ev = Ev();
  ev.cancelled = true;
  for (os::Waker* w : ev.waiters) w->Signal();
  return SAR_OK;
}

}  // namespace obr::softtoken
