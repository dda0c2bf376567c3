// Public- and private-key work through the main table and the scripted driver: the RSA blocks
// the library builds and opens, the elliptic-curve layouts, signature lengths, and the checks
// made on the lengths of the caller's and the driver's data.
#include <gtest/gtest.h>

#include "crypto_lib.h"

namespace obr::test {
namespace {

using AsymCrypt = CryptoLib;

// With flag 1 the library pads the message itself. PKCS #1 v1.5 takes at least 11 bytes of a
// block, so a 128-byte modulus leaves room for 117. With flag 0 the caller supplies the block,
// which must have exactly the modulus length.
TEST_F(AsymCrypt, RsaEncryptionBlockLimits) {
  AsymKey(0, 0, RsaBlob(1024));
  D().Set(45, Reply::Data(Run(0x70, 128)));
  struct Case {
    u32 flag, length, rc;
  } cases[] = {{1, 117, 0}, {1, 118, 1}, {0, 128, 0}, {0, 127, RC_BAD_DATA_LENGTH}, {0, 129, RC_BAD_DATA_LENGTH}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    // The log is emptied for each case, so the count of slot 45 below belongs to this case alone
    // and shows that refused lengths never reach the driver.
    D().ClearLog();
    u32 rc = 0;
    const Bytes in = Run(0x21, c.length);
    const Bytes out = Crypt(true, kAsymKey, in, &rc, 128, c.flag);
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(D().Count(45), c.rc == 0 ? 1u : 0u);
    if (c.rc != 0) continue;
    EXPECT_EQ(out, Run(0x70, 128));
    const DriverCall call = D().Calls(45).back();
    EXPECT_EQ(call.Arg(0), kCont);
    EXPECT_EQ(call.inputs[0], RsaBlob(1024)) << "the exported key";
    const Bytes& block = call.inputs[1];
    ASSERT_EQ(block.size(), 128u);
    if (c.flag == 1) {
      EXPECT_EQ(block[0], 0x00);
      EXPECT_EQ(block[1], 0x02);
      // For 117 bytes the separator stands at 128 - 117 - 1 = 10, leaving bytes 2 to 9 as the
      // eight padding bytes. None may be zero, because the first zero after the type byte marks
      // where the message begins.
      for (u32 i = 2; i < 128 - c.length - 1; ++i) EXPECT_NE(block[i], 0x00) << i;
      EXPECT_EQ(block[128 - c.length - 1], 0x00);
      EXPECT_EQ(Bytes(block.end() - c.length, block.end()), in);
    } else {
      EXPECT_EQ(block, in);
    }
  }
  // Encrypting needs the public key.
  AsymKey(0, 1, RsaBlob(1024));
  // The input is short enough to be accepted, so the refusal can only come from the private-key
  // handle. Note the code: decryption with a public key gives RC_INVALID_HANDLE instead.
  u32 rc = 0;
  Crypt(true, kAsymKey, Run(1, 16), &rc);
  EXPECT_EQ(rc, RC_BAD_ARGUMENT);
}

// The bit length in the blob decides the outcome. RsaBlob and EccBlob cap the bytes they fill in,
// so the 4096-bit and 520-bit cases differ from valid blobs in the stated length, not in size.
TEST_F(AsymCrypt, TheDriversBlobsAreChecked) {
  struct Case {
    Bytes blob;
    u32 rc;
    const char* why;
  } cases[] = {
      {Bytes(4, 0), RC_BAD_ARGUMENT, "a blob of 4 bytes"},
      {RsaBlob(1000), RC_BAD_DATA, "RSA of 1000 bits"},
      {RsaBlob(4096), RC_BAD_DATA, "RSA of 4096 bits"},
      {EccBlob(520), RC_BAD_DATA, "elliptic curve above 512 bits"},
      {EccBlob(0), RC_BAD_DATA, "elliptic curve of 0 bits"},
      {EccBlob(512), 0, "elliptic curve of 512 bits"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    AsymKey(1, 1, c.blob);
    u32 len = 0;
    // A length query is enough here, since the library needs the key's blob to work out the
    // signature length.
    EXPECT_EQ(M().ObrSign(kAsymKey, "d", 1, nullptr, &len), c.rc);
  }
}

TEST_F(AsymCrypt, SignatureLengthsAndData) {
  struct Case {
    Bytes blob;
    u32 length;
  } cases[] = {{RsaBlob(2048), 256}, {RsaBlob(1024), 128}, {EccBlob(256), 64}};
  // An RSA signature is as long as the modulus, 2048 / 8 = 256, and an elliptic-curve one holds r
  // and s, 2 * 32 = 64.
  for (const Case& c : cases) {
    AsymKey(1, 1, c.blob);
    u32 len = 0;
    EXPECT_EQ(M().ObrSign(kAsymKey, "digest", 6, nullptr, &len), 0u);
    EXPECT_EQ(len, c.length);
  }
  EXPECT_EQ(D().Count(105), 0u) << "a length query signs nothing";

  // Elliptic curve: a 32-byte digest only, with the address of a zero word.
  u8 sig[256];
  u32 len = sizeof sig;
  const Bytes digest = Run(1, 32);
  // The key in use is still the EccBlob(256) of the loop's last case. Reordering the cases above
  // would change what this part tests.
  EXPECT_EQ(M().ObrSign(kAsymKey, digest.data(), 20, sig, &len), RC_BAD_DATA_LENGTH);
  D().Set(105, Reply::Data(Run(0x50, 64)));
  EXPECT_EQ(M().ObrSign(kAsymKey, digest.data(), 32, sig, &len), 0u);
  EXPECT_EQ(len, 64u);
  DriverCall call = D().Calls(105).back();
  EXPECT_EQ(call.Arg(1), 1u);
  EXPECT_EQ(call.Arg(2), DRV_PRIOP_SIGN);
  EXPECT_NE(call.args[3], 0u);
  EXPECT_EQ(call.inputs[0], digest);
  // One byte less than needed: the call fails but still reports 64, so the caller can retry with a
  // proper buffer. The count stays at the 1 of the signature made before.
  len = 63;
  EXPECT_EQ(M().ObrSign(kAsymKey, digest.data(), 32, sig, &len), RC_BUFFER_TOO_SMALL);
  EXPECT_EQ(len, 64u);
  EXPECT_EQ(D().Count(105), 1u) << "a short buffer is answered before the token signs";

  // RSA: the data as given, a null extra argument.
  AsymKey(1, 1, RsaBlob(1024));
  D().Set(105, Reply::Data(Run(0x50, 128)));
  len = sizeof sig;
  EXPECT_EQ(M().ObrSign(kAsymKey, digest.data(), 20, sig, &len), 0u);
  EXPECT_EQ(len, 128u);
  call = D().Calls(105).back();
  EXPECT_EQ(call.args[3], 0u);
  EXPECT_EQ(call.inputs[0], Bytes(digest.begin(), digest.begin() + 20));

  // Refusals: a public key, missing arguments.
  AsymKey(1, 0, RsaBlob(1024));
  // From here on each call has one thing wrong, and the data length of 20 is one this RSA key has
  // just accepted.
  EXPECT_EQ(M().ObrSign(kAsymKey, digest.data(), 20, sig, &len), RC_INVALID_HANDLE);
  AsymKey(1, 1, RsaBlob(1024));
  EXPECT_EQ(M().ObrSign(kAsymKey, nullptr, 20, sig, &len), RC_BAD_ARGUMENT);
  EXPECT_EQ(M().ObrSign(kAsymKey, digest.data(), 0, sig, &len), RC_BAD_ARGUMENT);
  EXPECT_EQ(M().ObrSign(kAsymKey, digest.data(), 20, sig, nullptr), RC_BAD_ARGUMENT);
  // AsymKey programmed slot 96 to describe an asymmetric key. That reply has to go before
  // kTokenKey can be seen as something else.
  D().BuiltIn(96);
  EXPECT_EQ(M().ObrSign(kTokenKey, digest.data(), 20, sig, &len), RC_INVALID_HANDLE)
      << "not an asymmetric key";
}

// The caller's order is x, y, c2, c3, while the driver wants x, y, c3, a length word and then c2.
// With 4 bytes of c2, the caller's 100 bytes become 32 + 32 + 32 + 4 + 4 = 104.
TEST_F(AsymCrypt, EllipticCurveCiphertextIsRearranged) {
  AsymKey(0, 1, EccBlob(256));
  u32 rc = 0;
  // 96 bytes hold x, y and c3 and leave nothing for c2, so the input is refused before the driver
  // is called.
  Crypt(false, kAsymKey, Run(1, 96), &rc);
  EXPECT_EQ(rc, RC_BAD_DATA);
  EXPECT_EQ(D().Count(105), 0u);
  D().Set(105, Reply::Data(Run(0xD0, 4)));
  const Bytes x = Run(0x01, 32), y = Run(0x21, 32), c2 = Run(0x41, 4), c3 = Run(0x61, 32);
  EXPECT_EQ(Crypt(false, kAsymKey, Cat({x, y, c2, c3}), &rc), Run(0xD0, 4));
  const DriverCall call = D().Calls(105).back();
  EXPECT_EQ(call.Arg(2), DRV_PRIOP_DECRYPT);
  EXPECT_EQ(call.Arg(3), 0xFFFFFFFFu);
  EXPECT_EQ(call.Arg(5), 104u);
  // The length of c2 is written high byte first, whatever the machine's own byte order.
  EXPECT_EQ(call.inputs[0], Cat({x, y, c3, Bytes{0, 0, 0, 4}, c2}));
  // Only a private key decrypts.
  AsymKey(0, 0, EccBlob(256));
  Crypt(false, kAsymKey, Cat({x, y, c2, c3}), &rc);
  EXPECT_EQ(rc, RC_INVALID_HANDLE);
}

TEST_F(AsymCrypt, RsaDecryptionOpensTheType2Block) {
  AsymKey(0, 1, RsaBlob(1024));
  const Bytes message = Run(0x30, 20);
  // Builds what the driver hands back after the private-key operation: 00, the type, the padding,
  // 00 and the message. block(8, 2) is only 2 + 8 + 1 + 20 = 31 bytes, so a result shorter than
  // the modulus must be accepted too.
  auto block = [&](u32 padding, u8 type) {
    Bytes b = {0x00, type};
    b.insert(b.end(), padding, 0x5A);
    b.push_back(0x00);
    b.insert(b.end(), message.begin(), message.end());
    return b;
  };
  struct Case {
    Bytes result;
    u32 flag, room, rc;
    Bytes out;
    const char* why;
  } cases[] = {
      {block(8, 2), 1, 64, 0, message, "eight padding bytes"},
      {block(7, 2), 1, 64, RC_BAD_DATA, {}, "seven padding bytes"},
      {block(105, 1), 1, 64, RC_BAD_DATA, {}, "block type 1"},
      {Cat({Bytes{0, 2}, Bytes(126, 0x5A)}), 1, 64, RC_BAD_DATA, {}, "no zero after the padding"},
      {block(8, 2), 1, 19, RC_BUFFER_TOO_SMALL, {}, "one byte short"},
      {block(8, 2), 0, 64, 0, block(8, 2), "u4Flag 0: the whole result"},
  };
  // The input and its length are the same throughout; only the driver's scripted result, the flag
  // and the room vary. Each refusal therefore comes from opening the result or from the size of
  // the buffer.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    D().Set(105, Reply::Data(c.result));
    Bytes out(c.room, 0xEE);
    u32 len = c.room;
    const Bytes in = Run(1, 128);
    EXPECT_EQ(M().ObrDecrypt(kAsymKey, in.data(), 128, out.data(), &len, c.flag), c.rc);
    if (c.rc == RC_BUFFER_TOO_SMALL) {
      EXPECT_EQ(len, 20u) << "the needed length";
      EXPECT_EQ(out, Bytes(c.room, 0xEE)) << "nothing written";
    }
    if (c.rc == 0) {
      EXPECT_EQ(Bytes(out.begin(), out.begin() + len), c.out);
    }
  }
  const DriverCall call = D().Calls(105).back();
  EXPECT_EQ(call.Arg(3), 0u) << "the RSA extra word";
  EXPECT_EQ(call.inputs[0], Run(1, 128)) << "the input unchanged";
}

TEST_F(AsymCrypt, RsaVerificationOpensTheType1Block) {
  AsymKey(1, 0, RsaBlob(1024));
  const Bytes digestInfo = Run(0x30, 35);
  // block(90, 0x00) comes to 2 + 90 + 1 + 35 = 128 bytes without any filler. With seven 0xFF bytes
  // it is 45, and the resize adds 0x33 up to the modulus length, so the short run is the fault and
  // not the size.
  auto block = [&](u32 ffs, u8 after) {
    Bytes b = {0x00, 0x01};
    b.insert(b.end(), ffs, 0xFF);
    b.push_back(after);
    b.insert(b.end(), digestInfo.begin(), digestInfo.end());
    b.resize(128, 0x33);
    return b;
  };
  struct Case {
    Bytes opened;
    u32 sigLen, room;
    bool buffer;
    u32 rc, len;
    const char* why;
  } cases[] = {
      {block(90, 0x00), 128, 64, true, 0, 35, "the DigestInfo comes back"},
      {block(90, 0x00), 128, 64, false, 0, 35, "no buffer: the length only"},
      {block(90, 0x00), 128, 34, true, RC_BUFFER_TOO_SMALL, 35, "one byte short"},
      {block(90, 0x01), 128, 64, true, RC_SIGNATURE_INVALID, 64, "no zero after the 0xFF run"},
      {block(7, 0x00), 128, 64, true, RC_SIGNATURE_INVALID, 64, "seven 0xFF bytes"},
      {Bytes(128, 0xFF), 128, 64, true, RC_SIGNATURE_INVALID, 64, "no block type"},
      {block(90, 0x00), 127, 64, true, RC_BAD_DATA_LENGTH, 64, "signature not of modulus length"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    D().Set(45, Reply::Data(c.opened));
    Bytes out(c.room, 0xEE);
    u32 len = c.room;
    const Bytes sig = Run(1, c.sigLen);
    // For RSA the fourth argument is an output: the library returns the DigestInfo and leaves the
    // comparison to the caller. For an elliptic-curve key the same argument carries the digest in.
    EXPECT_EQ(M().ObrVerifySignature(kAsymKey, sig.data(), c.sigLen,
                                     c.buffer ? out.data() : nullptr, &len),
              c.rc);
    // The length changes only when the DigestInfo was found, even if the buffer is too small for
    // it. A refused signature leaves the caller's 64 in place.
    EXPECT_EQ(len, c.len);
    if (c.rc == 0 && c.buffer) {
      EXPECT_EQ(Bytes(out.begin(), out.begin() + 35), digestInfo);
    }
    if (c.rc != 0) {
      EXPECT_EQ(out, Bytes(c.room, 0xEE));
    }
  }
  AsymKey(1, 1, RsaBlob(1024));
  u32 len = 64;
  u8 out[64];
  // A 64-byte signature is also the wrong length for this key, so RC_INVALID_HANDLE shows that the
  // kind of key is checked before the length.
  EXPECT_EQ(M().ObrVerifySignature(kAsymKey, out, 64, out, &len), RC_INVALID_HANDLE);
}

TEST_F(AsymCrypt, EllipticCurveVerification) {
  AsymKey(1, 0, EccBlob(256));
  const Bytes r = Run(0x01, 32), s = Run(0x41, 32), digest = Run(0x81, 32);
  u32 len = 32;
  // Half a byte pair short of r and s: 63 instead of 64 bytes, and slot 106 stays unused.
  EXPECT_EQ(M().ObrVerifySignature(kAsymKey, Cat({r, s}).data(), 63, Bytes(digest).data(), &len),
            RC_BAD_DATA_LENGTH);
  EXPECT_EQ(D().Count(106), 0u);
  const Bytes sig = Cat({r, s});
  Bytes data = digest;
  EXPECT_EQ(M().ObrVerifySignature(kAsymKey, sig.data(), 64, data.data(), &len), 0u);
  const DriverCall call = D().Calls(106).back();
  EXPECT_EQ(call.Arg(1), DRV_ECCOP_VERIFY);
  EXPECT_EQ(call.Arg(4), 32u);
  EXPECT_EQ(call.inputs[1], digest);
  // The driver's fields for r and s are 64 bytes each, so a 32-byte value gets 32 zero bytes in
  // front, making 128 bytes in all.
  EXPECT_EQ(call.inputs[2], Cat({Bytes(32, 0), r, Bytes(32, 0), s})) << "right-aligned r and s";
  // Here the driver gives the verdict, and its failure code must reach the caller unchanged.
  D().Answer(106, SAR_FAIL);
  EXPECT_EQ(M().ObrVerifySignature(kAsymKey, sig.data(), 64, data.data(), &len), SAR_FAIL);
}

// The driver's 100 bytes must come back in content and length just as it gave them, and the key
// goes to the driver as the very blob that slot 61 exported.
TEST_F(AsymCrypt, EllipticCurveEncryptionPassesTheDriversCiphertext) {
  AsymKey(0, 0, EccBlob(256));
  D().Set(106, Reply::Data(Run(0x10, 100)));
  const Bytes plain = Run(1, 4);
  EXPECT_EQ(Crypt(true, kAsymKey, plain), Run(0x10, 100));
  const DriverCall call = D().Calls(106).back();
  EXPECT_EQ(call.Arg(1), DRV_ECCOP_ENCRYPT);
  EXPECT_EQ(call.inputs[0], EccBlob(256));
  EXPECT_EQ(call.inputs[1], plain);
}

}  // namespace
}  // namespace obr::test
