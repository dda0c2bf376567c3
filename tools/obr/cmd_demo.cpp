// obr demo: the road of a typical request, walked on a virtual token of its own. The demo token
// is made once in the default store through the software token driver's control export; the
// user's other tokens are never touched, and a second run finds the token and uses it again.
#include <cstring>
#include <functional>

#include "app_session.h"
#include "base/ascii.h"
#include "base/secret.h"
#include "commands.h"
#include "demo.h"
#include "devices.h"
#include "obrion/obr_aux.h"
#include "obrion/obr_driver.h"
#include "platform/platform.h"
#include "softtoken_driver.h"

namespace obr::cli {
namespace {

const char kDemoUsage[] =
    "Usage: obr demo [--timeout SECONDS] [--gui]\n"
    "\n"
    "Walks the road of a typical request through the library, printing each step and its\n"
    "result: the outside checker (OpenSSL; libgcrypt in the Windows build), the main table's\n"
    "version grant, the virtual demo token (made once, in the default token store, and plugged\n"
    "in), enumeration, device information, its application and user PIN (the token's default; a\n"
    "wrong PIN once shows the tries left, the right one restores them), two containers with an\n"
    "SM2 and an RSA-2048 signature pair and exchange pair, a signature by each checked outside\n"
    "from the exported public key, a message encrypted outside to each exchange key and\n"
    "decrypted by the token, a file stored and read back, the token's SM3 compared with the\n"
    "checker's, a hot-plug event seen through ObrWaitForDevEvent (the demo token is pulled out,\n"
    "its port answers that no device is there, and it is plugged in again), random bytes from\n"
    "the token, the clean-up of what it made, software digests and DES.\n"
    "\n"
    "Only the token named \"obr-demo\" is touched; running the demo again reuses it.\n"
    "--timeout: how long to wait for each hot-plug event (default 20 seconds).\n"
    "--gui: the user PIN is asked in the library's PIN dialog (ObrUIGetPin) instead of the\n"
    "token's default being used.\n"
    "Exit status 0 when every step succeeded.\n";

constexpr const char* kDemoToken = "obr-demo";
constexpr const char* kDemoLabel = "Obrion demo token";
// The demo token's application and user PIN: what the software token gives a new token.
constexpr const char* kDemoApp = "DEFAULT";
constexpr const char* kDemoUserPin = "123456";
constexpr const char* kDemoWrongPin = "000000";
constexpr const char* kDemoFile = "obr-demo.txt";
constexpr const char kDemoText[] = "stored on the token by obr demo";

// Waits for the demo port's event of the expected type, asking without blocking so the time
// limit holds. Events of other ports (the user's own tokens) are noted and passed over.
bool AwaitEvent(const ObrFunctionList& main, u32 demoPort, u32 expected, u32 timeoutMs,
                Step& s, const std::string& action) {
  // Elapsed time is taken by unsigned subtraction, which stays right when the tick counter wraps:
  // from 0xFFFFFFF0 to 0x00000010 it gives 32 ms.
  const u32 started = platform::TickCountMs();
  for (;;) {
    u32 port = 0, event = 0;
    const u32 rc = main.ObrWaitForDevEvent(&port, &event, OBR_WAIT_POLL);
    if (rc == 0) {
      if (port == demoPort && event == expected) {
        const u32 ms = platform::TickCountMs() - started;
        s.lines.push_back(action + ": ObrWaitForDevEvent reported port " + std::to_string(port) +
                          " " + EventName(event) + " after " + std::to_string(ms) + " ms");
        return true;
      }
      // An unexpected event on the demo port ends the wait at once instead of being passed over.
      // The caller therefore has to empty the queue before its first wait, or an old event would
      // fail the step here.
      if (port == demoPort) {
        return Demo::Fail(s, "ObrWaitForDevEvent reported port " + std::to_string(port) + " " +
                                 EventName(event) + " where " + EventName(expected) +
                                 " was expected (did another program plug it?)");
      }
      s.lines.push_back("(another device: port " + std::to_string(port) + " " + EventName(event) + ")");
      // Asks again without sleeping, so a run of queued events from other ports is worked off
      // quickly.
      continue;
    }
    if (rc != RC_NO_EVENT) return Demo::Fail(s, "ObrWaitForDevEvent", rc);
    // The limit is looked at only when no event is waiting, so an event already queued when the
    // time runs out is still taken and judged.
    if (platform::TickCountMs() - started >= timeoutMs) {
      return Demo::Fail(s, action + ": no " + std::string(EventName(expected)) + " event within " +
                               std::to_string(timeoutMs / 1000) + " s");
    }
    // Gives up the processor between questions; without it the loop would spin for the whole
    // waiting time.
    platform::SleepMs(20);
  }
}

// Hashes the three bytes "abc" with both algorithms through Init, Update and Final, and compares
// the lower-case hex with the published digests. The first mismatch or error code ends the step.
bool DigestStep(const ObrAuxFunctionList& aux, Step& s) {
  struct Case {
    u32 alg;
    const char* name;
    const char* expected;
  } cases[] = {{OBR_AUX_HASH_MD5, "MD5", "900150983cd24fb0d6963f7d28e17f72"},
               {OBR_AUX_HASH_SHA1, "SHA-1", "a9993e364706816aba3e25717850c26c9cd0d89d"}};
  for (const Case& c : cases) {
    ObrAuxHash* h = nullptr;
    u32 rc = aux.ObrAuxHashInit(&h, c.alg);
    if (rc != 0) return Demo::Fail(s, "ObrAuxHashInit", rc);
    const u8 abc[] = {'a', 'b', 'c'};
    rc = aux.ObrAuxHashUpdate(h, abc, 3);
    // Sized for SHA-1, the longer of the two digests; MD5 fills only the first OBR_AUX_MD5_LEN
    // bytes, and only those are turned into hex below.
    u8 out[OBR_AUX_SHA1_LEN] = {};
    // Final is called even when Update failed, and Update's code is examined only afterwards;
    // returning in between would leave a hash that was begun and never finished.
    const u32 finalRc = aux.ObrAuxHashFinal(h, out);
    if (rc != 0) return Demo::Fail(s, "ObrAuxHashUpdate", rc);
    if (finalRc != 0) return Demo::Fail(s, "ObrAuxHashFinal", finalRc);
    const std::string got =
        ToHex(out, c.alg == OBR_AUX_HASH_MD5 ? OBR_AUX_MD5_LEN : OBR_AUX_SHA1_LEN);
    if (got != c.expected)
      return Demo::Fail(s, std::string(c.name) + "(\"abc\") = " + got + ", expected " + c.expected);
    s.lines.push_back(std::string(c.name) + "(\"abc\") = " + got + " (the published value)");
  }
  s.detail = "MD5 and SHA-1 in the library's software";
  return true;
}

bool DesStep(const ObrAuxFunctionList& aux, Step& s) {
  // The FIPS 81 answer for single DES in ECB.
  SymKeyObject key;
  std::memset(&key, 0, sizeof key);
  const u8 k1[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  std::memcpy(key.m_pu1Key, k1, 8);
  key.m_u1KeyLen = 8;
  key.m_u1AlgId = OBR_AUX_DES_SINGLE;
  key.m_u1Padding = OBR_AUX_PAD_NONE;
  const u8 plain[8] = {'N', 'o', 'w', ' ', 'i', 's', ' ', 't'};
  u8 cipher[16] = {};
  u32 len = sizeof cipher;
  u32 rc = aux.ObrAuxDesEncrypt(&key, plain, 8, cipher, &len, 1);
  if (rc != 0) return Demo::Fail(s, "ObrAuxDesEncrypt", rc);
  const std::string got = ToHex(cipher, len <= sizeof cipher ? len : 0);
  if (got != "3fa40e8a984d4815")
    return Demo::Fail(s, "DES(\"Now is t\") = " + got + ", expected 3fa40e8a984d4815");
  s.lines.push_back("DES-ECB(0123456789ABCDEF, \"Now is t\") = " + got + " (FIPS 81)");

  // Three-key triple DES in CBC with PKCS #5 padding, there and back.
  Wiped<SymKeyObject> key3;
  SymKeyObject& t = key3.value;
  for (int i = 0; i < 24; ++i) t.m_pu1Key[i] = static_cast<u8>(0x10 + 7 * i);
  t.m_u1KeyLen = 24;
  t.m_u1AlgId = OBR_AUX_DES_TDES3;
  t.m_u1ChainMode = OBR_AUX_CHAIN_CBC;
  t.m_u1Padding = OBR_AUX_PAD_PKCS5;
  const char message[] = "a typical request, enciphered";
  const u32 mlen = static_cast<u32>(std::strlen(message));
  u8 enc[64] = {}, dec[64] = {};
  u32 encLen = sizeof enc, decLen = sizeof dec;
  rc = aux.ObrAuxDesEncrypt(&t, reinterpret_cast<const u8*>(message), mlen, enc, &encLen, 1);
  if (rc != 0) return Demo::Fail(s, "ObrAuxDesEncrypt", rc);
  if (encLen > sizeof enc || encLen % 8 != 0) return Demo::Fail(s, "triple DES gave a bad length");
  rc = aux.ObrAuxDesDecrypt(&t, enc, encLen, dec, &decLen, 1);
  if (rc != 0) return Demo::Fail(s, "ObrAuxDesDecrypt", rc);
  if (decLen != mlen || std::memcmp(dec, message, mlen) != 0)
    return Demo::Fail(s, "triple DES did not give the message back");
  s.lines.push_back("3DES-CBC-PKCS5: " + std::to_string(mlen) + " bytes -> " +
                    std::to_string(encLen) + " bytes -> the same " + std::to_string(mlen) + " bytes");
  s.detail = "DES and triple DES in the library's software";
  return true;
}

}  // namespace

int RunDemo(Cli& cli, const Args& args) {
  ParsedArgs p;
  std::string error;
  if (!ParseArgs(args, {{"--timeout", true}}, p, error)) return UsageError(cli, error, kDemoUsage);
  if (p.help) return PrintUsage(cli, kDemoUsage);
  if (!p.positional.empty()) return UsageError(cli, "demo takes no arguments", kDemoUsage);
  u32 timeout = 20;
  if (p.Has("--timeout") && !ParseU32(p.Value("--timeout"), timeout, 1, 3600))
    return UsageError(cli, "--timeout needs a number of seconds, 1..3600", kDemoUsage);

  if (!cli.json) {
    std::fprintf(cli.out, "obr demo: the road of a typical request, on the virtual token \"%s\"\n\n",
                 kDemoToken);
    std::fflush(cli.out);
  }
  Demo demo(cli, kDemoToken);
  const ObrFunctionList* main = nullptr;
  const ObrAuxFunctionList* aux = nullptr;
  SoftTokenDriver driver;
  u32 port = 0;

  const bool tables = demo.Run("library", [&](Step& s) {
    main = cli.Main();
    aux = cli.Aux();
    if (main == nullptr || aux == nullptr) return Demo::Fail(s, "cannot reach the tables of " + cli.LibraryFile());
    s.detail = cli.LibraryFile();
    s.lines.push_back("main and aux tables filled by ObrGetFunctionList and ObrGetAuxFunctionList");
    return true;
  });
  const bool outside = demo.Run("outside checker", CheckerStep);

  bool devices = demo.After(tables, "version grant", [&](Step& s) {
    auto getter = reinterpret_cast<PFN_ObrGetFunctionList>(cli.Symbol("ObrGetFunctionList"));
    if (getter == nullptr) return Demo::Fail(s, "no ObrGetFunctionList");
    ObrFunctionList t;
    std::memset(&t, 0, sizeof t);
    t.u4Major = 1;
    t.u4Minor = 2;
    if (const u32 rc = getter(&t)) return Demo::Fail(s, "ObrGetFunctionList", rc);
    const std::string grant = std::to_string(static_cast<u32>(t.u4Major)) + "." +
                              std::to_string(static_cast<u32>(t.u4Minor));
    s.detail = "requested 1.2, granted " + grant;
    if (t.ObrGetDevPort == nullptr || t.ObrGetDevName == nullptr)
      return Demo::Fail(s, s.detail + ", but the name lookups of 1.1 are missing");
    s.lines.push_back("ObrGetDevPort and ObrGetDevName are filled");
    return true;
  });

  devices = demo.After(devices, "demo token", [&](Step& s) {
    if (!FileExists(cli.DriverFile()))
      return Demo::Fail(s, "the token driver library " + cli.DriverFile() + " is missing");
    if (!driver.Open(cli))
      return Demo::Fail(s, "cannot reach the software token driver " + cli.DriverFile());
    const SoftTokenControlTable& ctl = driver.Control();
    SoftTokenCreateParams params;
    std::memset(&params, 0, sizeof params);
    params.m_u4Size = sizeof params;
    params.m_szName = kDemoToken;
    params.m_szLabel = kDemoLabel;
    const u32 created = ctl.Create(nullptr, &params);
    if (created != SAR_OK && created != SAR_FILE_ALREADY_EXIST)
      return Demo::Fail(s, "creating the demo token", created);
    const u32 plugged = ctl.Plug(nullptr, kDemoToken);
    if (plugged == SAR_FILEERR)
      return Demo::Fail(s, "plugging the demo token", plugged,
                        "its file is damaged; `obr token delete obr-demo` removes it");
    if (plugged != SAR_OK) return Demo::Fail(s, "plugging the demo token", plugged);
    s.detail = created == SAR_OK ? "created and plugged in" : "found from an earlier run, plugged in";
    const std::string store = driver.StoreDir();
    if (!store.empty()) s.lines.push_back("store " + store);
    s.lines.push_back("driver " + driver.File());
    return true;
  });

  devices = demo.After(devices, "enumeration", [&](Step& s) {
    std::vector<u32> ports;
    u32 list[OBR_PORT_MAX] = {};
    u32 count = OBR_PORT_MAX;
    // The first enumeration initialises the library: settings, driver, device scan, event thread.
    const u32 rc = main->ObrEnumDev(list, &count);
    if (rc != 0) return Demo::Fail(s, "ObrEnumDev", rc, cli.ExplainInitFailure(rc));
    if (count > OBR_PORT_MAX) return Demo::Fail(s, "ObrEnumDev reported more ports than exist");
    std::string shown;
    for (u32 i = 0; i < count; ++i) {
      const std::string name = DeviceName(*main, list[i]);
      shown += (shown.empty() ? "" : ", ") + std::to_string(list[i]) + " " + name;
    }
    const u32 found = main->ObrGetDevPort(kDemoToken, &port);
    if (found != 0 || port < OBR_PORT_MIN || port > OBR_PORT_MAX)
      return Demo::Fail(s, "ObrGetDevPort finds no port for \"" + std::string(kDemoToken) + "\"");
    bool listed = false;
    for (u32 i = 0; i < count; ++i) listed = listed || list[i] == port;
    if (!listed || !ascii::EqualFold(DeviceName(*main, port), kDemoToken))
      return Demo::Fail(s, "the demo token's port " + std::to_string(port) + " is not occupied");
    s.detail = "ObrEnumDev: " + std::to_string(count) + " device(s); the demo token is on port " +
               std::to_string(port);
    s.lines.push_back("ports: " + shown);
    return true;
  });

  devices = demo.After(devices, "device information", [&](Step& s) {
    DevInfoRecord info{};
    if (const u32 rc = main->ObrGetDevInfo(port, &info)) return Demo::Fail(s, "ObrGetDevInfo", rc);
    s.detail = "ObrGetDevInfo(" + std::to_string(port) + ")";
    s.lines.push_back("manufacturer " + FieldText(info.m_szManufacturer, sizeof info.m_szManufacturer));
    s.lines.push_back("issuer       " + FieldText(info.m_szIssuer, sizeof info.m_szIssuer));
    s.lines.push_back("label        " + FieldText(info.m_szLabel, sizeof info.m_szLabel));
    s.lines.push_back("serial       " + FieldText(info.m_szSerialNumber, sizeof info.m_szSerialNumber));
    s.lines.push_back("capabilities " + SymmetricCapabilities(info.m_u4AlgSymCap) + "; " +
                      AsymmetricCapabilities(info.m_u4AlgAsymCap) + "; " +
                      HashCapabilities(info.m_u4AlgHashCap));
    s.lines.push_back("space        " + std::to_string(info.m_u4FreeSpace) + " bytes free of " +
                      std::to_string(info.m_u4TotalSpace));
    return true;
  });


  OBR_HANDLE app = 0;
  // The user PIN: the token's default, or with --gui what the user enters in the dialog.
  SecretString userPin(kDemoUserPin);
  const auto verifyUser = [&](Step& s, OBR_HANDLE h) {
    const u32 rc = main->ObrVerifyPin(h, userPin.data(), static_cast<u32>(userPin.size()), OBR_PIN_USER);
    if (rc != 0)
      return Demo::Fail(s, "ObrVerifyPin", rc,
                        PinWords(rc, "user PIN") + (cli.gui ? std::string(" (the PIN entered in the dialog)")
                                                            : std::string(" (the demo expects the default user PIN ") +
                                                                  kDemoUserPin + ")"));
    return true;
  };
  bool apps = demo.After(devices, "application", [&](Step& s) {
    if (const u32 rc = main->ObrOpenApp(port, kDemoApp, &app)) return Demo::Fail(s, "ObrOpenApp", rc);
    s.detail = std::string("ObrOpenApp(") + std::to_string(port) + ", \"" + kDemoApp + "\")";
    return true;
  });
  apps = demo.After(apps, "user PIN", [&](Step& s) {
    if (cli.gui) {
      const u32 rc = AskPinDialog(cli, OBR_PIN_USER, userPin);
      // 0xFFFFFFFF is also RC_SIBLING_NAME_FAILED; from a dialog it is the cancel.
      if (rc == RC_DIALOG_CANCELLED)
        return Demo::Fail(s, "ObrUIGetPin: 0xFFFFFFFF RC_DIALOG_CANCELLED: " + DialogWords(rc, "user PIN"));
      if (rc != 0) return Demo::Fail(s, "ObrUIGetPin", rc);
      if (userPin.empty()) return Demo::Fail(s, "ObrUIGetPin gave an empty user PIN");
    }
    if (!verifyUser(s, app)) return false;
    s.detail = cli.gui ? std::string("ObrVerifyPin: the user PIN entered in ObrUIGetPin's dialog is right")
                       : std::string("ObrVerifyPin: the default user PIN ") + kDemoUserPin + " is right";
    s.lines.push_back("the login lasts as long as this process");
    return true;
  });
  apps = demo.After(apps, "wrong PIN", [&](Step& s) {
    u8 max = 0, before = 0, after = 0;
    u32 isDefault = 0;
    if (const u32 rc = main->ObrGetUserPinInfo(app, &max, &before, &isDefault))
      return Demo::Fail(s, "ObrGetUserPinInfo", rc);
    if (before < 2) return Demo::Fail(s, "the user PIN has " + std::to_string(before) + " tries left; the demo spends none");
    const u32 wrong = main->ObrVerifyPin(app, kDemoWrongPin, static_cast<u32>(std::strlen(kDemoWrongPin)),
                                         OBR_PIN_USER);
    if (wrong != RC_PIN_WRONG + static_cast<u32>(before - 1)) {
      verifyUser(s, app);  // give the try back whatever happened
      return Demo::Fail(s, "ObrVerifyPin with a wrong PIN", wrong, "expected a wrong PIN with " +
                                                                      std::to_string(before - 1) + " tries left");
    }
    s.lines.push_back(std::string("wrong PIN ") + kDemoWrongPin + ": " + DescribeResult(wrong) + ": " +
                      PinWords(wrong, "user PIN"));
    if (!verifyUser(s, app)) return false;
    if (const u32 rc = main->ObrGetUserPinInfo(app, &max, &after, &isDefault))
      return Demo::Fail(s, "ObrGetUserPinInfo", rc);
    if (after != max) return Demo::Fail(s, "the right PIN left " + std::to_string(after) + " of " + std::to_string(max) + " tries");
    s.lines.push_back("right PIN: the tries are back at " + std::to_string(after) + " of " + std::to_string(max));
    s.detail = "tries left " + std::to_string(before) + " -> " + std::to_string(before - 1) + " -> " +
               std::to_string(after);
    return true;
  });
  DemoKeys keys(main, port);
  keys.Run(demo, apps && outside, app);
  bool stored = false;
  apps = demo.After(apps, "file", [&](Step& s) {
    const u32 size = sizeof kDemoText - 1;
    // A file left by an interrupted run is made again.
    OBR_HANDLE h = 0;
    if (main->ObrOpenFile(app, kDemoFile, &h) == 0) main->ObrDeleteFile(app, kDemoFile);
    u32 rc = main->ObrCreateFile(app, kDemoFile, size, OBR_RIGHT_ANYONE, OBR_RIGHT_USER, 0);
    if (rc != 0) return Demo::Fail(s, "ObrCreateFile", rc);
    stored = true;
    if ((rc = main->ObrOpenFile(app, kDemoFile, &h))) return Demo::Fail(s, "ObrOpenFile", rc);
    if ((rc = main->ObrWriteFile(h, kDemoText, 0, size))) return Demo::Fail(s, "ObrWriteFile", rc);
    char back[sizeof kDemoText] = {};
    if ((rc = main->ObrReadFile(h, back, 0, size))) return Demo::Fail(s, "ObrReadFile", rc);
    if (std::memcmp(back, kDemoText, size) != 0) return Demo::Fail(s, "the file read back differs from what was written");
    s.detail = std::string("\"") + kDemoFile + "\" of " + std::to_string(size) + " bytes written and read back";
    s.lines.push_back(std::string("\"") + kDemoText + "\"");
    return true;
  });
  devices = demo.After(devices && outside, "token digest",
                       [&](Step& s) { return TokenDigestStep(*main, port, s); }) && devices;
  devices = demo.After(devices, "hot-plug event", [&](Step& s) {
    // What happened before this step is not what it shows.
    u32 ignoredPort = 0, ignoredEvent = 0;
    for (int i = 0; i < 64 && main->ObrWaitForDevEvent(&ignoredPort, &ignoredEvent, OBR_WAIT_POLL) == 0;
         ++i) {
    }
    const SoftTokenControlTable& ctl = driver.Control();
    if (const u32 rc = ctl.Unplug(nullptr, kDemoToken)) return Demo::Fail(s, "unplugging the demo token", rc);
    if (!AwaitEvent(*main, port, OBR_EVENT_REMOVED, timeout * 1000, s, "pulled out")) {
      ctl.Plug(nullptr, kDemoToken);  // leave it as it was found
      return false;
    }
    // The port is empty now: the next operation on it says so.
    OBR_HANDLE gone = 0;
    const u32 absent = main->ObrOpenApp(port, kDemoApp, &gone);
    if (absent != RC_BAD_PORT) {
      ctl.Plug(nullptr, kDemoToken);
      return Demo::Fail(s, "ObrOpenApp on the empty port", absent, "expected " + DescribeResult(RC_BAD_PORT));
    }
    s.lines.push_back("ObrOpenApp on port " + std::to_string(port) + ": " + DescribeResult(absent) + ": " +
                      CodeWords(absent));
    if (const u32 rc = ctl.Plug(nullptr, kDemoToken)) return Demo::Fail(s, "plugging the demo token", rc);
    if (!AwaitEvent(*main, port, OBR_EVENT_INSERTED, timeout * 1000, s, "plugged in")) return false;
    u32 again = 0;
    if (main->ObrGetDevPort(kDemoToken, &again) != 0 || again != port)
      return Demo::Fail(s, "the demo token came back on another port");
    s.detail = "removed and inserted on port " + std::to_string(port) + ", seen by the event thread";
    return true;
  });

  devices = demo.After(devices, "random bytes", [&](Step& s) {
    u8 bytes[16] = {};
    if (const u32 rc = main->ObrGetRand(port, bytes, sizeof bytes)) return Demo::Fail(s, "ObrGetRand", rc);
    s.detail = "ObrGetRand(" + std::to_string(port) + ", 16) = " + ToHex(bytes, sizeof bytes);
    return true;
  });
  // The removal ended the login and the handles: the clean-up opens and logs in again.
  demo.After(devices && (stored || keys.Made()), "clean-up", [&](Step& s) {
    if (const u32 rc = main->ObrOpenApp(port, kDemoApp, &app)) return Demo::Fail(s, "ObrOpenApp", rc);
    if (!verifyUser(s, app)) return false;
    if (stored) {
      if (const u32 rc = main->ObrDeleteFile(app, kDemoFile)) return Demo::Fail(s, "ObrDeleteFile", rc);
      s.lines.push_back(std::string("ObrDeleteFile(\"") + kDemoFile + "\")");
    }
    if (keys.Made()) {
      if (!keys.CleanUp(app, s)) return false;
      s.lines.push_back("ObrDeleteContainer: the containers with their keys");
    }
    s.detail = "what the demo made is deleted; the token is as it was";
    return true;
  });
  // The software steps need only the tables, not the devices.
  demo.After(tables, "software digests", [&](Step& s) { return DigestStep(*aux, s); });
  demo.After(tables, "software DES", [&](Step& s) { return DesStep(*aux, s); });
  return demo.Finish();
}

}  // namespace obr::cli
