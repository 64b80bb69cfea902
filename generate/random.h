// The 16-bit linear congruential generator behind every random choice.
#pragma once

// The seed is the byte sum of word, modulo 65536; it is read at the first draw.
void seed_random(const char* word);
// The seed value of word: its byte sum, modulo 65536.
unsigned word_seed_value(const char* word);
// The seed itself, 0 to 65535: the same as a word of that byte sum.
void seed_random_value(unsigned seed);
// Starts the generator at state (0 to 65535) as if it had been running: the next draw advances
// from there. A text depends only on the state its generation starts from.
void random_start_at(unsigned state);
// An integer r with lo <= r <= hi - 1, for 0 <= lo < hi; advances the state once.
int random_in_range(int lo, int hi);

// Back to unseeded and unstarted (tests and fuzz targets only).
void random_reset();
// The generator's state after the last draw (or as random_start_at left it).
unsigned random_state();
