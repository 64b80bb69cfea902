// End-to-end harness: the built program runs in a pseudo-terminal, its output goes through a real
// terminal emulator (libvterm), and keys are sent as a terminal sends them. Tests compare the
// emulated screen, never the byte stream.
//
// Each Session gets a fresh temporary directory: the program runs in its "case" folder (where the
// files a test asks for are written), and its standard error goes to a file beside that folder.
// The emulated terminal starts with text a shell would have left on every row but the last
// ("earlier shell output, line 0" and so on), so a program that does not repaint the whole screen
// leaves it showing through.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class VtermScreen;

namespace e2e {

using Clock = std::chrono::steady_clock;
using Duration = std::chrono::milliseconds;

// Every wait ends by this deadline unless the caller gives another.
inline constexpr Duration DEFAULT_TIMEOUT{3000};

// Keys as an xterm sends them.
namespace keys {
inline constexpr std::string_view ENTER = "\r";
inline constexpr std::string_view ESC = "\x1b";
inline constexpr std::string_view BACKSPACE = "\x7f";
inline constexpr std::string_view UP = "\x1b[A";
inline constexpr std::string_view DOWN = "\x1b[B";
inline constexpr std::string_view RIGHT = "\x1b[C";
inline constexpr std::string_view LEFT = "\x1b[D";
inline constexpr std::string_view HOME = "\x1b[H";
inline constexpr std::string_view END = "\x1b[F";
inline constexpr std::string_view PAGE_UP = "\x1b[5~";
inline constexpr std::string_view CTRL_C = "\x03";
inline constexpr std::string_view CTRL_Z = "\x1a";
}  // namespace keys

struct Position {
  int row = 0;
  int column = 0;
  bool operator==(const Position&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Position& position);

// How the program ended, as its parent sees it.
struct ExitStatus {
  enum class Kind { Running, Exited, Signaled };
  Kind kind = Kind::Running;
  int value = 0;  // the exit code or the signal number

  static ExitStatus exited(int code) { return {Kind::Exited, code}; }
  static ExitStatus signaled(int signal) { return {Kind::Signaled, signal}; }
  static ExitStatus from_wait_status(int status);
  bool operator==(const ExitStatus&) const = default;
};
std::ostream& operator<<(std::ostream& out, const ExitStatus& status);

std::string default_program();

struct Options {
  // The program to run: the built one, or the one QUORBLE_E2E_BINARY names (a sanitizer build,
  // say).
  std::string program = default_program();
  // Argument zero; unset means the program's path.
  std::optional<std::string> argv0;
  std::string lang = "C.UTF-8";
  // Files written into the case folder before the start: name, content.
  std::vector<std::pair<std::string, std::string>> files;
  // FIFOs made in the case folder before the start (a source that arrives slowly, or never).
  std::vector<std::string> fifos;
  int rows = 25;
  int columns = 80;
  // Standard error on the pty instead of a file.
  bool stderr_on_pty = false;
  // Run the program in a process group of its own under an intermediate parent that leads the
  // session, so that it can be stopped by SIGTSTP (a session leader, or a member of an orphaned
  // process group, is never stopped by it).
  bool job_control = false;
  // Whether the emulated terminal decodes UTF-8; off, it takes one byte as one character and
  // bytes 0x80-0x9F as C1 controls, as an 8-bit terminal in the C locale does.
  bool terminal_utf8 = true;
  // Signals the program starts with ignored (SIGHUP under nohup, say); all others have their
  // default action.
  std::vector<int> ignored_signals;
  // Standard input is a file holding these bytes instead of the pty (keys piped from a file);
  // the pty stays the controlling terminal and standard output.
  std::optional<std::string> keys_from_file;
};

// The distinctive settings the pty starts with: not the defaults, so that a program that restores
// defaults instead of what it found is caught.
termios distinctive_termios();
// Field by field differences (c_iflag, c_oflag, c_cflag, c_lflag, c_line, every c_cc, speeds);
// empty when the two are identical.
std::string termios_differences(const termios& expected, const termios& actual);
// Raw mode as the program must set it while it waits for a key: no canonical input, no echo, no
// signals from keys, no flow control, no CR to LF translation, no output post-processing.
::testing::AssertionResult is_raw_mode(const termios& settings);

class Session {
 public:
  explicit Session(std::vector<std::string> arguments, Options options = {});
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The program's pid (in job-control mode the program's, not the intermediate parent's).
  pid_t pid() const { return program_pid_; }
  const std::string& dir() const { return case_dir_; }

  // Writes the bytes to the master side, as typed keys.
  void send(std::string_view bytes);
  void kill(int signal);
  // The terminal goes away: the keyboard and screen are gone for the program.
  void close_master();
  // Resizes the pty (the program gets SIGWINCH) and the emulated terminal.
  void resize(int rows, int columns);
  // Another program on the same terminal (a shell while the program is stopped, say): writes
  // the bytes to the slave side, so they reach the screen through the terminal's own settings.
  void write_to_terminal(std::string_view bytes);
  // Sets the pty's settings as another program on it would (a shell restoring its own).
  void set_termios(const termios& settings);

  // Waits until the program ends and all it wrote has been read; Kind::Running on timeout.
  ExitStatus wait_exit(Duration timeout = DEFAULT_TIMEOUT);
  ::testing::AssertionResult wait_for_text(int row, std::string_view text,
                                           Duration timeout = DEFAULT_TIMEOUT);
  ::testing::AssertionResult wait_for_screen(const std::function<bool(const Session&)>& predicate,
                                             std::string_view what,
                                             Duration timeout = DEFAULT_TIMEOUT);
  // Waits until the program sleeps (state S) and has written nothing for a while: it is blocked,
  // in a key read or elsewhere (opening or reading its source, say).
  ::testing::AssertionResult wait_asleep(Duration timeout = DEFAULT_TIMEOUT);
  // Waits until the program is blocked in a key read with no deadline (a poll of standard input
  // with no timeout, as /proc/PID/syscall shows it), has read every key sent so far, and all it
  // wrote before it blocked has been read here: the screen is the one the program waits on.
  ::testing::AssertionResult wait_key_awaited(Duration timeout = DEFAULT_TIMEOUT);
  // Waits until the program is stopped (state T in /proc/PID/stat).
  ::testing::AssertionResult wait_stopped(Duration timeout = DEFAULT_TIMEOUT);
  // The state letter of /proc/PID/stat, or '?' when the process is gone.
  char process_state() const;
  // How many bytes of the keys sent wait in the terminal's input queue, unread by the program.
  int unread_keys() const;

  // The row's text, one character per cell, trailing blanks dropped.
  std::string screen_row(int row) const;
  // The text of `length` cells from (row, column), blanks kept.
  std::string text_at(int row, int column, int length) const;
  bool is_reverse(int row, int column) const;
  Position cursor() const;
  bool cursor_visible() const;
  int bells() const;
  // How often the emulated terminal changed a property (a VTermProp: the title, the alternate
  // screen, mouse reporting, ...) since it was reset before the start.
  int property_changes(int property) const;
  // Everything the emulated terminal answered (to a status or attribute query, say); the answers
  // also go to the program as input.
  const std::string& replies() const { return replies_; }
  // The whole screen, numbered, with the cursor; for failure messages.
  std::string screen_dump() const;
  // Every byte the program wrote to the terminal.
  const std::string& output() const { return output_; }
  // Lines that scrolled off the top, oldest first.
  const std::vector<std::string>& scrollback() const;

  termios initial_termios() const { return initial_termios_; }
  termios termios_now() const;

  // Standard error (when it goes to a file).
  std::string stderr_text() const;
  // A file in the case folder, or nullopt when it cannot be read.
  std::optional<std::string> read_file(const std::string& name) const;

 private:
  void start(const std::vector<std::string>& arguments);
  // Waits up to `timeout_ms` for output, then reads all that has arrived; whether any came.
  bool read_master(int timeout_ms);
  // Reads what has arrived so far without waiting.
  void pump();
  // Waits until `done` holds, reading the output meanwhile.
  ::testing::AssertionResult wait_until(const std::function<bool()>& done, std::string_view what,
                                        Duration timeout);
  // The program blocked in a key read with every key sent read, and its output read up to there.
  bool key_read_settled();
  // Collects the program's status if it has ended, without waiting; whether it has.
  bool reap();
  void feed(const char* bytes, size_t length);

  Options options_;
  std::string root_dir_;
  std::string case_dir_;
  std::string stderr_path_;
  int master_ = -1;
  int slave_ = -1;
  pid_t child_pid_ = -1;    // the child the harness forked
  pid_t program_pid_ = -1;  // the program itself
  int child_pidfd_ = -1;
  int status_pipe_ = -1;  // job-control mode: the program's wait status
  std::optional<ExitStatus> exit_status_;
  termios initial_termios_{};
  std::unique_ptr<VtermScreen> terminal_;  // what the program's output shows
  std::string output_;
  Clock::time_point last_output_ = Clock::now();
  std::string replies_;
};

}  // namespace e2e
