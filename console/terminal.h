// The terminal behind the console: where key bytes come from and rendered
// bytes go. The program uses the process's own terminal (fd_terminal());
// tests use one in memory (tests/memory_terminal.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class TerminalPort {
 public:
  virtual ~TerminalPort() = default;

  // Raw mode, signal handlers and the like; undone by close().
  virtual void open() {}
  virtual void close() {}

  // The display's size; false when there is no display or it reports nothing.
  virtual bool size(int& rows, int& columns) = 0;
  // Whether the keyboard is a terminal (Ctrl-Z suspends only then).
  virtual bool is_terminal() = 0;
  // Whether standard error shows on this terminal.
  virtual bool shares_standard_error() { return false; }
  // Whether bytes of 128 and above may be written (a UTF-8 locale).
  virtual bool utf8() = 0;

  // What wait() found.
  enum class Event {
    Input,    // bytes were read
    Timeout,  // nothing arrived within the timeout
    Repaint,  // the screen must be repainted (resize, resume)
    Ended,    // the keyboard is gone
  };
  // Waits up to timeout_ms (negative: for ever) for key bytes; on Input,
  // count holds the number of bytes placed in buffer.
  virtual Event wait(unsigned char* buffer, size_t capacity, size_t& count, int timeout_ms) = 0;
  // Suspends the program (Ctrl-Z); returns once it runs again.
  virtual void suspend() {}
  // Writes all bytes; false when the screen is gone.
  virtual bool write(std::string_view bytes) = 0;
  // Milliseconds on a monotonic clock.
  virtual int64_t now_ms() = 0;
  // The string that puts the terminal right if the program dies now
  // (attributes reset, cursor shown, at the start of the line below it);
  // kept for signal handlers.
  virtual void set_reset_string(std::string_view) {}
};

// The process's own terminal: standard input for keys, standard output for
// the screen. From open() to the first wait() the keyboard is raw but for
// Ctrl-C, which still interrupts the program (SIGINT), so that a source that
// never ends or never opens can be given up on; Ctrl-\ and Ctrl-Z typed then
// are ordinary bytes that wait for the first key read.
// The settings to restore, the reset string and the self-pipe are the process's own, reached by
// its signal handlers: one such terminal is open at a time.
std::unique_ptr<TerminalPort> fd_terminal();
