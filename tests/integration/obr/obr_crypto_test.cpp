// obr sign, verify, encrypt, decrypt, hash, devauth and devpin on a virtual token of the test's
// own store, driven as a user drives them, with the openssl command-line tool as the outside
// checker where it is at hand (natively; under Wine the checks are obr's own round trips). The
// key pairs are made with obr container and obr key: containers "rsa" (RSA-2048 signature pair,
// RSA-1024 exchange pair), "sm2" (both SM2) and "empty".
#include <gtest/gtest.h>

#include <filesystem>

#include "token_fixture.h"

namespace obr::test {
namespace {

// The outside checker, where it is installed.
std::string OpenSsl() {
  // An empty string stands for "no checker", and callers test for it before they use Tool. The two
  // fixed paths are tried in order and the first that exists wins; PATH is not searched.
  if (IsWindows()) return "";
  for (const char* p : {"/usr/bin/openssl", "/usr/local/bin/openssl"}) {
    if (std::filesystem::exists(p)) return p;
  }
  return "";
}

// Holds paths of PEM files, not their contents. SetUp fills the strings in, and the tests pass
// them to openssl with -verify or -inkey.
struct PublicPems {
  std::string rsaSign, rsaExch, sm2Sign, sm2Exch;
};

// GoogleTest builds a new fixture object and runs SetUp for each TEST_F, so a test finds the
// containers and key pairs newly made and can't rely on files or keys from another test.
class ObrCrypto : public ObrToken {
 protected:
  ObrCrypto() : ObrToken("crypto") {}

  // The containers and their pairs, made and exported with obr as a user makes them; the public
  // keys as PEM files for the outside checker.
  void SetUp() override {
    // A fatal failure inside a called function returns from that function alone. The macro stops
    // this SetUp as well, so that obr isn't driven on a token that did not come up.
    ASSERT_NO_FATAL_FAILURE(ObrToken::SetUp());
    // The containers must exist before the key loop below names them. "empty" is given no pair on
    // purpose; the refusal test needs a container without keys.
    for (const char* c : {"rsa", "sm2", "empty"}) {
      const ProcessResult r = Run({"container", "create", port_, "DEFAULT", c, "--pin-file", user_});
      ASSERT_EQ(r.status, 0) << Printed(r);
    }
    // One row per key pair. The usage option selects the pair within its container and is also
    // part of the file name: the first row gives "rsa--sign.pem". The last column points into
    // pems_, so the loop stores each path straight into the fixture.
    struct Pair {
      const char* container;
      const char* alg;
      const char* usage;
      std::string* pem;
    } pairs[] = {
        {"rsa", "rsa2048", "--sign", &pems_.rsaSign},
        {"rsa", "rsa1024", "--exchange", &pems_.rsaExch},
        {"sm2", "sm2", "--sign", &pems_.sm2Sign},
        {"sm2", "sm2", "--exchange", &pems_.sm2Exch},
    };
    for (const Pair& pr : pairs) {
      ProcessResult r = Run({"key", "gen", port_, "DEFAULT", pr.container, pr.alg, pr.usage, "--pin-file", user_});
      ASSERT_EQ(r.status, 0) << Printed(r);
      *pr.pem = InHome(std::string(pr.container) + pr.usage + ".pem");
      // Export is given no PIN, unlike key generation: it hands out the public half.
      r = Run({"key", "export", port_, "DEFAULT", pr.container, pr.usage, "-o", *pr.pem});
      ASSERT_EQ(r.status, 0) << Printed(r);
    }
  }

  std::string File(const std::string& name, const std::string& bytes) { return WriteHomeFile(name, bytes); }
  // A copy of a file with one byte changed.
  std::string OneByteOff(const std::string& path, std::size_t at) {
    // Flipping the lowest bit guarantees a different byte, whatever the old value was. The offset
    // wraps at the file's size, so the file must not be empty. The copy gets an "off-" name and
    // the original stays usable for later checks.
    std::string bytes = ReadBack(path);
    bytes[at % bytes.size()] ^= 0x01;
    return File("off-" + std::filesystem::path(path).filename().string(), bytes);
  }
  // Runs the outside checker with the given arguments and optional standard input. Call it only
  // after OpenSsl() has returned a path, because that path becomes the program name in argv[0].
  ProcessResult Tool(const std::vector<std::string>& args, const std::string& input = "") {
    std::vector<std::string> argv{OpenSsl()};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProcess(argv, Environment(), input);
  }

  PublicPems pems_;
};

TEST_F(ObrCrypto, RsaSignaturesVerifyHereAndWithOpenSsl) {
  const std::string data = File("doc.txt", "a document to sign\n");
  // Both rounds leave their signature file behind, doc.sha256.sig and doc.sha1.sig, and the checks
  // after the loop read them again.
  for (const char* hash : {"sha256", "sha1"}) {
    SCOPED_TRACE(hash);
    const std::string sig = InHome(std::string("doc.") + hash + ".sig");
    ProcessResult r = Run({"sign", port_, "DEFAULT", "rsa", data, "-o", sig, "--hash", hash, "--pin-file", user_});
    ASSERT_EQ(r.status, 0) << Printed(r);
    // An RSA signature is as long as the modulus: 2048 bits / 8 = 256 bytes. A size of 128 would
    // mean that the RSA-1024 exchange pair had signed.
    EXPECT_EQ(ReadBack(sig).size(), 256u) << "an RSA-2048 signature";
    r = Run({"verify", port_, "DEFAULT", "rsa", sig, data, "--hash", hash});
    EXPECT_EQ(r.status, 0) << Printed(r);
    EXPECT_TRUE(Contains(r.out, "valid")) << Printed(r);
    if (!OpenSsl().empty()) {
      r = Tool({"dgst", std::string("-") + hash, "-verify", pems_.rsaSign, "-signature", sig, data});
      EXPECT_EQ(r.status, 0) << Printed(r);
      EXPECT_TRUE(Contains(r.out, "Verified OK")) << Printed(r);
    }
    // A signature one byte off, other data, or the other digest named: exit 1, said in words.
    r = Run({"verify", port_, "DEFAULT", "rsa", OneByteOff(sig, 100), data, "--hash", hash});
    EXPECT_EQ(r.status, 1) << Printed(r);
    EXPECT_TRUE(Contains(r.err, "does not verify")) << Printed(r);
    // No data file is named here, so the data to verify comes from standard input, the second
    // argument of Run.
    r = Run({"verify", port_, "DEFAULT", "rsa", sig, "--hash", hash}, "other data\n");
    EXPECT_EQ(r.status, 1) << Printed(r);
    EXPECT_TRUE(Contains(r.err, "RC_SIGNATURE_INVALID")) << Printed(r);
  }
  // The signature was made with SHA-1, but no --hash is given, so the default digest applies and
  // doesn't match. The error must name the digest found in the signature, which tells the user
  // which --hash to pass.
  const ProcessResult r = Run({"verify", port_, "DEFAULT", "rsa", InHome("doc.sha1.sig"), data});
  EXPECT_EQ(r.status, 1) << Printed(r);
  EXPECT_TRUE(Contains(r.err, "SHA-1")) << "names the digest the signature holds: " << Printed(r);
  // --json: the signature as hexadecimal text; a bad one as an error document.
  const JsonValue v = RunJson({"sign", port_, "DEFAULT", "rsa", data, "--pin-file", user_});
  EXPECT_EQ(v["algorithm"].text, "rsa2048");
  // Two hexadecimal digits for each of the 256 signature bytes make 512.
  EXPECT_EQ(v["hex"].text.size(), 512u);
  const JsonValue bad = RunJson({"verify", port_, "DEFAULT", "rsa", OneByteOff(InHome("doc.sha256.sig"), 7), data}, 1);
  EXPECT_EQ(bad["error"]["code"]["name"].text, "RC_SIGNATURE_INVALID");
}

TEST_F(ObrCrypto, Sm2SignaturesCarryTheSignersIdentity) {
  // The length is passed explicitly because the text holds a NUL: 7 + 1 + 10 = 18 bytes. Without
  // it the string would end after "message", and the test would miss code that stops at a NUL.
  const std::string data = File("msg.bin", std::string("message\0with bytes", 18));
  // idArgs is what obr is told, distid what openssl is told. In the first case obr gets no --id,
  // so the openssl check proves that its default identity is 1234567812345678.
  struct Case {
    std::vector<std::string> idArgs;
    std::string distid;
  } cases[] = {{{}, "1234567812345678"}, {{"--id", "ALICE123@YAHOO.COM"}, "ALICE123@YAHOO.COM"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.distid);
    // The number of identity arguments keeps the file names apart: msg-0 for the default identity,
    // msg-2 for "--id" with its value. The check after the loop relies on msg-0.raw.
    const std::string der = InHome("msg-" + std::to_string(c.idArgs.size()) + ".der");
    const std::string raw = InHome("msg-" + std::to_string(c.idArgs.size()) + ".raw");
    std::vector<std::string> sign{"sign", port_, "DEFAULT", "sm2", data, "--pin-file", user_};
    sign.insert(sign.end(), c.idArgs.begin(), c.idArgs.end());
    // The common arguments are copied and the output options added, so the DER and raw files come
    // from two separate signing runs. SM2 signing uses a fresh random number each time, so don't
    // expect both files to hold the same r and s.
    std::vector<std::string> args = sign;
    args.insert(args.end(), {"--der", "-o", der});
    ProcessResult r = Run(args);
    ASSERT_EQ(r.status, 0) << Printed(r);
    args = sign;
    args.insert(args.end(), {"-o", raw});
    ASSERT_EQ(Run(args).status, 0);
    // Each of the two numbers takes 32 bytes on the 256-bit curve, so the raw form has a fixed
    // length of 64.
    EXPECT_EQ(ReadBack(raw).size(), 64u) << "r || s";
    EXPECT_EQ(ReadBack(der)[0], '\x30') << "a SEQUENCE";
    if (!OpenSsl().empty()) {
      // openssl expects the DER form, hence der and not raw. With -rawin it hashes the message
      // itself, and distid enters that hash, so a wrong identity would make the check fail.
      r = Tool({"pkeyutl", "-verify", "-pubin", "-inkey", pems_.sm2Sign, "-rawin", "-digest", "sm3",
                "-pkeyopt", "distid:" + c.distid, "-in", data, "-sigfile", der});
      EXPECT_EQ(r.status, 0) << Printed(r);
      EXPECT_TRUE(Contains(r.out, "Signature Verified Successfully")) << Printed(r);
    }
    for (const auto& [sig, format] : {std::pair{raw, std::vector<std::string>{}},
                                      std::pair{der, std::vector<std::string>{"--der"}}}) {
      std::vector<std::string> verify{"verify", port_, "DEFAULT", "sm2", sig, data};
      verify.insert(verify.end(), c.idArgs.begin(), c.idArgs.end());
      verify.insert(verify.end(), format.begin(), format.end());
      r = Run(verify);
      EXPECT_EQ(r.status, 0) << Printed(r);
      // Index 4 is the signature path. In the raw form byte 40 lies in s, which fills bytes 32 to
      // 63. In DER, r's value starts at byte 4, after two 2-byte headers, so byte 20 changes r and
      // leaves the structure readable. The failure is then a signature that doesn't verify, not a
      // parse error.
      verify[4] = OneByteOff(sig, sig == raw ? 40 : 20);
      r = Run(verify);
      EXPECT_EQ(r.status, 1) << Printed(r);
      EXPECT_TRUE(Contains(r.err, "does not verify")) << Printed(r);
    }
  }
  // Another identity than the signer's: the signature does not verify.
  const ProcessResult r = Run({"verify", port_, "DEFAULT", "sm2", InHome("msg-0.raw"), data, "--id", "someone"});
  // msg-0.raw is a good signature under the default identity. Only the identity differs here, and
  // since it is hashed along with the message, verification must fail.
  EXPECT_EQ(r.status, 1) << Printed(r);
}

TEST_F(ObrCrypto, CiphertextsOfOpenSslAndObrDecryptThroughTheToken) {
  const std::string secret = "the plaintext, 31 bytes of it..";
  const std::string plain = File("plain.txt", secret);
  for (const char* container : {"rsa", "sm2"}) {
    SCOPED_TRACE(container);
    const bool sm2 = std::string(container) == "sm2";
    const std::string ct = InHome(std::string(container) + ".ct");
    // Encryption uses the public key and takes no PIN; decryption uses the private key and does.
    ProcessResult r = Run({"encrypt", port_, "DEFAULT", container, plain, "-o", ct});
    ASSERT_EQ(r.status, 0) << Printed(r);
    r = Run({"decrypt", port_, "DEFAULT", container, ct, "--pin-file", user_});
    EXPECT_EQ(r.status, 0) << Printed(r);
    EXPECT_EQ(r.out, secret);
    // A ciphertext one byte off does not open.
    r = Run({"decrypt", port_, "DEFAULT", container, OneByteOff(ct, ReadBack(ct).size() - 3), "--pin-file", user_});
    // The third byte from the end is changed. For SM2 that lies in the encrypted text, and the
    // hash carried in the ciphertext exposes it. For RSA, changing one byte scrambles the whole
    // decrypted block and so its padding.
    EXPECT_EQ(r.status, 1) << Printed(r);
    if (sm2) {
      const std::string rawCt = InHome("sm2.rawct");
      ASSERT_EQ(Run({"encrypt", port_, "DEFAULT", "sm2", plain, "-o", rawCt, "--raw"}).status, 0);
      // The raw form adds 96 bytes to the plaintext: 64 for the curve point's two coordinates and
      // 32 for the SM3 hash. Here 31 + 96 = 127. A leading point-format byte would make it 128.
      EXPECT_EQ(ReadBack(rawCt).size(), secret.size() + 96);
      r = Run({"decrypt", port_, "DEFAULT", "sm2", rawCt, "--raw", "--pin-file", user_});
      EXPECT_EQ(r.out, secret) << Printed(r);
    }
    if (OpenSsl().empty()) continue;
    const std::string theirs = InHome(std::string(container) + ".openssl.ct");
    // The exchange public key is used, not the signature one, because decrypt works with the
    // container's exchange pair.
    r = Tool({"pkeyutl", "-encrypt", "-pubin", "-inkey", sm2 ? pems_.sm2Exch : pems_.rsaExch, "-in", plain,
              "-out", theirs});
    ASSERT_EQ(r.status, 0) << Printed(r);
    const std::string out = InHome(std::string(container) + ".out");
    r = Run({"decrypt", port_, "DEFAULT", container, theirs, "-o", out, "--pin-file", user_});
    EXPECT_EQ(r.status, 0) << Printed(r);
    EXPECT_EQ(ReadBack(out), secret);
  }
}

TEST_F(ObrCrypto, SessionKeysEncryptAsOpenSslDoesAndDecryptBack) {
  // 102405 bytes, 5 past a multiple of both block sizes, so the last block is partial for SM4 and
  // DES alike. The size also makes obr handle far more than a few blocks.
  std::string big(100 * 1024 + 5, '\0');
  // A repeatable pattern with NUL and high bytes: byte 1 is 7919 >> 3 = 989, cut to 221.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919u) >> 3);
  const std::string bigFile = File("big.bin", big);
  const std::string small = File("small.txt", "seventeen bytes!!");
  // An empty iv leaves --iv out, as ECB takes none. An empty openssl name skips the outside
  // comparison, so that row is checked by obr's own round trip. The IV is one block long: 16 bytes
  // for SM4, 8 for the DES family.
  struct Case {
    std::string alg, key, iv, mode, openssl;
  } cases[] = {
      {"sm4", "0123456789abcdeffedcba9876543210", "000102030405060708090a0b0c0d0e0f", "cbc", "-sm4-cbc"},
      {"sm4", "0123456789abcdeffedcba9876543210", "", "ecb", "-sm4-ecb"},
      {"tdes3", "0123456789abcdef23456789abcdef01456789abcdef0123", "1122334455667788", "cbc", "-des-ede3-cbc"},
      {"tdes2", "0123456789abcdef23456789abcdef01", "", "ecb", "-des-ede-ecb"},
      {"des", "133457799bbcdff1", "0102030405060708", "cbc", ""},
  };
  for (const Case& c : cases) {
    for (const std::string& in : {small, bigFile}) {
      SCOPED_TRACE(c.alg + " " + c.mode + " " + in);
      // Encrypt and decrypt share these options, so that both runs use the same key, mode and IV.
      std::vector<std::string> opts{"--alg", c.alg, "--mode", c.mode, "--key-hex", c.key};
      if (!c.iv.empty()) opts.insert(opts.end(), {"--iv", c.iv});
      const std::string ct = in + "." + c.alg + c.mode;
      // No container name follows DEFAULT: with --alg the next argument is the input file, and the
      // key comes from --key-hex.
      std::vector<std::string> args{"encrypt", port_, "DEFAULT", in, "-o", ct};
      args.insert(args.end(), opts.begin(), opts.end());
      ProcessResult r = Run(args);
      ASSERT_EQ(r.status, 0) << Printed(r);
      args = {"decrypt", port_, "DEFAULT", ct};
      args.insert(args.end(), opts.begin(), opts.end());
      r = Run(args);
      EXPECT_EQ(r.status, 0) << Printed(r);
      // Comparing inside EXPECT_TRUE keeps a failure from printing 100 KB of binary data.
      EXPECT_TRUE(r.out == ReadBack(in)) << "decrypted back";
      if (OpenSsl().empty() || c.openssl.empty()) continue;
      // A key given with -K is used as it stands, with no salt header in the output, so the two
      // ciphertexts can be compared byte for byte. Both sides must pad alike for that to hold.
      std::vector<std::string> enc{"enc", c.openssl, "-K", c.key, "-in", in};
      if (!c.iv.empty()) enc.insert(enc.end(), {"-iv", c.iv});
      r = Tool(enc);
      EXPECT_EQ(r.status, 0) << Printed(r);
      EXPECT_TRUE(r.out == ReadBack(ct)) << "the same ciphertext as OpenSSL's";
    }
  }
  // A wrong key fails on the padding (nearly always); no padding needs whole blocks.
  ProcessResult r = Run({"decrypt", port_, "DEFAULT", small + ".sm4cbc", "--alg", "sm4", "--key-hex",
                         "00112233445566778899aabbccddeeff", "--iv", "000102030405060708090a0b0c0d0e0f"});
  // A wrong key could by chance leave valid-looking padding, about once in 256 keys. Key, IV and
  // plaintext are fixed here, so the result doesn't vary from run to run.
  EXPECT_EQ(r.status, 1) << Printed(r);
  // The small file has 17 bytes, one more than two 8-byte blocks, so without padding it can't be
  // encrypted.
  r = Run({"encrypt", port_, "DEFAULT", small, "--alg", "des", "--padding", "none", "--key-hex", "133457799bbcdff1"});
  EXPECT_EQ(r.status, 1) << Printed(r);
  EXPECT_TRUE(Contains(r.err, "whole number of 8-byte blocks")) << Printed(r);
}

TEST_F(ObrCrypto, TokenDigestsAndDeviceCredentials) {
  // The published digests of "abc" check the token's hashes even where openssl is not installed.
  struct Case {
    const char* alg;
    const char* abc;
  } cases[] = {
      {"sm3", "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0"},
      {"sha1", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"sha256", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
  };
  // 204803 bytes leave 3 over after the last full 64-byte block, the block size of all three
  // digests, so the final partial block is covered as well.
  std::string big(200 * 1024 + 3, 'x');
  for (std::size_t i = 0; i < big.size(); i += 3) big[i] = static_cast<char>(i);
  const std::string bigFile = File("digest.bin", big);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alg);
    ProcessResult r = Run({"hash", port_, c.alg}, "abc");
    EXPECT_EQ(r.status, 0) << Printed(r);
    // The output is the digest, two spaces and "-" for standard input. Cutting at the first CR or
    // LF makes the check work with either line ending.
    EXPECT_EQ(r.out.substr(0, r.out.find_first_of("\r\n")), std::string(c.abc) + "  -");
    EXPECT_EQ(RunJson({"hash", port_, c.alg, "--text", "abc"})["digest"].text, c.abc);
    if (OpenSsl().empty()) continue;
    r = Run({"hash", port_, c.alg, bigFile});
    ASSERT_EQ(r.status, 0) << Printed(r);
    // With -r openssl prints the digest first, as obr does, so both lines can be cut at their
    // first space and the file names ignored.
    const ProcessResult o = Tool({"dgst", std::string("-") + c.alg, "-r", bigFile});
    ASSERT_EQ(o.status, 0) << Printed(o);
    EXPECT_EQ(r.out.substr(0, r.out.find(' ')), o.out.substr(0, o.out.find(' ')));
  }

  // The token's default device-authentication key and device PIN.
  const std::string key = File("auth.hex", "31323334353637383132333435363738\n");
  // Differs from the right key in its last digit alone, so a comparison that skipped the end would
  // be caught.
  const std::string wrongKey = File("wrong.hex", "31323334353637383132333435363739\n");
  ProcessResult r = Run({"devauth", port_, "--key-file", key});
  EXPECT_EQ(r.status, 0) << Printed(r);
  r = Run({"devauth", port_, "--key-file", wrongKey});
  EXPECT_EQ(r.status, 1) << Printed(r);
  EXPECT_TRUE(Contains(r.err, "SAR_FAIL")) << Printed(r);
  const std::string dev = File("dev.pin", "12345678\n");
  const std::string fresh = File("fresh.pin", "87654321\n");
  EXPECT_EQ(Run({"devpin", "verify", port_, "--pin-file", dev}).status, 0);
  // The new PIN must fail before the change; otherwise its success afterwards would prove nothing.
  r = Run({"devpin", "verify", port_, "--pin-file", fresh});
  EXPECT_EQ(r.status, 1) << Printed(r);
  EXPECT_TRUE(Contains(r.err, "wrong device PIN")) << Printed(r);
  r = Run({"devpin", "change", port_, "--pin-file", dev, "--new-pin-file", fresh});
  EXPECT_EQ(r.status, 0) << Printed(r);
  EXPECT_EQ(Run({"devpin", "verify", port_, "--pin-file", fresh}).status, 0);
  // The old PIN must stop working too, which shows that the change replaced it and did not add a
  // second one.
  EXPECT_EQ(Run({"devpin", "verify", port_, "--pin-file", dev}).status, 1);
}

TEST_F(ObrCrypto, BadInputIsRefusedWithTheCodeOrTheUsage) {
  const std::string data = File("d.txt", "data");
  const std::string missing = InHome("absent.bin");
  // 120 bytes fit neither family: an RSA-1024 ciphertext has exactly 128, and 'j' is not the 0x30
  // that opens a DER SEQUENCE.
  const std::string junk = File("junk.ct", std::string(120, 'j'));
  // A row gives the arguments, the expected exit status and a text the refusal must contain.
  // Status 1 means the command was understood but could not be done; 2 means the command line
  // itself is wrong. For the long RSA plaintext, PKCS #1 v1.5 padding takes at least 11 of the 128
  // bytes, which leaves 117, so 118 is the first size refused. Keep the other arguments of a row
  // valid, or a different error may come first.
  ExpectRefused({
      {{"sign", "9", "DEFAULT", "rsa", data, "--pin-file", user_}, 1, "RC_BAD_PORT"},
      {{"encrypt", "9", "DEFAULT", "--alg", "sm4", data, "--key-hex", std::string(32, '0')}, 1, "RC_BAD_PORT"},
      {{"hash", "9", "sm3", data}, 1, "RC_BAD_PORT"},
      {{"devauth", "9", "--key-hex", std::string(32, '0')}, 1, "RC_BAD_PORT"},
      {{"sign", port_, "Nowhere", "rsa", data}, 1, "RC_APP_NOT_FOUND"},
      {{"verify", port_, "DEFAULT", "nobody", data, data}, 1, "no container \"nobody\""},
      {{"sign", port_, "DEFAULT", "empty", data, "--pin-file", user_}, 1, "holds no signature key pair"},
      {{"decrypt", port_, "DEFAULT", "empty", data, "--pin-file", user_}, 1, "RC_KEY_NOT_FOUND"},
      // Options of the other key family.
      {{"sign", port_, "DEFAULT", "rsa", data, "--id", "x", "--pin-file", user_}, 1, "--id belongs to SM2"},
      {{"sign", port_, "DEFAULT", "rsa", data, "--der", "--pin-file", user_}, 1, "--der belongs to SM2"},
      {{"sign", port_, "DEFAULT", "sm2", data, "--hash", "sha1", "--pin-file", user_}, 1, "belongs to RSA"},
      {{"encrypt", port_, "DEFAULT", "rsa", data, "--raw"}, 1, "--raw belongs to SM2"},
      // Files that are not there or not what they should be.
      {{"sign", port_, "DEFAULT", "sm2", missing, "--pin-file", user_}, 1, "absent.bin"},
      {{"verify", port_, "DEFAULT", "sm2", missing, data}, 1, "absent.bin"},
      {{"sign", port_, "DEFAULT", "sm2", data, "--pin-file", missing}, 1, "absent.bin"},
      {{"hash", port_, "sha256", missing}, 1, "absent.bin"},
      {{"devauth", port_, "--key-file", missing}, 1, "absent.bin"},
      {{"decrypt", port_, "DEFAULT", "sm2", junk, "--pin-file", user_}, 1, "not an SM2 ciphertext"},
      {{"decrypt", port_, "DEFAULT", "rsa", junk, "--pin-file", user_}, 1, "ciphertext is 128"},
      {{"verify", port_, "DEFAULT", "sm2", junk, data, "--der"}, 1, "no DER SEQUENCE"},
      {{"encrypt", port_, "DEFAULT", "rsa", File("long.bin", std::string(118, 'l'))}, 1, "at most 117"},
      // Usage.
      {{"sign", port_, "DEFAULT"}, 2, "Usage: obr sign"},
      {{"sign", port_, "DEFAULT", "rsa", "--hash", "md5"}, 2, "--hash is"},
      {{"verify", port_, "DEFAULT", "rsa", data, data, "--pin-file", user_}, 2, "needs no PIN"},
      {{"encrypt", port_, "DEFAULT", "rsa", "--pin-file", user_}, 2, "needs no PIN"},
      {{"encrypt", port_, "DEFAULT", "--alg", "aes"}, 2, "--alg is"},
      {{"encrypt", port_, "DEFAULT", "rsa", "--mode", "ecb"}, 2, "belongs to a session key"},
      {{"decrypt", port_, "DEFAULT", "--alg", "sm4", "--raw"}, 2, "belongs to a container"},
      {{"encrypt", port_, "DEFAULT", "--alg", "des", "--key-hex", "0011"}, 2, "16 hexadecimal digits"},
      {{"hash", port_, "md5"}, 2, "sm3, sha1 or sha256"},
      {{"devpin", "verify", port_, "--new-pin-file", user_}, 2, "belongs to change"},
      {{"devpin", "unblock", port_}, 2, "unknown devpin command"},
  });
  // An empty input: the token digests only data that is there.
  const ProcessResult r = Run({"hash", port_, "sm3"}, "");
  // Empty input is an error here, although SM3 itself defines a digest for it.
  EXPECT_EQ(r.status, 1) << Printed(r);
  EXPECT_TRUE(Contains(r.err, "empty")) << Printed(r);
}

}  // namespace
}  // namespace obr::test
