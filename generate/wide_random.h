// The wide generator: 64 bits of state, for streams that do not come round and seeds that tell
// every word apart. Its every step is fixed here, so that every version of the programs, the
// library and every binding give the same texts.
//
//   mix(z)      z ^= z >> 30; z *= 0xbf58476d1ce4e5b9; z ^= z >> 27; z *= 0x94d049bb133111eb;
//               z ^= z >> 31 (modulo 2^64)
//   the seed    of a word: the 64-bit FNV-1a hash of its bytes; or a number given as it is
//   text i      of a stream (its position from 0) starts from the state s = mix(seed ^ mix(i)),
//               so any text can be made at once, without the ones before it
//   a draw      s += 0x9e3779b97f4a7c15; the pick from n alternatives is the upper 64 bits of
//               the 128-bit product mix(s) x n
//
// Draws happen exactly where the 16-bit generator's would. Only the add is a chain from draw to
// draw: each draw's mix can be worked out beside the next.
#pragma once

#include <cstdint>
#include <string_view>

constexpr uint64_t WIDE_HASH_BASIS = 0xcbf29ce484222325u;
constexpr uint64_t WIDE_HASH_PRIME = 0x100000001b3u;
constexpr uint64_t WIDE_INCREMENT = 0x9e3779b97f4a7c15u;

constexpr uint64_t wide_mix(uint64_t z) {
  z ^= z >> 30;
  z *= 0xbf58476d1ce4e5b9u;
  z ^= z >> 27;
  z *= 0x94d049bb133111ebu;
  z ^= z >> 31;
  return z;
}

// The seed of a word: FNV-1a over every byte of it as given, a zero byte too.
constexpr uint64_t wide_seed(std::string_view word) {
  uint64_t hash = WIDE_HASH_BASIS;
  for (const char c : word) {
    hash ^= static_cast<unsigned char>(c);
    hash *= WIDE_HASH_PRIME;
  }
  return hash;
}

// The state that text `index` of the stream from seed starts from.
constexpr uint64_t wide_text_state(uint64_t seed, uint64_t index) {
  return wide_mix(seed ^ wide_mix(index));
}

// A draw: the state stepped, then the pick from count alternatives (1 to 65535), 0 to
// count - 1. A record of one alternative adds 0 instead of WIDE_INCREMENT and picks 0: it draws
// nothing.
constexpr uint64_t wide_step(uint64_t state) { return state + WIDE_INCREMENT; }
__extension__ typedef unsigned __int128 WideProduct;  // a GCC and Clang type, as the name says
constexpr uint32_t wide_pick(uint64_t state, uint32_t count) {
  return static_cast<uint32_t>((static_cast<WideProduct>(wide_mix(state)) * count) >> 64);
}

// A stream's wide generator: the seed, and the state of the draws. Between generations that is
// the state the stream's next text starts from; during one, the draws' as they go.
struct WideGenerator {
  uint64_t seed = 0;
  uint64_t state = 0;
};
