// The keystroke engine of the PIN dialogs against a fake dialog: what the buffers hold after
// typing and clicking, what the edits show, the focus rules, the checks on confirmation and
// the texts each dialog opens with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "uimodel/decoy_queue.h"
#include "uimodel/pin_entry.h"
#include "uimodel/ui_text.h"

namespace obr::uimodel {
namespace {

// The dialog as the engine sees it: edits that keep a caret (or a selection the test sets) and
// show asterisks, a Caps Lock toggle, and a log of focus changes and commands.
class FakeView final : public PinEntryView {
 public:
  void GetSelection(u32 field, i32* start, i32* end) override {
    *start = selStart[field];
    *end = selEnd[field];
  }
  void ShowMasked(u32 field, u32 count, u32 caret) override {
    shown[field] = count;
    selStart[field] = selEnd[field] = static_cast<i32>(caret);
  }
  void SetFocus(Focus control) override { focus.push_back(control); }
  void SendCommand(bool ok) override { commands.push_back(ok); }
  bool CapsLockOn() override { return capsLock; }
  void ToggleCapsLock() override { capsLock = !capsLock; }
  void Repaint() override { ++repaints; }

  i32 selStart[3] = {}, selEnd[3] = {};
  u32 shown[3] = {};
  std::vector<Focus> focus;
  std::vector<bool> commands;
  bool capsLock = false;
  int repaints = 0;
};

// Answers 0 to every draw: the keys in their plain order, so the tests know where each is.
class PlainOrder final : public RandomSource {
 public:
  bool Below(u32, u32* out) override {
    *out = 0;
    return true;
  }
};

class PinEntry : public ::testing::Test {
 protected:
  void Open(u32 dialogId, u32 maxLen = 8) {
    record_.Reset(dialogId, 1, 0, maxLen);
    PlainOrder order;
    ShuffleSoftKeyboard(record_.m_keys, order);
    record_.m_rcKeyboard = {0, 100, 322, 200};
    LayoutSoftKeyboard(record_.m_rcKeyboard, record_.m_keys);
    record_.m_bKeyboardShuffled = 1;
    record_.m_focus = Focus::kEdit1;
  }
  void Type(const std::string& text, Focus focus = Focus::kEdit1) {
    for (unsigned char c : text) OnPinChar(record_, view_, focus, c);
  }
  // Clicks the middle of the soft key that carries `ch`.
  void Click(u32 ch, Focus focus = Focus::kEdit1) {
    record_.m_bKeyboardVisible = 1;
    const int slot = FindSoftKey(record_.m_keys, ch);
    ASSERT_GE(slot, 0);
    const Rect& rc = record_.m_keys[slot].rc;
    ClickSoftKeyboard(record_, view_, focus, (rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
  }
  std::string Pin(u32 field = 0) const { return record_.m_szPin[field]; }

  PinEntryRecord record_;
  FakeView view_;
};

struct CaseRow {
  const char* what;
  bool capsLock;
  bool softShift;   // the soft Shift key clicked once before
  bool typed;       // typed on the keyboard (else clicked on the soft key)
  char key;
  const char* expected;
};

class ShiftAndCaps : public PinEntry, public ::testing::WithParamInterface<CaseRow> {};

TEST_P(ShiftAndCaps, StoresTheCharacter) {
  const CaseRow& c = GetParam();
  Open(101);
  view_.capsLock = c.capsLock;
  if (c.softShift) Click(kCodeShift);
  if (c.typed) {
    Type(std::string(1, c.key));
  } else {
    Click(static_cast<u8>(c.key));
  }
  EXPECT_EQ(Pin(), c.expected) << c.what;
  EXPECT_EQ(view_.shown[0], Pin().size());
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ShiftAndCaps,
    ::testing::Values(CaseRow{"typed a, caps on", true, false, true, 'a', "A"},
                      CaseRow{"typed a, caps off", false, false, true, 'a', "a"},
                      CaseRow{"soft shift, a, caps on", true, true, false, 'a', "a"},
                      CaseRow{"soft shift, a, caps off", false, true, false, 'a', "A"},
                      CaseRow{"clicked a, caps on", true, false, false, 'a', "A"},
                      CaseRow{"typed !", false, false, true, '!', "!"},
                      CaseRow{"soft shift, 1", false, true, false, '1', "!"},
                      CaseRow{"clicked 1", true, false, false, '1', "1"},
                      CaseRow{"typed ~", false, false, true, '~', "~"},
                      CaseRow{"soft shift, backslash", false, true, false, '\\', "|"},
                      CaseRow{"typed blank", false, false, true, ' ', ""},
                      CaseRow{"typed character above 128", false, false, true, '\xE9', ""},
                      CaseRow{"typed control character (paste)", false, false, true, '\x16', ""},
                      CaseRow{"typed escape", false, false, true, '\x1B', ""}));

TEST_F(PinEntry, PhysicalShiftHoldsUntilItsKeyUp) {
  Open(101);
  OnPinKeyDown(record_, view_, Focus::kEdit1, kCodeShift);
  Click('2');
  OnPinKeyUp(record_, view_, kCodeShift);
  Click('2');
  EXPECT_EQ(Pin(), "@2");
}

TEST_F(PinEntry, MaximumLengthStopsInsertionButNotDeletion) {
  Open(101, 8);
  Type("abcdefgh");
  Type("i");
  Click('j');
  EXPECT_EQ(Pin(), "abcdefgh");
  OnPinChar(record_, view_, Focus::kEdit1, kCodeBackspace);
  EXPECT_EQ(Pin(), "abcdefg");
  EXPECT_EQ(view_.shown[0], 7u);
  view_.selStart[0] = view_.selEnd[0] = 0;
  OnPinKeyDown(record_, view_, Focus::kEdit1, 46);  // Delete
  EXPECT_EQ(Pin(), "bcdefg");
  Click(kCodeBackspace);  // at the caret, which stands at 0: nothing before it
  EXPECT_EQ(Pin(), "bcdefg");
}

TEST_F(PinEntry, AMaximumAbove32StillStopsAt32) {
  Open(101, 40);
  Type(std::string(40, 'x'));
  EXPECT_EQ(Pin().size(), 32u);
  EXPECT_EQ(view_.shown[0], 32u);
}

TEST_F(PinEntry, ASelectionIsReplacedByOneCharacter) {
  Open(101);
  Type("abcd");
  view_.selStart[0] = 1;
  view_.selEnd[0] = 3;
  Click('x');
  EXPECT_EQ(Pin(), "axd");
  EXPECT_EQ(view_.selStart[0], 2);
  view_.selStart[0] = 0;
  view_.selEnd[0] = 2;
  OnPinChar(record_, view_, Focus::kEdit1, kCodeBackspace);
  EXPECT_EQ(Pin(), "d");
  EXPECT_EQ(view_.shown[0], 1u);
}

TEST_F(PinEntry, ASelectionBeyondTheMaximumIsRefused) {
  Open(101, 4);
  Type("ab");
  view_.selStart[0] = 0;
  view_.selEnd[0] = 5;
  OnPinChar(record_, view_, Focus::kEdit1, kCodeBackspace);
  EXPECT_EQ(Pin(), "ab");
}

TEST_F(PinEntry, EachFieldGetsOnlyItsOwnKeys) {
  Open(145);
  Type("old", Focus::kEdit1);
  Type("new1", Focus::kEdit2);
  Type("new2", Focus::kEdit3);
  Type("zz", Focus::kOk);  // the focus is on OK: nothing is typed
  EXPECT_EQ(Pin(0), "old");
  EXPECT_EQ(Pin(1), "new1");
  EXPECT_EQ(Pin(2), "new2");
  EXPECT_EQ(view_.shown[1], 4u);
}

TEST_F(PinEntry, EnterConfirmsFromTheLastFieldAndTabsOtherwise) {
  Open(145);
  OnPinKeyDown(record_, view_, Focus::kEdit1, kCodeEnter);
  OnPinKeyDown(record_, view_, Focus::kEdit3, kCodeTab);
  OnPinKeyDown(record_, view_, Focus::kEdit3, kCodeEnter);
  EXPECT_EQ(view_.focus, (std::vector<Focus>{Focus::kEdit2, Focus::kEdit1, Focus::kOk}));
  EXPECT_EQ(view_.commands, std::vector<bool>{true});
  OnPinKeyDown(record_, view_, Focus::kCancel, kCodeEnter);
  EXPECT_EQ(view_.commands, (std::vector<bool>{true, false}));
  OnPinKeyDown(record_, view_, Focus::kNone, kCodeTab);  // no edit focused: the first
  EXPECT_EQ(view_.focus.back(), Focus::kEdit1);

  Open(101);
  view_.commands.clear();
  OnPinKeyDown(record_, view_, Focus::kEdit1, kCodeEnter);
  EXPECT_EQ(view_.commands, std::vector<bool>{true});
}

TEST_F(PinEntry, ClicksNeedAVisibleKeyboardAndAFocusedEdit) {
  Open(101);
  const Rect rc = record_.m_keys[FindSoftKey(record_.m_keys, '5')].rc;
  ClickSoftKeyboard(record_, view_, Focus::kEdit1, rc.left + 3, rc.top + 3);  // hidden
  record_.m_bKeyboardVisible = 1;
  ClickSoftKeyboard(record_, view_, Focus::kOk, rc.left + 3, rc.top + 3);
  EXPECT_EQ(Pin(), "");
  ClickSoftKeyboard(record_, view_, Focus::kEdit1, rc.left + 3, rc.top + 3);
  EXPECT_EQ(Pin(), "5");
  EXPECT_EQ(record_.m_pKeyUnderMouse, &record_.m_keys[FindSoftKey(record_.m_keys, '5')]);
  EXPECT_EQ(record_.m_pKeyUnderMouse->highlight, 1);
  // Caps Lock on the soft keyboard flips the system's toggle and types nothing.
  Click(kCodeCapsLock);
  EXPECT_TRUE(view_.capsLock);
  EXPECT_EQ(Pin(), "5");
}

TEST_F(PinEntry, MouseTrackingMovesTheHighlight) {
  Open(101);
  record_.m_bKeyboardVisible = 1;
  const SoftKey& a = record_.m_keys[0];
  const SoftKey& b = record_.m_keys[1];
  EXPECT_TRUE(TrackSoftKeyboardMouse(record_, a.rc.left + 3, a.rc.top + 3));
  EXPECT_FALSE(TrackSoftKeyboardMouse(record_, a.rc.left + 4, a.rc.top + 4));
  EXPECT_TRUE(TrackSoftKeyboardMouse(record_, b.rc.left + 3, b.rc.top + 3));
  EXPECT_EQ(a.highlight, 0);
  EXPECT_EQ(b.highlight, 1);
  EXPECT_TRUE(TrackSoftKeyboardMouse(record_, -50, -50));
  EXPECT_EQ(b.highlight, 0);
}

TEST_F(PinEntry, ResetWipesTheBuffers) {
  Open(145);
  Type("secret", Focus::kEdit2);
  record_.Reset(145, 1, 0, 8);
  for (const auto& field : record_.m_szPin) {
    for (char c : field) EXPECT_EQ(c, 0);
  }
}

struct ValidateRow {
  const char* what;
  u32 dialog;
  const char* pins[3];
  u32 expectedText;
};
class Validate : public PinEntry, public ::testing::WithParamInterface<ValidateRow> {};

TEST_P(Validate, AcceptsOrNamesTheText) {
  const ValidateRow& c = GetParam();
  Open(c.dialog, 32);
  for (u32 f = 0; f < record_.m_u4EditCount; ++f) {
    Type(c.pins[f], static_cast<Focus>(static_cast<u32>(Focus::kEdit1) + f));
  }
  std::u16string message;
  EXPECT_EQ(ValidatePinEntry(record_, 6, 1, &message), c.expectedText) << c.what;
  EXPECT_EQ(message, c.expectedText ? std::u16string() + UiText(c.expectedText, 1, 1) : u"")
      << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Validate,
    ::testing::Values(ValidateRow{"long enough", 101, {"123456", "", ""}, 0},
                      ValidateRow{"change accepted", 145, {"123456", "654321", "654321"}, 0},
                      ValidateRow{"confirmation differs", 145, {"123456", "654321", "654322"}, 6},
                      ValidateRow{"differs, old equal", 145, {"654321", "654321", "654322"}, 6},
                      ValidateRow{"new equals old", 1266, {"123456", "123456", "123456"}, 26}));

TEST_F(PinEntry, AShortPinNamesTheMinimum) {
  Open(101);
  Type("12345");
  std::u16string message;
  EXPECT_EQ(ValidatePinEntry(record_, 6, 1, &message), 4u);
  EXPECT_EQ(message, u"PIN码长度不应少于6位字符!");
  Open(145);
  Type("123456", Focus::kEdit1);
  Type("12", Focus::kEdit2);
  EXPECT_EQ(ValidatePinEntry(record_, 6, 1, &message), 4u);
}

TEST(PinDialogTexts, TitlesPromptsAndLabels) {
  const DialogTexts user = PinDialogTexts(101, 0, 2, 1, 6, 8);
  EXPECT_EQ(user.title, u"USBKey user PIN");
  EXPECT_EQ(user.prompt, u"Please input user PIN(6-8 chars)");
  EXPECT_EQ(user.labels[0], u"PIN:");
  EXPECT_EQ(user.ok, u"OK");
  EXPECT_EQ(user.cancel, u"Cancel");
  const DialogTexts admin = PinDialogTexts(101, 1, 1, 2, 4, 16);
  EXPECT_EQ(admin.title, u"USBKey管理员密码");
  EXPECT_EQ(admin.prompt, u"请输入管理员密码(4-16个字符)");
  const DialogTexts storage = PinDialogTexts(101, 0x80010003, 1, 1, 6, 8);
  EXPECT_EQ(storage.title, u"USBKey存储区3用户密码");
  EXPECT_EQ(storage.prompt, u"请输入用户PIN码(6-8个字符)");
  const DialogTexts change = PinDialogTexts(145, 1, 3, 1, 6, 8);
  EXPECT_EQ(change.title, u"修改USBKey管理員PIN碼");
  EXPECT_EQ(change.labels[0], u"舊PIN碼:");
  EXPECT_EQ(change.labels[1], u"新PIN碼:");
  EXPECT_EQ(change.labels[2], u"PIN碼確認:");
  EXPECT_TRUE(change.prompt.empty());
  const DialogTexts first = PinDialogTexts(1266, 0, 1, 1, 6, 30);
  EXPECT_EQ(first.title, u"修改USBKey用户PIN码");
  EXPECT_EQ(first.prompt,
            u"这是您初次使用USBKey，由于现在使用的是默认PIN码，不够安全，请修改。PIN码必需为6-30字符，"
            u"由数字和(或)英文字母组成，区分大小写。");
  const DialogTexts select = SelectDialogTexts(1, 1);
  EXPECT_EQ(select.title, u"选择USBKey");
  EXPECT_EQ(select.prompt, u"请选择USBKey:");
  EXPECT_EQ(select.ok, u"确  定");
}

// Draws from a script.
class Script final : public RandomSource {
 public:
  explicit Script(std::vector<u32> v) : v_(std::move(v)) {}
  bool Below(u32 n, u32* out) override {
    if (i_ >= v_.size()) return false;
    *out = v_[i_++] % n;
    return true;
  }

 private:
  std::vector<u32> v_;
  std::size_t i_ = 0;
};

TEST(DecoyQueue, DisabledItMakesNothingAndPassesEveryKey) {
  DecoyQueue queue;
  Script random({3, 1, 2, 3});
  bool injected = false;
  queue.Setup(random, [&](const std::vector<DecoyEntry>&) { return injected = true; });
  EXPECT_FALSE(injected);
  EXPECT_EQ(queue.Count(), 0u);
  EXPECT_FALSE(queue.Claims('1', true));
}

TEST(DecoyQueue, EnabledItClaimsEachDecoyOnceEachWay) {
  DecoyQueue queue;
  queue.SetEnabled(true);
  // two decoys: '1', then 59 is drawn again (a code between the digits and the letters) as 'A'
  Script random({2, 1, 11, 17});
  std::vector<DecoyEntry> sent;
  queue.Setup(random, [&](const std::vector<DecoyEntry>& e) {
    sent = e;
    return true;
  });
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].code, '1');
  EXPECT_EQ(sent[1].code, 'A');
  EXPECT_FALSE(queue.Claims('A', true));  // not the one expected next
  EXPECT_TRUE(queue.Claims('1', true));
  EXPECT_FALSE(queue.Claims('1', true));  // the real key, pressed by the user
  EXPECT_TRUE(queue.Claims('1', false));
  EXPECT_EQ(queue.Position(), 1u);
  EXPECT_TRUE(queue.Claims('A', false));
  EXPECT_TRUE(queue.Claims('A', true));
  EXPECT_FALSE(queue.Claims('A', true));
  queue.Clean();
  EXPECT_FALSE(queue.Enabled());
  EXPECT_EQ(queue.Count(), 0u);
}

}  // namespace
}  // namespace obr::uimodel
