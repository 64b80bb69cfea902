// The 16-bit linear congruential generator behind every random choice.
//
// The state s (0 to 65535) is kept as s x 65536, in the upper half of a 32-bit word. A step,
// s := s x 19629 + 8191 modulo 65536, is then one multiply and one add that wrap at 2^32 just
// where s wraps at 65536, and a draw from count alternatives, the upper 16 bits of count x s,
// is the upper half of the 64-bit product count x (s x 65536): no masks and no branches, so the
// engine can draw in a register, as random_run_begin() and random_run_end() allow.
//
// Each stream of texts has a generator of its own (TextStream in generate/engine.h).
#pragma once

#include <cstdint>
#include <string_view>

// A generator: unseeded (seed 0) and unstarted when made.
struct RandomGenerator {
  uint16_t seed = 0;
  uint32_t state = 0;  // in the upper half
  bool started = false;
};

// The seed is the byte sum of word, modulo 65536; it is read at the first draw.
void seed_random(RandomGenerator& generator, const char* word);
// The seed value of word: the sum of all its bytes (a zero byte among them too), modulo 65536.
unsigned word_seed_value(std::string_view word);
// The seed itself, 0 to 65535: the same as a word of that byte sum.
void seed_random_value(RandomGenerator& generator, unsigned seed);
// Starts the generator at state (0 to 65535) as if it had been running: the next draw advances
// from there. A text depends only on the state its generation starts from.
void random_start_at(RandomGenerator& generator, unsigned state);
// An integer r with lo <= r <= hi - 1, for 0 <= lo < hi <= 65535; advances the state once.
int random_in_range(RandomGenerator& generator, int lo, int hi);

// A state in the upper half of a word, advanced by one draw.
constexpr uint32_t RANDOM_MULTIPLIER = 19629;
constexpr uint32_t RANDOM_INCREMENT = uint32_t{8191} << 16;
inline uint32_t random_step(uint32_t state) { return state * RANDOM_MULTIPLIER + RANDOM_INCREMENT; }
// The draw from count alternatives (1 to 65535) that a state just stepped to gives: 0 to
// count - 1, what random_in_range(0, count) returns.
inline uint32_t random_pick(uint32_t state, uint32_t count) {
  return static_cast<uint32_t>((uint64_t{count} * state) >> 32);
}

// Many steps as one: a step is an affine map modulo 2^32 (of states kept in the upper half, whose
// increment is a multiple of 65536, so the lower half stays 0), and affine maps compose into one,
// so steps steps are one multiply and one add, found by squaring in about 2 log2(steps) products.
struct RandomLeap {
  uint32_t multiplier = 1;
  uint32_t increment = 0;
};
RandomLeap random_leap(uint64_t steps);
// A state in the upper half of a word, advanced by the leap's steps.
inline uint32_t random_leap_apply(const RandomLeap& leap, uint32_t state) {
  return state * leap.multiplier + leap.increment;
}

// A run of draws made outside random_in_range, such as a whole generation's. begin: the state
// in the upper half of a word that the run's first draw steps from (the seed modulo 65535 while
// the generator has not started). end: the state after the run's last draw; a run that drew
// nothing leaves the generator as it was, unstarted if it was.
uint32_t random_run_begin(const RandomGenerator& generator);
void random_run_end(RandomGenerator& generator, uint32_t state, bool drew);
// Whether the generator has drawn (or been started at a state) since it was made.
bool random_has_started(const RandomGenerator& generator);

// The generator's state after the last draw (or as random_start_at left it).
unsigned random_state(const RandomGenerator& generator);
