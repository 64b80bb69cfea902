// The process's own terminal: raw mode, signals and the bytes in and out.
//
// Signal handlers only write a byte to a self-pipe, except for the fatal
// ones, which put the terminal right (saved settings back, a prepared reset
// string written) before the program dies. Both use only async-signal-safe
// calls.
#include "console/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "common/utf8.h"
#include "common/write_all.h"

namespace {

constexpr int FATAL_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int CRASH_SIGNALS[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int NOTIFY_SIGNALS[] = {SIGWINCH, SIGCONT, SIGTSTP};
constexpr size_t RESET_CAPACITY = 64;
constexpr cc_t CTRL_C = 3;

// What the signal handlers may touch.
struct SignalShared {
  int keyboard_fd = -1;
  int screen_fd = -1;
  std::atomic<bool> raw{false};     // saved settings are to be restored
  std::atomic<bool> screen{false};  // the screen is ours: the reset string goes out at the end
  termios saved{};
  // Two buffers for the reset string so a handler never reads a half-written one.
  char reset[2][RESET_CAPACITY] = {};
  size_t reset_length[2] = {0, 0};
  std::atomic<int> reset_current{0};
  int pipe_read = -1;
  int pipe_write = -1;
  std::atomic<bool> winch{false};
  std::atomic<bool> cont{false};
  std::atomic<bool> tstp{false};
  struct sigaction previous[NSIG] = {};
};

SignalShared shared;

// Async-signal-safe: the reset string out and the saved settings back. when: TCSAFLUSH drops
// typed-ahead keys (the run is over), TCSADRAIN keeps them (a suspend).
void restore_terminal_now(int when = TCSAFLUSH) {
  if (shared.screen.exchange(false)) {
    int current = shared.reset_current.load();
    write_all(shared.screen_fd, {shared.reset[current], shared.reset_length[current]}, 1000);
  }
  if (shared.raw.exchange(false)) ::tcsetattr(shared.keyboard_fd, when, &shared.saved);
}

void notify_handler(int signal_number) {
  int saved_errno = errno;
  if (signal_number == SIGWINCH) shared.winch = true;
  if (signal_number == SIGCONT) shared.cont = true;
  if (signal_number == SIGTSTP) shared.tstp = true;
  char byte = 1;
  if (shared.pipe_write >= 0) (void)!::write(shared.pipe_write, &byte, 1);
  errno = saved_errno;
}

void unblock(int signal_number) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal_number);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void fatal_handler(int signal_number) {
  restore_terminal_now();
  ::signal(signal_number, SIG_DFL);
  unblock(signal_number);
  ::raise(signal_number);
}

void crash_handler(int signal_number, siginfo_t* info, void*) {
  restore_terminal_now();
  // Hand the signal to whoever had it before (a sanitizer, or the default
  // action that dumps core). A fault comes again when the instruction is
  // retried; a signal sent from outside has to be raised again.
  ::sigaction(signal_number, &shared.previous[signal_number], nullptr);
  if (info == nullptr || info->si_code <= 0 || signal_number == SIGABRT) {
    unblock(signal_number);
    ::raise(signal_number);
  }
}

void install(int signal_number, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  ::sigaction(signal_number, &action, &shared.previous[signal_number]);
}

// A terminating signal that the program was started with ignored (nohup, a background job of a
// shell without job control) stays ignored: whoever started it chose to have it survive that
// signal. False then.
bool install_unless_ignored(int signal_number, void (*handler)(int), int flags) {
  struct sigaction current {};
  if (::sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN &&
      !(current.sa_flags & SA_SIGINFO)) {
    shared.previous[signal_number] = current;
    return false;
  }
  install(signal_number, handler, flags);
  return true;
}

void install_crash(int signal_number) {
  struct sigaction action {};
  action.sa_sigaction = crash_handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_SIGINFO | SA_RESETHAND;
  ::sigaction(signal_number, &action, &shared.previous[signal_number]);
}

void uninstall(int signal_number) {
  ::sigaction(signal_number, &shared.previous[signal_number], nullptr);
}

// Raw mode. With interrupt_key, Ctrl-C still sends SIGINT (and no other key a signal): for the
// time before the first key read, when nothing would read a Ctrl-C typed as a byte.
termios raw_settings(const termios& from, bool interrupt_key) {
  termios raw = from;
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT |
                                        PARMRK | INPCK);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (interrupt_key) {
    raw.c_lflag |= ISIG;
    raw.c_cc[VINTR] = CTRL_C;
    raw.c_cc[VQUIT] = _POSIX_VDISABLE;
    raw.c_cc[VSUSP] = _POSIX_VDISABLE;
  }
  return raw;
}

class FdTerminal : public TerminalPort {
 public:
  void open() override {
    shared.keyboard_fd = STDIN_FILENO;
    shared.screen_fd = STDOUT_FILENO;
    if (shared.pipe_read < 0) {
      int fds[2];
      if (::pipe(fds) == 0) {
        for (int fd : fds) {
          ::fcntl(fd, F_SETFD, FD_CLOEXEC);
          ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        }
        shared.pipe_read = fds[0];
        shared.pipe_write = fds[1];
      }
    }
    utf8_ = utf8_locale();
    keyboard_is_terminal_ = ::isatty(STDIN_FILENO) == 1;
    ::signal(SIGPIPE, SIG_IGN);
    for (int s : NOTIFY_SIGNALS) install(s, notify_handler, SA_RESTART);
    bool interrupt_handled = true;
    for (int s : FATAL_SIGNALS) {
      if (!install_unless_ignored(s, fatal_handler, 0) && s == SIGINT) interrupt_handled = false;
    }
    for (int s : CRASH_SIGNALS) install_crash(s);
    if (keyboard_is_terminal_ && ::tcgetattr(STDIN_FILENO, &shared.saved) == 0) {
      // Until the first key read, Ctrl-C ends the program through SIGINT, unless SIGINT is
      // ignored: then the byte waits for the first key read, where it ends the run.
      interrupt_key_ = interrupt_handled;
      shared.raw = true;
      enter_raw();
    }
    shared.screen = true;
  }

  void close() override {
    shared.screen = false;  // the console has written its own ending
    if (shared.raw.exchange(false)) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &shared.saved);
    for (int s : NOTIFY_SIGNALS) uninstall(s);
    for (int s : FATAL_SIGNALS) uninstall(s);
    for (int s : CRASH_SIGNALS) uninstall(s);
  }

  bool size(int& rows, int& columns) override {
    winsize ws{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 &&
        ::ioctl(STDIN_FILENO, TIOCGWINSZ, &ws) != 0) {
      return false;
    }
    rows = ws.ws_row;
    columns = ws.ws_col;
    return rows > 0 && columns > 0;
  }

  bool is_terminal() override { return keyboard_is_terminal_; }

  bool shares_standard_error() override {
    struct stat err {};
    struct stat out {};
    if (::isatty(STDERR_FILENO) != 1 || ::fstat(STDERR_FILENO, &err) != 0 ||
        ::fstat(STDOUT_FILENO, &out) != 0) {
      return false;
    }
    return S_ISCHR(err.st_mode) && err.st_rdev == out.st_rdev;
  }

  bool utf8() override { return utf8_; }

  Event wait(unsigned char* buffer, size_t capacity, size_t& count, int timeout_ms) override {
    if (interrupt_key_) {
      // The first key read: from now on Ctrl-C arrives as a byte, like every other key.
      interrupt_key_ = false;
      enter_raw();
    }
    int64_t deadline = timeout_ms < 0 ? -1 : now_ms() + timeout_ms;
    for (;;) {
      if (Event e; take_notification(e)) return e;
      int remaining = -1;
      if (deadline >= 0) remaining = static_cast<int>(std::max<int64_t>(0, deadline - now_ms()));
      pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {shared.pipe_read, POLLIN, 0}};
      int ready = ::poll(fds, shared.pipe_read >= 0 ? 2 : 1, remaining);
      if (ready < 0) {
        if (errno == EINTR) continue;
        return Event::Ended;
      }
      if (ready == 0) return Event::Timeout;
      if (fds[1].revents != 0) {
        char drain[64];
        while (::read(shared.pipe_read, drain, sizeof drain) > 0) {
        }
        continue;
      }
      if (fds[0].revents & POLLNVAL) return Event::Ended;
      ssize_t n = ::read(STDIN_FILENO, buffer, capacity);
      if (n > 0) {
        count = static_cast<size_t>(n);
        return Event::Input;
      }
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      return Event::Ended;  // end of file, or the terminal hung up (EIO)
    }
  }

  void suspend() override {
    restore_terminal_now(TCSADRAIN);
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    struct sigaction ours {};
    ::sigaction(SIGTSTP, &stop, &ours);
    unblock(SIGTSTP);
    ::raise(SIGTSTP);
    // Running again. The caller repaints; the resume's own notice would only repaint twice.
    ::sigaction(SIGTSTP, &ours, nullptr);
    shared.tstp = false;
    shared.cont = false;
    if (keyboard_is_terminal_) {
      shared.raw = true;
      enter_raw();
    }
    shared.screen = true;
  }

  bool write(std::string_view bytes) override { return write_all(STDOUT_FILENO, bytes, -1); }

  int64_t now_ms() override {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
  }

  void set_reset_string(std::string_view bytes) override {
    int next = 1 - shared.reset_current.load();
    size_t length = std::min(bytes.size(), RESET_CAPACITY);
    std::memcpy(shared.reset[next], bytes.data(), length);
    shared.reset_length[next] = length;
    shared.reset_current.store(next);
  }

 private:
  void enter_raw() {
    termios raw = raw_settings(shared.saved, interrupt_key_);
    while (::tcsetattr(STDIN_FILENO, TCSADRAIN, &raw) != 0 && errno == EINTR) {
    }
  }

  // A resize, a resume or a stop request that came in since the last look.
  bool take_notification(Event& event) {
    if (shared.tstp.exchange(false)) {
      suspend();
      event = Event::Repaint;
      return true;
    }
    bool cont = shared.cont.exchange(false);
    bool winch = shared.winch.exchange(false);
    if (cont && keyboard_is_terminal_) {
      // Someone may have changed the settings while we were stopped.
      shared.raw = true;
      enter_raw();
    }
    if (cont || winch) {
      event = Event::Repaint;
      return true;
    }
    return false;
  }

  bool utf8_ = false;
  bool keyboard_is_terminal_ = false;
  bool interrupt_key_ = false;  // Ctrl-C still sends SIGINT: no key has been read yet
};

}  // namespace

std::unique_ptr<TerminalPort> fd_terminal() { return std::make_unique<FdTerminal>(); }
