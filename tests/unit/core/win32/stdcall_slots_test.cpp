// Under __stdcall the called function removes its own arguments. A slot that does nothing but
// was built for another argument count leaves the caller's stack pointer off by the difference,
// which ordinary calls hide until the frame unwinds. Here the stack pointer is read around a call
// that pushes exactly the slot's arguments.
#include <gtest/gtest.h>

#include <cstring>

#include "obrion/obr_main.h"

namespace {

// Pushes `Args` zero words, calls `fn` and gives the change of the stack pointer across the call
// (0 when the callee removed exactly those arguments).
template <int Args>
long StackChange(void* fn) {
  unsigned long before, after;
  void* target = fn;
  if constexpr (Args == 2) {
    asm volatile(
        "movl %%esp, %%esi\n\t"
        "pushl $0\n\tpushl $0\n\t"
        "call *%%eax\n\t"
        "movl %%esp, %%edi\n\t"
        "movl %%esi, %%esp\n\t"
        : "=S"(before), "=D"(after), "+a"(target)
        :
        : "ecx", "edx", "memory", "cc");
  } else if constexpr (Args == 3) {
    asm volatile(
        "movl %%esp, %%esi\n\t"
        "pushl $0\n\tpushl $0\n\tpushl $0\n\t"
        "call *%%eax\n\t"
        "movl %%esp, %%edi\n\t"
        "movl %%esi, %%esp\n\t"
        : "=S"(before), "=D"(after), "+a"(target)
        :
        : "ecx", "edx", "memory", "cc");
  } else {
    asm volatile(
        "movl %%esp, %%esi\n\t"
        "pushl $0\n\tpushl $0\n\tpushl $0\n\tpushl $0\n\t"
        "call *%%eax\n\t"
        "movl %%esp, %%edi\n\t"
        "movl %%esi, %%esp\n\t"
        : "=S"(before), "=D"(after), "+a"(target)
        :
        : "ecx", "edx", "memory", "cc");
  }
  return static_cast<long>(after) - static_cast<long>(before);
}

TEST(StdcallSlots, EachSlotThatDoesNothingRemovesItsOwnArguments) {
  ObrFunctionList list;
  std::memset(&list, 0, sizeof list);
  list.u4Major = 1;
  list.u4Minor = 2;
  ASSERT_EQ(ObrGetFunctionList(&list), 0u);
  void** slots = reinterpret_cast<void**>(&list);
  struct Case {
    int slot, arguments;
  } cases[] = {{53, 2}, {54, 3}, {55, 4}, {56, 4}, {57, 4}, {58, 3}, {59, 2}, {60, 4}, {61, 4},
               {62, 2}, {63, 4}, {64, 2}, {65, 3}, {66, 2}, {74, 3}, {75, 4}, {78, 4}, {79, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.slot);
    long change = 0;
    switch (c.arguments) {
      case 2: change = StackChange<2>(slots[c.slot]); break;
      case 3: change = StackChange<3>(slots[c.slot]); break;
      default: change = StackChange<4>(slots[c.slot]); break;
    }
    EXPECT_EQ(change, 0) << "the callee removed " << (4 * c.arguments + change) / 4
                         << " arguments instead of " << c.arguments;
  }
}

}  // namespace
