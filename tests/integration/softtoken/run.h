// Runs the staged `obr` as another process, and sets the environment it inherits.
#pragma once
#include <string>
#include <vector>

namespace obr::sttest {

// Sets a variable of this process's environment (empty: removes it); children inherit it.
void SetEnv(const char* name, const std::string& value);
// The staged obr with its platform's file ending.
std::string ObrPath();
// Runs the program with the arguments (output discarded) and returns its exit status, or -1 when
// it cannot be started or does not end within a minute.
int Run(const std::string& program, const std::vector<std::string>& args);

}  // namespace obr::sttest
