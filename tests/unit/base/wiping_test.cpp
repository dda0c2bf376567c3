// The wiping containers give nothing of a secret back to the heap. To see that without reading
// freed memory, this program replaces the global operator new and delete (which the language
// allows): while a test watches, delete looks at each block before it frees it, when the block is
// still the program's, and counts the blocks that still hold the test's marker.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "base/secret.h"
#include "base/secure_wipe.h"

namespace {

// Each block carries its size in front of it, padded to keep the caller's part aligned.
constexpr std::size_t kHead = alignof(std::max_align_t) > sizeof(std::size_t)
                                  ? alignof(std::max_align_t)
                                  : sizeof(std::size_t);

constexpr char kMarker[] = "s3cr3t-K3Y!";  // 11 characters, not a run any other code writes
constexpr std::size_t kMarkerLen = sizeof kMarker - 1;

std::atomic<bool> g_watching{false};
std::atomic<int> g_blocksWithMarker{0};

bool HoldsMarker(const unsigned char* p, std::size_t n) {
  for (std::size_t i = 0; i + kMarkerLen <= n; ++i) {
    if (std::memcmp(p + i, kMarker, kMarkerLen) == 0) return true;
  }
  return false;
}

// Counts the blocks the code under test gives back with the marker still in them.
class Watch {
 public:
  Watch() {
    g_blocksWithMarker = 0;
    g_watching = true;
  }
  ~Watch() { g_watching = false; }
  int Leftovers() const { return g_blocksWithMarker.load(); }
};

}  // namespace

void* operator new(std::size_t size) {
  auto* p = static_cast<unsigned char*>(std::malloc(kHead + size));
  if (p == nullptr) throw std::bad_alloc();
  std::memcpy(p, &size, sizeof size);
  return p + kHead;
}

void operator delete(void* block) noexcept {
  if (block == nullptr) return;
  auto* p = static_cast<unsigned char*>(block) - kHead;
  if (g_watching.load()) {
    std::size_t size;
    std::memcpy(&size, p, sizeof size);
    if (HoldsMarker(static_cast<unsigned char*>(block), size)) ++g_blocksWithMarker;
  }
  std::free(p);
}

void operator delete(void* block, std::size_t) noexcept { operator delete(block); }

namespace obr {
namespace {

TEST(BaseWiping, TheWatchSeesWhatOrdinaryContainersLeave) {
  // Without this the other tests would prove nothing: an ordinary string and vector give their
  // blocks back with the secret in them, and the watch counts them.
  Watch w;
  { const std::string plain = std::string(kMarker) + std::string(40, '.'); }
  { const std::vector<char> plain(kMarker, kMarker + kMarkerLen); }
  EXPECT_EQ(w.Leftovers(), 2);
}

TEST(BaseWiping, SecretContainersGiveBackOnlyZeros) {
  Watch w;
  {
    SecretString key(kMarker);
    key.append(40, '.');  // past any in-object buffer
    const SecretString copy = key;
  }
  {
    SecretBytes bytes(reinterpret_cast<const u8*>(kMarker),
                      reinterpret_cast<const u8*>(kMarker) + kMarkerLen);
    bytes.resize(4096);  // moves to a larger block; the old one is wiped
    bytes.clear();
    bytes.shrink_to_fit();
  }
  {
    // Typed a character at a time, as a PIN from the terminal: every block it outgrows.
    SecretString typed;
    for (int round = 0; round < 20; ++round) typed.append(kMarker);
  }
  {
    std::vector<SecretString> args;
    for (int i = 0; i < 10; ++i) args.emplace_back(kMarker).append(30, 'x');  // the vector grows
  }
  EXPECT_EQ(w.Leftovers(), 0);
}

// The wipe goes by words below 256 bytes and by the C library above: every length and start
// offset across those steps clears exactly its bytes, not one before or after.
TEST(BaseWiping, WipeClearsExactlyItsBytes) {
  for (std::size_t len : {std::size_t(0), std::size_t(1), std::size_t(7), std::size_t(8),
                          std::size_t(9), std::size_t(31), std::size_t(100), std::size_t(255),
                          std::size_t(256), std::size_t(1000)}) {
    for (std::size_t offset = 0; offset < 8; ++offset) {
      SCOPED_TRACE("length " + std::to_string(len) + ", offset " + std::to_string(offset));
      std::vector<unsigned char> area(len + 32, 0xA5);
      WipeSecret(area.data() + 8 + offset, len);
      for (std::size_t i = 0; i < area.size(); ++i) {
        const bool inside = i >= 8 + offset && i < 8 + offset + len;
        ASSERT_EQ(area[i], inside ? 0 : 0xA5) << "byte " << i;
      }
    }
  }
}

}  // namespace
}  // namespace obr
