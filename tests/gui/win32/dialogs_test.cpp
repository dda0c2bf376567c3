// The Windows dialogs driven as a user drives them, on a virtual display: each case starts an
// operation on the test's main thread and a second thread finds the dialog it opens, reads its
// controls, types with SendInput or clicks, and presses OK or Cancel; the operation's result is
// then compared with what was typed.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "driver.h"
#include "obrion/obr_ui.h"
#include "ui/ui_ops.h"
#include "ui/ui_params.h"
#include "ui/win32/hook_blocker.h"
#include "ui/win32/resource_ids.h"
#include "ui/win32/win32_dialogs.h"
#include "uimodel/pin_entry.h"
#include "uimodel/soft_keyboard.h"
#include "uimodel/ui_text.h"

namespace obr {
namespace {

using guitest::ItemText;
using guitest::Text;
using guitest::U16;
using guitest::W;
using guitest::WaitDialog;

// Draws 0, 1, 2, ... modulo the range: a placement the test can work out.
class CountingRandom final : public uimodel::RandomSource {
 public:
  // The draw is 7 * counter + 3 modulo `n`, and the counter moves on by one per call whatever `n`
  // is. From a restart with n = 10 the draws are 3, 0, 7 (3, 10 and 17 modulo 10). `n` must not be
  // zero.
  bool Below(u32 n, u32* out) override {
    *out = (next_++ * 7u + 3u) % n;
    return true;
  }
  // Rewinds the sequence, so that the next shuffle draws the same numbers as one fed by a newly
  // constructed CountingRandom.
  void Restart() { next_ = 0; }

 private:
  u32 next_ = 0;
};

// Shared by the dialogs of the whole program, so its counter runs on from one test to the next. A
// test that predicts a shuffle has to restart it first. It is defined before `g_dialogs` and so is
// destroyed after it.
CountingRandom g_random;
win32ui::Win32Dialogs g_dialogs(GetModuleHandleW(nullptr));

// Runs once before the first test and routes the ObrUI* calls to `g_dialogs`, with the predictable
// key placement already installed.
class DialogsEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    g_dialogs.SetRandomSource(&g_random);
    SetUiFrontEnd(&g_dialogs);
    UiParams().m_u4PinNameFlag = 1;
  }
};
// The variable exists for its initializer, which runs before main and so registers the environment
// ahead of the test run. GoogleTest takes ownership of the object, so nothing here may delete it.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new DialogsEnvironment);

// Catalogue text by number. Those used below include 1 (message box title), 7 and 11 (titles of
// user PIN entry and change), 15 and 16 (the confirm and cancel captions) and 26 (the new PIN
// equals the old one).
std::u16string Txt(u32 number, u32 lang) { return uimodel::UiText(number, lang, 1); }

// How long an operation may still run once its driver is done and has cancelled what it left.
constexpr DWORD kOperationDeadlineMs = 30000;

// Runs `op` here while `drive` acts on its dialogs from a second thread. Whatever the driver
// left open when it is done (a failed expectation) is cancelled, so the operation comes back;
// one that still does not come back ends the program with a message rather than hanging.
template <class Op>
u32 Drive(const std::function<void()>& drive, Op op) {
  // Written by the operation's thread and read by the driver's, hence atomic.
  std::atomic<bool> done{false};
  // The operation blocks this thread while its dialog is open, so the script needs another one. A
  // failed ASSERT in `drive` returns from that lambda alone, and control still reaches the
  // clean-up loop below.
  std::thread driver([&] {
    drive();
    // The clock starts when the script has ended, so a long script does not use up the operation's
    // 30 seconds.
    const DWORD start = GetTickCount();
    while (!done.load()) {
      // The unsigned subtraction stays right when the tick count wraps: a start of 0xFFFFFF00 and
      // a present count of 0x100 give 0x200, or 512 ms.
      if (GetTickCount() - start > kOperationDeadlineMs) {
        std::fprintf(stderr, "gui: the operation of %s did not return; giving up\n",
                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::fflush(stderr);
        // The stuck operation holds the main thread, so neither a join nor a normal return from
        // the test can happen. The message is flushed beforehand.
        ExitProcess(3);
      }
      HWND stray = WaitDialog(L"", 200);
      // Repeated until the operation returns, because dismissing one window can lead to another:
      // after a refused PIN the dialog comes up again and needs its own Cancel.
      if (stray) guitest::PressButton(stray, IDCANCEL);
    }
  });
  const u32 rc = static_cast<u32>(op());
  // Has to come before the join. Otherwise the driver would keep looping until its deadline and
  // end the whole program.
  done.store(true);
  driver.join();
  return rc;
}

// Fields not set here stay zero, and a `parent` of 0 means that the caller names no window. The
// defaults 6 and 16 match the lengths handed to PinDialogTexts in the first test, so change them
// together.
ObrPinCtx Ctx(u32 lang, u32 minLen = 6, u32 maxLen = 16, OBR_HWND parent = 0) {
  ObrPinCtx c{};
  c.m_u4MaxPinLen = maxLen;
  c.m_u4MinPinLen = minLen;
  c.m_u4LangId = lang;
  c.m_hParent = parent;
  return c;
}

// Waits for the message box titled with text 1, checks its text and the caption of `button`,
// and presses it.
void AnswerBox(u32 lang, const std::u16string& text, int button, const std::u16string& label) {
  // A fatal failure leaves this helper alone, not the script that called it. The script then goes
  // on to its next step.
  HWND box = WaitDialog(W(Txt(1, lang)));
  ASSERT_NE(box, nullptr) << "no message box";
  // 0xFFFF is the control id of the text in a standard message box.
  EXPECT_EQ(U16(ItemText(box, 0xFFFF)), text);
  EXPECT_EQ(U16(ItemText(box, button)), label);
  guitest::PressButton(box, button);
  // Waits until the box is gone, so that a later search for the same title cannot find the one
  // just answered.
  guitest::WaitGone(box);
}

// Reads what the edit displays. For a PIN field that is one asterisk per accepted character, so
// the length of the result tells how many were taken. The zeroed buffer yields an empty string
// when nothing can be read.
std::string EditText(HWND dialog, int id) {
  char buf[128] = {};
  GetDlgItemTextA(dialog, id, buf, sizeof buf);
  return buf;
}

// ---- texts, typing and screenshots, per dialog, PIN type and language -----------------------

struct DialogCase {
  // Used in the failure trace, in the screenshot's file name and as the key in `g_shots`, so rows
  // with `shot` set need distinct names.
  const char* name;
  u32 dialog;
  // Handed unchanged to the ObrUI* call and to PinDialogTexts, so the dialog and the expectation
  // are built from the same value.
  u32 type;
  bool shot;
};
// Each row is run in each of the three languages, 18 dialogs in all. Three rows, one per dialog
// template, also take screenshots.
constexpr DialogCase kDialogs[] = {
    {"pin-user", IDD_PIN_ENTRY, 0, true},
    {"pin-admin", IDD_PIN_ENTRY, 1, false},
    {"pin-storage3", IDD_PIN_ENTRY, 0x80010003, false},
    {"change-user", IDD_PIN_CHANGE, 0, true},
    {"change-admin", IDD_PIN_CHANGE, 1, false},
    {"first-change", IDD_PIN_FIRST_CHANGE, 0, true},
};
constexpr u32 kLangs[] = {OBR_LANG_ZH_CN, OBR_LANG_ZH_TW, OBR_LANG_EN};
// 1 and 3 are the two Chinese variants; any other value counts as English. The result becomes part
// of the screenshot file names.
const char* LangName(u32 lang) { return lang == 1 ? "zh-CN" : lang == 3 ? "zh-TW" : "en"; }

// Screenshot signatures by dialog name and language, checked for difference at the end.
std::map<std::string, std::map<u32, std::string>> g_shots;

// A screenshot of `window` as `<dialog>-<language>.png`, which must show more than one colour;
// its signature is kept for the comparison between languages.
void Shoot(HWND window, const std::string& dialog, u32 lang);

TEST(PinDialogs, ShowTheirTextsAndReturnWhatWasTyped) {
  for (const DialogCase& c : kDialogs) {
    for (u32 lang : kLangs) {
      SCOPED_TRACE(std::string(c.name) + " " + LangName(lang));
      const uimodel::DialogTexts t = uimodel::PinDialogTexts(c.dialog, c.type, lang, 1, 6, 16);
      const bool change = c.dialog != IDD_PIN_ENTRY;
      const ObrPinCtx ctx = Ctx(lang);
      char first[40] = {}, second[40] = {};
      // The lengths go in as the capacity of the buffers and come back as the length of the PIN.
      u32 firstLen = sizeof first, secondLen = sizeof second;
      const u32 rc = Drive(
          [&] {
            HWND d = WaitDialog(W(t.title));
            ASSERT_NE(d, nullptr) << "dialog not found";
            // The first-change dialog shows its text in a control of its own. For the plain change
            // dialog no prompt is compared.
            const int prompt = c.dialog == IDD_PIN_FIRST_CHANGE ? IDC_EXPLANATION : IDC_PROMPT;
            if (c.dialog != IDD_PIN_CHANGE) {
              EXPECT_EQ(U16(ItemText(d, prompt)), t.prompt);
            }
            EXPECT_EQ(U16(ItemText(d, IDC_LABEL1)), t.labels[0]);
            if (change) {
              EXPECT_EQ(U16(ItemText(d, IDC_LABEL2)), t.labels[1]);
              EXPECT_EQ(U16(ItemText(d, IDC_LABEL3)), t.labels[2]);
            }
            EXPECT_EQ(U16(ItemText(d, IDOK)), t.ok);
            EXPECT_EQ(U16(ItemText(d, IDCANCEL)), t.cancel);
            // The tabs move the focus from field to field. Each PIN here has seven characters, so
            // the same seven asterisks are expected in the entry dialog and in the change dialogs.
            guitest::Type(change ? "Old.123\tNew!456\tNew!456" : "Ab1;xyz");
            EXPECT_EQ(EditText(d, IDC_EDIT1), "*******");
            if (change) {
              EXPECT_EQ(EditText(d, IDC_EDIT3), "*******");
            }
            // Taken with the fields filled and before OK, which closes the window.
            if (c.shot) Shoot(d, c.name, lang);
            guitest::PressButton(d, IDOK);
          },
          [&] {
            if (c.dialog == IDD_PIN_ENTRY) return ObrUIGetPin(&ctx, c.type, first, &firstLen);
            if (c.dialog == IDD_PIN_CHANGE) {
              return ObrUIGetChangePin(&ctx, c.type, first, &firstLen, second, &secondLen);
            }
            return ObrUIGetFirstChangePin(&ctx, c.type, first, &firstLen, second, &secondLen);
          });
      ASSERT_EQ(rc, 0u);
      EXPECT_STREQ(first, change ? "Old.123" : "Ab1;xyz");
      if (change) {
        EXPECT_STREQ(second, "New!456");
      }
    }
  }
  // The literal of one row, beside the model's texts.
  EXPECT_EQ(uimodel::PinDialogTexts(IDD_PIN_ENTRY, 0x80010003, 1, 1, 6, 16).title,
            u"USBKey存储区3用户密码");
}

void Shoot(HWND window, const std::string& dialog, u32 lang) {
  const std::string name = dialog + "-" + LangName(lang);
  const std::string sig = guitest::Screenshot(window, name);
  // With no screenshot directory the picture checks are skipped, but the signature is stored all
  // the same.
  if (!guitest::ShotDir().empty()) {
    EXPECT_FALSE(sig.empty()) << "no screenshot " << name;
    EXPECT_TRUE(guitest::ShotHasDetail(name)) << name << " is uniform";
  }
  // Written on the driver thread without a lock. Drive joins that thread before the test goes on,
  // so no two threads use the map at once.
  g_shots[dialog][lang] = sig;
}

// ---- the checks when the user confirms ------------------------------------------------------

TEST(PinDialogs, TooShortShowsTheMessageThenAnEmptyDialog) {
  const ObrPinCtx ctx = Ctx(OBR_LANG_ZH_CN);
  const std::u16string title = Txt(7, 1);
  char pin[40] = {};
  u32 len = sizeof pin;
  const u32 rc = Drive(
      [&] {
        HWND d = WaitDialog(W(title));
        ASSERT_NE(d, nullptr);
        // Five characters against the minimum of six set by Ctx.
        guitest::Type("12345");
        guitest::PressButton(d, IDOK);
        AnswerBox(1, u"PIN码长度不应少于6位字符!", IDOK, Txt(15, 1));
        // The handle is looked up again because the PIN is asked for in a new run of the dialog
        // after the message.
        d = WaitDialog(W(title));
        ASSERT_NE(d, nullptr) << "no second run";
        EXPECT_EQ(EditText(d, IDC_EDIT1), "") << "the new run starts empty";
        guitest::Type("123456");
        guitest::PressButton(d, IDOK);
      },
      [&] { return ObrUIGetPin(&ctx, 0, pin, &len); });
  ASSERT_EQ(rc, 0u);
  EXPECT_STREQ(pin, "123456");
  // The length counts the characters without the terminating zero.
  EXPECT_EQ(len, 6u);
}

// Three runs of one call: new PINs that differ from each other, a new PIN equal to the old one,
// and a valid change. In the second run the two new entries agree, so it gets past the first check
// and reaches the comparison with the old PIN.
TEST(PinDialogs, ChangeRefusesDifferingAndUnchangedPins) {
  const ObrPinCtx ctx = Ctx(OBR_LANG_EN);
  const std::u16string title = Txt(11, 2);
  char oldPin[40] = {}, newPin[40] = {};
  u32 oldLen = sizeof oldPin, newLen = sizeof newPin;
  const u32 rc = Drive(
      [&] {
        HWND d = WaitDialog(W(title));
        ASSERT_NE(d, nullptr);
        guitest::Type("aaaaaa\tbbbbbb\tcccccc");
        guitest::PressButton(d, IDOK);
        AnswerBox(2, u"New PINs inconsistent!", IDOK, u"OK");
        d = WaitDialog(W(title));
        ASSERT_NE(d, nullptr);
        guitest::Type("aaaaaa\taaaaaa\taaaaaa");
        guitest::PressButton(d, IDOK);
        AnswerBox(2, Txt(26, 2), IDOK, u"OK");
        d = WaitDialog(W(title));
        ASSERT_NE(d, nullptr);
        guitest::Type("aaaaaa\tbbbbbb\tbbbbbb");
        guitest::PressButton(d, IDOK);
      },
      [&] { return ObrUIGetChangePin(&ctx, 0, oldPin, &oldLen, newPin, &newLen); });
  ASSERT_EQ(rc, 0u);
  EXPECT_STREQ(oldPin, "aaaaaa");
  EXPECT_STREQ(newPin, "bbbbbb");
}

// The context allows 40 characters, yet each field keeps 32 of the 40 typed and drops the other
// eight. The three fields then hold equal PINs, so OK brings the "unchanged" message and a second
// run. The script ends there, and Drive cancels that run.
TEST(PinDialogs, MaximumOf40StillLimitsEveryFieldTo32) {
  const ObrPinCtx ctx = Ctx(OBR_LANG_EN, 6, 40);
  const std::string typed(40, 'k');
  char oldPin[64] = {}, newPin[64] = {};
  u32 oldLen = sizeof oldPin, newLen = sizeof newPin;
  const u32 rc = Drive(
      [&] {
        HWND d = WaitDialog(W(Txt(11, 2)));
        ASSERT_NE(d, nullptr);
        guitest::Type(typed + "\t" + typed + "\t" + typed);
        for (int id : {IDC_EDIT1, IDC_EDIT2, IDC_EDIT3}) {
          EXPECT_EQ(EditText(d, id), std::string(32, '*'));
        }
        guitest::Type("\tk");  // back in the first field: full, still ignored
        EXPECT_EQ(EditText(d, IDC_EDIT1), std::string(32, '*'));
        guitest::PressButton(d, IDOK);
        AnswerBox(2, Txt(26, 2), IDOK, u"OK");  // three equal PINs
      },
      [&] { return ObrUIGetChangePin(&ctx, 0, oldPin, &oldLen, newPin, &newLen); });
  EXPECT_EQ(rc, RC_DIALOG_CANCELLED);  // the second run was cancelled by the driver's clean-up
}

TEST(PinDialogs, CancelReturnsCancelled) {
  const ObrPinCtx ctx = Ctx(OBR_LANG_EN);
  char pin[40] = {};
  u32 len = sizeof pin;
  const u32 rc = Drive(
      [&] {
        HWND d = WaitDialog(W(Txt(7, 2)));
        ASSERT_NE(d, nullptr);
        guitest::Type("secret1");
        guitest::PressButton(d, IDCANCEL);
        // Lets the dialog disappear before the script ends, so that Drive's clean-up does not meet
        // it while it is closing.
        guitest::WaitGone(d);
      },
      [&] { return ObrUIGetPin(&ctx, 0, pin, &len); });
  EXPECT_EQ(rc, RC_DIALOG_CANCELLED);
  // The seven characters typed before Cancel must not reach the caller's buffer.
  EXPECT_STREQ(pin, "");
  EXPECT_FALSE(win32ui::HookBlockerInstalled()) << "the run's end removes the hook blocker";
}

// Opens the dialog once with a real parent and once with a handle that names no window. The driver
// records the owner while the dialog is open, and the main thread compares after Drive has joined
// it. Both cases need an owner that belongs to this process.
TEST(PinDialogs, OwnedByTheCallersWindowOrElseByAWindowOfTheProcess) {
  // The caller's window, on this thread as a host's would be: the anchor's modal loop keeps it
  // alive and disabled while the dialog is open.
  const HWND host = CreateWindowExW(0, L"STATIC", L"host window", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                    10, 10, 200, 100, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(host, nullptr);
  struct Case {
    const char* name;
    OBR_HWND parent;
    bool ownedByHost;
  } cases[] = {
      {"the caller's window", static_cast<OBR_HWND>(reinterpret_cast<UINT_PTR>(host)), true},
      {"a handle that names no window", 0x00BADBAD, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ObrPinCtx ctx = Ctx(OBR_LANG_EN, 4, 16, c.parent);
    char pin[40] = {};
    u32 len = sizeof pin;
    HWND owner = nullptr;
    DWORD ownerProcess = 0;
    BOOL hostEnabled = TRUE;
    const u32 rc = Drive(
        [&] {
          HWND d = WaitDialog(W(Txt(7, 2)));
          ASSERT_NE(d, nullptr);
          owner = GetWindow(d, GW_OWNER);
          GetWindowThreadProcessId(owner, &ownerProcess);
          // Has to be read before OK is pressed, because the host window is enabled again when the
          // dialog ends.
          hostEnabled = IsWindowEnabled(host);
          guitest::Type("4321");
          guitest::PressButton(d, IDOK);
        },
        [&] { return ObrUIGetPin(&ctx, 0, pin, &len); });
    ASSERT_EQ(rc, 0u);
    EXPECT_STREQ(pin, "4321");
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(ownerProcess, GetCurrentProcessId());
    if (c.ownedByHost) {
      EXPECT_EQ(owner, host);
      EXPECT_FALSE(hostEnabled) << "the caller's window is disabled while the dialog is open";
      EXPECT_TRUE(IsWindowEnabled(host)) << "and enabled again after it";
    }
  }
  // Windows lets a window be destroyed only by the thread that created it, which is this one.
  DestroyWindow(host);
}

// ---- the soft keyboard ----------------------------------------------------------------------

POINT KeyCentre(HWND dialog, const uimodel::SoftKey& k) {
  // The key rectangles are in the dialog's client coordinates, while the clicks take screen
  // coordinates. A key from 10 to 30 across has its centre at 20, which is then shifted by the
  // position of the client area.
  POINT p{(k.rc.left + k.rc.right) / 2, (k.rc.top + k.rc.bottom) / 2};
  ClientToScreen(dialog, &p);
  return p;
}

// Finds where the shuffle has put a character. The search goes by the unshifted character, so '!'
// is reached through '1' with Shift set. The result is -1 when no key carries the character.
int SlotOf(const uimodel::SoftKey* keys, char normal) {
  for (std::size_t s = 0; s < uimodel::kKeyCount; ++s) {
    if (keys[s].normal == static_cast<u8>(normal)) return static_cast<int>(s);
  }
  return -1;
}

TEST(SoftKeyboard, ClicksTypeWhatTheShuffledKeysCarry) {
  const ObrPinCtx ctx = Ctx(OBR_LANG_EN, 4, 16);
  char pin[40] = {};
  u32 len = sizeof pin;
  // Puts the dialog's source in the same state as the new `replay` below, so both shuffles draw
  // the same numbers. Without it, draws made by earlier tests would shift the placement.
  g_random.Restart();
  uimodel::SoftKey expected[uimodel::kKeyCount] = {};
  CountingRandom replay;
  uimodel::ShuffleSoftKeyboard(expected, replay);
  const u32 rc = Drive(
      [&] {
        HWND d = WaitDialog(W(Txt(7, 2)));
        ASSERT_NE(d, nullptr);
        // Caps Lock is a state of the whole system and may have been left on. The expected letters
        // assume that it starts off.
        if (guitest::CapsLockOn()) guitest::Press(VK_CAPITAL);
        RECT before{};
        GetWindowRect(d, &before);
        RECT button{};
        // Screen coordinates, used again to hide the keyboard. This relies on the button staying
        // in place while the dialog grows.
        GetWindowRect(GetDlgItem(d, IDC_KEYBOARD_BUTTON), &button);
        guitest::Click(POINT{(button.left + button.right) / 2, (button.top + button.bottom) / 2});
        const uimodel::PinEntryRecord* r = win32ui::ActivePinRecord();
        ASSERT_NE(r, nullptr);
        // The click is handled on the dialog's thread, so its effect is polled for, up to 40 times
        // 50 ms, or two seconds.
        for (int i = 0; i < 40 && !r->m_bKeyboardVisible; ++i) Sleep(50);
        ASSERT_TRUE(r->m_bKeyboardVisible) << "the keyboard button did not show the keyboard";
        RECT after{};
        GetWindowRect(d, &after);
        EXPECT_GE(after.right - after.left, 326);
        EXPECT_GT(after.bottom, before.bottom + 100);
        // The keys stand where the injected source put them.
        for (std::size_t s = 0; s < uimodel::kKeyCount; ++s) {
          EXPECT_EQ(r->m_keys[s].normal, expected[s].normal) << "slot " << s;
        }
        const uimodel::SoftKey* keys = r->m_keys;
        // The assertion leaves just this lambda: a character without a key is reported and its
        // click skipped, and the script goes on.
        auto click = [&](int slot) {
          ASSERT_GE(slot, 0);
          guitest::Click(KeyCentre(d, keys[slot]));
        };
        click(SlotOf(keys, 'a'));                  // a
        click(SlotOf(keys, '1'));                  // 1
        // The soft Shift stays set after a key until it is clicked again. So B takes Shift, b,
        // Shift, and the two clicks in a row that follow switch it off and on again for the '!'.
        click(static_cast<int>(uimodel::kSlotShift));
        click(SlotOf(keys, 'b'));                  // B: Shift state set
        click(static_cast<int>(uimodel::kSlotShift));
        click(static_cast<int>(uimodel::kSlotShift));
        click(SlotOf(keys, '1'));                  // !: Shift state set
        click(static_cast<int>(uimodel::kSlotShift));
        click(static_cast<int>(uimodel::kSlotCapsLock));
        // The toggle goes through the system and takes effect a little later, so the next letter
        // waits for it, up to one second.
        for (int i = 0; i < 20 && !guitest::CapsLockOn(); ++i) Sleep(50);
        EXPECT_TRUE(guitest::CapsLockOn()) << "the soft Caps Lock toggles the system's";
        click(SlotOf(keys, 'c'));                  // C: Caps Lock on
        click(static_cast<int>(uimodel::kSlotShift));
        click(SlotOf(keys, 'd'));                  // d: Caps Lock and Shift
        // Caps Lock goes off before the physical typing, since it would otherwise turn the final E
        // into a small letter.
        click(static_cast<int>(uimodel::kSlotCapsLock));
        for (int i = 0; i < 20 && guitest::CapsLockOn(); ++i) Sleep(50);
        guitest::Type("e");                        // typed: e, Shift state cleared by the key up
        // Removes the typed e, so its case has no bearing on the result. The count runs a, 1, B,
        // !, C, d for six, e for seven, back to six, and E for seven again, which gives the seven
        // asterisks checked below.
        click(static_cast<int>(uimodel::kSlotBackspace));
        guitest::Type("E");
        EXPECT_EQ(EditText(d, IDC_EDIT1), "*******");
        const std::string sig = guitest::Screenshot(d, "keyboard-en");
        if (!guitest::ShotDir().empty()) {
          EXPECT_TRUE(guitest::ShotHasDetail("keyboard-en"));
        }
        // The edit's own text holds asterisks, never the PIN.
        wchar_t raw[64] = {};
        SendMessageW(GetDlgItem(d, IDC_EDIT1), WM_GETTEXT, 64, reinterpret_cast<LPARAM>(raw));
        EXPECT_EQ(std::wstring(raw), L"*******");
        // Hidden again, the dialog has its old size.
        guitest::Click(POINT{(button.left + button.right) / 2, (button.top + button.bottom) / 2});
        for (int i = 0; i < 40 && r->m_bKeyboardVisible; ++i) Sleep(50);
        RECT hidden{};
        GetWindowRect(d, &hidden);
        EXPECT_EQ(hidden.right - hidden.left, before.right - before.left);
        EXPECT_EQ(hidden.bottom - hidden.top, before.bottom - before.top);
        guitest::PressButton(d, IDOK);
      },
      [&] { return ObrUIGetPin(&ctx, 0, pin, &len); });
  ASSERT_EQ(rc, 0u);
  EXPECT_STREQ(pin, "a1B!CdE");
}

// A source that cannot draw, as when the system's generator fails.
class FailingRandom final : public uimodel::RandomSource {
 public:
  bool Below(u32, u32*) override { return false; }
};

TEST(SoftKeyboard, StaysHiddenWhenItsKeysCannotBeShuffled) {
  FailingRandom failing;
  // The source is a local object that `g_dialogs` now refers to, so it must be replaced before
  // this test returns.
  g_dialogs.SetRandomSource(&failing);
  const ObrPinCtx ctx = Ctx(OBR_LANG_EN, 4, 16);
  char pin[40] = {};
  u32 len = sizeof pin;
  const u32 rc = Drive(
      [&] {
        HWND d = WaitDialog(W(Txt(7, 2)));
        ASSERT_NE(d, nullptr);
        RECT before{}, button{}, after{};
        GetWindowRect(d, &before);
        GetWindowRect(GetDlgItem(d, IDC_KEYBOARD_BUTTON), &button);
        guitest::Click(POINT{(button.left + button.right) / 2, (button.top + button.bottom) / 2});
        // A fixed wait, because a keyboard that does not appear gives nothing to poll for.
        Sleep(300);
        const uimodel::PinEntryRecord* r = win32ui::ActivePinRecord();
        ASSERT_NE(r, nullptr);
        EXPECT_FALSE(r->m_bKeyboardVisible) << "a keyboard in plain order would give the PIN away";
        GetWindowRect(d, &after);
        EXPECT_EQ(after.right - after.left, before.right - before.left);
        EXPECT_EQ(after.bottom - after.top, before.bottom - before.top);
        guitest::Type("wxyz");  // typing still works
        guitest::PressButton(d, IDOK);
      },
      [&] { return ObrUIGetPin(&ctx, 0, pin, &len); });
  // Comes before the assertion below, which returns from the test on failure and would leave
  // `g_dialogs` with a source that no longer exists.
  g_dialogs.SetRandomSource(&g_random);
  ASSERT_EQ(rc, 0u);
  EXPECT_STREQ(pin, "wxyz");
}

// Replaces the clipboard's content with `text`. CF_TEXT data must end in a zero byte and lie in
// movable global memory, so "pasted" takes seven bytes.
void PutOnClipboard(const char* text) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  const std::size_t n = std::strlen(text) + 1;
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, n);
  std::memcpy(GlobalLock(mem), text, n);
  GlobalUnlock(mem);
  // Once this succeeds the system owns the memory, so it is not freed here.
  SetClipboardData(CF_TEXT, mem);
  CloseClipboard();
}

TEST(PinDialogs, NothingReachesTheEditButTheDialogsOwnAsterisks) {
  // The minimum is two, so that "ab" by itself can be confirmed.
  const ObrPinCtx ctx = Ctx(OBR_LANG_EN, 2, 16);
  char pin[40] = {};
  u32 len = sizeof pin;
  PutOnClipboard("pasted");
  const u32 rc = Drive(
      [&] {
        HWND d = WaitDialog(W(Txt(7, 2)));
        ASSERT_NE(d, nullptr);
        const HWND edit = GetDlgItem(d, IDC_EDIT1);
        guitest::Type("ab");
        // Ctrl+V, Shift+Insert, the context-menu key and the clipboard messages themselves.
        INPUT in[4] = {};
        const WORD keys[2][2] = {{VK_CONTROL, 'V'}, {VK_SHIFT, VK_INSERT}};
        for (const auto& k : keys) {
          for (int i = 0; i < 4; ++i) {
            in[i].type = INPUT_KEYBOARD;
            // The order is modifier down, key down, key up, modifier up. For the first row that is
            // Ctrl down, V down, V up, Ctrl up.
            in[i].ki.wVk = i == 0 || i == 3 ? k[0] : k[1];
            in[i].ki.dwFlags = i >= 2 ? KEYEVENTF_KEYUP : 0;
          }
          SendInput(4, in, sizeof(INPUT));
          Sleep(100);
        }
        guitest::Press(VK_APPS);
        // Sent straight to the control, so these two bypass keyboard input altogether.
        // SendMessageW returns after the dialog's thread has handled them.
        SendMessageW(edit, WM_PASTE, 0, 0);
        SendMessageW(edit, WM_CHAR, 'z', 0);
        Sleep(100);
        // Still the two characters of "ab". The 'z' would have made a third asterisk and a paste
        // would have added six.
        EXPECT_EQ(EditText(d, IDC_EDIT1), "**");
        guitest::PressButton(d, IDOK);
      },
      [&] { return ObrUIGetPin(&ctx, 0, pin, &len); });
  ASSERT_EQ(rc, 0u);
  EXPECT_STREQ(pin, "ab");
}

TEST(SoftKeyboard, PhysicalCapsLockChangesTheCase) {
  const ObrPinCtx ctx = Ctx(OBR_LANG_EN, 4, 16);
  char pin[40] = {};
  u32 len = sizeof pin;
  const u32 rc = Drive(
      [&] {
        HWND d = WaitDialog(W(Txt(7, 2)));
        ASSERT_NE(d, nullptr);
        if (guitest::CapsLockOn()) guitest::Press(VK_CAPITAL);
        guitest::Type("ab");
        guitest::Press(VK_CAPITAL);
        guitest::Type("cd");  // Caps Lock on: C D
        // Switches Caps Lock off again, for the last letter and for the tests that follow.
        guitest::Press(VK_CAPITAL);
        guitest::Type(" e");  // the blank is no key of the keyboard
        guitest::PressButton(d, IDOK);
      },
      [&] { return ObrUIGetPin(&ctx, 0, pin, &len); });
  ASSERT_EQ(rc, 0u);
  EXPECT_STREQ(pin, "abCDe");
}

// ---- device selection -----------------------------------------------------------------------

ObrSelToken Token(u32 count, u32 lang) {
  // Names count from 1 and values from 0x100, so entry 2 is "Token 3" with value 0x102. A call
  // that returned the index instead of the value would be noticed. `count` must not exceed the
  // entries that the structure holds.
  ObrSelToken t{};
  t.m_count = count;
  t.m_u4LangId = lang;
  for (u32 i = 0; i < count; ++i) {
    std::snprintf(t.m_szName[i], OBR_UI_SEL_NAME_LEN, "Token %u", i + 1);
    t.m_u4Value[i] = 0x100 + i;
  }
  return t;
}

TEST(SelectDevice, ReturnsTheValueOfTheChosenEntryAndRefusesNone) {
  struct Case {
    u32 count, lang;
    int choose;  // entry, or -1: no choice
    int button;
    // `value` is compared only when the expected result is 0.
    u32 rc, value;
  };
  const Case cases[] = {
      {3, OBR_LANG_ZH_CN, 2, IDOK, 0, 0x102},
      {3, OBR_LANG_ZH_TW, 0, IDOK, 0, 0x100},
      {3, OBR_LANG_EN, 1, IDOK, 0, 0x101},
      {3, OBR_LANG_EN, 1, IDCANCEL, RC_NO_FREE_PORT, 0},
      {0, OBR_LANG_EN, -1, IDOK, RC_NO_FREE_PORT, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(LangName(c.lang) + std::string(" entries ") + std::to_string(c.count));
    ObrSelToken token = Token(c.count, c.lang);
    const uimodel::DialogTexts t = uimodel::SelectDialogTexts(c.lang, 1);
    u32 value = 0;
    const u32 rc = Drive(
        [&] {
          HWND d = WaitDialog(W(t.title));
          ASSERT_NE(d, nullptr);
          EXPECT_EQ(U16(ItemText(d, IDC_SELECT_PROMPT)), t.prompt);
          EXPECT_EQ(U16(ItemText(d, IDOK)), t.ok);
          EXPECT_EQ(U16(ItemText(d, IDCANCEL)), t.cancel);
          const HWND list = GetDlgItem(d, IDC_DEVICE_LIST);
          EXPECT_EQ(SendMessageW(list, CB_GETCOUNT, 0, 0), static_cast<LRESULT>(c.count));
          if (c.count > 0) {
            char first[32] = {};
            // CB_GETLBTEXT takes no buffer size, so the entry has to fit the 32 bytes with its
            // terminator.
            SendMessageA(list, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(first));
            EXPECT_STREQ(first, "Token 1");
          }
          // Selecting by message sends no change notification to the dialog, so the choice has to
          // be picked up from the list itself.
          if (c.choose >= 0) SendMessageW(list, CB_SETCURSEL, c.choose, 0);
          // Picks the three confirmed rows with entries, one per language, so each language has
          // one "select" picture.
          if (c.count == 3 && c.button == IDOK) Shoot(d, "select", c.lang);
          guitest::PressButton(d, c.button);
        },
        [&] { return ObrUISelectDev(&token, &value); });
    EXPECT_EQ(rc, c.rc);
    if (c.rc == 0) {
      EXPECT_EQ(value, c.value);
    }
  }
}

// ---- messages -------------------------------------------------------------------------------

TEST(Messages, PinErrorRetryWarningAndDefaultPinNotice) {
  // Under Wine with the C.UTF-8 locale the system language is English.
  ASSERT_EQ(uimodel::SelectSystemLanguage(), OBR_LANG_EN);
  // With three tries left the box offers Retry and Cancel, which give 1 and 0. The retry button is
  // captioned "OK". With no tries left the box has a single button and the result is 0.
  u32 rc = Drive([&] { AnswerBox(2, u"Your PIN is incorrect, you have 3 times to retry!", IDRETRY,
                             u"OK"); },
                 [&] { return ObrUIProcessPinError(0, 0, 3); });
  EXPECT_EQ(rc, 1u) << "Retry";
  rc = Drive([&] { AnswerBox(2, u"Your PIN is incorrect, you have 3 times to retry!", IDCANCEL,
                             u"Cancel"); },
             [&] { return ObrUIProcessPinError(0, 0, 3); });
  EXPECT_EQ(rc, 0u) << "Cancel";
  rc = Drive([&] { AnswerBox(2, u"Your PIN has been locked!", IDOK, u"OK"); },
             [&] { return ObrUIProcessPinError(0, 0, 0); });
  EXPECT_EQ(rc, 0u);
  // The retry warning takes no language argument, so its box follows this setting.
  UiParams().m_u4LangId = OBR_LANG_ZH_CN;
  rc = Drive([&] { AnswerBox(1, u"您的PIN码还剩下2 次尝试机会，请谨慎操作!", IDOK, Txt(15, 1)); },
             [&] { return ObrUIShowRetryWarning(0, 2); });
  EXPECT_EQ(rc, 0u);
  // Here the language is an argument, and the box appears in traditional Chinese although the
  // setting above still says simplified.
  rc = Drive([&] { AnswerBox(3, Txt(48, 3), IDOK, Txt(15, 3)); },
             [&] { return ObrShouldChangeDefaultPIN(0, OBR_LANG_ZH_TW); });
  EXPECT_EQ(rc, 1u);
  // Retry and Cancel in a language other than the system's: both captions are the relabelling
  // hook's (the system's own would read "Retry" and "Cancel").
  UiParams().m_u4LangId = OBR_LANG_ZH_CN;
  // Calls the front end directly instead of an ObrUI* function. The box is handled by hand because
  // AnswerBox checks the caption of one button and two matter here.
  rc = Drive(
      [&] {
        HWND box = WaitDialog(W(Txt(1, 1)));
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(U16(ItemText(box, IDRETRY)), Txt(15, 1));
        EXPECT_EQ(U16(ItemText(box, IDCANCEL)), Txt(16, 1));
        guitest::PressButton(box, IDCANCEL);
      },
      [&] {
        return g_dialogs.MessageBox(0, u"retry?", Txt(1, 1), MessageStyle::kRetryCancelError);
      });
  EXPECT_EQ(rc, kAnswerCancel);
}

TEST(Messages, ProgressNoteClosedFromAnotherThread) {
  for (u32 lang : kLangs) {
    UiParams().m_u4LangId = lang;
    // Showing the note blocks this thread until ObrUICloseInfo is called from the driver thread.
    // The driver then checks that the window is really gone.
    const u32 rc = Drive(
        [&] {
          HWND note = WaitDialog(L"");
          ASSERT_NE(note, nullptr);
          EXPECT_EQ(U16(ItemText(note, IDC_NOTE_TEXT)), Txt(40, lang));
          Shoot(note, "note", lang);
          EXPECT_EQ(ObrUICloseInfo(1), 0u);
          EXPECT_TRUE(guitest::WaitGone(note));
        },
        [&] { return ObrUIShowInfo(1, lang, 0); });
    EXPECT_EQ(rc, 0u);
  }
  // Called without a driver, so both have to be refused before any window opens that would need
  // closing.
  EXPECT_EQ(ObrUIShowInfo(2, 1, 0), RC_BAD_ARGUMENT);
  EXPECT_EQ(ObrUICloseInfo(0), RC_BAD_ARGUMENT);
}

// ---- the screenshots differ between languages -----------------------------------------------

TEST(Screenshots, EveryDialogLooksDifferentInEachLanguage) {
  if (guitest::ShotDir().empty()) GTEST_SKIP() << "OBR_GUI_SHOTS not set: no screenshots";
  // The signatures come from the earlier tests of the same process. This test therefore stands
  // last and fails here when it is run alone with a screenshot directory set.
  ASSERT_FALSE(g_shots.empty()) << "run with the dialog tests";
  for (const auto& [name, byLang] : g_shots) {
    std::set<std::string> distinct;
    for (const auto& [lang, sig] : byLang) {
      EXPECT_FALSE(sig.empty()) << name << " " << LangName(lang);
      distinct.insert(sig);
    }
    // Equal signatures collapse in the set: three languages of which two look alike give 2 against
    // 3.
    EXPECT_EQ(distinct.size(), byLang.size()) << name << ": two languages give the same picture";
  }
}

}  // namespace
}  // namespace obr
