// The process-wide UI parameters (plain values, no lock), set by the UI operations and by the
// start-up loader through ObrSetPinNameFlag.
#pragma once
#include "base/types.h"

namespace obr {
struct UIParams {
  u32 m_u4MaxPinLen;
  u32 m_u4MinPinLen;
  u32 m_u4LangId;
  u32 m_u4PinNameFlag;
};
UIParams& UiParams();
}  // namespace obr

// UI table slot; also called by the start-up loader with item 11.
OBR_EXTERN_C OBR_U32 OBR_API ObrSetPinNameFlag(OBR_U32 u4Flag);
