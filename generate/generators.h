// The two generators as the pass engines draw from them. Each pass loop is a template over one
// of these, made once for each, so that the 16-bit generator's loop is what it was without the
// wide one and the wide one's has no test of which generator draws. A generation takes the
// state from the stream when it begins (begin), keeps it in a register, and hands it back when
// it ends or shows a pass (end).
//
// A record says how to draw from it: for the 16-bit generator a multiplier and an increment
// (times one plus zero for a record of one alternative), for the wide one an increment (zero
// for one alternative). Either way a record of one alternative leaves the state as it was and
// picks 0, without a branch.
//
// Where they differ is what holds up a pass. The 16-bit draw is short, but each one waits for the
// one before (a multiply and an add). Of the wide draw only the add waits for the one before;
// its mix takes longer. So the fast engine draws the wide generator's alternatives one reference
// ahead of the one it copies, and a pass makes the next pass's first draw before its last copy
// (DRAW_AHEAD): then the mix is worked out while the copies go on. Part of the engine
// (engine.h); not for other modules.
#pragma once

#include <cstdint>

#include "generate/engine.h"
#include "generate/random.h"
#include "generate/wide_random.h"

// The 16-bit generator, the interactive program's: the state in the upper half of a word.
struct NarrowDraws {
  using State = uint32_t;
  static constexpr bool DRAW_AHEAD = false;

  // The generator stays unstarted until a draw: end() is told whether one was made.
  static State begin(const TextStream& stream) { return random_run_begin(stream.random); }
  static void end(TextStream& stream, State state, bool drew) {
    random_run_end(stream.random, state, drew);
  }
  template <typename Record>
  static uint32_t draw(State& state, const Record& r) {
    state = state * r.multiplier + r.increment;
    return random_pick(state, r.count);
  }
  // Not zero when a draw from r advances the generator.
  template <typename Record>
  static uint32_t advances(const Record& r) {
    return r.increment;
  }
};

// The wide generator (generate/wide_random.h): the state of the text being made.
struct WideDraws {
  using State = uint64_t;
  static constexpr bool DRAW_AHEAD = true;

  static State begin(const TextStream& stream) { return stream.wide->state; }
  static void end(TextStream& stream, State state, bool) { stream.wide->state = state; }
  template <typename Record>
  static uint32_t draw(State& state, const Record& r) {
    state += r.wide_increment;
    return wide_pick(state, r.count);
  }
  // A draw whose pick was made ahead, from a copy of the state.
  template <typename Record>
  static void step(State& state, const Record& r) {
    state += r.wide_increment;
  }
  template <typename Record>
  static uint32_t advances(const Record&) {
    return 0;
  }
};
