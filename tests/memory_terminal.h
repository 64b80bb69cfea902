// The terminal that the tests, the fuzz targets and the bench give a console.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "console/terminal.h"

// A terminal in memory: scripted key bytes in, rendered bytes out.
// Each type() call is one burst: it arrives in one read, or in as many as the
// reader's buffer needs when it is longer; 100 ms pass before each burst, none
// within one, so a lone Esc typed as a burst of its own times out. When the script
// is used up, a wait with a timeout times out and a wait for ever finds the
// keyboard gone. resize() and stop() take their turn in the script as bursts
// do: the terminal takes the new size, or the program is stopped and
// continued, and the wait that reaches it tells a repaint.
class MemoryTerminal : public TerminalPort {
 public:
  MemoryTerminal(int rows = 25, int columns = 80) : rows_(rows), columns_(columns) {}

  void type(std::string_view bytes) { bursts_.push_back({std::string(bytes)}); }
  void resize(int rows, int columns) {
    bursts_.push_back({{}, Burst::Kind::Resize, rows, columns});
  }
  void stop() { bursts_.push_back({{}, Burst::Kind::Stop}); }
  // How often the program suspended itself (Ctrl-Z).
  int suspends() const { return suspends_; }
  // How much of output() had been written when the last resize() was reached; 0 before one.
  size_t output_before_resize() const { return output_before_resize_; }
  const std::string& output() const { return output_; }
  void set_size(int rows, int columns) {
    rows_ = rows;
    columns_ = columns;
  }
  void set_terminal(bool is_terminal) { terminal_ = is_terminal; }
  void set_utf8(bool utf8) { utf8_ = utf8; }
  bool opened() const { return opened_; }
  bool closed() const { return closed_; }
  size_t pending_bursts() const { return bursts_.size(); }

  void open() override { opened_ = true; }
  void close() override { closed_ = true; }
  bool size(int& rows, int& columns) override {
    rows = rows_;
    columns = columns_;
    return rows_ > 0 && columns_ > 0;
  }
  bool is_terminal() override { return terminal_; }
  bool utf8() override { return utf8_; }
  Event wait(unsigned char* buffer, size_t capacity, size_t& count, int timeout_ms) override;
  void suspend() override { ++suspends_; }
  bool write(std::string_view bytes) override {
    output_.append(bytes);
    return true;
  }
  int64_t now_ms() override { return clock_ms_; }

 private:
  int rows_;
  int columns_;
  bool terminal_ = false;
  bool utf8_ = true;
  bool opened_ = false;
  bool closed_ = false;
  struct Burst {
    std::string bytes;
    enum class Kind { Keys, Resize, Stop } kind = Kind::Keys;
    int rows = 0;
    int columns = 0;
  };
  std::deque<Burst> bursts_;
  int suspends_ = 0;
  size_t output_before_resize_ = 0;
  bool burst_started_ = false;  // part of the front burst was delivered
  std::string output_;
  int64_t clock_ms_ = 0;
};
