#include "ui/ui_text.h"

#include <cstring>

#include "ui/ui_params.h"
#include "uimodel/ui_text.h"

namespace obr {

void GetUIText(u32 number, wchar16* out, u32* length) {
  const UIParams& p = UiParams();
  const std::u16string text = uimodel::UiText(number, p.m_u4LangId, p.m_u4PinNameFlag);
  if (out != nullptr) std::memcpy(out, text.c_str(), (text.size() + 1) * sizeof(wchar16));
  if (length != nullptr) *length = static_cast<u32>(text.size());
}

}  // namespace obr
