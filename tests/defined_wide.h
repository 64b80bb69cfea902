// The wide generator as its definition reads, written here apart from the program's, for the
// tests that check the program against it: mix, a word's seed (FNV-1a of its bytes), the state
// text i of a stream starts from, and its draws in turn.
#pragma once

#include <cstdint>
#include <string>

__extension__ typedef unsigned __int128 DefinedProduct;

inline uint64_t defined_mix(uint64_t z) {
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
  return z ^ (z >> 31);
}

inline uint64_t defined_seed(const std::string& word) {
  uint64_t hash = 0xcbf29ce484222325u;
  for (const unsigned char c : word) hash = (hash ^ c) * 0x100000001b3u;
  return hash;
}

// The draws of text `text` of the stream from seed, in turn: each picks one of count.
struct DefinedWide {
  DefinedWide(uint64_t seed, uint64_t text) : s(defined_mix(seed ^ defined_mix(text))) {}
  unsigned next(unsigned count) {
    s += 0x9e3779b97f4a7c15u;
    return static_cast<unsigned>((static_cast<DefinedProduct>(defined_mix(s)) * count) >> 64);
  }
  int operator()(int count) { return static_cast<int>(next(static_cast<unsigned>(count))); }
  uint64_t s;
};
