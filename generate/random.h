// The 16-bit linear congruential generator behind every random choice.
#pragma once

// The seed is the byte sum of word, modulo 65536; it is read at the first draw.
void seed_random(const char* word);
// An integer r with lo <= r <= hi - 1, for 0 <= lo < hi; advances the state once.
int random_in_range(int lo, int hi);

// Back to unseeded and unstarted (tests and fuzz targets only).
void random_reset();
// The generator's state after the last draw (tests only).
unsigned random_state();
