/*
 * Checks the entry tables a host asks for, and the small calls around them, against exact slot
 * numbers and return codes. Tables are viewed as arrays of pointer-wide slots and pre-filled with
 * a sentinel, so a slot the call wrote can be told from one it left alone. Tests of the main table
 * put the wanted version into the structure, have ObrGetFunctionList replace it with the granted
 * one, then inspect the slots or call through them. The control and PIN-name tests read their
 * effect from obr::Ctx() and obr::UiParams(), state that outlives a single test.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "obrion/obr_main.h"
#include "obrion/obr_ui.h"
#include "core/context.h"
#include "ui/ui_params.h"

namespace {

// Every byte 0x5A, as memset leaves an entry of either width.
constexpr OBR_ENTRY kUntouched = static_cast<OBR_ENTRY>(0x5A5A5A5A5A5A5A5AULL);

// Index n is the n-th pointer-sized unit of the structure. This holds only while each member, the
// version fields included, is as wide as a pointer and no padding lies between them.
void** Slots(ObrFunctionList& list) { return reinterpret_cast<void**>(&list); }

// The version fields carry the request in and the grant out, so a table must be built afresh for
// each call.
ObrFunctionList Requesting(OBR_ENTRY major, OBR_ENTRY minor) {
  ObrFunctionList list;
  std::memset(&list, 0x5A, sizeof list);  // the host's own values: a sentinel in every slot
  list.u4Major = major;
  list.u4Minor = minor;
  return list;
}

// A null slot counts as not filled, just like one still holding the sentinel; a check that must
// tell the two apart has to compare with kUntouched itself.
bool Filled(ObrFunctionList& list, int slot) {
  return reinterpret_cast<OBR_ENTRY>(Slots(list)[slot]) != kUntouched && Slots(list)[slot];
}

TEST(ObrGetFunctionList, GrantsTheVersionTheHostCanUse) {
  struct Case {
    OBR_ENTRY major, minor;
    OBR_ENTRY grantMajor, grantMinor;
    bool slots76And77, slots78And79;
    const char* why;
  } cases[] = {
      {1, 0, 0, 0, false, false, "1.0 is below the first grant"},
      {0, 5, 0, 0, false, false, "major 0 never qualifies, whatever the minor"},
      {0, 0, 0, 0, false, false, "nothing requested"},
      {1, 1, 1, 1, true, false, "1.1 adds the name lookups only"},
      {1, 2, 1, 2, true, true, "1.2 adds the two slots that do nothing"},
      {1, 9, 1, 2, true, true, "a later minor gets the highest grant"},
      {2, 0, 1, 2, true, true, "a later major gets the highest grant"},
      {0xFFFFFFFF, 0, 1, 2, true, true, "the largest 32-bit major"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    ObrFunctionList list = Requesting(c.major, c.minor);
    // A version that is too low is no error: the call still returns 0, and the host learns of the
    // refusal only from the 0.0 grant.
    ASSERT_EQ(ObrGetFunctionList(&list), 0u);
    EXPECT_EQ(list.u4Major, c.grantMajor);
    EXPECT_EQ(list.u4Minor, c.grantMinor);
    // These slots are expected even when the grant is 0.0; only 76 to 79 depend on the version.
    for (int slot = 2; slot <= 75; ++slot) EXPECT_TRUE(Filled(list, slot)) << "slot " << slot;
    EXPECT_TRUE(Filled(list, 80)) << "slot 80 is filled for every version";
    EXPECT_EQ(Filled(list, 76), c.slots76And77);
    EXPECT_EQ(Filled(list, 77), c.slots76And77);
    EXPECT_EQ(Filled(list, 78), c.slots78And79);
    EXPECT_EQ(Filled(list, 79), c.slots78And79);
    // Filled is also false for null, so this direct comparison shows that the slot was skipped and
    // not cleared.
    if (!c.slots76And77) {
      EXPECT_EQ(reinterpret_cast<OBR_ENTRY>(Slots(list)[76]), kUntouched) << "left to the host";
    }
  }
}

TEST(ObrGetFunctionList, NullTableIsRefused) {
  EXPECT_EQ(ObrGetFunctionList(nullptr), RC_BAD_ARGUMENT);
}

// The slots that do nothing answer 0 for their own number of arguments; a slot called with the
// wrong count would unbalance the stack of the 32-bit build (the call below would then crash or
// corrupt the caller's frame).
TEST(ObrGetFunctionList, SlotsThatDoNothingAnswerZero) {
  using Fn2 = OBR_U32(OBR_API*)(OBR_U32, OBR_U32);
  using Fn3 = OBR_U32(OBR_API*)(OBR_U32, OBR_U32, OBR_U32);
  using Fn4 = OBR_U32(OBR_API*)(OBR_U32, OBR_U32, OBR_U32, OBR_U32);
  // Slots 78 and 79 are filled only from 1.2 on; with a lower request the calls below would jump
  // to the sentinel value.
  ObrFunctionList list = Requesting(1, 2);
  ASSERT_EQ(ObrGetFunctionList(&list), 0u);
  struct Case {
    int slot, arguments;
  } cases[] = {{53, 2}, {54, 3}, {55, 4}, {56, 4}, {57, 4}, {58, 3}, {59, 2}, {60, 4}, {61, 4},
               {62, 2}, {63, 4}, {64, 2}, {65, 3}, {66, 2}, {74, 3}, {75, 4}, {78, 4}, {79, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.slot);
    void* entry = Slots(list)[c.slot];
    // Being volatile, it is read again from memory after the call; otherwise the comparison could
    // be folded to a constant.
    volatile OBR_U32 before = 0x11223344;  // a local the callee must not disturb
    // Starts non-zero so that an argument count with no case below, which would call nothing,
    // fails the check.
    OBR_U32 rc = 0xFFFFFFFF;
    switch (c.arguments) {
      case 2: rc = reinterpret_cast<Fn2>(entry)(1, 2); break;
      case 3: rc = reinterpret_cast<Fn3>(entry)(1, 2, 3); break;
      case 4: rc = reinterpret_cast<Fn4>(entry)(1, 2, 3, 4); break;
    }
    EXPECT_EQ(rc, 0u);
    EXPECT_EQ(before, 0x11223344u);
  }
}

TEST(ObrLibControl, WithoutADriverClearsTheFlagAndAnswersZero) {
  ObrFunctionList list = Requesting(1, 2);
  ASSERT_EQ(ObrGetFunctionList(&list), 0u);
  struct Case {
    OBR_U32 command;
    OBR_U32 flagAfter;
    const char* why;
  } cases[] = {
      {0, 1, "command 0 does nothing"},
      {2, 1, "command 2 does nothing"},
      {1, 0, "command 1 clears the flag; with no driver loaded there is nothing to call"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // Set again for each case, so that a command that leaves the flag alone gives 1 and one that
    // clears it gives 0.
    obr::Ctx().initialised.store(1);
    EXPECT_EQ(list.ObrLibControl(7, c.command, 8, 9), 0u);
    EXPECT_EQ(obr::Ctx().initialised.load(), c.flagAfter);
  }
  // Restores the flag for later tests even if a case above failed and left it at 1.
  obr::Ctx().initialised.store(0);
}

// Success is 1 here, unlike the 0 of the main table.
TEST(ObrGetUIFunctionList, FillsTenOperationsAndAnswersOne) {
  ObrUIFunctionList table;
  std::memset(&table, 0x5A, sizeof table);
  ASSERT_EQ(ObrGetUIFunctionList(&table), 1u);
  void** slots = reinterpret_cast<void**>(&table);
  EXPECT_EQ(table.u4Version, 256u);
  for (int slot = 1; slot <= 10; ++slot) {
    EXPECT_NE(slots[slot], nullptr) << "slot " << slot;
    EXPECT_NE(reinterpret_cast<OBR_ENTRY>(slots[slot]), kUntouched) << "slot " << slot;
  }
  // The slot held the sentinel before the call, so null here proves that the call wrote it.
  EXPECT_EQ(slots[11], nullptr) << "slot 11 is cleared";
  EXPECT_EQ(ObrGetUIFunctionList(nullptr), RC_BAD_ARGUMENT) << "a null table is not written";
}

// Flags outside 1 to 3 are stored as 1 and still answered with 0, so the caller gets no sign of
// the fallback. Flag 0 comes right after 3, which shows that 1 is written and the former value is
// not kept.
TEST(ObrSetPinNameFlag, StoresKnownFlagsAndFallsBackToTheFirst) {
  struct Case {
    OBR_U32 flag, stored;
    const char* why;
  } cases[] = {
      {1, 1, "PIN code"}, {2, 2, "password"}, {3, 3, "pass phrase"},
      {0, 1, "0 is not a flag"}, {4, 1, "beyond the three words"}, {0xFFFFFFFF, 1, "largest value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(ObrSetPinNameFlag(c.flag), 0u);
    EXPECT_EQ(obr::UiParams().m_u4PinNameFlag, c.stored);
  }
}

}  // namespace
