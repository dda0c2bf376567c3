// A FIFO named like a token's file in the store: no reader waits for a writer that never comes.
// The library's first listing holds its mutex while the driver reads the store, so a hang there
// would stop every host thread; `obr token list` and `obr devices` read the store the same way.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <memory>

#include "../run.h"
#include "softtoken/softtoken_control.h"
#include "support/fresh_library.h"
#include "support/temp_dir.h"

namespace obr::sttest {
namespace {

TEST(SoftTokenFifo, ListingAndEnumeratingSkipAFifoInTheStore) {
  test::TempDir tmp("stfifo");
  ASSERT_TRUE(tmp.Ok());
  const std::string store = test::Utf8(tmp.File(u"store"));
  SetEnv(SOFTTOKEN_STORE_ENV, store);
  ASSERT_EQ(sttest::Run(ObrPath(), {"token", "create", "Key-A", "--kdf-iterations", "1000"}), 0);
  const std::string stem = store + "/t-0123456789abcdef0123456789abcdef";
  for (const char* suffix : {".token", ".plug", ".lock"}) {
    ASSERT_EQ(::mkfifo((stem + suffix).c_str(), 0600), 0) << suffix;
  }

  EXPECT_EQ(sttest::Run(ObrPath(), {"token", "list"}), 0);
  EXPECT_EQ(sttest::Run(ObrPath(), {"devices"}), 0);
  {
    test::FreshLibraryOptions o;
    o.driver = test::DriverKind::SoftToken;
    test::FreshLibrary lib(o);
    ASSERT_TRUE(lib.Loaded());
    u32 ports[32], count = 32;
    ASSERT_EQ(lib.Main().ObrEnumDev(ports, &count), 0u);
    EXPECT_EQ(count, 1u) << "Key-A only";
  }
  SetEnv(SOFTTOKEN_STORE_ENV, "");
}

}  // namespace
}  // namespace obr::sttest
