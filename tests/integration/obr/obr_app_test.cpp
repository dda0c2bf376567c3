// obr app, pin and file on a virtual token of the test's own store, driven as a user drives them:
// PINs come from files (or standard input), never from the command line, and every result is
// checked in what obr printed and in its exit status.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "token_fixture.h"

namespace obr::test {
namespace {

// One plugged token "apps" with the software token's default application and PINs (user
// 123456, administrator 12345678, device 12345678), a user PIN of three tries and room for
// files above 64 KiB.
class ObrApps : public ObrToken {
 protected:
  ObrApps() : ObrToken("apps", 512 * 1024, 3) {}
  void SetUp() override {
    ObrToken::SetUp();
    admin_ = PinFile("admin", "12345678");
    dev_ = PinFile("dev", "12345678");
  }

  // A file in the test's home holding `text` and a line end, as a script would write it.
  std::string PinFile(const std::string& name, const std::string& text, const char* end = "\n") {
    return WriteHomeFile(name + ".pin", text + end);
  }
  u32 TriesLeft(const std::string& pinFlag = "") {
    std::vector<std::string> args{"pin", "info", port_, "DEFAULT"};
    if (!pinFlag.empty()) args.push_back(pinFlag);
    return static_cast<u32>(RunJson(args)["info"]["triesLeft"].number);
  }

  std::string admin_, dev_;
};

TEST_F(ObrApps, PinsVerifyChangeUnblockAndLockOut) {
  const std::string wrong = PinFile("wrong", "999999");
  ProcessResult r = Run({"pin", "verify", port_, "DEFAULT", "--pin-file", user_});
  EXPECT_EQ(r.status, 0) << Printed(r);
  EXPECT_TRUE(Contains(r.out, "is right")) << Printed(r);

  // A wrong PIN tells the tries left, in words and in JSON; the right one gives them back.
  r = Run({"pin", "verify", port_, "DEFAULT", "--pin-file", wrong});
  EXPECT_EQ(r.status, 1) << Printed(r);
  EXPECT_TRUE(Contains(r.err, "0x80C163C2 RC_PIN_WRONG")) << Printed(r);
  EXPECT_TRUE(Contains(r.err, "2 tries left")) << Printed(r);
  EXPECT_FALSE(Contains(r.out + r.err, "999999")) << "no PIN in what obr prints";
  EXPECT_EQ(TriesLeft(), 2u);
  const JsonValue e = RunJson({"pin", "verify", port_, "DEFAULT", "--pin-file", wrong}, 1);
  EXPECT_EQ(e["error"]["code"]["name"].text, "RC_PIN_WRONG");
  EXPECT_TRUE(Contains(e["error"]["message"].text, "1 try left")) << e["error"]["message"].text;
  // The PIN from standard input, its line end CR LF.
  r = Run({"pin", "verify", port_, "DEFAULT", "--pin-file", "-"}, "123456\r\n");
  EXPECT_EQ(r.status, 0) << Printed(r);
  EXPECT_EQ(TriesLeft(), 3u);

  // change: the old PIN no longer works, the new one does; the default flag goes.
  const std::string fresh = PinFile("fresh", "654321");
  r = Run({"pin", "change", port_, "DEFAULT", "--pin-file", user_, "--new-pin-file", fresh});
  EXPECT_EQ(r.status, 0) << Printed(r);
  EXPECT_EQ(Run({"pin", "verify", port_, "DEFAULT", "--pin-file", user_}).status, 1);
  EXPECT_EQ(Run({"pin", "verify", port_, "DEFAULT", "--pin-file", fresh}).status, 0);
  EXPECT_FALSE(RunJson({"pin", "info", port_, "DEFAULT"})["info"]["default"].boolean);
  EXPECT_TRUE(RunJson({"pin", "info", port_, "DEFAULT", "--admin"})["info"]["default"].boolean);
  EXPECT_EQ(Run({"pin", "verify", port_, "DEFAULT", "--admin", "--pin-file", admin_}).status, 0);

  // Three wrong tries lock the user PIN; then even the right one is refused as locked.
  for (int i = 0; i < 3; ++i) Run({"pin", "verify", port_, "DEFAULT", "--pin-file", wrong});
  r = Run({"pin", "verify", port_, "DEFAULT", "--pin-file", fresh});
  EXPECT_EQ(r.status, 1) << Printed(r);
  EXPECT_TRUE(Contains(r.err, "locked")) << Printed(r);
  const JsonValue locked = RunJson({"pin", "info", port_, "DEFAULT"});
  EXPECT_TRUE(locked["info"]["locked"].boolean);
  EXPECT_TRUE(Contains(Run({"pin", "info", port_, "DEFAULT"}).out, "locked"));

  // unblock: a wrong administrator PIN says so; the right one sets a new user PIN and its tries.
  r = Run({"pin", "unblock", port_, "DEFAULT", "--pin-file", wrong, "--new-pin-file", user_});
  EXPECT_EQ(r.status, 1) << Printed(r);
  EXPECT_TRUE(Contains(r.err, "wrong administrator PIN")) << Printed(r);
  EXPECT_EQ(Run({"pin", "verify", port_, "DEFAULT", "--admin", "--pin-file", admin_}).status, 0)
      << "the right administrator PIN gives its try back";
  r = Run({"pin", "unblock", port_, "DEFAULT", "--pin-file", admin_, "--new-pin-file", user_});
  EXPECT_EQ(r.status, 0) << Printed(r);
  EXPECT_EQ(TriesLeft(), 3u);
  EXPECT_EQ(Run({"pin", "verify", port_, "DEFAULT", "--pin-file", user_}).status, 0);

  // A PIN out of the token's length range spends no try.
  const std::string shortPin = PinFile("short", "123");
  r = Run({"pin", "verify", port_, "DEFAULT", "--pin-file", shortPin});
  EXPECT_EQ(r.status, 1) << Printed(r);
  EXPECT_TRUE(Contains(r.err, "length")) << Printed(r);
  EXPECT_EQ(TriesLeft(), 3u);
  EXPECT_EQ(Run({"pin", "clear", port_, "DEFAULT"}).status, 0);
}

TEST_F(ObrApps, FilesAreCreatedWrittenReadAndDeleted) {
  // The default application lets only the user create files: without a PIN and without a
  // terminal to ask on, obr says how to give one.
  ProcessResult r = Run({"file", "create", port_, "DEFAULT", "notes", "--size", "64"});
  EXPECT_EQ(r.status, 1) << Printed(r);
  EXPECT_TRUE(Contains(r.err, "user PIN")) << Printed(r);

  r = Run({"file", "create", port_, "DEFAULT", "notes", "--size", "64", "--pin-file", user_});
  ASSERT_EQ(r.status, 0) << Printed(r);
  r = Run({"file", "create", port_, "DEFAULT", "notes", "--size", "64", "--pin-file", user_});
  EXPECT_EQ(r.status, 1) << Printed(r);
  EXPECT_TRUE(Contains(r.err, "already exists")) << Printed(r);
  r = Run({"file", "create", port_, "DEFAULT", "secret", "--size", "16", "--read", "user",
           "--write", "user", "--pin-file", user_});
  ASSERT_EQ(r.status, 0) << Printed(r);

  const JsonValue list = RunJson({"file", "list", port_, "DEFAULT"});
  ASSERT_EQ(list["files"].items.size(), 2u);
  EXPECT_EQ(list["files"][0]["name"].text, "notes");
  EXPECT_EQ(list["files"][0]["size"].number, 64);
  EXPECT_EQ(list["files"][0]["read"].text, "anyone");
  EXPECT_EQ(list["files"][0]["write"].text, "user");
  EXPECT_EQ(list["files"][1]["read"].text, "user");

  // Writing needs the user (write right "user"); reading "notes" needs nobody.
  const std::string text = "a line of notes";
  const std::string in = WriteHomeFile("in.txt", text);
  r = Run({"file", "write", port_, "DEFAULT", "notes", in});
  EXPECT_EQ(r.status, 1) << Printed(r);
  r = Run({"file", "write", port_, "DEFAULT", "notes", in, "--offset", "10", "--pin-file", user_});
  ASSERT_EQ(r.status, 0) << Printed(r);
  const std::string out = InHome("out.bin");
  r = Run({"file", "read", port_, "DEFAULT", "notes", "-o", out});
  ASSERT_EQ(r.status, 0) << Printed(r);
  EXPECT_EQ(ReadBack(out), std::string(10, '\0') + text + std::string(64 - 10 - text.size(), '\0'));
  r = Run({"file", "read", port_, "DEFAULT", "notes"});
  EXPECT_EQ(r.out.substr(10, text.size()), text);
  EXPECT_EQ(RunJson({"file", "read", port_, "DEFAULT", "notes"})["size"].number, 64);

  // Too much data for the file; a protected file without the PIN; with it.
  r = Run({"file", "write", port_, "DEFAULT", "notes", in, "--offset", "60", "--pin-file", user_});
  EXPECT_EQ(r.status, 1) << Printed(r);
  EXPECT_TRUE(Contains(r.err, "holds 64 bytes")) << Printed(r);
  r = Run({"file", "write", port_, "DEFAULT", "secret", "--pin-file", user_}, "0123456789abcdef");
  ASSERT_EQ(r.status, 0) << Printed(r);
  r = Run({"file", "read", port_, "DEFAULT", "secret"});
  EXPECT_EQ(r.status, 1) << Printed(r);
  r = Run({"file", "read", port_, "DEFAULT", "secret", "--pin-file", user_});
  EXPECT_EQ(r.status, 0) << Printed(r);
  EXPECT_EQ(r.out, "0123456789abcdef");

  for (const char* name : {"notes", "secret"}) {
    r = Run({"file", "delete", port_, "DEFAULT", name, "--pin-file", user_});
    EXPECT_EQ(r.status, 0) << Printed(r);
  }
  EXPECT_TRUE(RunJson({"file", "list", port_, "DEFAULT"})["files"].items.empty());
  r = Run({"file", "read", port_, "DEFAULT", "notes"});
  EXPECT_EQ(r.status, 1) << Printed(r);
  EXPECT_TRUE(Contains(r.err, "RC_FILE_NOT_FOUND")) << Printed(r);
}

TEST_F(ObrApps, AFileAboveSixtyFourKibGoesThroughPipesWithoutProgress) {
  const u32 size = 100 * 1024;
  std::string data(size, '\0');
  for (u32 i = 0; i < size; ++i) data[i] = static_cast<char>((i * 131u + i / 7u) & 0xFFu);
  ProcessResult r = Run({"file", "create", port_, "DEFAULT", "big", "--size", std::to_string(size),
                         "--write", "anyone", "--pin-file", user_});
  ASSERT_EQ(r.status, 0) << Printed(r);
  r = Run({"file", "write", port_, "DEFAULT", "big"}, data);
  ASSERT_EQ(r.status, 0) << Printed(r);
  // (Wine may add notes of its own on the error stream; the bar names the file.)
  EXPECT_FALSE(Contains(r.err, "writing big")) << "no progress on a pipe: " << Printed(r);
  r = Run({"file", "read", port_, "DEFAULT", "big"});
  ASSERT_EQ(r.status, 0) << Printed(r);
  EXPECT_FALSE(Contains(r.err, "reading big")) << "no progress on a pipe: " << r.err;
  EXPECT_EQ(r.out.size(), data.size());
  EXPECT_TRUE(r.out == data) << "the file read back differs";
}

TEST_F(ObrApps, AppsAreCreatedListedAndDeletedWithTheDevicePin) {
  ProcessResult r = Run({"app", "create", port_, "Second", "--dev-pin-file", dev_, "--admin-pin-file",
                         admin_, "--pin-file", user_, "--user-retries", "5"});
  if (r.status == 1 && Contains(r.err, "ObrVerifyDevPin: 0xC045000E"))
    GTEST_SKIP() << "this library does not verify device PINs yet";
  ASSERT_EQ(r.status, 0) << Printed(r);
  JsonValue list = RunJson({"app", "list", port_});
  ASSERT_EQ(list["apps"].items.size(), 2u);
  EXPECT_EQ(list["apps"][1].text, "Second");
  EXPECT_EQ(RunJson({"pin", "info", port_, "Second"})["info"]["retryLimit"].number, 5);
  EXPECT_EQ(Run({"pin", "verify", port_, "Second", "--pin-file", user_}).status, 0);
  // Files of the new application are created by anyone, without a login.
  r = Run({"file", "create", port_, "Second", "open", "--size", "8", "--write", "anyone"});
  EXPECT_EQ(r.status, 0) << Printed(r);

  const std::string wrongDev = PinFile("wrongdev", "87654321");
  r = Run({"app", "delete", port_, "Second", "--dev-pin-file", wrongDev});
  EXPECT_EQ(r.status, 1) << Printed(r);
  r = Run({"app", "create", port_, "Second", "--dev-pin-file", dev_, "--admin-pin-file", admin_,
           "--pin-file", user_});
  EXPECT_EQ(r.status, 1) << Printed(r);
  EXPECT_TRUE(Contains(r.err, "already exists")) << Printed(r);
  r = Run({"app", "delete", port_, "Second", "--dev-pin-file", dev_});
  EXPECT_EQ(r.status, 0) << Printed(r);
  list = RunJson({"app", "list", port_});
  ASSERT_EQ(list["apps"].items.size(), 1u);
  EXPECT_EQ(list["apps"][0].text, "DEFAULT");
}

TEST_F(ObrApps, BadInputIsRefusedWithTheCodeOrTheUsage) {
  const std::string missing = InHome("absent.pin");
  ExpectRefused({
      {{"app", "list", "9"}, 1, "0xC0450009 RC_BAD_PORT"},
      {{"pin", "info", "9", "DEFAULT"}, 1, "RC_BAD_PORT"},
      {{"file", "list", "9", "DEFAULT"}, 1, "RC_BAD_PORT"},
      {{"pin", "info", port_, "Nowhere"}, 1, "0xC0450025 RC_APP_NOT_FOUND"},
      {{"file", "list", port_, "Nowhere"}, 1, "RC_APP_NOT_FOUND"},
      {{"file", "read", port_, "DEFAULT", "nothing"}, 1, "0xC0450027 RC_FILE_NOT_FOUND"},
      {{"file", "delete", port_, "DEFAULT", "nothing", "--pin-file", user_}, 1, "RC_FILE_NOT_FOUND"},
      {{"pin", "verify", port_, "DEFAULT", "--pin-file", missing}, 1, "absent.pin"},
      {{"pin", "verify", port_, "DEFAULT", "--gui"}, 1, "0xFFFFFFFF RC_DIALOG_CANCELLED"},
      {{"app"}, 2, "Usage: obr app"},
      {{"app", "create", port_}, 2, "say PORT and NAME"},
      {{"app", "list", "0"}, 2, "PORT is 1..32"},
      {{"app", "rename", port_, "X"}, 2, "unknown app command"},
      {{"pin", "verify", port_}, 2, "say PORT and APP"},
      {{"pin", "verify", port_, "DEFAULT", "--pin", "123456"}, 2, "unknown option --pin"},
      {{"pin", "unblock", port_, "DEFAULT", "--admin"}, 2, "--admin does not apply"},
      {{"file", "read", port_, "DEFAULT"}, 2, "say PORT, APP and FILE"},
      {{"file", "create", port_, "DEFAULT", "f"}, 2, "--size"},
      {{"file", "create", port_, "DEFAULT", "f", "--size", "8", "--read", "all"}, 2, "--read"},
      {{"file", "write", port_, "DEFAULT", "f", "--pin-file", "-"}, 2, "standard input"},
  });
  // --json: the failure as a document with the code's name.
  const JsonValue v = RunJson({"file", "read", port_, "DEFAULT", "nothing"}, 1);
  EXPECT_EQ(v["error"]["code"]["name"].text, "RC_FILE_NOT_FOUND");
}

}  // namespace
}  // namespace obr::test
