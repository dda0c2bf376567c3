#include "ui/ui_params.h"

#include "core/api_call.h"
#include "core/guard.h"
#include "ui/ext_ui.h"

namespace obr {
UIParams& UiParams() {
  static UIParams params{};
  return params;
}
}  // namespace obr

namespace {
OBR_U32 OBR_API SetPinNameFlag(OBR_U32 u4Flag) {
  obr::ApiCall call("ObrSetPinNameFlag", obr::kUnitUi);
  call.value("u4Flag", u4Flag);
  const obr::u32 rc = obr::LoadExtUI();
  if (rc != 0) return call.leave(rc);
  const auto forward = obr::ExtUi().table.SetPinNameFlag;
  if (obr::ExtUiInUse() && forward != nullptr) {
    call.msg("use ExtUI Res");
    return call.leave(forward(u4Flag));
  }
  call.msg("use inside UI Res");
  // The flag picks the Chinese word for "PIN" (1 PIN code, 2 password, 3 pass phrase); anything
  // else falls back to the first.
  obr::UiParams().m_u4PinNameFlag = (u4Flag >= 1 && u4Flag <= 3) ? u4Flag : 1;
  return call.leave(0);
}
}  // namespace

// Called directly by the start-up loader, so it keeps the frame of a table slot itself.
OBR_EXTERN_C OBR_U32 OBR_API ObrSetPinNameFlag(OBR_U32 u4Flag) {
  return obr::GuardedUi<&SetPinNameFlag>(u4Flag);
}
