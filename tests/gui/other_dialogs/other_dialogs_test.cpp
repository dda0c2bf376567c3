// The Linux library's other dialogs through its UI table: device selection, the PIN messages,
// the progress note closed from a second thread, and every operation's answer when no dialog
// can be shown (no display, no helper, a helper killed), which must come at once.
#include <signal.h>

#include <string>
#include <vector>

#include "integration/ui/set_env.h"
#include "obrion/obr_result.h"
#include "obrion/obr_ui.h"
#include "support/gui_fixture.h"
#include "support/process.h"
#include "uimodel/pin_entry.h"
#include "uimodel/ui_text.h"

namespace obr::test::gui {
namespace {

// Builds the device list that ObrUISelectDev shows. Values run from 100 up, so a value can't be
// mistaken for an index: the third name gets value 102 at index 2. The names must fit the fixed
// arrays of ObrSelToken, since the count is taken from the vector as it is.
ObrSelToken Token(u32 lang, const std::vector<std::string>& names) {
  ObrSelToken t;
  std::memset(&t, 0, sizeof t);
  t.m_count = static_cast<u32>(names.size());
  t.m_u4LangId = lang;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // At most OBR_UI_SEL_NAME_LEN - 1 bytes are copied, so the last byte keeps the zero from
    // memset and a long name still ends in a null.
    std::strncpy(t.m_szName[i], names[i].c_str(), OBR_UI_SEL_NAME_LEN - 1);
    t.m_u4Value[i] = static_cast<u32>(100 + i);
  }
  return t;
}

using OtherDialogs = GuiTest;

// Two presses of Down move the choice from the first entry to the third. The call then has to give
// back both forms of it: value 102 in the output and index 2 in the token itself.
TEST_F(OtherDialogs, SelectingTheThirdEntryAnswersItsValueInEachLanguage) {
  for (u32 lang : {1u, 2u, 3u}) {
    SCOPED_TRACE(LangName(lang));
    ObrSelToken token = Token(lang, {"USBKey-A", "USBKey-B", "USBKey-C 证书"});
    OBR_U32 value = 0;
    // ObrUISelectDev blocks until the dialog is answered, so it runs on the thread of Call while
    // the test plays the user. The token and the value are declared before the call because the
    // thread writes to them; going out of scope, the call is destroyed, and its thread joined,
    // first.
    Call call(G(), [&] { return Ui().ObrUISelectDev(&token, &value); });
    const Report r = G().NextDialog();
    const uimodel::DialogTexts want = uimodel::SelectDialogTexts(lang, 0);
    EXPECT_EQ(r.title, Utf8Of(want.title));
    EXPECT_EQ(r.texts.at("prompt"), Utf8Of(want.prompt));
    EXPECT_EQ(r.texts.at("ok"), Utf8Of(want.ok));
    ASSERT_EQ(r.items.size(), 3u);
    EXPECT_EQ(r.items[2], "USBKey-C 证书");
    G().Screenshot(r, std::string("select_") + LangName(lang));
    // xdotool sends keys to whichever window has the focus, so the dialog gets it before the arrow
    // keys are pressed.
    G().Focus(r);
    G().Key("Down");
    G().Key("Down");
    G().Click(r.Widget("ok"));
    ASSERT_EQ(call.Result(), 0u);
    EXPECT_EQ(value, 102u);
    EXPECT_EQ(token.m_u4SelIndex, 2u);
  }
}

// OK on an empty list has nothing to choose and must answer as Cancel does, with RC_NO_FREE_PORT
// and the caller's value left alone.
TEST_F(OtherDialogs, AnEmptyListOrACancelChoosesNothing) {
  struct Case {
    const char* name;
    std::vector<std::string> names;
    const char* button;
  };
  const Case cases[] = {{"empty list, OK", {}, "ok"}, {"cancel", {"USBKey-A"}, "cancel"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ObrSelToken token = Token(2, c.names);
    // Token hands out values from 100 up, so a 7 found afterwards proves that the output was not
    // written.
    OBR_U32 value = 7;
    Call call(G(), [&] { return Ui().ObrUISelectDev(&token, &value); });
    const Report r = G().NextDialog();
    G().Click(r.Widget(c.button));
    EXPECT_EQ(call.Result(), RC_NO_FREE_PORT);
    EXPECT_EQ(value, 7u);
  }
}

// The number of tries left picks the form of the message: with 3 or 2 left it offers Retry and
// Cancel, with 0 it says the PIN is locked and has only OK. Retry alone answers
// OBR_UI_ANSWER_RETRY.
TEST_F(OtherDialogs, ThePinErrorMessagesAnswerRetryOrDone) {
  // The system's language decides here, not the caller's: this process runs in English.
  struct Case {
    const char* name;
    u32 type, tries;
    const char* button;
    u32 want;
    std::string text;
  };
  const Case cases[] = {
      {"pinerror_retry_en", 0, 3, "retry", OBR_UI_ANSWER_RETRY, "Your PIN is incorrect, you have 3 times to retry!"},
      {"pinerror_cancel", 1, 2, "cancel", OBR_UI_ANSWER_DONE, "Your PIN is incorrect, you have 2 times to retry!"},
      {"pinerror_locked_en", 0, 0, "ok", OBR_UI_ANSWER_DONE, "Your PIN has been locked!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Call call(G(), [&] { return Ui().ObrUIProcessPinError(0, c.type, c.tries); });
    const Report r = G().NextDialog();
    EXPECT_EQ(r.texts.at("text"), c.text);
    EXPECT_EQ(r.title, "The prompt for the user");
    // Looked up only in the retry case: at() throws for a button the dialog does not have, as in
    // the locked form.
    if (std::string(c.button) == "retry") {
      EXPECT_EQ(r.texts.at("retry"), "OK") << "Retry carries text 15";
      EXPECT_EQ(r.texts.at("cancel"), "Cancel");
    }
    if (std::string(c.name).find("_en") != std::string::npos) G().Screenshot(r, c.name);
    G().Click(r.Widget(c.button));
    EXPECT_EQ(call.Result(), c.want);
  }
}

// The order of the two calls matters. The notice is given language 1 and leaves it set; the
// warning has no language parameter, so its Chinese text shows that the setting was kept.
TEST_F(OtherDialogs, TheRetryWarningAndTheDefaultPinNotice) {
  {
    // The warning uses the language left by the last operation.
    Call language(G(), [&] { return Ui().ObrShouldChangeDefaultPIN(0, 1); });
    const Report notice = G().NextDialog();
    EXPECT_EQ(notice.texts.at("text"), "您尚未修改初始PIN码，操作无法继续!");
    G().Screenshot(notice, "default_pin_zh-cn");
    G().Click(notice.Widget("ok"));
    EXPECT_EQ(language.Result(), 1u) << "OK pressed";
  }
  // The 2 is the number of tries left, which the expected text repeats.
  Call call(G(), [&] { return Ui().ObrUIShowRetryWarning(0, 2); });
  const Report r = G().NextDialog();
  EXPECT_EQ(r.texts.at("text"), "您的PIN码还剩下2 次尝试机会，请谨慎操作!");
  G().Screenshot(r, "retry_warning_zh-cn");
  G().Click(r.Widget("ok"));
  EXPECT_EQ(call.Result(), 0u);
}

// ObrUIShowInfo returns only once the note is closed, so it sits on the thread of Call while the
// test thread calls ObrUICloseInfo. The rounds ask for language 2 and then 1, yet both expect the
// English text.
TEST_F(OtherDialogs, TheProgressNoteStaysUntilCloseInfoFromAnotherThread) {
  for (u32 lang : {2u, 1u}) {
    Call call(G(), [&] { return Ui().ObrUIShowInfo(OBR_UI_INFO_MODE, lang, 0); });
    const Report r = G().NextDialog();
    // The dialog has already reported itself here, so a call that is not done is one that waits
    // for the close.
    EXPECT_FALSE(call.Done());
    // The language is taken only while none is set: the first call's stays.
    EXPECT_EQ(r.texts.at("text"), "USBKey Generating Certificate......");
    G().Screenshot(r, "showinfo_en");
    EXPECT_EQ(Ui().ObrUICloseInfo(OBR_UI_INFO_MODE), 0u);
    EXPECT_EQ(call.Result(), 0u);
  }
  EXPECT_EQ(Ui().ObrUICloseInfo(OBR_UI_INFO_MODE), 0u) << "no note open: nothing to close";
  // A mode other than OBR_UI_INFO_MODE is refused, even though closing with no note open counts as
  // success.
  EXPECT_EQ(Ui().ObrUICloseInfo(2), RC_BAD_ARGUMENT);
}

// The helper reports the names of its environment variables, so the test sees what really reached
// it and not what the library meant to pass.
TEST_F(OtherDialogs, TheHelperGetsTheDisplayButNotTheHostsOtherVariables) {
  // Set before the dialog opens, because a process gets its environment when it starts.
  SetProcessEnv("OBR_HOST_PASSWORD", "not-for-the-helper");
  Call call(G(), [&] { return Ui().ObrUIShowInfo(OBR_UI_INFO_MODE, 2, 0); });
  const Report r = G().NextDialog();
  EXPECT_EQ(r.environment.count("DISPLAY"), 1u);
  EXPECT_EQ(r.environment.count("OBR_HOST_PASSWORD"), 0u);
  EXPECT_EQ(r.environment.count("PATH"), 0u);
  EXPECT_EQ(Ui().ObrUICloseInfo(OBR_UI_INFO_MODE), 0u);
  EXPECT_EQ(call.Result(), 0u);
  SetProcessEnv("OBR_HOST_PASSWORD", "");
}

// The library's helpers leave the host's signal dispositions alone, and a host that ignores
// SIGCHLD (its children are reaped by the system, waitpid answers ECHILD) still gets its answer.
TEST_F(OtherDialogs, AHostThatIgnoresSigchldGetsItsAnswerAndKeepsItsSignals) {
  struct sigaction ignore {}, oldChld {}, oldPipe {}, now {};
  ignore.sa_handler = SIG_IGN;
  // The old disposition is kept and put back at the end; left ignored, SIGCHLD would break the
  // waiting for child processes in the tests that follow.
  ASSERT_EQ(::sigaction(SIGCHLD, &ignore, &oldChld), 0);
  ::sigaction(SIGPIPE, nullptr, &oldPipe);
  // The progress note: closed by the library or killed, with no program of the test started
  // meanwhile (the test's own runner cannot wait for its children either while SIGCHLD is
  // ignored).
  for (const bool kill : {false, true}) {
    SCOPED_TRACE(kill ? "killed" : "closed");
    Call call(G(), [&] { return Ui().ObrUIShowInfo(OBR_UI_INFO_MODE, 2, 0); });
    const Report r = G().NextDialog();
    if (kill) {
      G().KillHelper(r);
    } else {
      EXPECT_EQ(Ui().ObrUICloseInfo(OBR_UI_INFO_MODE), 0u);
    }
    // The answer must come from how the dialog ended and not from an exit status, which the host
    // cannot collect here: 0 after a close, RC_DIALOG_CANCELLED after a kill.
    EXPECT_EQ(call.Result(), kill ? RC_DIALOG_CANCELLED : 0u);
  }
  ::sigaction(SIGCHLD, nullptr, &now);
  // Still SIG_IGN, so the library has not left a handler of its own behind, nor the default.
  EXPECT_EQ(now.sa_handler, SIG_IGN);
  ::sigaction(SIGPIPE, nullptr, &now);
  EXPECT_EQ(now.sa_handler, oldPipe.sa_handler);
  ::sigaction(SIGCHLD, &oldChld, nullptr);
}

// The killed helper sends no answer, so each operation falls back on its own failure value:
// cancelled for the note, no port for the selection, and done for the message, so that a caller
// does not retry.
TEST_F(OtherDialogs, AHelperKilledWhileItsDialogIsOpenFailsTheCallAndTheHostGoesOn) {
  struct Case {
    const char* name;
    std::function<u32()> call;
    u32 want;
  };
  // The cases hold these two by reference, so they have to outlive every call made in the loop.
  ObrSelToken token = Token(2, {"USBKey-A"});
  OBR_U32 value = 0;
  const Case cases[] = {
      {"showinfo", [&] { return Ui().ObrUIShowInfo(OBR_UI_INFO_MODE, 2, 0); }, RC_DIALOG_CANCELLED},
      {"select", [&] { return Ui().ObrUISelectDev(&token, &value); }, RC_NO_FREE_PORT},
      {"message", [&] { return Ui().ObrUIProcessPinError(0, 0, 3); }, OBR_UI_ANSWER_DONE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Call call(G(), c.call);
    const Report r = G().NextDialog();
    G().KillHelper(r);
    EXPECT_EQ(call.Result(), c.want);
  }
  // Had the library kept the dead note as open, this close would have a helper to deal with that
  // is gone; it answers 0 as with no note at all.
  EXPECT_EQ(Ui().ObrUICloseInfo(OBR_UI_INFO_MODE), 0u) << "the killed note is forgotten";
}

// Every operation's answer when no dialog can be shown; none may wait.
void ExpectNoDialogAnswers(ObrUIFunctionList& ui) {
  // The arguments are filled in as for a real dialog, with limits 6 to 16 and language 2, so that
  // the answers below come from the missing dialog and not from a refused argument.
  ObrPinCtx ctx{};
  ctx.m_u4MaxPinLen = 16;
  ctx.m_u4MinPinLen = 6;
  ctx.m_u4LangId = 2;
  char a[100], b[100];
  OBR_U32 al = sizeof a, bl = sizeof b;
  ObrSelToken token = Token(2, {"USBKey-A"});
  OBR_U32 value = 0;
  struct Case {
    const char* name;
    std::function<u32()> call;
    u32 want;
  };
  // Calls that must deliver something fail: the PIN calls and the note with RC_DIALOG_CANCELLED,
  // the selection with RC_NO_FREE_PORT. The messages and the close answer 0.
  const Case cases[] = {
      {"ObrUIGetPin", [&] { return ui.ObrUIGetPin(&ctx, 0, a, &al); }, RC_DIALOG_CANCELLED},
      {"ObrUIGetChangePin", [&] { return ui.ObrUIGetChangePin(&ctx, 0, a, &al, b, &bl); }, RC_DIALOG_CANCELLED},
      {"ObrUIGetFirstChangePin", [&] { return ui.ObrUIGetFirstChangePin(&ctx, 0, a, &al, b, &bl); },
       RC_DIALOG_CANCELLED},
      {"ObrUISelectDev", [&] { return ui.ObrUISelectDev(&token, &value); }, RC_NO_FREE_PORT},
      {"ObrUIProcessPinError", [&] { return ui.ObrUIProcessPinError(0, 0, 3); }, 0u},
      {"ObrUIShowRetryWarning", [&] { return ui.ObrUIShowRetryWarning(0, 3); }, 0u},
      {"ObrShouldChangeDefaultPIN", [&] { return ui.ObrShouldChangeDefaultPIN(0, 2); }, 0u},
      {"ObrUIShowInfo", [&] { return ui.ObrUIShowInfo(OBR_UI_INFO_MODE, 2, 0); }, RC_DIALOG_CANCELLED},
      {"ObrUICloseInfo", [&] { return ui.ObrUICloseInfo(OBR_UI_INFO_MODE); }, 0u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(), c.want);
  }
}

TEST_F(OtherDialogs, WithoutADisplayEveryOperationFailsAtOnce) {
  // Copied into a string, because the pointer from getenv may not survive the changes to the
  // variable below. The copy restores the display for the tests that come after.
  const std::string display = std::getenv("DISPLAY");
  // Cleared so that DISPLAY alone decides whether there is a display.
  SetProcessEnv("WAYLAND_DISPLAY", "");
  // None set: the library does not start the helper. One that nobody serves: the helper cannot
  // connect and dies, and the library sees it end without an answer.
  for (const char* value : {"", ":4711"}) {
    SCOPED_TRACE(std::string("DISPLAY=") + value);
    SetProcessEnv("DISPLAY", value);
    ExpectNoDialogAnswers(Ui());
  }
  SetProcessEnv("DISPLAY", display.c_str());
}

// Here the display is there and the helper is not, the reverse of the test above; the same table
// of answers must hold.
TEST_F(OtherDialogs, WithoutTheHelperEveryOperationFailsAtOnce) {
  FreshLibraryOptions options;
  options.driver = DriverKind::None;
  FreshLibrary bare(options);  // no helper beside this copy
  ASSERT_TRUE(bare.Loaded());
  ExpectNoDialogAnswers(bare.Ui());
}

// The library runs inside the obr process here, so the dialog is ended by typing and Return, and
// the result is read from what obr prints and not through a Call.
TEST_F(OtherDialogs, ObrUiShowsTheDialogFromTheCommandLine) {
  const std::string obr = std::string(OBR_TEST_STAGE_DIR) + "/obr";
  Process p;
  ASSERT_TRUE(p.Start({obr, "--library", Utf8(lib_->LibraryPath()), "ui", "getpin", "--lang", "zh-tw"}, {}, ""));
  const Report r = G().NextDialog();
  EXPECT_EQ(r.title, "USBKey用戶PIN碼");
  G().Type("secret1");
  G().Key("Return");
  const ProcessResult result = p.Wait(15000);
  EXPECT_EQ(result.status, 0) << result.err;
  // "secret1" has 7 characters; obr tells the length and must not print the PIN itself, which the
  // next check looks for.
  EXPECT_EQ(result.out, "a PIN of 7 characters was entered\n");
  EXPECT_EQ(result.out.find("secret1"), std::string::npos);
}

}  // namespace
}  // namespace obr::test::gui
