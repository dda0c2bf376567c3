// The Linux dialogs: each built-in dialog is one run of the helper program beside the library
// (a Qt Widgets program, ui-helper/), so that no toolkit starts inside the host's process. The
// request carries everything the dialog shows; the answer the button and the PIN or PINs, which
// go straight into the record's buffers (the operations check and copy them as on Windows).
//
// Without a display, without the helper or when the helper dies, every dialog fails at once:
// the PIN dialogs as cancelled, the selection as nothing chosen, the message boxes as not shown,
// the progress note as cancelled.
#include <sys/socket.h>

#include <cstring>
#include <mutex>

#include "base/secure_wipe.h"
#include "core/trace.h"
#include "obrion/obr_result.h"
#include "platform/platform.h"
#include "ui/posix/helper_process.h"
#include "ui/ui_front_end.h"
#include "ui/ui_params.h"
#include "uimodel/helper_protocol.h"
#include "uimodel/ui_text.h"

namespace obr {
namespace {

namespace proto = uimodel::helper;

// One dialog, start to answer. False when the helper could not be started or did not answer.
bool RunDialog(const proto::Request& request, proto::Answer* answer) {
  HelperProcess helper;
  if (!helper.Start()) return false;
  SecretBytes message;
  proto::EncodeRequest(request, message);
  return helper.Send(message) && helper.ReadAnswer(answer);
}

// A selection entry: NUL-terminated ANSI text (UTF-8 here) within its 100 bytes. Bytes that are
// not UTF-8 are shown one character each, so that a name is never dropped.
std::u16string EntryName(const char* name) {
  const std::size_t n = strnlen(name, OBR_UI_SEL_NAME_LEN);
  wchar16 units[OBR_UI_SEL_NAME_LEN];
  const std::size_t got = platform::AnsiToUtf16(name, n, units, OBR_UI_SEL_NAME_LEN);
  if (got != platform::npos) return std::u16string(units, got);
  std::u16string latin;
  for (std::size_t i = 0; i < n; ++i) latin.push_back(static_cast<unsigned char>(name[i]));
  return latin;
}

// The progress note's helper, remembered so that CloseInfo from another thread reaches it. A
// close that comes while the note's helper is still starting is kept and sent once it is up,
// so a host that closes the note at once does not leave it open for good.
std::mutex g_infoMutex;
constexpr int kInfoStarting = -2;
int g_infoSocket = -1;
bool g_closePending = false;

void SendClose(int fd) {
  SecretBytes message;
  uimodel::helper::EncodeClose(message);
  if (!SendAll(fd, message)) TraceMsg("ui helper: the progress note is gone");
}

class HelperFrontEnd final : public UiFrontEnd {
 public:
  u32 RunPinDialog(uimodel::PinEntryRecord& record, OBR_HWND owner) override {
    const UIParams& p = UiParams();
    proto::Request q;
    q.kind = proto::Kind::kPinDialog;
    q.dialogId = record.m_u4DialogId;
    q.pinType = record.m_u4PinType;
    q.langId = record.m_u4LangId;
    q.maxPinLen = record.m_u4MaxPinLen;
    q.texts = uimodel::PinDialogTexts(record.m_u4DialogId, record.m_u4PinType, record.m_u4LangId,
                                      p.m_u4PinNameFlag, p.m_u4MinPinLen, p.m_u4MaxPinLen);
    proto::Answer a;
    if (!RunDialog(q, &a)) return RC_DIALOG_CANCELLED;
    record.m_bClosed = 1;
    record.m_bConfirmed = a.outcome == proto::kOutcomeOk ? 1 : 0;
    if (record.m_bConfirmed) {
      if (a.pinCount != record.m_u4EditCount) {
        TraceMsg("ui helper: answer with the wrong number of PINs");
        record.m_bConfirmed = 0;
        return RC_DIALOG_CANCELLED;
      }
      const u32 limit = record.FieldLimit();
      for (u32 i = 0; i < a.pinCount; ++i) {
        const std::size_t n = strnlen(a.pins[i], limit);
        WipeSecret(record.m_szPin[i], sizeof record.m_szPin[i]);
        std::memcpy(record.m_szPin[i], a.pins[i], n);
      }
    }
    return 0;
  }

  bool SelectDevice(ObrSelToken& token, const uimodel::DialogTexts& texts) override {
    proto::Request q;
    q.kind = proto::Kind::kSelect;
    q.langId = token.m_u4LangId;
    q.texts = texts;
    const u32 count = token.m_count < OBR_UI_SEL_MAX_ENTRIES ? token.m_count : OBR_UI_SEL_MAX_ENTRIES;
    for (u32 i = 0; i < count; ++i) q.names.push_back(EntryName(token.m_szName[i]));
    proto::Answer a;
    const bool shown = RunDialog(q, &a);
    // A cancel has no system error code here: the operation then answers "nothing chosen".
    platform::SetLastError(0);
    if (!shown || a.outcome != proto::kOutcomeOk) return false;
    if (a.index < count) token.m_u4SelIndex = a.index;
    return true;
  }

  u32 MessageBox(OBR_HWND owner, const std::u16string& text, const std::u16string& caption,
                 MessageStyle style) override {
    const UIParams& p = UiParams();
    proto::Request q;
    q.kind = proto::Kind::kMessage;
    q.langId = p.m_u4LangId;
    q.style = static_cast<u32>(style);
    q.texts.title = caption;
    q.texts.prompt = text;
    q.texts.ok = uimodel::UiText(15, p.m_u4LangId, p.m_u4PinNameFlag);
    q.texts.cancel = uimodel::UiText(16, p.m_u4LangId, p.m_u4PinNameFlag);
    proto::Answer a;
    if (!RunDialog(q, &a)) return kAnswerNotShown;
    return a.outcome;
  }

  u32 ShowInfo(const std::u16string& text, OBR_HWND owner) override {
    proto::Request q;
    q.kind = proto::Kind::kInfo;
    q.langId = UiParams().m_u4LangId;
    q.texts.prompt = text;
    {
      std::lock_guard<std::mutex> lock(g_infoMutex);
      g_infoSocket = kInfoStarting;
      g_closePending = false;
    }
    HelperProcess helper;
    SecretBytes message;
    proto::EncodeRequest(q, message);
    if (!helper.Start() || !helper.Send(message)) {
      std::lock_guard<std::mutex> lock(g_infoMutex);
      if (g_infoSocket == kInfoStarting) g_infoSocket = -1;
      return RC_DIALOG_CANCELLED;
    }
    {
      std::lock_guard<std::mutex> lock(g_infoMutex);
      g_infoSocket = helper.Socket();
      if (g_closePending) SendClose(g_infoSocket);
      g_closePending = false;
    }
    proto::Answer a;
    const bool answered = helper.ReadAnswer(&a);
    {
      std::lock_guard<std::mutex> lock(g_infoMutex);
      if (g_infoSocket == helper.Socket()) g_infoSocket = -1;
    }
    return answered ? 0 : RC_DIALOG_CANCELLED;
  }

  void CloseInfo() override {
    std::lock_guard<std::mutex> lock(g_infoMutex);
    if (g_infoSocket == kInfoStarting) {
      g_closePending = true;
    } else if (g_infoSocket >= 0) {
      SendClose(g_infoSocket);
    }
  }
};

HelperFrontEnd g_helperFrontEnd;

// Registered while the library is loaded; at unload every helper still running is ended and
// reaped, so that none outlives the code that would wait for it.
struct Registration {
  Registration() { SetUiFrontEnd(&g_helperFrontEnd); }
  ~Registration() {
    {
      std::lock_guard<std::mutex> lock(g_infoMutex);
      if (g_infoSocket >= 0) ::shutdown(g_infoSocket, SHUT_RDWR);
    }
    ReapAllHelpers();
    if (CurrentUiFrontEnd() == &g_helperFrontEnd) SetUiFrontEnd(nullptr);
  }
} g_registration;

}  // namespace
}  // namespace obr
