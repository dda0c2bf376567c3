// obr --gui on a virtual token, with the library's own Linux dialogs (the test build of the
// helper beside a fresh library copy): every command that wants an application's current PIN
// asks for it in the PIN dialog, pin change in the change dialog, and what is typed there is the
// PIN the command uses. A PIN typed into a dialog never shows in what obr prints.
#include <cstdlib>
#include <string>
#include <vector>

#include "support/fresh_library.h"
#include "support/gui_driver.h"
#include "support/gui_fixture.h"
#include "token_fixture.h"

namespace obr::test::gui {
namespace {

class ObrGui : public ObrToken {
 protected:
  ObrGui() : ObrToken("gui") {}

  void SetUp() override {
    std::string why;
    if (!DisplayOrSkipReason(&why)) {
      if (UnderCi()) FAIL() << why;
      GTEST_SKIP() << why;
    }
    ObrToken::SetUp();
    if (HasFatalFailure()) return;
    FreshLibraryOptions options;
    options.driver = DriverKind::SoftToken;
    options.uiHelper = true;
    lib_ = std::make_unique<FreshLibrary>(options);
    gui_ = std::make_unique<Gui>();
  }
  void TearDown() override {
    gui_.reset();
    lib_.reset();
  }

  // obr --gui with the library copy that has the helper beside it, on this test's display.
  bool StartGui(Process& p, const std::vector<std::string>& args) {
    std::vector<std::string> argv{ObrProgram(), "--gui", "--library", Utf8(lib_->LibraryPath())};
    argv.insert(argv.end(), args.begin(), args.end());
    EnvList env = Environment();
    for (auto& [name, value] : env) {
      if (name == "DISPLAY") value = std::getenv("DISPLAY");
    }
    return p.Start(argv, env, "");
  }

  // Runs a command whose PIN dialogs are answered in turn: each with the words its title must
  // hold and what is typed into its fields, Tab between them (none: Escape). The command's end.
  struct Answer {
    const char* title;
    std::vector<std::string> fields;
  };
  ProcessResult RunAnswering(const std::vector<std::string>& args, const std::vector<Answer>& answers) {
    Process p;
    EXPECT_TRUE(StartGui(p, args));
    for (const Answer& a : answers) {
      const Report r = gui_->NextDialog();
      EXPECT_NE(r.title.find(a.title), std::string::npos) << r.title;
      if (a.fields.empty()) gui_->Key("Escape");
      for (std::size_t i = 0; i < a.fields.size(); ++i) {
        if (i > 0) gui_->Key("Tab");
        gui_->Type(a.fields[i]);
      }
      if (!a.fields.empty()) gui_->Key("Return");
    }
    return p.Wait(60000);
  }

  std::unique_ptr<FreshLibrary> lib_;
  std::unique_ptr<Gui> gui_;
};

TEST_F(ObrGui, EveryPinTakingCommandAsksInTheDialog) {
  const std::string data = WriteHomeFile("data.txt", "signed and encrypted by obr --gui\n");
  const std::string sig = InHome("data.sig"), ct = InHome("data.ct"), pt = InHome("data.pt");
  ASSERT_EQ(Run({"container", "create", port_, "DEFAULT", "c1", "--pin-file", user_}).status, 0);
  struct Case {
    std::vector<std::string> args;
    std::vector<Answer> answers;
  };
  const Case cases[] = {
      {{"pin", "verify", port_, "DEFAULT"}, {{" user ", {"123456"}}}},
      {{"pin", "verify", port_, "DEFAULT", "--admin"}, {{" manager ", {"12345678"}}}},
      {{"key", "gen", port_, "DEFAULT", "c1", "sm2", "--exchange"}, {{" user ", {"123456"}}}},
      {{"sign", port_, "DEFAULT", "c1", data, "-o", sig, "--exchange"}, {{" user ", {"123456"}}}},
      {{"decrypt", port_, "DEFAULT", "c1", ct, "-o", pt}, {{" user ", {"123456"}}}},
      // The change dialog: the current PIN, the new one twice; the second change puts it back.
      {{"pin", "change", port_, "DEFAULT"}, {{"Change", {"123456", "Gui-654321", "Gui-654321"}}}},
      {{"pin", "change", port_, "DEFAULT"}, {{"Change", {"Gui-654321", "123456", "123456"}}}},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    if (c.args[0] == "decrypt") {
      const ProcessResult e = Run({"encrypt", port_, "DEFAULT", "c1", data, "-o", ct});
      ASSERT_EQ(e.status, 0) << Printed(e);
    }
    const ProcessResult r = RunAnswering(c.args, c.answers);
    EXPECT_EQ(r.status, 0) << Printed(r);
    for (const Answer& a : c.answers) {
      for (const std::string& pin : a.fields) EXPECT_FALSE(Contains(r.out + r.err, pin)) << Printed(r);
    }
  }
  EXPECT_EQ(ReadBack(pt), ReadBack(data)) << "the token decrypted what was encrypted to it";
  const ProcessResult v = Run({"verify", port_, "DEFAULT", "c1", sig, data, "--exchange"});
  EXPECT_EQ(v.status, 0) << Printed(v);
}

TEST_F(ObrGui, TheDemoVerifiesTheUserPinTypedIntoTheDialog) {
  const ProcessResult r = RunAnswering({"demo"}, {{" user ", {"123456"}}});
  EXPECT_EQ(r.status, 0) << Printed(r);
  EXPECT_TRUE(Contains(r.out, "the user PIN entered in ObrUIGetPin's dialog is right")) << Printed(r);
}

TEST_F(ObrGui, ACancelledDialogEndsTheCommandWithoutALogin) {
  const ProcessResult r = RunAnswering({"pin", "verify", port_, "DEFAULT"}, {{" user ", {}}});
  EXPECT_EQ(r.status, 1) << Printed(r);
  EXPECT_TRUE(Contains(r.err, "0xFFFFFFFF RC_DIALOG_CANCELLED")) << Printed(r);
}

}  // namespace
}  // namespace obr::test::gui
