// The PIN dialogs of the Linux library through its UI table: the texts of every dialog and PIN
// type in the three languages, typing, the soft keyboard, the checks and their re-runs, the
// 32-character limit, Caps Lock, cancelling and a helper killed while its dialog is open.
#include <algorithm>
#include <vector>

#include "obrion/obr_result.h"
#include "obrion/obr_ui.h"
#include "support/gui_fixture.h"
#include "uimodel/pin_entry.h"
#include "uimodel/ui_text.h"

namespace obr::test::gui {
namespace {

// Storage areas are numbered upwards from the base, so this one is area 3, and its title carries
// that 3.
constexpr u32 kStorage3 = OBR_UI_PIN_STORAGE_BASE + 3;

// Makes the context for a PIN dialog, with everything but the limits and the language zero. The
// default limits of 6 and 16 are the ones the text test hands to PinDialogTexts, so the two have
// to change together.
ObrPinCtx Ctx(u32 lang, u32 min = 6, u32 max = 16) {
  ObrPinCtx c;
  std::memset(&c, 0, sizeof c);
  c.m_u4MaxPinLen = max;
  c.m_u4MinPinLen = min;
  c.m_u4LangId = lang;
  return c;
}

enum class Op { kGetPin, kChange, kFirstChange };

// Gives the dialog number by which the uimodel looks up its texts, so that a test can ask for the
// texts expected from the call it makes.
u32 DialogOf(Op op) { return op == Op::kGetPin ? 101 : op == Op::kChange ? 145 : 1266; }

// What a call gives back.
struct Pins {
  // Zeroed, so that a buffer the call never wrote reads as an empty string; the cancel test relies
  // on that.
  char first[OBR_EXTUI_PIN_BUF] = {};
  char second[OBR_EXTUI_PIN_BUF] = {};
  // Goes in as the size of the buffer and comes back as the length of the PIN. The tests build
  // their strings from pointer and length and so need no null at the end.
  OBR_U32 firstLen = OBR_EXTUI_PIN_BUF;
  OBR_U32 secondLen = OBR_EXTUI_PIN_BUF;
};

class PinDialogs : public GuiTest {
 protected:
  // Only prepares the call; Call runs it on its own thread. The context is copied into the
  // function but the pins are held by reference, so they must be declared before the Call and
  // outlive it.
  std::function<u32()> Start(Op op, const ObrPinCtx& ctx, u32 type, Pins& out) {
    return [this, op, ctx, type, &out] {
      if (op == Op::kGetPin) return Ui().ObrUIGetPin(&ctx, type, out.first, &out.firstLen);
      if (op == Op::kChange) {
        return Ui().ObrUIGetChangePin(&ctx, type, out.first, &out.firstLen, out.second, &out.secondLen);
      }
      return Ui().ObrUIGetFirstChangePin(&ctx, type, out.first, &out.firstLen, out.second, &out.secondLen);
    };
  }
  // Types one PIN per field (Tab between them) and presses OK.
  void Enter(const Report& r, const std::vector<std::string>& fields) {
    // The first field has the focus when the dialog opens, so Tab is pressed only before the later
    // ones. An empty string leaves its field empty but still moves past it.
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i > 0) G().Key("Tab");
      if (!fields[i].empty()) G().Type(fields[i]);
    }
    G().Click(r.Widget("ok"));
  }
};

// Runs six dialogs in three languages, 18 in all, comparing each text with the one the uimodel
// gives for the same dialog, type and limits, and then each PIN with what was typed.
TEST_F(PinDialogs, EveryDialogAndTypeShowsItsTextsInEachLanguageAndReturnsWhatWasTyped) {
  struct Case {
    const char* name;
    Op op;
    u32 type;
  };
  const Case cases[] = {
      {"getpin_user", Op::kGetPin, OBR_UI_PIN_USER},
      {"getpin_admin", Op::kGetPin, OBR_UI_PIN_ADMIN},
      {"getpin_storage3", Op::kGetPin, kStorage3},
      {"changepin_user", Op::kChange, OBR_UI_PIN_USER},
      {"changepin_admin", Op::kChange, OBR_UI_PIN_ADMIN},
      {"firstchange", Op::kFirstChange, OBR_UI_PIN_USER},
  };
  for (u32 lang : {1u, 2u, 3u}) {
    for (const Case& c : cases) {
      const std::string shot = std::string(c.name) + "_" + LangName(lang);
      SCOPED_TRACE(shot);
      const ObrPinCtx ctx = Ctx(lang);
      Pins pins;
      Call call(G(), Start(c.op, ctx, c.type, pins));
      const Report r = G().NextDialog();
      // The PIN-name flag is still 0 here (the library was not initialised): the PIN code word.
      const uimodel::DialogTexts want = uimodel::PinDialogTexts(DialogOf(c.op), c.type, lang, 0, 6, 16);
      EXPECT_EQ(r.title, Utf8Of(want.title));
      // Asked for only where the model has a prompt, since at() throws when the dialog reports
      // none.
      if (!want.prompt.empty()) {
        EXPECT_EQ(r.texts.at("prompt"), Utf8Of(want.prompt));
      }
      const int fields = c.op == Op::kGetPin ? 1 : 3;
      for (int i = 0; i < fields; ++i) {
        EXPECT_EQ(r.texts.at("label" + std::to_string(i)), Utf8Of(want.labels[i]));
      }
      EXPECT_EQ(r.texts.at("ok"), Utf8Of(want.ok));
      EXPECT_EQ(r.texts.at("cancel"), Utf8Of(want.cancel));
      EXPECT_EQ(r.grab, "yes") << "the PIN dialog holds the keyboard";
      EXPECT_EQ(r.dumpable, 0) << "no core file, no debugger of the same user";
      EXPECT_GE(r.lockedKb, 8) << "the PIN pages are locked against swapping";
      G().Screenshot(r, shot);
      if (c.op == Op::kGetPin) {
        // For language 2 this types "Pin-2!x", 7 characters and so within the limits, with a
        // capital and punctuation to show that shifted keys arrive.
        Enter(r, {"Pin-" + std::to_string(lang) + "!x"});
        ASSERT_EQ(call.Result(), 0u);
        EXPECT_EQ(std::string(pins.first, pins.firstLen), "Pin-" + std::to_string(lang) + "!x");
      } else {
        // The fields are the current PIN, the new one and the new one again. Only two PINs come
        // back, as the repeat just confirms the second.
        Enter(r, {"old-pin1", "New#Pin2", "New#Pin2"});
        ASSERT_EQ(call.Result(), 0u);
        EXPECT_EQ(std::string(pins.first, pins.firstLen), "old-pin1");
        EXPECT_EQ(std::string(pins.second, pins.secondLen), "New#Pin2");
      }
    }
  }
}

// The titles are written out here and not taken from the uimodel. The test above compares with the
// model and would not notice a wrong text in it.
TEST_F(PinDialogs, TitlesReadAsTheCatalogueHasThem) {
  struct Case {
    u32 lang;
    u32 type;
    const char* title;
  };
  const Case cases[] = {
      {1, kStorage3, "USBKey存储区3用户密码"},
      {2, OBR_UI_PIN_USER, "USBKey user PIN"},
      {3, OBR_UI_PIN_ADMIN, "USBKey管理員PIN碼"},
  };
  for (const Case& c : cases) {
    const ObrPinCtx ctx = Ctx(c.lang);
    Pins pins;
    Call call(G(), Start(Op::kGetPin, ctx, c.type, pins));
    const Report r = G().NextDialog();
    EXPECT_EQ(r.title, c.title);
    G().Click(r.Widget("cancel"));
    EXPECT_EQ(call.Result(), RC_DIALOG_CANCELLED);
  }
}

// Mixes clicks on the soft keys with real typing and expects both to end up in the same field, in
// the order they were made.
TEST_F(PinDialogs, TheSoftKeyboardTypesAtTheShuffledPositionsWithShiftAndBackspace) {
  const ObrPinCtx ctx = Ctx(2, 4, 16);
  Pins pins;
  Call call(G(), Start(Op::kGetPin, ctx, OBR_UI_PIN_USER, pins));
  const Report r = G().NextDialog();
  EXPECT_EQ(r.keyboard, "hidden") << "the keyboard starts hidden";
  const int height = r.height;
  G().Click(r.Widget("keyboard"));
  // The first report was made with the keyboard hidden, so the places of the keys must come from a
  // newer one. From here on the clicks use that report.
  const Report k = G().Update(r, [](const Report& u) { return u.keyboard == "visible"; });
  EXPECT_GT(k.height, height) << "the dialog grows by the keyboard";
  EXPECT_EQ(k.keys.size(), 50u);
  G().Screenshot(k, "getpin_keyboard_en");
  // Shift is a toggle: on for "Q", off for "2", on for "!", off again; Backspace takes "!".
  for (char key : {'x', '7', char(16), 'q', char(16), '2', char(16), '1', char(16), char(8)}) {
    // Keys are looked up by their unshifted character, so "Q" is clicked as 'q' and "!" as '1',
    // each after 16 for Shift. The clicks leave "x7Q2", 8 having removed the "!", and the typed
    // "z" completes it.
    G().Click(k.Key(key));
  }
  G().Type("z");
  G().Click(k.Widget("ok"));
  ASSERT_EQ(call.Result(), 0u);
  EXPECT_EQ(std::string(pins.first, pins.firstLen), "x7Q2z");
}

// The digits' places from left to right, top to bottom.
std::string DigitOrder(const Report& r) {
  std::vector<std::pair<Point, char>> digits;
  for (char d = '0'; d <= '9'; ++d) {
    const Point p = r.Key(d);
    // The pair is turned round to y before x, so that sorting goes by row and then along the row.
    // A '3' at x 50, y 10 sorts as (10, 50), ahead of an '8' at x 20, y 30, which is (30, 20).
    digits.push_back({{p.second, p.first}, d});
  }
  std::sort(digits.begin(), digits.end());
  std::string order;
  for (const auto& d : digits) order += d.second;
  return order;
}

// One call spans three dialogs: the PIN dialog, the message and the PIN dialog again. The five
// characters typed are one short of the minimum of 6, so the call must not return until the second
// run gets a valid PIN.
TEST_F(PinDialogs, AShortPinIsExplainedAndTheDialogOpensAgainEmptyWithANewShuffle) {
  const ObrPinCtx ctx = Ctx(1, 6, 16);
  Pins pins;
  Call call(G(), Start(Op::kGetPin, ctx, OBR_UI_PIN_USER, pins));
  Report r = G().NextDialog();
  G().Click(r.Widget("keyboard"));
  const Report first = G().Update(r, [](const Report& u) { return u.keyboard == "visible"; });
  G().Type("12345");
  G().Click(first.Widget("ok"));
  const Report box = G().NextDialog();
  EXPECT_EQ(box.texts.at("text"), "PIN码长度不应少于6位字符!");
  EXPECT_EQ(box.title, "用户提示");
  EXPECT_EQ(box.texts.at("ok"), "确  定");
  G().Screenshot(box, "message_short_zh-cn");
  G().Click(box.Widget("ok"));
  // NextDialog accepts only a process it has not seen, so this also shows that the dialog was
  // started afresh and not just shown again.
  r = G().NextDialog();
  EXPECT_EQ(r.counts.at(0), 0) << "the new run starts empty";
  G().Click(r.Widget("keyboard"));
  const Report second = G().Update(r, [](const Report& u) { return u.keyboard == "visible"; });
  EXPECT_NE(DigitOrder(first), DigitOrder(second)) << "each run shuffles anew";
  // Guards against a keyboard that is laid out in the usual order of the digits.
  EXPECT_NE(DigitOrder(first), "1234567890");
  G().Type("123456");
  G().Key("Return");
  ASSERT_EQ(call.Result(), 0u);
  EXPECT_EQ(std::string(pins.first, pins.firstLen), "123456");
}

// The first entry repeats the new PIN wrongly. The second repeats it correctly but equals the
// current PIN, so it passes the first check and fails the other. Each has its own message, and the
// same call then goes on to take a good entry.
TEST_F(PinDialogs, TheChangeChecksShowTheirMessageAndAskAgain) {
  struct Case {
    const char* name;
    std::vector<std::string> entry;
    u32 text;
  };
  const Case cases[] = {
      {"message_differ_en", {"old-pin1", "new-pin1", "new-pin2"}, 6},
      {"message_same_en", {"same-pin", "same-pin", "same-pin"}, 26},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ObrPinCtx ctx = Ctx(2);
    Pins pins;
    Call call(G(), Start(Op::kChange, ctx, OBR_UI_PIN_USER, pins));
    Report r = G().NextDialog();
    Enter(r, c.entry);
    const Report box = G().NextDialog();
    EXPECT_EQ(box.texts.at("text"), Utf8Of(uimodel::UiText(c.text, 2, 0)));
    G().Screenshot(box, c.name);
    G().Click(box.Widget("ok"));
    r = G().NextDialog();
    // All three fields must be empty again, the current PIN included, so the full entry is typed
    // once more.
    EXPECT_EQ(r.counts.at(0) + r.counts.at(1) + r.counts.at(2), 0);
    Enter(r, {"old-pin1", "new-pin9", "new-pin9"});
    ASSERT_EQ(call.Result(), 0u);
    EXPECT_EQ(std::string(pins.second, pins.secondLen), "new-pin9");
  }
}

// The context allows 40 characters, so it is the field that stops the typing at 32. The string is
// 40 long and its first 32 end in "98"; the rest is dropped and OK still succeeds.
TEST_F(PinDialogs, AFieldTakesAtMost32CharactersWhateverTheMaximum) {
  const ObrPinCtx ctx = Ctx(2, 6, 40);
  Pins pins;
  Call call(G(), Start(Op::kGetPin, ctx, OBR_UI_PIN_USER, pins));
  const Report r = G().NextDialog();
  const std::string forty = "abcdefghij0123456789ABCDEFGHIJ9876543210";
  G().Type(forty);
  G().Click(r.Widget("ok"));
  ASSERT_EQ(call.Result(), 0u);
  EXPECT_EQ(std::string(pins.first, pins.firstLen), forty.substr(0, 32));
}

TEST_F(PinDialogs, ASelectionMadeWithShiftAndTheArrowsIsReplacedOrDeleted) {
  const ObrPinCtx ctx = Ctx(2, 3, 16);
  Pins pins;
  Call call(G(), Start(Op::kGetPin, ctx, OBR_UI_PIN_USER, pins));
  const Report r = G().NextDialog();
  G().Type("abcdef");
  // The cursor stands after "f", so two steps to the left select "ef", which the "X" then
  // replaces.
  G().Key("shift+Left");
  G().Key("shift+Left");
  G().Type("X");  // "abcdX"
  G().Key("Home");
  G().Key("shift+Right");
  G().Key("Delete");  // "bcdX"
  G().Key("End");
  G().Key("BackSpace");  // "bcd"
  G().Type("1");
  G().Click(r.Widget("ok"));
  ASSERT_EQ(call.Result(), 0u);
  EXPECT_EQ(std::string(pins.first, pins.firstLen), "bcd1");
}

// Letters follow the lock and digits do not matter to it: "ab" arrives as "AB", and "c1" as typed
// once the lock is off.
TEST_F(PinDialogs, CapsLockTurnsTypedLettersToCapitals) {
  const ObrPinCtx ctx = Ctx(2, 3, 16);
  Pins pins;
  Call call(G(), Start(Op::kGetPin, ctx, OBR_UI_PIN_USER, pins));
  const Report r = G().NextDialog();
  G().Key("Caps_Lock");
  G().Type("ab");
  // Caps Lock is a state of the X server and not of the dialog, so it has to be switched off again
  // or it would carry over into later tests.
  G().Key("Caps_Lock");
  G().Type("c1");
  G().Click(r.Widget("ok"));
  ASSERT_EQ(call.Result(), 0u);
  EXPECT_EQ(std::string(pins.first, pins.firstLen), "ABc1");
}

// However the dialog ends without OK, the caller gets the same code and no PIN.
TEST_F(PinDialogs, CancelEscapeAndAKilledHelperAllAnswerCancelled) {
  struct Case {
    const char* name;
    std::function<void(Gui&, const Report&)> end;
  };
  const Case cases[] = {
      {"Cancel", [](Gui& g, const Report& r) { g.Click(r.Widget("cancel")); }},
      {"Escape", [](Gui& g, const Report&) { g.Key("Escape"); }},
      {"killed", [](Gui& g, const Report& r) { g.KillHelper(r); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ObrPinCtx ctx = Ctx(2);
    Pins pins;
    Call call(G(), Start(Op::kChange, ctx, OBR_UI_PIN_USER, pins));
    const Report r = G().NextDialog();
    // Something is typed first, so that there is an entry that could leak out when the dialog
    // ends.
    G().Type("typed");
    c.end(G(), r);
    EXPECT_EQ(call.Result(), RC_DIALOG_CANCELLED);
    EXPECT_EQ(std::string(pins.first), "") << "nothing is handed out";
  }
}

}  // namespace
}  // namespace obr::test::gui
