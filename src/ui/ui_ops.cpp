// The UI operations. Each decides first (LoadExtUI) whether the extension serves it; a slot the
// extension left null is served by the built-in form, as the default-PIN notice is by rule.
// PINs pass through 100-byte working copies that are wiped on every way out.
#include "ui/ui_ops.h"

#include <cstring>
#include <new>
#include <string>

#include "base/secure_wipe.h"
#include "base/tagged_alloc.h"
#include "core/api_call.h"
#include "platform/platform.h"
#include "ui/ext_ui.h"
#include "ui/ui_front_end.h"
#include "ui/ui_params.h"
#include "uimodel/pin_entry.h"
#include "uimodel/ui_text.h"

namespace obr {
namespace {

constexpr const char* kRecordTag = "TovikUISoftKeyboard";
constexpr u32 kRecordAllocFailed = 8;
constexpr u32 kDialogPin = 101;
constexpr u32 kDialogChange = 145;
constexpr u32 kDialogFirstChange = 1266;
constexpr u32 kPinWork = OBR_EXTUI_PIN_BUF;  // the working copies of a PIN

UiFrontEnd* g_frontEnd = nullptr;

// A 100-byte working copy of a PIN, wiped when it goes.
struct PinCopy {
  u8 bytes[kPinWork] = {};
  u32 length = 0;
  PinCopy() = default;
  PinCopy(const PinCopy&) = delete;
  PinCopy& operator=(const PinCopy&) = delete;
  ~PinCopy() { WipeSecret(bytes, sizeof bytes); }
};

std::u16string Text(u32 number) {
  const UIParams& p = UiParams();
  return uimodel::UiText(number, p.m_u4LangId, p.m_u4PinNameFlag);
}

u32 Answer(OBR_HWND owner, const std::u16string& text, MessageStyle style) {
  if (g_frontEnd == nullptr) return kAnswerNotShown;
  return g_frontEnd->MessageBox(owner, text, Text(1), style);
}

bool ValidPinType(u32 type) {
  return type == OBR_UI_PIN_USER || type == OBR_UI_PIN_ADMIN ||
         (type & ~0xFu) == OBR_UI_PIN_STORAGE_BASE;
}

void TracePinCtx(const ApiCall& call, u32 type, const ObrPinCtx* ctx) {
  call.value("u4PinType", type);
  if (ctx == nullptr) return;
  call.value("pblkPinCtx->m_hParent", ctx->m_hParent);
  call.value("pblkPinCtx->m_u4LangId", ctx->m_u4LangId);
  call.value("pblkPinCtx->m_u4MaxPinLen", ctx->m_u4MaxPinLen);
  call.value("pblkPinCtx.m_u4MinPinLen", ctx->m_u4MinPinLen);
}

// The built-in dialog until the user confirms an entry that passes the checks, or cancels. The
// first (and second) field go to `first` (and `second`).
u32 RunPinDialog(const ObrPinCtx& ctx, u32 dialogId, u32 pinType, PinCopy& first,
                 PinCopy* second) {
  if (g_frontEnd == nullptr) return RC_DIALOG_CANCELLED;
  void* mem = TaggedAlloc(sizeof(uimodel::PinEntryRecord), kRecordTag, __LINE__);
  if (mem == nullptr) return kRecordAllocFailed;
  auto* record = new (mem) uimodel::PinEntryRecord();
  const UIParams& p = UiParams();
  u32 rc = RC_DIALOG_CANCELLED;
  for (;;) {
    record->Reset(dialogId, p.m_u4LangId, pinType, p.m_u4MaxPinLen);
    if (g_frontEnd->RunPinDialog(*record, ctx.m_hParent) != 0 || !record->m_bConfirmed) break;
    std::u16string message;
    if (uimodel::ValidatePinEntry(*record, p.m_u4MinPinLen, p.m_u4PinNameFlag, &message) != 0) {
      Answer(ctx.m_hParent, message, MessageStyle::kOkWarning);
      continue;  // a new, empty dialog
    }
    first.length = record->FieldLength(0);
    std::memcpy(first.bytes, record->m_szPin[0], first.length);
    if (second != nullptr) {
      second->length = record->FieldLength(1);
      std::memcpy(second->bytes, record->m_szPin[1], second->length);
    }
    rc = 0;
    break;
  }
  record->~PinEntryRecord();  // wipes the buffers
  TaggedFree(mem, kRecordTag, __LINE__);
  return rc;
}

// One enciphered PIN from the extension into `out`.
u32 FromExtension(const u8* cipher, u32 cipherLen, PinCopy& out) {
  return DecipherExtPin(cipher, cipherLen, out.bytes, &out.length);
}

bool Fits(const PinCopy& pin, const OBR_U32* capacity) { return *capacity >= pin.length + 1; }

void HandOver(const PinCopy& pin, char* out, OBR_U32* length) {
  std::memcpy(out, pin.bytes, pin.length);
  out[pin.length] = 0;
  *length = pin.length;
}

// The two change operations, which differ in their dialog, their slot and the types allowed.
u32 ChangePin(const char* name, u32 dialogId, bool firstChange, const ObrPinCtx* ctx,
              u32 pinType, char* szOldPin, OBR_U32* pu4OldPin, char* szNewPin,
              OBR_U32* pu4NewPin) {
  ApiCall call(name, kUnitUi);
  TracePinCtx(call, pinType, ctx);
  if (firstChange && pinType != OBR_UI_PIN_USER) return call.fail(RC_BAD_ARGUMENT, __LINE__);
  if (!ctx || !szOldPin || !pu4OldPin || !szNewPin || !pu4NewPin) {
    call.error(RC_BAD_ARGUMENT, __LINE__);
    return call.leave(RC_BAD_ARGUMENT);
  }
  u32 rc = LoadExtUI();
  if (rc != 0) {
    call.error(rc, __LINE__);
    return call.leave(rc);
  }
  PinCopy oldPin, newPin;
  const ExtUIState& ext = ExtUi();
  const auto forward = firstChange ? ext.table.GetFirstChangePin : ext.table.GetChangePin;
  if (ExtUiInUse() && forward != nullptr) {
    call.msg("use ExtUI Res");
    PinCopy oldCipher, newCipher;
    u32 oldLen = kPinWork, newLen = kPinWork;
    rc = forward(ctx, oldCipher.bytes, &oldLen, newCipher.bytes, &newLen);
    if (rc == 0) rc = FromExtension(oldCipher.bytes, oldLen, oldPin);
    if (rc == 0 && !Fits(oldPin, pu4OldPin)) rc = RC_BAD_DATA_LENGTH;
    if (rc == 0) rc = FromExtension(newCipher.bytes, newLen, newPin);
    if (rc == 0 && !Fits(newPin, pu4NewPin)) rc = RC_BAD_DATA_LENGTH;
  } else {
    call.msg("use inside UI Res");
    if (!firstChange && pinType != OBR_UI_PIN_USER && pinType != OBR_UI_PIN_ADMIN) {
      rc = RC_BAD_ARGUMENT;
    } else {
      UIParams& p = UiParams();
      p.m_u4MaxPinLen = ctx->m_u4MaxPinLen;
      p.m_u4MinPinLen = ctx->m_u4MinPinLen;
      p.m_u4LangId = ctx->m_u4LangId;
      rc = RunPinDialog(*ctx, dialogId, pinType, oldPin, &newPin);
      if (rc == 0 && (!Fits(oldPin, pu4OldPin) || !Fits(newPin, pu4NewPin))) {
        rc = RC_BAD_DATA_LENGTH;
      }
    }
  }
  if (rc != 0) {
    call.error(rc, __LINE__);
    return call.leave(rc);
  }
  HandOver(oldPin, szOldPin, pu4OldPin);
  HandOver(newPin, szNewPin, pu4NewPin);
  call.value("pu4OldPin", *pu4OldPin);
  call.value("pu4NewPin", *pu4NewPin);
  return call.leave(0);
}

}  // namespace

void SetUiFrontEnd(UiFrontEnd* frontEnd) { g_frontEnd = frontEnd; }
UiFrontEnd* CurrentUiFrontEnd() { return g_frontEnd; }

}  // namespace obr

using namespace obr;  // NOLINT: the C entry points below are this unit's own

OBR_EXTERN_C OBR_U32 OBR_API ObrUISelectDev(ObrSelToken* pblkSelToken, OBR_U32* pu4SelectIndex) {
  ApiCall call("ObrUISelectDev", kUnitUi);
  if (!pblkSelToken || !pu4SelectIndex) {
    call.error(RC_BAD_ARGUMENT, __LINE__);
    return call.leave(RC_BAD_ARGUMENT);
  }
  call.value("pblkSelToken->m_hParent", pblkSelToken->m_hParent);
  call.value("pblkSelToken->m_count", pblkSelToken->m_count);
  call.value("pblkSelToken->m_u4LangId", pblkSelToken->m_u4LangId);
  u32 rc = LoadExtUI();
  if (rc != 0) {
    call.error(rc, __LINE__);
    return call.leave(rc);
  }
  const auto forward = ExtUi().table.SelectDev;
  if (ExtUiInUse() && forward != nullptr) {
    call.msg("use ExtUI Res");
    pblkSelToken->m_u4SelIndex = OBR_UI_SEL_NONE;
    rc = forward(pblkSelToken, pu4SelectIndex);
  } else {
    call.msg("use inside UI Res");
    UIParams& p = UiParams();
    p.m_u4LangId = pblkSelToken->m_u4LangId;
    pblkSelToken->m_u4SelIndex = OBR_UI_SEL_NONE;
    bool ok = false;
    if (g_frontEnd != nullptr) {
      platform::SetLastError(0);
      ok = g_frontEnd->SelectDevice(*pblkSelToken,
                                    uimodel::SelectDialogTexts(p.m_u4LangId, p.m_u4PinNameFlag));
      if (!ok) rc = platform::LastError();
    }
    const u32 index = pblkSelToken->m_u4SelIndex;
    if (rc == 0 && index >= OBR_UI_SEL_MAX_ENTRIES) rc = RC_NO_FREE_PORT;
    if (rc == 0) *pu4SelectIndex = pblkSelToken->m_u4Value[index];
  }
  if (rc != 0) {
    call.error(rc, __LINE__);
    return call.leave(rc);
  }
  call.value("pu4SelectIndex", *pu4SelectIndex);
  return call.leave(0);
}

OBR_EXTERN_C OBR_U32 OBR_API ObrUIGetPin(const ObrPinCtx* pblkPinCtx, OBR_U32 u4PinType,
                                         char* szPin, OBR_U32* pu4Pin) {
  ApiCall call("ObrUIGetPin", kUnitUi);
  TracePinCtx(call, u4PinType, pblkPinCtx);
  if (!pblkPinCtx || !szPin || !pu4Pin) {
    call.error(RC_BAD_ARGUMENT, __LINE__);
    return call.leave(RC_BAD_ARGUMENT);
  }
  PinCopy pin;
  u32 rc = 0;
  // A failed decision falls back to the built-in dialog here, unlike the other operations.
  const bool extension = LoadExtUI() == 0 && ExtUiInUse() && ExtUi().table.GetPin != nullptr;
  if (extension) {
    const auto forward = ExtUi().table.GetPin;
    call.msg("use ExtUI Res");
    PinCopy cipher;
    u32 cipherLen = kPinWork;
    rc = forward(pblkPinCtx, cipher.bytes, &cipherLen);
    if (rc == 0) rc = FromExtension(cipher.bytes, cipherLen, pin);
  } else {
    call.msg("use inside UI Res");
    if (!ValidPinType(u4PinType)) {
      rc = RC_BAD_ARGUMENT;
    } else {
      UIParams& p = UiParams();
      p.m_u4MaxPinLen = pblkPinCtx->m_u4MaxPinLen;
      p.m_u4MinPinLen = pblkPinCtx->m_u4MinPinLen;
      p.m_u4LangId = pblkPinCtx->m_u4LangId;
      rc = RunPinDialog(*pblkPinCtx, kDialogPin, u4PinType, pin, nullptr);
    }
  }
  if (rc == 0 && !Fits(pin, pu4Pin)) rc = RC_BAD_DATA_LENGTH;
  if (rc != 0) {
    call.error(rc, __LINE__);
    return call.leave(rc);
  }
  HandOver(pin, szPin, pu4Pin);
  call.value("pu4Pin", *pu4Pin);
  return call.leave(0);
}

OBR_EXTERN_C OBR_U32 OBR_API ObrUIGetChangePin(const ObrPinCtx* pblkPinCtx, OBR_U32 u4PinType,
                                               char* szOldPin, OBR_U32* pu4OldPin,
                                               char* szNewPin, OBR_U32* pu4NewPin) {
  return ChangePin("ObrUIGetChangePin", kDialogChange, false, pblkPinCtx, u4PinType, szOldPin,
                   pu4OldPin, szNewPin, pu4NewPin);
}

OBR_EXTERN_C OBR_U32 OBR_API ObrUIGetFirstChangePin(const ObrPinCtx* pblkPinCtx,
                                                    OBR_U32 u4PinType, char* szOldPin,
                                                    OBR_U32* pu4OldPin, char* szNewPin,
                                                    OBR_U32* pu4NewPin) {
  return ChangePin("ObrUIGetFirstChangePin", kDialogFirstChange, true, pblkPinCtx, u4PinType,
                   szOldPin, pu4OldPin, szNewPin, pu4NewPin);
}

OBR_EXTERN_C OBR_U32 OBR_API ObrUIProcessPinError(OBR_HWND hParent, OBR_U32 u4PinType,
                                                  OBR_U32 u4Error) {
  TraceMsg("ObrUIProcessPinError");
  TraceValue("u4Error", u4Error);
  TraceValue("pinType", u4PinType);
  TraceValue("hwnd", hParent);
  const u32 rc = LoadExtUI();
  if (rc != 0) return rc;
  const auto forward = ExtUi().table.ProcessPinError;
  if (ExtUiInUse() && forward != nullptr) return forward(hParent, u4Error);
  UiParams().m_u4LangId = uimodel::SelectSystemLanguage();
  const bool user = u4PinType == OBR_UI_PIN_USER;
  if (u4Error != 0) {
    const std::u16string text = uimodel::FormatUiText(Text(user ? 5 : 31), {Text(39), u4Error});
    return Answer(hParent, text, MessageStyle::kRetryCancelError) == kAnswerRetry
               ? OBR_UI_ANSWER_RETRY
               : OBR_UI_ANSWER_DONE;
  }
  Answer(hParent, Text(user ? 2 : 30), MessageStyle::kOkError);
  return OBR_UI_ANSWER_DONE;
}

OBR_EXTERN_C OBR_U32 OBR_API ObrSetDevInfo(const ObrDevInfoCtx* pblkDevInfoCtx) {
  ApiCall call("ObrSetDevInfo", kUnitUi);
  if (!pblkDevInfoCtx) {
    call.error(RC_BAD_ARGUMENT, __LINE__);
    return call.leave(RC_BAD_ARGUMENT);
  }
  call.value("pblkDevInfoCtx->m_hParent", pblkDevInfoCtx->m_hParent);
  call.value("pblkDevInfoCtx->m_u4Flag", pblkDevInfoCtx->m_u4Flag);
  call.value("pblkDevInfoCtx->m_u4CertNameListLen", pblkDevInfoCtx->m_u4CertNameListLen);
  // The two fixed texts are read within their 260 units even without a NUL; the list up to its
  // first NUL, as the caller promises one.
  auto traceText = [](const wchar16* text, std::size_t capacity) {
    std::size_t units = 0;
    while (units < capacity && text[units] != 0) ++units;
    std::string ansi(units * 3 + 1, '\0');
    const std::size_t n = platform::Utf16ToAnsi(text, units, ansi.data(), ansi.size() - 1);
    if (n != platform::npos) {
      ansi.resize(n);
      TraceMsg(ansi.c_str());
    }
  };
  traceText(reinterpret_cast<const wchar16*>(pblkDevInfoCtx->m_wszText2), OBR_UI_DEVINFO_TEXT_LEN);
  traceText(reinterpret_cast<const wchar16*>(pblkDevInfoCtx->m_wszText1), OBR_UI_DEVINFO_TEXT_LEN);
  traceText(reinterpret_cast<const wchar16*>(pblkDevInfoCtx->m_wszCertNameList),
            static_cast<std::size_t>(-1));
  const u32 rc = LoadExtUI();
  if (rc != 0) {
    call.error(rc, __LINE__);
    return call.leave(rc);
  }
  const auto forward = ExtUi().table.SetDevInfo;
  if (ExtUiInUse() && forward != nullptr) {
    call.msg("set Dev Info");
    return call.leave(forward(pblkDevInfoCtx));
  }
  call.msg("won't set");
  return call.leave(0);
}

OBR_EXTERN_C OBR_U32 OBR_API ObrUIShowInfo(OBR_U32 u4Mode, OBR_U32 u4LangId, OBR_HWND hParent) {
  ApiCall call("ObrUIShowInfo", kUnitUi);
  call.value("u4Mode", u4Mode);
  UIParams& p = UiParams();
  if (p.m_u4LangId == 0) p.m_u4LangId = u4LangId;
  if (u4Mode != OBR_UI_INFO_MODE) {
    call.error(RC_BAD_ARGUMENT, __LINE__);
    return call.leave(RC_BAD_ARGUMENT);
  }
  if (g_frontEnd == nullptr) return call.leave(RC_NOT_SUPPORTED);
  return call.leave(g_frontEnd->ShowInfo(Text(40), hParent));
}

OBR_EXTERN_C OBR_U32 OBR_API ObrUICloseInfo(OBR_U32 u4Mode) {
  ApiCall call("ObrUICloseInfo", kUnitUi);
  call.value("u4Mode", u4Mode);
  if (u4Mode != OBR_UI_INFO_MODE) {
    call.error(RC_BAD_ARGUMENT, __LINE__);
    return call.leave(RC_BAD_ARGUMENT);
  }
  if (g_frontEnd != nullptr) g_frontEnd->CloseInfo();
  return call.leave(0);
}

OBR_EXTERN_C OBR_U32 OBR_API ObrUIShowRetryWarning(OBR_HWND hParent, OBR_U32 u4Attempts) {
  ApiCall call("ObrUIShowRetryWarning", kUnitUi);
  call.value("u4Attempts", u4Attempts);
  const auto forward = ExtUi().table.ShowRetryWarning;
  if (ExtUiInUse() && forward != nullptr) return call.leave(forward(hParent, u4Attempts));
  Answer(hParent, uimodel::FormatUiText(Text(41), {u4Attempts}), MessageStyle::kOkErrorTopmost);
  return call.leave(0);
}

OBR_EXTERN_C OBR_U32 OBR_API ObrShouldChangeDefaultPIN(OBR_HWND hParent, OBR_U32 u4LangId) {
  TraceMsg("ObrShouldChangeDefaultPIN");
  TraceValue("hParent", hParent);
  const u32 rc = LoadExtUI();
  if (rc != 0) return rc;
  const auto forward = ExtUi().table.ShouldChangeDefaultPIN;
  if (ExtUiInUse() && forward != nullptr) return forward(hParent, u4LangId);
  UiParams().m_u4LangId = u4LangId;
  return Answer(hParent, Text(48), MessageStyle::kOkError);
}
