// This program's global operator new, which the test can make fail: armed with n, the n-th
// allocation from then on throws std::bad_alloc (the nothrow forms answer null) and later ones
// succeed again. The replacement is the whole program's, the software token driver's included
// where the platform resolves the driver's operator new to the program's (ELF does).
#pragma once

namespace obr::test {

void FailAllocation(long n);
// Disarms; true when the armed allocation was reached (and failed).
bool StopFailing();

}  // namespace obr::test
