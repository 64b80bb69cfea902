// Every distinct text a grammar can give: the generator has START_STATES states, and a text
// depends only on the state its generation starts from, so the texts from each state in turn
// are all there are. A distinct text is told by the lowest state that gives it and the number
// of states that do; the texts themselves are made again from their lowest states when wanted,
// so that only a hash of each start state's text is kept meanwhile.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "common/text_hash.h"
#include "generate/engine.h"

constexpr unsigned START_STATE_COUNT = 65536;

struct DistinctText {
  uint32_t lowest_state;
  uint32_t count;  // the states that give it
};

// The text generated starting from state (0 to 65535), on the grammar's own pass cap and length
// limit; valid until the stream's next generation. The grammar must have a start template.
std::string_view text_from_state(const Grammar& grammar, TextStream& stream, unsigned state);

// The hashes of the texts from the states first to first + count - 1, in out[0..count).
void hash_state_texts(const Grammar& grammar, TextStream& stream, unsigned first, unsigned count,
                      TextHash* out);

// The distinct texts of the hashes of all START_STATE_COUNT states (hashes[state]), in the order
// of their lowest state. Throws std::bad_alloc when memory runs out.
std::vector<DistinctText> distinct_texts(const std::vector<TextHash>& hashes);
