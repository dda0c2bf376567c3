// What the steps of `obr demo` share: a step's outcome, the walk that prints and collects them,
// and the steps on keys (demo_keys.cpp), which cmd_demo.cpp runs between the login and the file.
#pragma once
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "cli.h"
#include "json.h"
#include "obrion/obr_main.h"

namespace obr::cli {

// One step's outcome, printed as it happens and collected for --json.
struct Step {
  std::string name;
  bool ok = false;
  bool skipped = false;
  std::string detail;              // the result in words
  std::vector<std::string> lines;  // further lines of detail
  u32 rc = 0;
  bool hasCode = false;
};

class Demo {
 public:
  Demo(Cli& cli, const char* token) : cli_(cli), json_(cli.json), token_(token) {}

  Cli& cli() { return cli_; }
  // Whether the demo writes one JSON document: then nothing else goes to the terminal, no
  // progress either.
  bool JsonOutput() const { return json_; }

  // Runs `body` when `ready` (the steps it needs succeeded), else lists the step as skipped. The
  // body fills the step and returns whether it succeeded.
  bool After(bool ready, const std::string& name, const std::function<bool(Step&)>& body) {
    if (ready) return Run(name, body);
    Skip(name, "an earlier step failed");
    return false;
  }
  bool Run(const std::string& name, const std::function<bool(Step&)>& body) {
    Step s;
    s.name = name;
    // Failures inside a step are told in words on the error stream; with --json the demo's one
    // document on standard output carries them.
    const bool json = cli_.json;
    cli_.json = false;
    s.ok = body(s);
    cli_.json = json;
    Print(s);
    steps_.push_back(s);
    return s.ok;
  }
  void Skip(const std::string& name, const std::string& why) {
    Step s;
    s.name = name;
    s.skipped = true;
    s.detail = why;
    Print(s);
    steps_.push_back(s);
  }
  // A failed step's result with its code, in the form of every obr failure.
  static bool Fail(Step& s, const std::string& what, u32 rc, const std::string& words = "") {
    const char* own = CodeWords(rc);
    s.detail = what + ": " + DescribeResult(rc) + ": " +
               (words.empty() ? (own != nullptr ? own : "failed") : words);
    s.rc = rc;
    s.hasCode = true;
    return false;
  }
  static bool Fail(Step& s, const std::string& words) {
    s.detail = words;
    return false;
  }

  int Finish() {
    bool all = true;
    for (const Step& s : steps_) all = all && s.ok && !s.skipped;
    if (cli_.json) {
      Json j;
      j.BeginObject().Field("token", token_).Field("ok", all).Key("steps").BeginArray();
      for (const Step& s : steps_) {
        j.BeginObject().Field("step", s.name).Field("ok", s.ok).Field("skipped", s.skipped)
            .Field("detail", s.detail);
        j.Key("lines").BeginArray();
        for (const std::string& l : s.lines) j.String(l);
        j.EndArray();
        if (s.hasCode) j.Code("code", s.rc);
        j.EndObject();
      }
      j.EndArray().EndObject().Print(cli_.out);
    } else {
      std::fprintf(cli_.out, "\n%s\n", all ? "demo: every step succeeded."
                                           : "demo: some steps FAILED (see above).");
      std::fflush(cli_.out);
    }
    return all ? kExitOk : kExitFailed;
  }

 private:
  void Print(const Step& s) {
    if (cli_.json) return;
    const char* mark = s.skipped ? "skipped" : s.ok ? "ok" : "FAILED";
    std::fprintf(cli_.out, "%2zu. %-20s %-7s %s\n", steps_.size() + 1, s.name.c_str(), mark,
                 s.detail.c_str());
    for (const std::string& l : s.lines) std::fprintf(cli_.out, "    %-20s         %s\n", "", l.c_str());
    std::fflush(cli_.out);
  }

  Cli& cli_;
  const bool json_;
  const char* token_;
  std::vector<Step> steps_;
};

// A key family of the demo: its container and the public keys the token exported.
struct DemoFamily {
  DemoFamily(const char* t, const char* k, const char* c, u32 a) : title(t), kind(k), container(c), alg(a) {}
  const char* title;      // "SM2", "RSA-2048"
  const char* kind;       // "SM2", "RSA": the family in step names
  const char* container;  // the container's name
  u32 alg;                // ASYM_ALG_*
  OBR_HANDLE handle = 0;  // the open container
  std::vector<u8> signPub, exchPub;  // ObrReadPubKey's blobs of the two pairs
  bool created = false;    // the container was made in this run
  bool generated = false;  // both pairs were made and read back
};

// The demo's key work on the logged-in application of the demo token (demo_keys.cpp): two
// containers, since a container holds keys of one family; in each a signature pair and an
// exchange pair; a signature by each signature pair, checked outside from the exported public
// key; a message encrypted outside to each exchange key and decrypted by the token. The
// containers are deleted by CleanUp, on the fresh login after the hot-plug.
class DemoKeys {
 public:
  // `main` may be null when the library could not be reached: then every step is skipped.
  DemoKeys(const ObrFunctionList* main, const u32& port) : main_(main), port_(port) {}
  DemoKeys(const DemoKeys&) = delete;
  DemoKeys& operator=(const DemoKeys&) = delete;
  ~DemoKeys() { Close(); }

  // The key steps in order, on `app`; listed as skipped unless `ready`.
  void Run(Demo& demo, bool ready, OBR_HANDLE app);
  // Closes the containers (the hot-plug would end their handles anyway).
  void Close();
  // Deletes the containers this run created (false after filling the step).
  bool CleanUp(OBR_HANDLE app, Step& s);
  bool Made() const { return sm2_.created || rsa_.created; }

 private:
  bool Containers(OBR_HANDLE app, Step& s);
  bool Generate(bool quiet, Cli& cli, DemoFamily& f, Step& s);
  bool Sign(DemoFamily& f, Step& s);
  bool Decrypt(DemoFamily& f, Step& s);

  const ObrFunctionList* main_;
  const u32& port_;  // the demo token's port, known once enumeration has run
  DemoFamily sm2_{"SM2", "SM2", "obr-demo-sm2", ASYM_ALG_ECC};
  DemoFamily rsa_{"RSA-2048", "RSA", "obr-demo-rsa", ASYM_ALG_RSA2048};
};

// The outside checker's step: which library checks, and its SM3 of "abc" against the published
// value.
bool CheckerStep(Step& s);
// The token's SM3 of a message on `port`, compared with the outside checker's.
bool TokenDigestStep(const ObrFunctionList& main, u32 port, Step& s);

}  // namespace obr::cli
