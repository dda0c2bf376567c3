// obr on virtual tokens: the demo, the device commands and the live event watch. The tokens of
// each test live in the test's own store; the test makes and plugs them through the software
// token driver's control export, as another program on the same computer would.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "token_fixture.h"

namespace obr::test {
namespace {

class ObrDevices : public ObrTest {
 protected:
  void SetUp() override { ASSERT_NE(TokenControl(), nullptr) << "the staged driver has no control export"; }

  void Create(const std::string& name, const std::string& label, bool plugged) {
    SoftTokenCreateParams p;
    std::memset(&p, 0, sizeof p);
    p.m_u4Size = sizeof p;
    p.m_szName = name.c_str();
    p.m_szLabel = label.c_str();
    p.m_u4KdfIterations = 1000;  // the test verifies no PIN; keep creation quick
    p.m_u4Flags = plugged ? 0 : SOFTTOKEN_CREATE_UNPLUGGED;
    ASSERT_EQ(TokenControl()->Create(Store().c_str(), &p), SAR_OK) << name;
  }
  void Plug(const std::string& name) { ASSERT_EQ(TokenControl()->Plug(Store().c_str(), name.c_str()), SAR_OK); }
  void Unplug(const std::string& name) {
    ASSERT_EQ(TokenControl()->Unplug(Store().c_str(), name.c_str()), SAR_OK);
  }
  std::vector<SoftTokenInfo> List() {
    u32 count = 0;
    EXPECT_EQ(TokenControl()->List(Store().c_str(), nullptr, &count), SAR_OK);
    std::vector<SoftTokenInfo> all(count + 1);
    count = static_cast<u32>(all.size());
    EXPECT_EQ(TokenControl()->List(Store().c_str(), all.data(), &count), SAR_OK);
    all.resize(count);
    return all;
  }
  // The port obr reports for a device name, or 0.
  u32 PortOf(const std::string& name) {
    const JsonValue v = RunJson({"devices"});
    for (const JsonValue& d : v["devices"].items)
      if (d["name"].text == name) return static_cast<u32>(d["port"].number);
    return 0;
  }
};

// The steps of `obr demo`, in order.
const char* const kDemoSteps[] = {
    "library",        "outside checker",    "version grant",      "demo token",
    "enumeration",    "device information", "application",        "user PIN",
    "wrong PIN",      "containers",         "SM2 key pairs",      "RSA-2048 key pairs",
    "SM2 signature",  "RSA signature",      "SM2 decryption",     "RSA decryption",
    "file",           "token digest",       "hot-plug event",     "random bytes",
    "clean-up",       "software digests",   "software DES"};

// The step of that name in a demo's --json document, with its lines joined.
struct DemoStep {
  const JsonValue* value = nullptr;
  std::string detail, lines;
};
DemoStep StepOf(const JsonValue& demo, const std::string& name) {
  DemoStep d;
  for (const JsonValue& s : demo["steps"].items) {
    if (s["step"].text != name) continue;
    d.value = &s;
    d.detail = s["detail"].text;
    for (const JsonValue& l : s["lines"].items) d.lines += l.text + "\n";
  }
  EXPECT_NE(d.value, nullptr) << "no step " << name;
  return d;
}

TEST_F(ObrDevices, DemoSucceedsTwiceAndLeavesTheUsersTokensAlone) {
  Create("mine", "my own token", true);
  Create("spare", "my spare token", false);
  const std::vector<SoftTokenInfo> before = List();

  // A generous wait for the hot-plug events: a loaded machine (suites in parallel, sanitizers,
  // Wine) may take longer than the demo's default to pass them on.
  const ProcessResult first = Run({"demo", "--timeout", "120"});
  ASSERT_EQ(first.status, 0) << Printed(first);
  EXPECT_TRUE(Contains(first.out, "created and plugged in")) << Printed(first);
  EXPECT_TRUE(Contains(first.out, "every step succeeded")) << Printed(first);
  EXPECT_FALSE(Contains(first.out, "FAILED")) << Printed(first);
  for (std::size_t i = 0; i < std::size(kDemoSteps); ++i) {
    const std::string numbered = (i + 1 < 10 ? " " : "") + std::to_string(i + 1) + ". " + kDemoSteps[i];
    EXPECT_TRUE(Contains(first.out, numbered)) << "the output names step " << numbered;
  }
  EXPECT_TRUE(first.err.empty()) << "no progress on a pipe: " << first.err;

  const JsonValue second = RunJson({"demo", "--timeout", "120"});
  EXPECT_TRUE(second["ok"].boolean);
  ASSERT_EQ(second["steps"].items.size(), std::size(kDemoSteps));
  for (std::size_t i = 0; i < std::size(kDemoSteps); ++i) {
    SCOPED_TRACE(kDemoSteps[i]);
    EXPECT_EQ(second["steps"][i]["step"].text, kDemoSteps[i]);
    EXPECT_TRUE(second["steps"][i]["ok"].boolean) << second["steps"][i]["detail"].text;
  }
  EXPECT_TRUE(Contains(StepOf(second, "demo token").detail, "earlier run"))
      << "the second run reuses the token of the first";
  const DemoStep wrong = StepOf(second, "wrong PIN");
  EXPECT_TRUE(Contains(wrong.lines, "9 tries left")) << wrong.lines;
  EXPECT_TRUE(Contains(wrong.detail, "10 -> 9 -> 10")) << "the right PIN gives the wrong one's try back";
  EXPECT_TRUE(Contains(StepOf(second, "hot-plug event").lines, "0xC0450009 RC_BAD_PORT"));

  // The outside checks are made by the library the platform has, and the output says which.
  const std::string checker = IsWindows() ? "libgcrypt" : "OpenSSL";
  const DemoStep outside = StepOf(second, "outside checker");
  EXPECT_TRUE(Contains(outside.detail, checker)) << outside.detail;
  if (IsWindows()) {
    EXPECT_TRUE(Contains(outside.detail, "no OpenSSL")) << outside.detail;
  }
  for (const char* step : {"SM2 signature", "RSA signature"}) {
    const DemoStep d = StepOf(second, step);
    EXPECT_TRUE(Contains(d.detail, checker + " verifies it")) << step << ": " << d.detail;
    EXPECT_TRUE(Contains(d.lines, "one byte off: " + checker + " says the signature does not verify"))
        << step << ": " << d.lines;
  }
  for (const char* step : {"SM2 decryption", "RSA decryption"})
    EXPECT_TRUE(Contains(StepOf(second, step).detail, "decrypts what " + checker + " encrypted")) << step;
  EXPECT_TRUE(Contains(StepOf(second, "token digest").detail, "equals " + checker + "'s SM3"));
  // The first run deleted its containers: the second finds none left over.
  EXPECT_FALSE(Contains(StepOf(second, "containers").lines, "interrupted run"));

  const std::vector<SoftTokenInfo> after = List();
  ASSERT_EQ(after.size(), 3u) << "the demo adds its one token and no more";
  for (const SoftTokenInfo& t : after) {
    const std::string name = t.m_szName;
    SCOPED_TRACE(name);
    if (name == "obr-demo") {
      EXPECT_EQ(t.m_u4Present, 1u) << "the demo leaves its token plugged in";
      EXPECT_EQ(t.m_u4FreeSpace, t.m_u4TotalSpace) << "the demo deletes its file and containers";
      continue;
    }
    // The user's tokens are as they were: plugged or not, label, contents.
    bool found = false;
    for (const SoftTokenInfo& b : before) {
      if (name != b.m_szName) continue;
      found = true;
      EXPECT_EQ(t.m_u4Present, b.m_u4Present);
      EXPECT_STREQ(t.m_szLabel, b.m_szLabel);
      EXPECT_STREQ(t.m_szSerial, b.m_szSerial);
      EXPECT_EQ(t.m_u4AppCount, b.m_u4AppCount);
      EXPECT_EQ(t.m_u4FreeSpace, b.m_u4FreeSpace);
    }
    EXPECT_TRUE(found) << "a token the demo should not have made";
  }
}

// The rows of `steps` build on each other and must keep their order: the second needs the token of
// the first to collide with, and the third needs it still unplugged. The checks after the loop
// read the state that the rows leave behind.
TEST_F(ObrDevices, TokenCommandsMakeListPlugAndDeleteTokens) {
  struct Step {
    std::vector<std::string> args;
    int status;
    const char* words;  // in what it printed, on either stream
    const char* why;
  } steps[] = {
      {{"token", "create", "Travel", "--label", "Trip", "--unplugged", "--kdf-iterations", "1000"},
       0, "created (unplugged)", "a new token, pulled out"},
      {{"token", "create", "TRAVEL", "--kdf-iterations", "1000"}, 1, "already exists",
       "names are compared without regard to case"},
      {{"token", "plug", "travel"}, 0, "plugged in", "plugged in by a name in other case"},
      {{"token", "unplug", "Nowhere"}, 1, "there is no token", "an unknown token"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.why);
    const ProcessResult r = Run(s.args);
    EXPECT_EQ(r.status, s.status) << Printed(r);
    EXPECT_TRUE(Contains(r.out + r.err, s.words)) << Printed(r);
  }

  const JsonValue list = RunJson({"token", "list"});
  EXPECT_EQ(list["store"].text, Store());
  // One entry proves that the refused "TRAVEL" added nothing. The name checked below keeps the
  // spelling it was created with, although the later commands used lower case.
  ASSERT_EQ(list["tokens"].items.size(), 1u);
  const JsonValue& t = list["tokens"][0];
  EXPECT_EQ(t["name"].text, "Travel");
  EXPECT_TRUE(t["present"].boolean);
  EXPECT_EQ(t["label"].text, "Trip");
  EXPECT_TRUE(t["formatted"].boolean);
  EXPECT_EQ(t["applications"].number, 1);
  EXPECT_EQ(PortOf("Travel"), 1u) << "the library sees the plugged token";

  // Deletes by the lower-case name, and RunJson also checks for status 0. The second delete must
  // then fail with status 1, which shows that the token is really gone and that deleting an
  // unknown one is an error.
  EXPECT_EQ(RunJson({"token", "delete", "travel"})["done"].text, "delete");
  const ProcessResult again = Run({"token", "delete", "Travel"});
  EXPECT_EQ(again.status, 1) << Printed(again);
  EXPECT_TRUE(RunJson({"token", "list"})["tokens"].items.empty());
}

TEST_F(ObrDevices, DemoReportsAFailingStepAndStillRunsTheSoftwareSteps) {
  // A library whose driver is missing: the device steps cannot run, the software ones can.
  TempDir stage("obr-nodrv");
  for (const std::string& n : {LibraryName(), std::string("TovikCFG.bin")})
    ASSERT_TRUE(CopyFileTo(Utf16(StagedFile(n)), stage.File(Utf16(n))));
  const std::string lib = Utf8(stage.File(Utf16(LibraryName())));
  const ProcessResult r = Run({"--library", lib, "demo"});
  EXPECT_EQ(r.status, 1) << Printed(r);
  EXPECT_TRUE(Contains(r.out, "FAILED")) << Printed(r);
  EXPECT_TRUE(Contains(r.out, "is missing")) << Printed(r);
  const JsonValue v = RunJson({"--library", lib, "demo"}, 1);
  EXPECT_FALSE(v["ok"].boolean);
  // Without the driver only the library, the outside checker, the version grant and the software
  // steps can run; the token step fails and every step after it that needs the token is skipped.
  const std::set<std::string> runs = {"library", "outside checker", "version grant", "software digests",
                                      "software DES"};
  ASSERT_EQ(v["steps"].items.size(), std::size(kDemoSteps));
  for (std::size_t i = 0; i < std::size(kDemoSteps); ++i) {
    const std::string name = kDemoSteps[i];
    SCOPED_TRACE(name);
    const JsonValue& s = v["steps"][i];
    EXPECT_EQ(s["step"].text, name);
    EXPECT_EQ(s["ok"].boolean, runs.count(name) == 1);
    EXPECT_EQ(s["skipped"].boolean, runs.count(name) == 0 && name != "demo token");
  }
}

// Looks at the empty store first, since that answer can only be had before the tokens are created.
// The labels are then checked by name, so the order in which obr lists the devices does not
// matter.
TEST_F(ObrDevices, DevicesListsThePluggedTokensWithTheirInformation) {
  const JsonValue none = RunJson({"devices"});
  EXPECT_TRUE(none["devices"].items.empty());
  EXPECT_TRUE(Contains(Run({"devices"}).out, "no devices"));

  Create("alpha", "Alpha label", true);
  Create("beta", "Beta label", false);
  Create("gamma", "Gamma label", true);
  const JsonValue v = RunJson({"devices"});
  ASSERT_EQ(v["devices"].items.size(), 2u) << "the unplugged token is not listed";
  for (const JsonValue& d : v["devices"].items) {
    const std::string name = d["name"].text;
    SCOPED_TRACE(name);
    EXPECT_TRUE(name == "alpha" || name == "gamma");
    EXPECT_EQ(d["label"].text, name == "alpha" ? "Alpha label" : "Gamma label");
    EXPECT_FALSE(d["manufacturer"].text.empty());
    EXPECT_FALSE(d["serial"].text.empty());
    EXPECT_GE(d["port"].number, 1);
    EXPECT_LE(d["port"].number, 32);
    EXPECT_GT(d["space"]["total"].number, 0);
    EXPECT_LE(d["space"]["free"].number, d["space"]["total"].number);
    // Checks only that a number is reported, as the test does not fix which capabilities the token
    // has.
    EXPECT_EQ(d["capabilities"]["hash"].kind, JsonValue::kNumber);
  }
  const ProcessResult words = Run({"devices"});
  EXPECT_TRUE(Contains(words.out, "Alpha label")) << Printed(words);
  EXPECT_TRUE(Contains(words.out, "manufacturer")) << Printed(words);
}

TEST_F(ObrDevices, PortCommandsReachTheToken) {
  Create("work", "Work token", true);
  const u32 port = PortOf("work");
  ASSERT_NE(port, 0u);
  const std::string p = std::to_string(port);

  const JsonValue rnd = RunJson({"random", p, "16"});
  // 16 bytes print as 32 hex digits. The next line draws again and expects other bytes; two equal
  // draws of 128 random bits are too unlikely to matter.
  EXPECT_EQ(rnd["hex"].text.size(), 32u);
  EXPECT_NE(RunJson({"random", p, "16"})["hex"].text, rnd["hex"].text);

  // `dataBytes` counts bytes, while obr prints hex, so the check doubles it. The last byte of a
  // command is the length asked for, in hex: 10 means 16 bytes, which come back as 32 digits.
  struct Apdu {
    const char* command;
    const char* sw;
    std::size_t dataBytes;
    const char* why;
  } apdus[] = {
      {"0084000008", "9000", 8, "GET CHALLENGE gives 8 random bytes"},
      {"00 84 00 00 10", "9000", 16, "spaces between bytes, 16 bytes asked"},
      {"00CA000000", "6D00", 0, "an instruction the token does not offer"},
  };
  for (const Apdu& a : apdus) {
    SCOPED_TRACE(a.why);
    const JsonValue v = RunJson({"apdu", p, a.command});
    EXPECT_EQ(v["sw"].text, a.sw);
    EXPECT_EQ(v["data"].text.size(), a.dataBytes * 2);
  }

  const ProcessResult label = Run({"label", p, "Renamed"});
  EXPECT_EQ(label.status, 0) << Printed(label);
  const JsonValue after = RunJson({"devices"});
  EXPECT_EQ(after["devices"][0]["label"].text, "Renamed") << "a new process reads the new label";

  // A port with no device: every port command says so in words.
  const std::string empty = port == 32 ? "31" : "32";
  struct Case {
    std::vector<std::string> args;
    const char* why;
  } cases[] = {
      {{"random", empty, "8"}, "random bytes"},
      {{"label", empty, "x"}, "label"},
      {{"apdu", empty, "0084000008"}, "raw command"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const ProcessResult r = Run(c.args);
    EXPECT_EQ(r.status, 1) << Printed(r);
    EXPECT_TRUE(Contains(r.err, "0xC0450009 RC_BAD_PORT: no device on port " + empty)) << Printed(r);
  }
}

TEST_F(ObrDevices, WatchPrintsEachRemovalAndInsertion) {
  Create("mobile", "Mobile token", true);
  const u32 port = PortOf("mobile");
  ASSERT_NE(port, 0u);
  Process watch;
  ASSERT_TRUE(Start(watch, {"--json", "watch", "--count", "2", "--timeout", "120"}));
  // The token must stay untouched until obr says it is watching, or the removal could come before
  // the watch and go unreported.
  ASSERT_TRUE(watch.WaitForOutput("watching", 60000)) << "obr watch did not start";
  Unplug("mobile");
  // Two changes between two questions would be reported as one: plug in only once the removal
  // has been seen.
  ASSERT_TRUE(watch.WaitForOutput("\"removed\"", 60000));
  Plug("mobile");
  // The insertion is the second event, so `--count 2` ends the watch by itself. The result also
  // holds the output that the waits above have already read.
  const ProcessResult r = watch.Wait(120000);
  ASSERT_EQ(r.status, 0) << Printed(r);
  std::vector<JsonValue> events;
  std::string error;
  // Standard output must hold the two event lines and nothing else, because each line is parsed
  // and the count is checked.
  ASSERT_TRUE(ParseJsonLines(r.out, events, error)) << error << Printed(r);
  ASSERT_EQ(events.size(), 2u) << Printed(r);
  const char* expected[] = {"removed", "inserted"};
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(expected[i]);
    EXPECT_EQ(events[i]["event"].text, expected[i]);
    EXPECT_EQ(events[i]["port"].number, port) << "a re-inserted token returns to its port";
    EXPECT_EQ(events[i]["name"].text, "mobile") << "a removed device is named from memory";
    EXPECT_FALSE(events[i]["time"].text.empty());
  }
}

// Covers three ends of a watch: the time limit alone gives status 0, the time limit with too few
// events gives status 1, and an interrupt gives status 0.
TEST_F(ObrDevices, WatchEndsOnItsLimitsAndOnInterrupt) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* words;
    const char* why;
  } cases[] = {
      {{"watch", "--timeout", "1"}, 0, "", "a plain time limit ends quietly"},
      {{"watch", "--count", "1", "--timeout", "1"}, 1, "timed out", "too few events in the time"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const ProcessResult r = Run(c.args);
    EXPECT_EQ(r.status, c.status) << Printed(r);
    EXPECT_TRUE(Contains(r.err, c.words)) << Printed(r);
  }
  Process watch;
  ASSERT_TRUE(Start(watch, {"watch"}));
  // The interrupt is sent only after this notice. A signal that arrived before obr was ready for
  // it could end the program by default instead of letting it stop in order.
  ASSERT_TRUE(watch.WaitForOutput("Ctrl-C", 60000));
  // After a skip the watch is still running without any limit, and it is left to the destructor of
  // `watch` to end it.
  if (!watch.Interrupt()) GTEST_SKIP() << "this platform cannot send Ctrl-C to one program";
  const ProcessResult r = watch.Wait(60000);
  EXPECT_EQ(r.status, 0) << Printed(r);
  EXPECT_TRUE(Contains(r.err, "stopped")) << Printed(r);
}

}  // namespace
}  // namespace obr::test
