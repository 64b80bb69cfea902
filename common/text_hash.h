// A 128-bit hash of a text, for telling texts apart without keeping them: --unique keeps one for
// every text it has written, --all one for every start state. Not a cryptographic hash: two
// different texts give the same value by chance only, about once in 2^64 pairs even among the
// 2^32 texts of a long run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

struct TextHash {
  uint64_t low = 0;
  uint64_t high = 0;
  friend bool operator==(const TextHash&, const TextHash&) = default;
};

TextHash text_hash(std::string_view text);

// The hashes of the texts seen so far, to tell whether a text is new: an open-addressed table of
// the 16-byte hashes that grows at three quarters full, so that it takes about 32 bytes a text.
class TextHashSet {
 public:
  // Adds the hash; false when it was in the set already. Throws std::bad_alloc when the set
  // cannot grow.
  bool insert(const TextHash& hash);
  size_t size() const { return size_; }

 private:
  void grow();

  // An all-zero hash marks an empty slot; the one text that hashes to it is kept aside.
  std::vector<TextHash> slots_;
  size_t size_ = 0;
  bool has_zero_ = false;
};
