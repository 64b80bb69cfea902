#include "common/text_hash.h"

#include <cstring>

namespace {

// Two lanes of different mixing functions, each a bijection of its state and the next eight
// bytes, so that the pair behaves as two independent 64-bit hashes.
uint64_t mix_low(uint64_t z) {
  z ^= z >> 30;
  z *= 0xbf58476d1ce4e5b9;
  z ^= z >> 27;
  z *= 0x94d049bb133111eb;
  return z ^ (z >> 31);
}

uint64_t mix_high(uint64_t z) {
  z ^= z >> 33;
  z *= 0xff51afd7ed558ccd;
  z ^= z >> 33;
  z *= 0xc4ceb9fe1a85ec53;
  return z ^ (z >> 33);
}

uint64_t rotate(uint64_t z, int bits) { return z << bits | z >> (64 - bits); }

}  // namespace

TextHash text_hash(std::string_view text) {
  uint64_t low = 0x243f6a8885a308d3;
  uint64_t high = 0x13198a2e03707344;
  const char* at = text.data();
  size_t left = text.size();
  for (; left >= 8; left -= 8, at += 8) {
    uint64_t word = 0;
    std::memcpy(&word, at, 8);
    low = mix_low(low ^ word);
    high = mix_high(rotate(high, 23) + word);
  }
  uint64_t tail = 0;
  if (left > 0) std::memcpy(&tail, at, left);
  // The length goes in with the last bytes, so that trailing zero bytes count.
  const uint64_t size = text.size();
  low = mix_low(mix_low(low ^ tail) ^ size);
  high = mix_high(mix_high(rotate(high, 23) + tail) + size * 0x9e3779b97f4a7c15);
  return TextHash{low, high};
}

bool TextHashSet::insert(const TextHash& hash) {
  if (hash == TextHash{}) {
    if (has_zero_) return false;
    has_zero_ = true;
    ++size_;
    return true;
  }
  if (4 * (size_ + 1) > 3 * slots_.size()) grow();
  const size_t mask = slots_.size() - 1;
  for (size_t at = hash.low & mask;; at = (at + 1) & mask) {
    TextHash& slot = slots_[at];
    if (slot == hash) return false;
    if (slot == TextHash{}) {
      slot = hash;
      ++size_;
      return true;
    }
  }
}

void TextHashSet::grow() {
  std::vector<TextHash> old(slots_.empty() ? 1024 : 2 * slots_.size());
  old.swap(slots_);
  const size_t mask = slots_.size() - 1;
  for (const TextHash& hash : old) {
    if (hash == TextHash{}) continue;
    size_t at = hash.low & mask;
    while (!(slots_[at] == TextHash{})) at = (at + 1) & mask;
    slots_[at] = hash;
  }
}
