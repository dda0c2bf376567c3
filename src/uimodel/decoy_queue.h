// The decoy keystrokes of the PIN dialogs: a queue of random key presses that the dialog could
// inject into the system's input stream while a PIN edit has the focus, and the filter that
// takes them out of the dialog's own message stream again, so that a keyboard logger outside
// the process sees noise among the real keys. Nothing enables the queue: it starts disabled,
// every dialog opening empties it, and while it is disabled no decoy is made and the filter
// passes every key. Enabling it is left for later (it would need the dialog front end to inject
// the inputs).
#pragma once
#include <functional>
#include <vector>

#include "base/types.h"
#include "uimodel/soft_keyboard.h"

namespace obr::uimodel {

struct DecoyEntry {
  u16 code;
  u8 downSeen;
  u8 upSeen;
};

class DecoyQueue {
 public:
  // Hands the decoys to the system's input stream: each entry is pressed and released. True
  // when they were injected.
  using Injector = std::function<bool(const std::vector<DecoyEntry>&)>;

  // Empties the queue and disables it.
  void Clean();
  // The timer's step while a PIN edit has the focus: only when enabled and every queued decoy
  // has come back, draws up to nine new decoys (digits and uppercase letters) and injects them.
  void Setup(RandomSource& random, const Injector& inject);
  // Asks about one key down (`down`) or key up from the dialog's message loop: true when it is
  // the decoy expected next (the loop drops it), false when it passes.
  bool Claims(u32 code, bool down);

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool on) { enabled_ = on; }
  u32 Count() const { return static_cast<u32>(entries_.size()); }
  u32 Position() const { return position_; }

 private:
  std::vector<DecoyEntry> entries_;
  u32 position_ = 0;
  bool enabled_ = false;
};

// The process-wide queue of the PIN dialogs (one dialog at a time, on its own thread).
DecoyQueue& PinDialogDecoys();

}  // namespace obr::uimodel
