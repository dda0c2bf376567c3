// obr as a user meets it: usage and exit codes, --json output, missing files reported in words,
// and the aux commands against published answers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "obr_runner.h"

namespace obr::test {
namespace {

// Runs the obr program as a separate process and checks its exit status, its two output streams
// and its JSON documents. Most tests walk a table of cases, each with a phrase that names it when
// a check fails; Run gives the raw output, while RunJson also takes the expected status and gives
// the parsed document. Status 2 stands for wrong usage and 1 for a command that was understood but
// failed. Input files and results live in the test's home, and copies of the library with chosen
// neighbours live in temporary folders.
bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

using ObrCli = ObrTest;

// Every row must end in status 2 with the usage on the error stream. Several rows sit just past a
// limit: port 33, a label of 33 bytes, 65537 random bytes from a token and 1048577 from the aux
// source.
TEST_F(ObrCli, BadArgumentsGetTheUsageAndStatusTwo) {
  struct Case {
    std::vector<std::string> args;
    const char* why;
  } cases[] = {
      {{}, "no command at all"},
      {{"bogus"}, "unknown command"},
      {{"--bogus", "devices"}, "unknown global option"},
      {{"--library"}, "--library without its path"},
      {{"help", "bogus"}, "help for an unknown command"},
      {{"devices", "extra"}, "devices takes no arguments"},
      {{"devices", "--nope"}, "unknown option of a command"},
      {{"watch", "--count", "0"}, "zero events to wait for"},
      {{"watch", "--timeout", "soon"}, "a time that is not a number"},
      {{"label", "1"}, "label without its text"},
      {{"label", "0", "x"}, "port 0 does not exist"},
      {{"label", "33", "x"}, "port 33 does not exist"},
      {{"label", "1", std::string(33, 'L')}, "a label longer than the 32-byte field"},
      {{"random", "1", "0"}, "zero random bytes"},
      {{"random", "1", "65537"}, "more random bytes than one call gives"},
      {{"random", "one", "8"}, "a port that is not a number"},
      {{"apdu", "1"}, "apdu without a command"},
      {{"apdu", "1", "00A4G0"}, "a command that is not hexadecimal"},
      {{"apdu", "1", "00A"}, "an odd number of digits"},
      {{"aux"}, "aux without a subcommand"},
      {{"aux", "crc32"}, "unknown aux subcommand"},
      {{"aux", "md5", "--nope"}, "unknown digest option"},
      {{"aux", "des", "--key-hex", "0123456789ABCDEF"}, "neither encrypt nor decrypt"},
      {{"aux", "des", "encrypt", "--alg", "rc4", "--key-hex", "00"}, "unknown algorithm"},
      {{"aux", "des", "encrypt", "--mode", "ctr", "--key-hex", "0123456789ABCDEF"}, "unknown mode"},
      {{"aux", "des", "encrypt", "--padding", "zero", "--key-hex", "0123456789ABCDEF"},
       "unknown padding"},
      {{"aux", "des", "encrypt", "--key-hex", "0123"}, "a key of the wrong length for DES"},
      {{"aux", "des", "encrypt", "--alg", "tdes2", "--key-hex", "0123456789ABCDEF"},
       "an 8-byte key for two-key triple DES"},
      {{"aux", "des", "encrypt", "--mode", "ecb", "--iv", "0000000000000000", "--key-hex",
        "0123456789ABCDEF"},
       "an IV without CBC"},
      {{"aux", "des", "encrypt", "--iv", "00", "--key-hex", "0123456789ABCDEF"}, "a short IV"},
      {{"aux", "des", "encrypt", "--key-hex", "0123456789ABCDEF", "--key-file", "k"},
       "two key sources"},
      {{"aux", "des", "encrypt"}, "no key source and no terminal to ask"},
      {{"aux", "rsa-gen", "512"}, "a key size the library does not make"},
      {{"aux", "random", "0"}, "zero random bytes"},
      {{"aux", "random", "1048577"}, "more than the limit"},
      {{"aux", "fromhex", "41", "--in", "x"}, "the text twice"},
      {{"trace", "--lines", "many"}, "a line count that is not a number"},
      {{"version", "1"}, "a version without its minor part"},
      {{"token"}, "token without a subcommand"},
      {{"token", "eject", "k"}, "unknown token command"},
      {{"token", "create"}, "create without a name"},
      {{"token", "create", std::string(260, 'n')}, "a name of 260 bytes, more than a device name holds"},
      {{"token", "create", "k", "--user-retries", "16"}, "a retry limit above 15"},
      {{"token", "create", "k", "--auth-key", "0011"}, "an authentication key that is not 16 bytes"},
      {{"token", "create", "k", "--prompt-pins", "--user-pin", "123456"}, "prompt and a PIN at once"},
      {{"token", "plug"}, "plug without a name"},
      {{"token", "list", "--label", "x"}, "an option of create given to list"},
  };
  // The loop goes on after a failed row, and the trace text tells which row it was.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const ProcessResult r = Run(c.args);
    EXPECT_EQ(r.status, 2) << Printed(r);
    EXPECT_TRUE(Contains(r.err, "Usage: obr")) << Printed(r);
  }
}

// A caller that asked for JSON must get a document even when the arguments are wrong. The second
// argument of RunJson is the status expected, here 2 as in the words form.
TEST_F(ObrCli, UsageErrorsInJsonModeStillParse) {
  const JsonValue v = RunJson({"random", "1", "0"}, 2);
  EXPECT_EQ(v["error"]["what"].text, "usage");
  EXPECT_FALSE(v["error"]["message"].text.empty());
}

// Help that was asked for is a success: status 0 and text on standard output, unlike the usage
// shown after a mistake. The rows cover the flag before and after the command, the short -h and
// the help command.
TEST_F(ObrCli, EveryCommandAnswersHelpOnStandardOutput) {
  struct Case {
    std::vector<std::string> args;
    const char* usageStart;
  } cases[] = {
      {{"--help"}, "Usage: obr [--library PATH]"},
      {{"help"}, "Usage: obr [--library PATH]"},
      {{"help", "devices"}, "Usage: obr devices"},
      {{"--help", "watch"}, "Usage: obr watch"},
      {{"demo", "--help"}, "Usage: obr demo"},
      {{"devices", "--help"}, "Usage: obr devices"},
      {{"watch", "--help"}, "Usage: obr watch"},
      {{"label", "--help"}, "Usage: obr label"},
      {{"random", "-h"}, "Usage: obr random"},
      {{"apdu", "--help"}, "Usage: obr apdu"},
      {{"aux", "--help"}, "Usage: obr aux"},
      {{"aux", "md5", "--help"}, "Usage: obr aux md5"},
      {{"aux", "des", "--help"}, "Usage: obr aux des"},
      {{"aux", "rsa-gen", "--help"}, "Usage: obr aux rsa-gen"},
      {{"aux", "tohex", "--help"}, "Usage: obr aux tohex"},
      {{"aux", "fromhex", "--help"}, "Usage: obr aux fromhex"},
      {{"aux", "random", "--help"}, "Usage: obr aux random"},
      {{"trace", "--help"}, "Usage: obr trace"},
      {{"version", "--help"}, "Usage: obr version"},
      {{"token", "--help"}, "Usage: obr token"},
      {{"app", "--help"}, "Usage: obr app"},
      {{"pin", "verify", "--help"}, "Usage: obr pin"},
      {{"file", "--help"}, "Usage: obr file"},
      {{"container", "--help"}, "Usage: obr container"},
      {{"key", "gen", "--help"}, "Usage: obr key"},
      {{"cert", "--help"}, "Usage: obr cert"},
      {{"sign", "--help"}, "Usage: obr sign"},
      {{"verify", "--help"}, "Usage: obr verify"},
      {{"--help", "encrypt"}, "Usage: obr encrypt"},
      {{"help", "decrypt"}, "Usage: obr decrypt"},
      {{"hash", "--help"}, "Usage: obr hash"},
      {{"devauth", "--help"}, "Usage: obr devauth"},
      {{"devpin", "--help"}, "Usage: obr devpin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.usageStart);
    const ProcessResult r = Run(c.args);
    EXPECT_EQ(r.status, 0) << Printed(r);
    // Searching backwards from position 0 can match only at the start, so this tests a prefix:
    // nothing may be printed ahead of the usage.
    EXPECT_EQ(r.out.rfind(c.usageStart, 0), 0u) << Printed(r);
  }
  const ProcessResult v = Run({"--version"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out.rfind("obr ", 0), 0u) << Printed(v);
}

// A folder holding some of the staged files, for the cases where one of them is missing.
std::string PartialStage(const TempDir& dir, const std::vector<std::string>& names) {
  // A failed copy is recorded with the file's name but does not stop the caller, which still gets
  // the library's path.
  for (const std::string& n : names) {
    EXPECT_TRUE(CopyFileTo(Utf16(StagedFile(n)), dir.File(Utf16(n)))) << n;
  }
  return Utf8(dir.File(Utf16(LibraryName())));
}

// Covers a path with no file, a file that is no library, and the default library absent beside
// obr. Each must end in status 1 and a message with the library's file name, so the user can tell
// what to look for.
TEST_F(ObrCli, AMissingLibraryIsReportedInWords) {
  TempDir empty("obr-nolib");
  TempDir notALibrary("obr-badlib");
  const std::string fake = Utf8(notALibrary.File(Utf16(LibraryName())));
  { std::ofstream(std::filesystem::path(Utf16(fake))) << "this is not a library\n"; }
  // obr copied alone into a folder: its default library beside it is missing.
  TempDir lonely("obr-alone");
  // The program needs its .exe ending on Windows to be started there.
  const std::string lonelyObr = Utf8(lonely.File(IsWindows() ? u"obr.exe" : u"obr"));
  ASSERT_TRUE(CopyFileTo(Utf16(ObrProgram()), Utf16(lonelyObr)));
  // The copy must be executable to be run, whatever permissions the copying gave it.
  std::filesystem::permissions(std::filesystem::path(Utf16(lonelyObr)),
                               std::filesystem::perms::owner_all);

  struct Case {
    std::vector<std::string> argv;  // empty program: the staged obr
    // A phrase the error stream must hold; it tells a missing file from one that is there but
    // cannot be loaded.
    const char* words;
    const char* why;
  } cases[] = {
      {{"", "--library", Utf8(empty.File(Utf16(LibraryName()))), "devices"}, "is missing",
       "a path where no file is"},
      {{"", "--library", fake, "aux", "md5", "--text", "x"}, "cannot be loaded",
       "a file that is not a library"},
      {{lonelyObr, "version"}, "is missing", "the default library beside obr is absent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<std::string> argv = c.argv;
    // An empty first element stands for the staged program. The row is const, so the path goes
    // into a copy of its arguments.
    if (argv[0].empty()) argv[0] = ObrProgram();
    // RunProcess takes the whole argument list, program included, which the row with the lone copy
    // of obr needs.
    const ProcessResult r = RunProcess(argv, Environment());
    EXPECT_EQ(r.status, 1) << Printed(r);
    EXPECT_TRUE(Contains(r.err, c.words)) << Printed(r);
    EXPECT_TRUE(Contains(r.err, LibraryName())) << "the message names the file\n" << Printed(r);
  }
}

// The library itself loads here, but one of the files it needs beside it is absent. Both temporary
// folders are declared ahead of the table, because the rows hold paths into them and the folders
// must last until the runs are over.
TEST_F(ObrCli, AMissingDriverOrConfigurationIsReportedInWords) {
  TempDir noDriver("obr-nodrv");
  TempDir noConfig("obr-nocfg");
  struct Case {
    std::string library;
    const char* words;
    // A second phrase for the error stream: the file's name in the configuration row, but "is
    // missing" in the driver row.
    const char* file;
    const char* codeName;
    const char* why;
  } cases[] = {
      {PartialStage(noDriver, {LibraryName(), "TovikCFG.bin"}), "token driver library", "is missing",
       "RC_NOT_FOUND", "the driver is not beside the library"},
      {PartialStage(noConfig, {LibraryName(), DriverName()}), "configuration file", "TovikCFG.bin",
       "RC_FILE_OPEN_FAILED", "the configuration is not beside the library"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const ProcessResult r = Run({"--library", c.library, "devices"});
    EXPECT_EQ(r.status, 1) << Printed(r);
    EXPECT_TRUE(Contains(r.err, c.words)) << Printed(r);
    EXPECT_TRUE(Contains(r.err, c.file)) << Printed(r);
    EXPECT_TRUE(Contains(r.err, c.codeName)) << Printed(r);
    // The same failure again in JSON: the code's name must stand in its own field, and the message
    // must keep the wording of the plain form.
    const JsonValue v = RunJson({"--library", c.library, "devices"}, 1);
    EXPECT_EQ(v["error"]["code"]["name"].text, c.codeName);
    EXPECT_TRUE(Contains(v["error"]["message"].text, c.words));
  }
}

// Each digest is asked for twice, as JSON and in words, from text on the command line, a file or
// standard input. Empty input is a row of its own for both algorithms, since it must still give a
// digest.
TEST_F(ObrCli, DigestsMatchThePublishedValues) {
  const std::string file = InHome("message.txt");
  { std::ofstream(std::filesystem::path(Utf16(file)), std::ios::binary) << "message digest"; }
  struct Case {
    std::vector<std::string> args;
    // What the process gets on standard input; empty for the rows that take their data from --text
    // or a file.
    std::string input;
    const char* digest;
    const char* why;
  } cases[] = {
      {{"aux", "md5", "--text", ""}, "", "d41d8cd98f00b204e9800998ecf8427e", "MD5 of nothing"},
      {{"aux", "md5", "--text", "abc"}, "", "900150983cd24fb0d6963f7d28e17f72", "MD5 of abc"},
      {{"aux", "md5", file}, "", "f96b697d7cb7938d525a2f31aaf161d0", "MD5 of a file"},
      {{"aux", "sha1"}, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d", "SHA-1 of stdin"},
      {{"aux", "sha1", "-"}, "", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
       "SHA-1 of an empty stdin"},
      {{"aux", "sha1"}, std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
       "a million a's: many update calls"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<std::string> args{"--json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProcessResult r = Run(args, c.input);
    // Stops at a failed run, as there would be no digest document to parse.
    ASSERT_EQ(r.status, 0) << Printed(r);
    JsonValue v;
    std::string error;
    ASSERT_TRUE(ParseJson(r.out, v, error)) << error;
    EXPECT_EQ(v["digests"][0]["digest"].text, c.digest);
    // The words form shows the same digest, md5sum style.
    const ProcessResult words = Run(c.args, c.input);
    // The line must start with the digest and two spaces; the input's name may follow.
    EXPECT_EQ(words.out.rfind(std::string(c.digest) + "  ", 0), 0u) << Printed(words);
  }
}

// One unreadable input must not hide the digests of the others, yet the run as a whole has to
// report failure through status 1.
TEST_F(ObrCli, DigestOfAMissingFileFailsButTheOthersArePrinted) {
  const std::string file = InHome("abc.txt");
  { std::ofstream(std::filesystem::path(Utf16(file)), std::ios::binary) << "abc"; }
  const ProcessResult r = Run({"aux", "md5", InHome("absent.txt"), file});
  EXPECT_EQ(r.status, 1) << Printed(r);
  EXPECT_TRUE(Contains(r.err, "absent.txt")) << Printed(r);
  EXPECT_TRUE(Contains(r.out, "900150983cd24fb0d6963f7d28e17f72")) << Printed(r);

  // --json: one document for the run (ParseJson refuses a second), each input in its row.
  const JsonValue v = RunJson({"aux", "md5", InHome("absent.txt"), file}, 1);
  const JsonValue& rows = v["digests"];
  // The missing file keeps its row, so the rows match the arguments in number and order. The
  // assertion also guards the two lookups by index below.
  ASSERT_EQ(rows.items.size(), 2u);
  EXPECT_EQ(rows[0]["input"].text, InHome("absent.txt"));
  EXPECT_TRUE(Contains(rows[0]["error"]["message"].text, "cannot open")) << "the error in its row";
  EXPECT_EQ(rows[1]["digest"].text, "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(v["error"]["what"].text, "obr aux md5") << "and where every failure stands";
}

// Known answers: FIPS 81 for DES; triple DES applies the third key first, so a three-key answer
// is that of the usual keying with the first and third keys exchanged.
TEST_F(ObrCli, DesKnownAnswers) {
  // Where K1 = K2, the decryption in the middle of triple DES undoes the first encryption, so that
  // row must give the single DES answer 3fa40e8a984d4815 again. The answers are in lower case
  // because they are compared as text with what obr prints.
  struct Case {
    std::vector<std::string> options;
    const char* key;
    const char* plain;
    const char* cipher;
    const char* why;
  } cases[] = {
      {{"--alg", "des", "--mode", "ecb", "--padding", "none"}, "0123456789ABCDEF",
       "4e6f772069732074", "3fa40e8a984d4815", "FIPS 81 ECB"},
      {{"--alg", "des", "--mode", "cbc", "--padding", "none", "--iv", "1234567890ABCDEF"},
       "0123456789ABCDEF", "4e6f77206973207468652074696d6520666f7220616c6c20",
       "e5c7cdde872bf27c43e934008c389c0f683788499a7c05f6", "FIPS 81 CBC"},
      {{"--alg", "tdes2", "--mode", "ecb", "--padding", "none"},
       "0123456789ABCDEF0123456789ABCDEF", "4e6f772069732074", "3fa40e8a984d4815",
       "two-key triple DES with K1 = K2 is single DES"},
      {{"--alg", "tdes2", "--mode", "ecb", "--padding", "none"},
       "0123456789ABCDEF23456789ABCDEF01", "5468652071756663", "c44862f70cf2fbdc",
       "two-key triple DES"},
      {{"--alg", "tdes3", "--mode", "ecb", "--padding", "none"},
       "0123456789ABCDEF23456789ABCDEF01456789ABCDEF0123", "5468652071756663",
       "fbbc896f3c39b9d0", "three-key triple DES, third key first"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<std::string> enc{"aux", "des", "encrypt", "--key-hex", c.key, "--in-hex"};
    enc.insert(enc.end(), c.options.begin(), c.options.end());
    // The plaintext goes in as hexadecimal text on standard input, which --in-hex turns into
    // bytes.
    const JsonValue e = RunJson(enc, 0, c.plain);
    EXPECT_EQ(e["hex"].text, c.cipher);
    // Decryption starts from the published ciphertext, not from the output above, so a mistake
    // made alike in both directions cannot cancel out.
    std::vector<std::string> dec{"aux", "des", "decrypt", "--key-hex", c.key, "--in-hex"};
    dec.insert(dec.end(), c.options.begin(), c.options.end());
    const JsonValue d = RunJson(dec, 0, c.cipher);
    EXPECT_EQ(d["hex"].text, c.plain);
  }
}

// Runs 3 algorithms, 2 modes and 6 padding cases, which is 36 round trips of two processes each.
// Besides the data given back, the length of the ciphertext is checked, since it shows how much
// padding was added.
TEST_F(ObrCli, DesRoundTripsEveryKindModeAndPadding) {
  const std::string keyFile = InHome("key.hex");
  {
    std::ofstream f(std::filesystem::path(Utf16(keyFile)));
    // The file holds the same 24 bytes as the three-key string below, with a line end after the
    // sixteenth byte that the key reader has to skip.
    f << "00112233445566778899AABBCCDDEEFF\n0123456789ABCDEF\n";  // whitespace between bytes
  }
  const char* algs[] = {"des", "tdes2", "tdes3"};
  const std::size_t keyBytes[] = {8, 16, 24};
  const char* modes[] = {"ecb", "cbc"};
  const std::string data5 = "0102030405";
  const std::string data16 = "00112233445566778899aabbccddeeff";
  for (int a = 0; a < 3; ++a) {
    // Two digits make a byte, so the cut is at 16, 32 or 48 digits for the three algorithms.
    const std::string key = std::string("00112233445566778899AABBCCDDEEFF0123456789ABCDEF")
                                .substr(0, keyBytes[a] * 2);
    for (const char* mode : modes) {
      // With pkcs5, 5 bytes fill up to 8 and 16 bytes grow to 24. With iso, 5 bytes get 80 00 00,
      // which decryption leaves in place, while 16 bytes stay 16.
      struct Case {
        const char* padding;
        std::string data;
        std::size_t cipherBytes;
        std::string decrypted;  // what decryption gives back
        const char* why;
      } cases[] = {
          {"pkcs5", data5, 8, data5, "a partial block is filled up"},
          {"pkcs5", data16, 24, data16, "whole blocks get a whole padding block"},
          {"pkcs5", "", 8, "", "empty input is one padding block"},
          {"iso", data5, 8, data5 + "800000", "iso padding stays after decryption"},
          {"iso", data16, 16, data16, "iso adds no block to whole blocks"},
          {"none", data16, 16, data16, "whole blocks without padding"},
      };
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(algs[a]) + " " + mode + " " + c.padding + ": " + c.why);
        // The key from the command line for encryption and from a file for decryption: both
        // sources must give the same key.
        const std::vector<std::string> common{"--alg", algs[a], "--mode", mode, "--padding",
                                              c.padding, "--in-hex"};
        // CBC gets no --iv here, so encryption and decryption must start from the same default.
        // The expected sizes are those of ECB, so the output has no room for an IV.
        std::vector<std::string> enc{"aux", "des", "encrypt", "--key-hex", key};
        enc.insert(enc.end(), common.begin(), common.end());
        const JsonValue e = RunJson(enc, 0, c.data);
        EXPECT_EQ(e["hex"].text.size(), c.cipherBytes * 2);
        std::vector<std::string> dec{"aux", "des", "decrypt"};
        // Only the 24-byte key matches the file's contents; the shorter ones go on the command
        // line in both directions.
        if (keyBytes[a] == 24) {
          dec.insert(dec.end(), {"--key-file", keyFile});
        } else {
          dec.insert(dec.end(), {"--key-hex", key});
        }
        dec.insert(dec.end(), common.begin(), common.end());
        const JsonValue d = RunJson(dec, 0, e["hex"].text);
        EXPECT_EQ(d["hex"].text, c.decrypted);
      }
    }
  }
}

// Each failure must end in status 1 with a phrase that points at its cause. The zeroEnd block is
// made first because the table needs its ciphertext; its decryption names no padding, so the row
// relies on PKCS #5 being the default.
TEST_F(ObrCli, DesFailuresAreReportedWithTheirCodes) {
  const std::string badKey = InHome("bad.key");
  { std::ofstream(std::filesystem::path(Utf16(badKey))) << "not a key\n"; }
  const std::string shortKey = InHome("short.key");
  { std::ofstream(std::filesystem::path(Utf16(shortKey))) << "0123\n"; }
  const std::string key = "0123456789ABCDEF";
  // A block that ends in a zero byte: decrypted with PKCS #5 it can only be bad padding.
  const JsonValue zeroEnd = RunJson({"aux", "des", "encrypt", "--key-hex", key, "--mode", "ecb",
                                     "--padding", "none", "--in-hex"},
                                    0, "0102030405060700");
  struct Case {
    std::vector<std::string> args;
    // Standard input of the run: hexadecimal text in the rows with --in-hex, plain bytes in the
    // others.
    std::string input;
    const char* words;
    const char* why;
  } cases[] = {
      {{"encrypt", "--padding", "none", "--key-hex", key, "--in-hex"}, "0102030405",
       "RC_BAD_DATA_LENGTH", "no padding and a partial block"},
      {{"decrypt", "--key-hex", key, "--in-hex"}, "0102030405", "8-byte blocks",
       "a ciphertext that is not whole blocks"},
      {{"decrypt", "--mode", "ecb", "--key-hex", key, "--in-hex"}, zeroEnd["hex"].text, "padding",
       "a last byte of zero is no PKCS #5 padding"},
      {{"encrypt", "--key-file", badKey}, "x", "hexadecimal", "a key file without a key"},
      {{"encrypt", "--key-file", shortKey}, "x", "needs 8", "a key file with a short key"},
      {{"encrypt", "--key-file", InHome("absent.key")}, "x", "absent.key", "no such key file"},
      {{"encrypt", "--key-hex", key, "--in", InHome("absent.bin")}, "", "absent.bin",
       "no such input file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<std::string> args{"aux", "des"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProcessResult r = Run(args, c.input);
    EXPECT_EQ(r.status, 1) << Printed(r);
    EXPECT_TRUE(Contains(r.err, c.words)) << Printed(r);
    // Output goes on to files or pipes, so a failed run must not leave part of a result there.
    EXPECT_TRUE(r.out.empty()) << "nothing is written on failure\n" << Printed(r);
  }
}

// Data passes from file to file, and the key given on the command line must not come back on
// either stream.
TEST_F(ObrCli, DesWritesFilesAndNeverEchoesTheKey) {
  const std::string plain = InHome("plain.bin");
  const std::string cipher = InHome("cipher.bin");
  const std::string back = InHome("back.bin");
  // Zero, 0xFF, line feed, carriage return and 0x1A are bytes that text handling could end at or
  // change, on Windows above all.
  const std::vector<u8> data{'s', 'e', 'c', 'r', 'e', 't', 0, 0xFF, '\n', '\r', 0x1A};
  ASSERT_TRUE(WriteFileBytes(Utf16(plain), data));
  const std::string key = "FEDCBA98765432100123456789ABCDEF";
  const ProcessResult e = Run({"aux", "des", "encrypt", "--alg", "tdes2", "--key-hex", key,
                               "--in", plain, "--out", cipher});
  // The next run reads the file this one writes, so there is no point in going on after a failure.
  ASSERT_EQ(e.status, 0) << Printed(e);
  const ProcessResult d = Run({"aux", "des", "decrypt", "--alg", "tdes2", "--key-hex", key,
                               "--in", cipher, "--out", back});
  ASSERT_EQ(d.status, 0) << Printed(d);
  std::vector<u8> got;
  ASSERT_TRUE(ReadFileBytes(Utf16(back), got));
  EXPECT_EQ(got, data) << "binary bytes survive the round trip through files";
  for (const ProcessResult* r : {&e, &d}) {
    EXPECT_FALSE(Contains(r->out + r->err, key)) << Printed(*r);
  }
}

TEST_F(ObrCli, HexConversionAndRandomBytes) {
  // The length 3 is given outright, because the last byte is zero and would otherwise end the
  // string. The three bytes must come out as 0AFF00.
  const JsonValue to = RunJson({"aux", "tohex", "--upper"}, 0, std::string("\x0a\xff\x00", 3));
  EXPECT_EQ(to["hex"].text, "0AFF00");
  EXPECT_EQ(to["length"].number, 3);
  // A space and a line end between the pairs are skipped, so 41, 42 and 43 give ABC.
  const ProcessResult from = Run({"aux", "fromhex"}, "41 42\n43");
  EXPECT_EQ(from.status, 0) << Printed(from);
  EXPECT_EQ(from.out, "ABC");

  struct Case {
    std::vector<std::string> args;
    const char* words;
    const char* why;
  } failures[] = {
      {{"aux", "fromhex", "414"}, "odd number", "a digit without its pair"},
      {{"aux", "fromhex", "4G"}, "not a hexadecimal digit", "a letter beyond F"},
  };
  for (const Case& c : failures) {
    SCOPED_TRACE(c.why);
    const ProcessResult r = Run(c.args);
    EXPECT_EQ(r.status, 1) << Printed(r);
    EXPECT_TRUE(Contains(r.err, c.words)) << Printed(r);
  }

  const JsonValue rnd = RunJson({"aux", "random", "64"});
  const std::string hex = rnd["hex"].text;
  ASSERT_EQ(hex.size(), 128u);
  // The step of two keeps to byte borders: in a00b the zeros belong to two different bytes and do
  // not count.
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    EXPECT_NE(hex.substr(i, 2), "00") << "the aux source never gives a zero byte";
  }
  // Two runs must differ; a chance repeat of 64 random bytes is too unlikely to matter.
  EXPECT_NE(RunJson({"aux", "random", "64"})["hex"].text, hex);
}

// Minimal DER reading, enough to see the shape of a PKCS #1 key.
std::size_t DerLength(const std::vector<u8>& d, std::size_t at, std::size_t& header) {
  if (at + 2 > d.size()) return 0;
  std::size_t len = d[at + 1];
  header = 2;
  // The high bit marks the long form: the low seven bits count the length bytes that follow, high
  // byte first.
  if (len & 0x80) {
    const std::size_t n = len & 0x7F;
    len = 0;
    // The second condition keeps the reading inside the buffer when the data is cut short.
    for (std::size_t i = 0; i < n && at + 2 + i < d.size(); ++i) len = len << 8 | d[at + 2 + i];
    header += n;
  }
  return len;
}

// Writes both halves of a 1024-bit key as DER and checks their outer shape, then asks for a key
// without files to see what is printed.
TEST_F(ObrCli, RsaKeyGenerationWritesBothKeys) {
  const std::string pub = InHome("pub.der");
  const std::string priv = InHome("priv.der");
  const ProcessResult r = Run({"aux", "rsa-gen", "1024", "--format", "der", "--public", pub,
                               "--private", priv});
  ASSERT_EQ(r.status, 0) << Printed(r);
  // (Wine may add notes of its own on the error stream; the spinner's line names the work.)
  EXPECT_FALSE(Contains(r.err, "generating")) << "no spinner on a pipe: " << Printed(r);
  EXPECT_TRUE(r.out.empty()) << "keys go to the files, not to the screen\n" << Printed(r);
  std::vector<u8> p, q;
  ASSERT_TRUE(ReadFileBytes(Utf16(pub), p));
  ASSERT_TRUE(ReadFileBytes(Utf16(priv), q));
  // RSAPublicKey: SEQUENCE { INTEGER n (1024 bits), INTEGER 65537 }.
  std::size_t h = 0;
  // Makes sure of the five bytes that the comparison with the end of the key steps back over.
  ASSERT_GT(p.size(), 4u);
  EXPECT_EQ(p[0], 0x30);
  // Header and content must account for the whole file, so neither missing nor extra bytes pass.
  EXPECT_EQ(DerLength(p, 0, h) + h, p.size());
  std::size_t nh = 0;
  // The modulus is the first element inside the sequence, so it starts right after the outer
  // header h.
  const std::size_t nlen = DerLength(p, h, nh);
  EXPECT_EQ(p[h], 0x02);
  // A 1024-bit number takes 128 bytes, and DER puts a zero in front when the top bit is set, which
  // makes 129.
  EXPECT_GE(nlen, 128u);
  const std::vector<u8> e65537{0x02, 0x03, 0x01, 0x00, 0x01};
  EXPECT_TRUE(std::equal(e65537.begin(), e65537.end(), p.end() - 5));
  // RSAPrivateKey: SEQUENCE { INTEGER 0, ... }.
  ASSERT_GT(q.size(), 600u);
  EXPECT_EQ(q[0], 0x30);
  EXPECT_EQ(DerLength(q, 0, h) + h, q.size());

  // Without --format and file names the public key is printed as PEM text inside the document.
  const JsonValue v = RunJson({"aux", "rsa-gen", "1024"});
  EXPECT_EQ(v["bits"].number, 1024);
  EXPECT_EQ(v["public_key"].text.rfind("-----BEGIN RSA PUBLIC KEY-----", 0), 0u);
  EXPECT_FALSE(v.Has("private_file")) << "no private key is shown unless asked for a file";
}

TEST_F(ObrCli, VersionGrantsOfTheMainTable) {
  const JsonValue v = RunJson({"version", "0.0", "1.0", "1.1", "1.2", "1.9", "2.0"});
  struct Case {
    const char* requested;
    const char* granted;
    // Whether the grant has the name lookups, and whether it has slots 78 and 79, which come
    // later.
    bool names, late;
    const char* why;
  } cases[] = {
      {"0.0", "0.0", false, false, "the base table"},
      {"1.0", "0.0", false, false, "1.0 is below the first grant"},
      {"1.1", "1.1", true, false, "1.1 adds the name lookups"},
      {"1.2", "1.2", true, true, "1.2 adds two slots"},
      {"1.9", "1.2", true, true, "a higher minor gets the highest grant"},
      {"2.0", "1.2", true, true, "a higher major likewise"},
  };
  const JsonValue& grants = v["grants"];
  // The number of rows has to match before they are compared by position, in the order of the
  // request.
  ASSERT_EQ(grants.items.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].why);
    EXPECT_EQ(grants[i]["requested"].text, cases[i].requested);
    EXPECT_EQ(grants[i]["granted"].text, cases[i].granted);
    EXPECT_TRUE(grants[i]["base_slots"].boolean);
    EXPECT_EQ(grants[i]["name_slots"].boolean, cases[i].names);
    EXPECT_EQ(grants[i]["slots_78_79"].boolean, cases[i].late);
  }
}

TEST_F(ObrCli, TraceShowsTheStagedConfiguration) {
  const JsonValue v = RunJson({"trace"});
  EXPECT_EQ(v["level"].number, 0) << "the staged configuration has tracing off";
  // A missing member reads as a null value whose number is also 0, so the kind proves that the
  // level was really in the document.
  EXPECT_EQ(v["level"].kind, JsonValue::kNumber);
  EXPECT_EQ(v["path"].kind, JsonValue::kString);
  EXPECT_TRUE(Contains(v["config"].text, "TovikCFG.bin"));

  // A configuration named outright must exist; its absence is reported with both the code and the
  // file's name.
  const ProcessResult missing = Run({"trace", "--config", InHome("NoSuchCFG.bin")});
  EXPECT_EQ(missing.status, 1) << Printed(missing);
  EXPECT_TRUE(Contains(missing.err, "RC_FILE_OPEN_FAILED")) << Printed(missing);
  EXPECT_TRUE(Contains(missing.err, "NoSuchCFG.bin")) << Printed(missing);
}

// Follows a trace from settings to contents: cfg sets level and path, obr trace finds no file yet,
// obr devices produces one, and obr trace then shows its end.
TEST_F(ObrCli, TraceFollowsTheConfigurationBesideTheLibrary) {
  // A library copy whose configuration asks for everything to be traced into the test's home.
  TempDir stage("obr-trace");
  // The driver is copied too, since obr devices fails without it beside the library.
  const std::string lib = PartialStage(stage, {LibraryName(), DriverName(), "TovikCFG.bin"});
  const std::string cfg = Utf8(stage.File(u"TovikCFG.bin"));
  const std::string log = InHome("trace.log");
  for (const std::vector<std::string>& set :
       {std::vector<std::string>{"trace-level", "5"}, std::vector<std::string>{"trace-path", log}}) {
    const ProcessResult r = Run({"--library", lib, "cfg", "set", cfg, set[0], set[1]});
    ASSERT_EQ(r.status, 0) << Printed(r);
  }
  // The file must still be absent here, so neither the two cfg runs nor obr trace itself may have
  // created it.
  const ProcessResult before = Run({"--library", lib, "trace"});
  EXPECT_EQ(before.status, 0) << Printed(before);
  EXPECT_TRUE(Contains(before.out, "not written yet")) << Printed(before);

  ASSERT_EQ(Run({"--library", lib, "devices"}).status, 0);
  // Asks for many lines so that the tail reaches back to the enumeration, which need not be among
  // the last calls traced.
  const JsonValue v = RunJson({"--library", lib, "trace", "--lines", "1000"});
  EXPECT_EQ(v["level"].number, 5);
  EXPECT_EQ(v["path"].text, log);
  EXPECT_TRUE(v["exists"].boolean);
  EXPECT_GT(v["size"].number, 0);
  bool sawEnum = false;
  for (const JsonValue& line : v["tail"].items) sawEnum = sawEnum || Contains(line.text, "ObrEnumDev");
  EXPECT_TRUE(sawEnum) << "the enumeration of `obr devices` is in the trace";
  // The limit is exact: the trace holds more than two lines by now, and only two may come back.
  const JsonValue two = RunJson({"--library", lib, "trace", "--lines", "2"});
  EXPECT_EQ(two["tail"].items.size(), 2u);
}

}  // namespace
}  // namespace obr::test
