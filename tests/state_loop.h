// What --all and quorble_all must give, found the plain way: the text from each of the 65536
// start states in turn, each distinct one kept whole with the number of states that give it and
// the first of them, in the order of that first state.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <string>
#include <vector>

#include "generate/engine.h"
#include "generate/random.h"

namespace state_loop {

struct Text {
  std::string text;
  uint32_t count = 0;
  uint32_t lowest = 0;
  friend bool operator==(const Text&, const Text&) = default;
};

inline std::vector<Text> every_text(const Grammar& grammar) {
  std::unordered_map<std::string, size_t> place;
  std::vector<Text> texts;
  TextStream stream;
  for (uint32_t state = 0; state < 65536; ++state) {
    random_start_at(stream.random, state);
    engine_generate(grammar, stream);
    const auto [at, added] = place.emplace(std::string(engine_text(stream)), texts.size());
    if (added) texts.push_back(Text{at->first, 0, state});
    ++texts[at->second].count;
  }
  return texts;
}

}  // namespace state_loop
