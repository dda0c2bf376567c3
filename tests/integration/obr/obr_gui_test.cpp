// obr --gui: PINs from the library's PIN dialogs. A copy of the staged library stands beside the
// scripted test extension UI library, accepted by its digest in the copy's configuration, so
// ObrUIGetPin and ObrUIGetChangePin answer with the PINs the script names, as a user would type
// them into the dialogs; the staged library has no dialog it can show here.
#include <gtest/gtest.h>

#include <filesystem>

#include "token_fixture.h"

namespace obr::test {
namespace {

class ObrGui : public ObrToken {
 protected:
  ObrGui() : ObrToken("gui") {}

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ObrToken::SetUp());
    const std::filesystem::path dir(Utf16(InHome("lib")));
    std::filesystem::create_directories(dir);
    library_ = Utf8((dir / Utf16(LibraryName())).u16string());
    const std::string ext = Utf8((dir / Utf16(std::string("TovikExtUI") + OBR_TEST_LIB_SUFFIX)).u16string());
    const std::string cfg = Utf8((dir / u"TovikCFG.bin").u16string());
    ASSERT_TRUE(CopyFileTo(Utf16(StagedFile(LibraryName())), Utf16(library_)));
    ASSERT_TRUE(CopyFileTo(Utf16(StagedFile(DriverName())), (dir / Utf16(DriverName())).u16string()));
    ASSERT_TRUE(CopyFileTo(Utf16(StagedFile("TovikCFG.bin")), Utf16(cfg)));
    ASSERT_TRUE(CopyFileTo(NativePath(std::string(OBR_TEST_BIN_DIR) + "/TestExtUI" + OBR_TEST_LIB_SUFFIX),
                           Utf16(ext)));
    const JsonValue md5 = RunJson({"aux", "md5", ext});
    ASSERT_EQ(md5["digests"].items.size(), 1u);
    const ProcessResult r = Run({"cfg", "set", cfg, "ext-ui-digest", md5["digests"][0]["digest"].text});
    ASSERT_EQ(r.status, 0) << Printed(r);
    script_ = InHome("extui.txt");
    AddEnvironment("OBR_TEST_EXTUI_SCRIPT", script_);
    Dialog("123456");
  }

  // What the dialogs answer next: the PIN typed (and the new PIN of the change dialog), or the
  // result of a dialog that was cancelled.
  void Dialog(const std::string& pin, const std::string& newPin = "654321", const std::string& result = "0") {
    WriteHomeFile("extui.txt", "pin " + pin + "\nnewpin " + newPin + "\nresult " + result + "\n");
  }
  // obr --gui on the library copy.
  ProcessResult Gui(std::vector<std::string> args) {
    args.insert(args.begin(), {"--library", library_, "--gui"});
    return Run(args);
  }

  u32 TriesLeft() { return static_cast<u32>(RunJson({"pin", "info", port_, "DEFAULT"})["info"]["triesLeft"].number); }

  std::string library_, script_;
};

TEST_F(ObrGui, PinsComeFromTheDialogs) {
  ProcessResult r = Gui({"pin", "verify", port_, "DEFAULT"});
  EXPECT_EQ(r.status, 0) << Printed(r);
  EXPECT_TRUE(Contains(r.out, "the user PIN is right")) << Printed(r);

  Dialog("000000");
  r = Gui({"pin", "verify", port_, "DEFAULT"});
  EXPECT_EQ(r.status, 1) << Printed(r);
  EXPECT_TRUE(Contains(r.err, "wrong user PIN, 9 tries left")) << Printed(r);

  // The change dialog gives both PINs; the new one is then the PIN.
  Dialog("123456", "654321");
  r = Gui({"pin", "change", port_, "DEFAULT"});
  EXPECT_EQ(r.status, 0) << Printed(r);
  EXPECT_EQ(Run({"pin", "verify", port_, "DEFAULT", "--pin-file", WriteHomeFile("new.pin", "654321\n")}).status, 0);
  Dialog("654321", "123456");
  EXPECT_EQ(Gui({"pin", "change", port_, "DEFAULT"}).status, 0);

  // The commands that use the private key ask the dialog too.
  Dialog("123456");
  r = Gui({"container", "create", port_, "DEFAULT", "box"});
  ASSERT_EQ(r.status, 0) << Printed(r);
  r = Gui({"key", "gen", port_, "DEFAULT", "box", "sm2"});
  ASSERT_EQ(r.status, 0) << Printed(r);
  const std::string doc = WriteHomeFile("doc.txt", "signed after a PIN from the dialog\n");
  const std::string sig = InHome("doc.sig");
  r = Gui({"sign", port_, "DEFAULT", "box", doc, "-o", sig});
  EXPECT_EQ(r.status, 0) << Printed(r);
  EXPECT_EQ(Run({"verify", port_, "DEFAULT", "box", sig, doc}).status, 0);

  // A cancelled dialog: exit 1, named as the dialog's result.
  Dialog("123456", "654321", "0xFFFFFFFF");
  r = Gui({"pin", "verify", port_, "DEFAULT"});
  EXPECT_EQ(r.status, 1) << Printed(r);
  EXPECT_TRUE(Contains(r.err, "0xFFFFFFFF RC_DIALOG_CANCELLED")) << Printed(r);
  r = Gui({"sign", port_, "DEFAULT", "box", doc});
  EXPECT_EQ(r.status, 1) << Printed(r);
  EXPECT_TRUE(Contains(r.err, "RC_DIALOG_CANCELLED")) << Printed(r);
  EXPECT_EQ(TriesLeft(), 10u) << "a cancelled dialog costs no try";

  // The staged library shows no dialog here: the same answer, and a PIN file still wins.
  r = Run({"--gui", "pin", "verify", port_, "DEFAULT"});
  EXPECT_EQ(r.status, 1) << Printed(r);
  EXPECT_TRUE(Contains(r.err, "no PIN dialog can be shown here")) << Printed(r);
  EXPECT_EQ(Run({"--gui", "pin", "verify", port_, "DEFAULT", "--pin-file", user_}).status, 0);
}

TEST_F(ObrGui, TheDemoAsksForTheUserPinInTheDialog) {
  ProcessResult r = Gui({"demo"});
  EXPECT_EQ(r.status, 0) << Printed(r);
  EXPECT_TRUE(Contains(r.out, "the user PIN entered in ObrUIGetPin's dialog is right")) << Printed(r);
  Dialog("123456", "654321", "0xFFFFFFFF");
  r = Gui({"demo"});
  EXPECT_EQ(r.status, 1) << Printed(r);
  EXPECT_TRUE(Contains(r.out, "RC_DIALOG_CANCELLED")) << Printed(r);
}

}  // namespace
}  // namespace obr::test
