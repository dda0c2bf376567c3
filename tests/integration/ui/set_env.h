#pragma once
namespace obr::test {
// Sets an environment variable of this process, seen by the C runtime's getenv of every module.
void SetProcessEnv(const char* name, const char* value);
}
