// The container operations through the main table and the scripted driver: what reaches the
// driver, the creation that leaves no handle open, the name list kept inside the caller's buffer
// and the attribute record built from the driver's.
#include <gtest/gtest.h>

#include <string>

#include "key_lib.h"

namespace obr::test {
namespace {

using Containers = KeyLib;
using namespace std::string_literals;

// Creation and opening both get a handle from the driver, but only opening gives it to the caller.
// Creation closes its own, since the caller never learns of it and could not close it.
TEST_F(Containers, CreateClosesTheNewContainerAndOpenHandsOutTheDriversHandle) {
  D().Set(30, Reply::Words({0x02000123}));
  EXPECT_EQ(M().ObrCreateContainer(kApp, "CONT", 7), 0u);
  ASSERT_EQ(D().Count(30), 1u);
  EXPECT_EQ(D().Calls(30)[0].Arg(0), kApp);
  EXPECT_EQ(D().Calls(30)[0].Text(0), "CONT");
  ASSERT_EQ(D().Count(33), 1u) << "no handle of the creation stays open";
  EXPECT_EQ(D().Calls(33)[0].Arg(0), 0x02000123u);

  D().Set(30, Reply::Code(SAR_FILE_ALREADY_EXIST));
  EXPECT_EQ(M().ObrCreateContainer(kApp, "CONT", 0), RC_FILE_EXISTS);
  // The log is not cleared in between, so this is still the one close of the first creation.
  EXPECT_EQ(D().Count(33), 1u) << "nothing to close after a refused creation";

  D().Set(32, Reply::Words({0x02000456}));
  u32 h = 0;
  EXPECT_EQ(M().ObrOpenContainer(kApp, "CONT", &h), 0u);
  EXPECT_EQ(h, 0x02000456u);
  EXPECT_EQ(D().Calls(32)[0].Text(0), "CONT");
  EXPECT_EQ(M().ObrOpenContainer(kApp, "CONT", nullptr), RC_BAD_ARGUMENT);
  // This answer carries a handle together with an error code, so the test can tell whether the
  // library looks at the code before it stores the handle.
  D().Set(32, Reply::Words({0x02000999}, SAR_INVALIDPARAMERR));
  h = 0;
  EXPECT_EQ(M().ObrOpenContainer(kApp, "GONE", &h), RC_BAD_ARGUMENT);
  EXPECT_EQ(h, 0u) << "no handle stored on failure";
  // The successful open and the failed one; the call with the null handle pointer was refused
  // before it reached the driver.
  EXPECT_EQ(D().Count(32), 2u);

  EXPECT_EQ(M().ObrDeleteContainer(kApp, "CONT"), 0u);
  ASSERT_EQ(D().Count(31), 1u);
  EXPECT_EQ(D().Calls(31)[0].Text(0), "CONT");
  EXPECT_EQ(D().Calls(31)[0].Arg(2), 0u);
}

// The names A and BC take 6 bytes: A, NUL, B, C, NUL and the NUL that ends the list. Without that
// last NUL in a 5-byte buffer, BC is dropped by writing a NUL over its B. That leaves A, NUL, NUL
// and a length of 3, with C and its NUL still lying behind. "ABCDEF" cut at 4 has no NUL in its 4
// bytes, so nothing is kept and the length is 1.
TEST_F(Containers, TheNameListStaysInsideTheCallersBuffer) {
  struct Case {
    Reply reply;
    u32 size;  // the caller's buffer; 0: a null buffer
    // `length` is the value after the call: the driver's length for a query or a short buffer,
    // otherwise what the checked list takes, never more than the buffer.
    u32 rc, length;
    // Written with the s suffix where it holds NULs, since a plain literal would end at the first
    // one.
    std::string written;  // the buffer afterwards (0xEE untouched)
    const char* why;
  } cases[] = {
      {Reply::NameList({"A", "BC"}), 0, 0, 6, "", "null buffer: the driver's length"},
      {Reply::NameList({"A", "BC"}), 8, 0, 6, "A\0BC\0\0\xEE\xEE"s, "the driver's list as it is"},
      {Reply::NameList({}), 4, 0, 2, "\0\0\xEE\xEE"s, "an empty list keeps its two NULs"},
      {Reply::NameList({"A", "BC"}), 5, RC_BUFFER_TOO_SMALL, 6, "\xEE\xEE\xEE\xEE\xEE"s,
       "short buffer: the driver's answer"},
      {Reply::NameList({"A", "BC"}).WithFaults(SCRIPTED_FAULT_NO_FINAL_NUL), 5, 0, 3,
       "A\0\0C\0"s, "a list that fills the buffer without its end loses its last name"},
      {Reply::NameList({"A", "BC"}).WithFaults(SCRIPTED_FAULT_LENGTH, 40), 6, 0, 6,
       "A\0BC\0\0"s, "a length beyond the buffer is not passed on"},
      {Reply::Text("ABCDEF").WithFaults(SCRIPTED_FAULT_LENGTH, 4), 6, 0, 1, "\0BCDEF"s,
       "a name cut by the driver's length is no name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    D().Set(34, c.reply);
    std::string buf(c.size, '\xEE');
    // Goes in as the room in the buffer and comes back as the length of the list.
    u32 length = c.size;
    EXPECT_EQ(M().ObrEnumContainer(kApp, c.size ? buf.data() : nullptr, &length), c.rc);
    EXPECT_EQ(length, c.length);
    EXPECT_EQ(buf, c.written);
    const DriverCall call = D().Calls(34).back();
    EXPECT_EQ(call.Arg(0), kApp);
    EXPECT_EQ(call.Arg(3), 0u);
  }
  EXPECT_EQ(M().ObrEnumContainer(kApp, nullptr, nullptr), RC_BAD_ARGUMENT);
}

// Whether a key is present follows from its bit length alone, even for the unknown type 7. The
// algorithm words also depend on the type: RSA maps 1024 and 2048 bits and gives 0 for 1536, while
// elliptic curve fills both words even when there is no signature pair.
TEST_F(Containers, AttributesFollowTheContainerTypeAndTheBitLengths) {
  struct Case {
    DrvContainerInfo info;
    u32 signAlg, exchAlg;
    u8 hasSign, hasExch;
    const char* why;
  } cases[] = {
      {Info(DRV_CONTAINER_RSA, 2048, 0), ASYM_ALG_RSA2048, 0, 1, 0, "a 2048-bit signature pair only"},
      {Info(DRV_CONTAINER_RSA, 1024, 2048), ASYM_ALG_RSA1024, ASYM_ALG_RSA2048, 1, 1, "both RSA"},
      {Info(DRV_CONTAINER_RSA, 1536, 0), 0, 0, 1, 0, "an RSA length without an identifier"},
      {Info(DRV_CONTAINER_ECC, 0, 256), ASYM_ALG_ECC, ASYM_ALG_ECC, 0, 1,
       "elliptic curve: both words, present or not"},
      {Info(DRV_CONTAINER_EMPTY, 0, 0), 0, 0, 0, 0, "empty"},
      {Info(7, 2048, 2048), 0, 0, 1, 1, "an unknown type has no algorithms"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Two different values, so that swapped certificate fields would show.
    c.info.m_u4SignCertStored = 0x11111111;
    c.info.m_u4ExchCertStored = 0x22222222;
    D().Set(97, Reply::Record(c.info));
    ContainerAttrRecord attr;
    // Filled with a pattern so that a byte the library leaves unwritten fails the checks for zero
    // below.
    std::memset(&attr, 0xEE, sizeof attr);
    ASSERT_EQ(M().ObrGetContainerAttr(kCont, &attr), 0u);
    EXPECT_EQ(D().Calls(97).back().Arg(0), kCont);
    EXPECT_STREQ(attr.m_szContainerName, "C");
    EXPECT_EQ(attr.m_u4SignAlgID, c.signAlg);
    EXPECT_EQ(attr.m_u4ExchAlgID, c.exchAlg);
    EXPECT_EQ(attr.m_u1HasSignKey, c.hasSign);
    EXPECT_EQ(attr.m_u1HasExchKey, c.hasExch);
    EXPECT_EQ(attr.m_u4SignCertStored, 0x11111111u);
    EXPECT_EQ(attr.m_u4ExchCertStored, 0x22222222u);
    EXPECT_EQ(attr.m_u4Reserved1, 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(attr.m_u1Reserved2), 26),
              std::string(26, '\0'));
    // The rest of the 64-byte name field is zero too, not just the byte that ends the name.
    EXPECT_EQ(std::string(attr.m_szContainerName + 1, 63), std::string(63, '\0'));
  }
}

// The driver's field has 68 bytes and the caller's 64, so the library can neither rely on a NUL in
// the source nor copy the whole field: 63 characters are kept and the last byte is the NUL.
TEST_F(Containers, ANameFillingTheDriversFieldIsCutAtSixtyThree) {
  DrvContainerInfo info = Info(DRV_CONTAINER_RSA, 1024, 0);
  std::memset(info.m_szName, 'N', sizeof info.m_szName);  // 68 bytes, no NUL anywhere
  D().Set(97, Reply::Record(info));
  ContainerAttrRecord attr;
  std::memset(&attr, 0xEE, sizeof attr);
  ASSERT_EQ(M().ObrGetContainerAttr(kCont, &attr), 0u);
  EXPECT_EQ(std::string(attr.m_szContainerName, 64), std::string(63, 'N') + '\0');
  EXPECT_EQ(attr.m_u4Reserved1, 0u) << "nothing of the name beyond the field";
  EXPECT_EQ(attr.m_u4SignAlgID, ASYM_ALG_RSA1024);
}

// The driver's code is not translated here as elsewhere. SAR_INVALIDPARAMERR, for one, gives
// RC_BAD_ARGUMENT when a container is opened but RC_INVALID_HANDLE here.
TEST_F(Containers, AContainerTheDriverCannotDescribeIsAnInvalidHandle) {
  ContainerAttrRecord attr;
  for (u32 code : {SAR_FAIL, SAR_INVALIDPARAMERR, SAR_KEYNOTFOUNTERR}) {
    SCOPED_TRACE(code);
    D().Set(97, Reply::Code(code));
    EXPECT_EQ(M().ObrGetContainerAttr(kCont, &attr), RC_INVALID_HANDLE);
  }
  // Lets the driver describe the container again. With the failure still scripted, the answer
  // would be RC_INVALID_HANDLE and the null record would not be reached.
  D().BuiltIn(97);
  EXPECT_EQ(M().ObrGetContainerAttr(kCont, nullptr), RC_BAD_ARGUMENT);
  // Three failed requests and the one with the null record.
  EXPECT_EQ(D().Count(97), 4u) << "the record is asked for before the argument is looked at";
}

}  // namespace
}  // namespace obr::test
