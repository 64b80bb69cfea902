/*
 * Makes the text of a chosen start state, reduces it to a hash, and groups states by equal hashes,
 * without comparing the texts themselves.
 */
#include "generate/all_texts.h"

#include <algorithm>
#include <numeric>

// The stream must have no wide generator set: that one would draw instead, and state would not
// matter.
std::string_view text_from_state(const Grammar& grammar, TextStream& stream, unsigned state) {
  random_start_at(stream.random, state);
  engine_generate(grammar, stream);
  return engine_text(stream);
}

void hash_state_texts(const Grammar& grammar, TextStream& stream, unsigned first, unsigned count,
                      TextHash* out) {
  for (unsigned i = 0; i < count; ++i) {
    // Hashed at once, since the view is valid only until the next generation.
    out[i] = text_hash(text_from_state(grammar, stream, first + i));
  }
}

std::vector<DistinctText> distinct_texts(const std::vector<TextHash>& hashes) {
  // The states sorted by their hash, the lowest first among equal ones: each run of one hash is
  // one text, told by its first state.
  std::vector<uint32_t> states(hashes.size());
  std::iota(states.begin(), states.end(), 0u);
  const auto before = [&hashes](uint32_t a, uint32_t b) {
    const TextHash& x = hashes[a];
    const TextHash& y = hashes[b];
    if (x.high != y.high) return x.high < y.high;
    if (x.low != y.low) return x.low < y.low;
    // std::sort is not stable, so the tie must be settled here for a run to begin with its lowest
    // state.
    return a < b;
  };
  std::sort(states.begin(), states.end(), before);
  std::vector<DistinctText> texts;
  for (size_t i = 0; i < states.size();) {
    size_t end = i + 1;
    while (end < states.size() && hashes[states[end]] == hashes[states[i]]) ++end;
    // With hashes a, b, a, a the run of a holds states 0, 2 and 3, which gives {0, 3}.
    texts.push_back(DistinctText{states[i], static_cast<uint32_t>(end - i)});
    i = end;
  }
  std::sort(texts.begin(), texts.end(), [](const DistinctText& a, const DistinctText& b) {
    return a.lowest_state < b.lowest_state;
  });
  return texts;
}
