/*
 * Draws from a RandomGenerator the caller owns, singly or as a run whose state the caller carries.
 * Both paths get their starting state from one helper, which uses the seed until started is set.
 * Seeding therefore has no effect after the first draw or random_start_at.
 */
#include "generate/random.h"

namespace {

// The seed is taken only at the first draw, so a word typed after an earlier seed_random still
// counts.
uint32_t current_state(const RandomGenerator& generator) {
  // Seeds 0 and 65535 both start at state 0.
  return generator.started ? generator.state : uint32_t{generator.seed % 65535u} << 16;
}

}  // namespace

unsigned word_seed_value(std::string_view word) {
  uint16_t sum = 0;
  for (const char c : word) sum = static_cast<uint16_t>(sum + static_cast<unsigned char>(c));
  return sum;
}

void seed_random(RandomGenerator& generator, const char* word) {
  seed_random_value(generator, word_seed_value(word));
}

void seed_random_value(RandomGenerator& generator, unsigned seed) {
  generator.seed = static_cast<uint16_t>(seed);
}

void random_start_at(RandomGenerator& generator, unsigned state) {
  generator.state = (state & 0xFFFFu) << 16;
  generator.started = true;
}

int random_in_range(RandomGenerator& generator, int lo, int hi) {
  generator.state = random_step(current_state(generator));
  generator.started = true;
  const int r = static_cast<int>(random_pick(generator.state, static_cast<uint32_t>(hi)));
  if (lo <= r && r <= hi - 1) {
    return r;
  }
  // Folds a pick below lo into the range: for lo 2 and hi 5, 0 becomes 2 and 1 becomes 3.
  return r % (hi - lo) + lo;
}

RandomLeap random_leap(uint64_t steps) {
  RandomLeap result;
  // power is the map of 2^i steps while bit i of steps is looked at.
  RandomLeap power{RANDOM_MULTIPLIER, RANDOM_INCREMENT};
  for (; steps != 0; steps >>= 1) {
    // Five steps (binary 101) combine the maps of one and four steps.
    if ((steps & 1) != 0) {
      result = {power.multiplier * result.multiplier,
                power.multiplier * result.increment + power.increment};
    }
    // Both fields are computed from the old power before it is overwritten.
    power = {power.multiplier * power.multiplier,
             power.multiplier * power.increment + power.increment};
  }
  return result;
}

uint32_t random_run_begin(const RandomGenerator& generator) { return current_state(generator); }

void random_run_end(RandomGenerator& generator, uint32_t state, bool drew) {
  if (!drew) return;
  generator.state = state;
  generator.started = true;
}

bool random_has_started(const RandomGenerator& generator) { return generator.started; }

// Stays 0 after seeding alone, until a draw.
unsigned random_state(const RandomGenerator& generator) { return generator.state >> 16; }
