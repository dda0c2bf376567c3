// Containers for secrets that wipe themselves: every block they give back to the heap is wiped
// first, so a key, PIN or plaintext leaves no copy behind when the container grows, shrinks or
// dies, on every exit path. Hold a secret in one of these from the moment it is read.
#pragma once
#include <cstddef>
#include <new>
#include <string>
#include <vector>

#include "base/secure_wipe.h"
#include "base/types.h"

namespace obr {

template <class T>
struct WipingAllocator {
  using value_type = T;
  WipingAllocator() = default;
  template <class U>
  WipingAllocator(const WipingAllocator<U>&) {}
  T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) {
    WipeSecret(p, n * sizeof(T));
    ::operator delete(p);
  }
  template <class U>
  bool operator==(const WipingAllocator<U>&) const { return true; }
  template <class U>
  bool operator!=(const WipingAllocator<U>&) const { return false; }
};

// Bytes of a secret (or of a buffer that may hold one: token images, decrypted output).
using SecretBytes = std::vector<u8, WipingAllocator<u8>>;

// Text of a secret (a PIN as typed, a key in hex). The short-string buffer lives inside the
// object, which the allocator never sees, so the destructor wipes it as well. A string that
// outgrows that buffer moves to the heap and leaves the old bytes behind in it, where nothing
// reaches them; so an empty string, the one a secret is typed or parsed into a character at a
// time, starts on the heap.
class SecretString : public std::basic_string<char, std::char_traits<char>, WipingAllocator<char>> {
  using Base = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;

 public:
  using Base::Base;
  SecretString() { Base::reserve(kBeyondLocal); }
  SecretString(const SecretString&) = default;
  SecretString(SecretString&&) = default;
  SecretString& operator=(const SecretString&) = default;
  SecretString& operator=(SecretString&&) = default;
  ~SecretString() { WipeSecret(Base::data(), Base::capacity()); }

 private:
  // More than any standard library keeps inside the object (15 or 22 characters).
  static constexpr std::size_t kBeyondLocal = 32;
};

// A plain value that holds a secret (a key object, a key schedule) and wipes itself when it
// goes, on every path out of its scope.
template <class T>
struct Wiped {
  T value{};
  Wiped() = default;
  Wiped(const Wiped&) = delete;
  Wiped& operator=(const Wiped&) = delete;
  ~Wiped() { WipeSecret(&value, sizeof value); }
};

}  // namespace obr
