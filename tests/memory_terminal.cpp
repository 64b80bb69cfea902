/*
 * Plays the scripted bursts from front to back, one step per wait, and advances a simulated clock
 * instead of sleeping.
 */
#include "tests/memory_terminal.h"

#include <algorithm>
#include <cstring>

TerminalPort::Event MemoryTerminal::wait(unsigned char* buffer, size_t capacity, size_t& count,
                                         int timeout_ms) {
  if (bursts_.empty()) {
    if (timeout_ms < 0) return Event::Ended;
    clock_ms_ += timeout_ms;
    return Event::Timeout;
  }
  Burst& front = bursts_.front();
  if (!burst_started_) clock_ms_ += 100;
  if (front.kind != Burst::Kind::Keys) {
    if (front.kind == Burst::Kind::Resize) {
      set_size(front.rows, front.columns);
      output_before_resize_ = output_.size();
    }
    bursts_.pop_front();
    return Event::Repaint;
  }
  std::string& burst = front.bytes;
  count = std::min(capacity, burst.size());
  std::memcpy(buffer, burst.data(), count);
  burst.erase(0, count);
  // Set before the pop, which destroys the string burst refers to. Ten bytes read with a capacity
  // of 4 arrive as 4, 4 and 2, and only the first read moves the clock.
  burst_started_ = !burst.empty();
  if (burst.empty()) bursts_.pop_front();
  return Event::Input;
}
