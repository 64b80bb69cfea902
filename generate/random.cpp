#include "generate/random.h"

#include <cstdint>

namespace {

struct RandomGenerator {
  uint16_t seed = 0;
  uint16_t state = 0;
  bool started = false;
};

RandomGenerator generator;

}  // namespace

unsigned word_seed_value(const char* word) {
  uint16_t sum = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(word); *p != 0; ++p) {
    sum = static_cast<uint16_t>(sum + *p);
  }
  return sum;
}

void seed_random(const char* word) { seed_random_value(word_seed_value(word)); }

void seed_random_value(unsigned seed) { generator.seed = static_cast<uint16_t>(seed); }

void random_start_at(unsigned state) {
  generator.state = static_cast<uint16_t>(state);
  generator.started = true;
}

int random_in_range(int lo, int hi) {
  // The seed is taken only now, so a word typed after an earlier seed_random still counts.
  if (!generator.started) {
    generator.state = static_cast<uint16_t>(generator.seed % 65535u);
    generator.started = true;
  }
  generator.state = static_cast<uint16_t>(generator.state * 19629u + 8191u);
  // The upper half of the 32-bit product, as an unsigned number.
  int r = static_cast<int>((static_cast<uint32_t>(hi) * generator.state) >> 16);
  if (lo <= r && r <= hi - 1) {
    return r;
  }
  return r % (hi - lo) + lo;
}

void random_reset() { generator = RandomGenerator{}; }

unsigned random_state() { return generator.state; }
