// Turns the bytes a terminal sends for keys into the reads of a DOS
// keyboard: a key with a character is that character; a key without one is
// two reads, 0 and then its scan code. A pure function of bytes and time.
#pragma once

#include <cstdint>

class KeyDecoder {
 public:
  // A byte that arrived at now_ms.
  void feed(unsigned char byte, int64_t now_ms);
  // No byte arrived up to now_ms: completes whatever has timed out.
  void tick(int64_t now_ms);
  // Whether a read is ready, and the next one.
  bool has_read() const;
  int take_read();
  // The time at which the pending prefix times out, or -1 when nothing waits.
  int64_t deadline() const;
  // Forgets everything pending.
  void reset();

 private:
  // Filled in by the implementation.
};
