#include "uimodel/decoy_queue.h"

#include "platform/platform.h"

namespace obr::uimodel {

void DecoyQueue::Clean() {
  platform::DebugChannel("+++++CleanVirtualKey begin\n");
  entries_.clear();
  position_ = 0;
  enabled_ = false;
  platform::DebugChannel("-----CleanVirtualKey end\n");
}

void DecoyQueue::Setup(RandomSource& random, const Injector& inject) {
  platform::DebugChannel("+++++SetupVirtualKey begin\n");
  if (enabled_ && position_ == entries_.size()) {
    entries_.clear();
    position_ = 0;
    u32 count = 0;
    bool ok = random.Below(10, &count);
    for (u32 i = 0; ok && i < count; ++i) {
      u32 code = 0;
      // A digit or an uppercase letter: 48..89 without the seven codes between them.
      do {
        ok = random.Below(42, &code);
        code += 48;
      } while (ok && code >= 58 && code <= 64);
      if (ok) entries_.push_back({static_cast<u16>(code), 0, 0});
    }
    bool injected = false;
    if (ok && !entries_.empty() && enabled_) {
      platform::DebugChannel("begin to sendinput\n");
      injected = inject && inject(entries_);
    } else if (!enabled_) {
      platform::DebugChannel("it Had run CleanVirtualKey\n");
    }
    if (!injected) {
      entries_.clear();
      position_ = 0;
    }
  }
  platform::DebugChannel("-----SetupVirtualKey end\n");
}

bool DecoyQueue::Claims(u32 code, bool down) {
  if (position_ >= entries_.size()) return false;
  DecoyEntry& e = entries_[position_];
  if (e.code != code) return false;
  u8& seen = down ? e.downSeen : e.upSeen;
  if (seen) return false;
  seen = 1;
  if (e.downSeen && e.upSeen) ++position_;
  return true;
}

DecoyQueue& PinDialogDecoys() {
  static DecoyQueue queue;
  return queue;
}

}  // namespace obr::uimodel
