// A host that loads the library by a relative name and then changes its working directory. The
// library finds its driver and configuration beside the file it was loaded from, not in the new
// working directory, even where that holds a file of the library's name with a driver beside it.
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "support/fresh_library.h"

namespace obr::test {
namespace {

std::string FileName(const std::u16string& path) {
  const std::string p = Utf8(path);
  return p.substr(p.rfind('/') + 1);
}

// Puts the working directory back and unloads the library, whatever the test's outcome.
struct HostState {
  char cwd[PATH_MAX] = {};
  void* module = nullptr;
  HostState() {
    if (getcwd(cwd, sizeof cwd) == nullptr) cwd[0] = 0;
  }
  ~HostState() {
    if (cwd[0] != 0 && chdir(cwd) != 0) ADD_FAILURE() << "cannot return to " << cwd;
    if (module != nullptr) dlclose(module);
  }
};

TEST(RelativeLoad, SiblingsComeFromTheDirectoryTheLibraryWasLoadedFrom) {
  FreshLibraryOptions options;
  options.load = false;
  FreshLibrary lib(options);
  ASSERT_TRUE(lib.HasScriptedDriver());
  lib.Driver().Present({"Key-1"});

  // The decoy: the library's name, a driver of its own (another module, without devices) and a
  // configuration, as a library found there would need them.
  TempDir decoy("decoy");
  ASSERT_TRUE(decoy.Ok());
  const std::string name = FileName(lib.LibraryPath());
  ASSERT_TRUE(CopyFileTo(lib.LibraryPath(), decoy.File(Utf16(name))));
  ASSERT_TRUE(CopyFileTo(ScriptedDriverPath(), decoy.File(Utf16(FileName(lib.DriverPath())))));
  ASSERT_TRUE(CopyFileTo(lib.ConfigPath(), decoy.File(Utf16(FileName(lib.ConfigPath())))));

  HostState host;
  ASSERT_EQ(chdir(Utf8(lib.Dir().Path()).c_str()), 0);
  host.module = dlopen(("./" + name).c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(host.module, nullptr) << dlerror();
  ASSERT_EQ(chdir(Utf8(decoy.Path()).c_str()), 0);

  auto getMain = reinterpret_cast<PFN_ObrGetFunctionList>(dlsym(host.module, "ObrGetFunctionList"));
  ASSERT_NE(getMain, nullptr);
  ObrFunctionList main{};
  main.u4Major = OBR_MAIN_VERSION_MAJOR;
  main.u4Minor = OBR_MAIN_VERSION_MINOR;
  ASSERT_EQ(getMain(&main), 0u);
  u32 count = 0;
  EXPECT_EQ(main.ObrEnumDev(nullptr, &count), 0u);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(lib.Driver().Count(3), 2u) << "the library's own driver was not the one asked";
}

}  // namespace
}  // namespace obr::test
