// What --unique remembers of a run: a 128-bit hash of every text written (about 32 bytes a text,
// never the texts themselves), and how many texts in a row have brought nothing new. The wide
// generator's stream never comes round, so only such a run of old texts tells that a grammar
// has few texts left to give, if any.
#pragma once

#include <cstdint>

#include "common/text_hash.h"

// The texts in a row with nothing new after which a wide stream is taken to have no more.
constexpr uint64_t WIDE_REPEATS_TO_STOP = 1000000;

class UniqueTexts {
 public:
  // repeats_to_stop: the texts in a row with nothing new that end the run; 0 for none (the
  // 16-bit generator, whose stream is known to have nothing new once it has come round).
  explicit UniqueTexts(uint64_t repeats_to_stop) : repeats_to_stop_(repeats_to_stop) {}

  // Whether the text of the hash is new, noted as seen. Throws std::bad_alloc when the hashes no
  // longer fit in memory.
  bool take(const TextHash& hash) {
    if (seen_.insert(hash)) {
      repeats_ = 0;
      return true;
    }
    ++repeats_;
    return false;
  }
  // Whether the last repeats_to_stop texts taken were none of them new.
  bool exhausted() const { return repeats_to_stop_ != 0 && repeats_ >= repeats_to_stop_; }

 private:
  TextHashSet seen_;
  uint64_t repeats_to_stop_;
  uint64_t repeats_ = 0;
};
