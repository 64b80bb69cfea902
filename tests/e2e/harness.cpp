#include "harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <iterator>
#include <sstream>

#include "tests/vterm_screen.h"

namespace e2e {

namespace {

// A process asleep with no output for this long is taken to be blocked (wait_asleep; and
// wait_key_awaited where /proc does not show the system call a process is blocked in).
constexpr Duration QUIET_WHILE_WAITING{60};
// The longest a wait sleeps between two looks at what is not output (the process's state, the
// input queue): it looks after 1 ms, then 2, 4, ... up to this.
constexpr int LONGEST_SLICE_MS = 32;

// A deadline already past gives 0, not a negative number, which poll would take as "wait forever".
int remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<Duration>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

std::string trim_right(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Writes exactly `length` bytes, going on after interruptions; false on an error.
bool write_exact(int fd, const void* data, size_t length) {
  const char* bytes = static_cast<const char*>(data);
  while (length > 0) {
    ssize_t n = ::write(fd, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

// Reads exactly `length` bytes before the deadline; false on end of file, error or timeout.
bool read_exact(int fd, void* data, size_t length, Clock::time_point deadline) {
  // The remaining time is worked out anew on each pass, so neither interruptions nor data arriving
  // in pieces extend the deadline.
  char* bytes = static_cast<char*>(data);
  while (length > 0) {
    pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, remaining_ms(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    ssize_t n = ::read(fd, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

// Takes the descriptor by reference and sets it to -1, so a second close does nothing and the "fd
// >= 0" checks elsewhere see it as gone.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Gives nullptr for an index without a name here; termios_differences then prints the number
// instead.
const char* cc_name(int index) {
  switch (index) {
    case VINTR: return "VINTR";
    case VQUIT: return "VQUIT";
    case VERASE: return "VERASE";
    case VKILL: return "VKILL";
    case VEOF: return "VEOF";
    case VTIME: return "VTIME";
    case VMIN: return "VMIN";
    case VSTART: return "VSTART";
    case VSTOP: return "VSTOP";
    case VSUSP: return "VSUSP";
    case VEOL: return "VEOL";
    case VREPRINT: return "VREPRINT";
    case VDISCARD: return "VDISCARD";
    case VWERASE: return "VWERASE";
    case VLNEXT: return "VLNEXT";
    case VEOL2: return "VEOL2";
    default: return nullptr;
  }
}

// Runs in the forked child: signals as a fresh program expects them, but for those the test
// wants ignored; and no core files from the cases that end by a signal.
void reset_signals(const std::vector<int>& ignored) {
  // Ignored signals stay ignored across an exec, so whatever the test runner ignores would
  // otherwise reach the program. The calls for SIGKILL and SIGSTOP fail harmlessly.
  for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
  for (int sig : ignored) signal(sig, SIG_IGN);
  sigset_t none;
  sigemptyset(&none);
  // The blocked mask also survives an exec and has to be emptied separately from the dispositions.
  sigprocmask(SIG_SETMASK, &none, nullptr);
  rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
}

[[noreturn]] void exec_or_report(const char* path, char* const* argv, char* const* envp,
                                 int error_pipe) {
  execve(path, argv, envp);
  // execve returns only when it failed. errno is saved at once, because the write that reports it
  // may change it.
  int error = errno;
  write_exact(error_pipe, &error, sizeof error);
  // _exit skips the exit handlers and stream buffers copied from the test process, which would
  // otherwise run or be flushed twice.
  _exit(127);
}

// A file of /proc/PID, whole; empty when it cannot be read (the process is gone, say).
std::string read_proc_file(pid_t pid, const char* name) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/" + name);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Whether the system call a process is blocked in, as /proc/PID/syscall shows it (its number,
// then its arguments in hex), reads a key with no deadline: a poll (or ppoll) with no timeout
// whose descriptors include standard input for reading, or a read of standard input. A poll with
// a timeout is not one: the key decoder waits so for the rest of an escape sequence, and the key
// is not decided yet.
bool is_key_read(pid_t pid, const std::string& syscall_line) {
  const char* text = syscall_line.c_str();
  char* end = nullptr;
  const long number = std::strtol(text, &end, 10);
  if (end == text || number < 0) return false;  // "running", or blocked outside a system call
  unsigned long long args[3] = {};
  for (unsigned long long& arg : args) {
    text = end;
    arg = std::strtoull(text, &end, 16);
    if (end == text) return false;
  }
  if (number == SYS_read) return args[0] == STDIN_FILENO;
  bool unlimited = false;
#ifdef SYS_poll
  // The timeout is an int: its register's upper half says nothing.
  if (number == SYS_poll) unlimited = static_cast<int32_t>(args[2] & 0xffffffffu) < 0;
#endif
  // ppoll's third argument points at the timeout; none means no deadline.
  if (number == SYS_ppoll) unlimited = args[2] == 0;
  if (!unlimited) return false;
  pollfd fds[8];
  const size_t count = std::min<size_t>(args[1], std::size(fds));
  iovec local{fds, count * sizeof(pollfd)};
  iovec remote{reinterpret_cast<void*>(static_cast<uintptr_t>(args[0])), local.iov_len};
  if (process_vm_readv(pid, &local, 1, &remote, 1, 0) != static_cast<ssize_t>(local.iov_len)) {
    // The descriptors cannot be read here: an unlimited poll stands for a key read (the program's
    // only other one waits for a full terminal to take its output, which these reads empty).
    return true;
  }
  return std::any_of(fds, fds + count,
                     [](const pollfd& p) { return p.fd == STDIN_FILENO && (p.events & POLLIN); });
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const Position& position) {
  return out << "(" << position.row << ", " << position.column << ")";
}

// A status that is neither an exit nor a death by signal gives the default value, the same one
// wait_exit returns on a timeout.
ExitStatus ExitStatus::from_wait_status(int status) {
  if (WIFEXITED(status)) return exited(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return signaled(WTERMSIG(status));
  return {};
}

std::ostream& operator<<(std::ostream& out, const ExitStatus& status) {
  switch (status.kind) {
    case ExitStatus::Kind::Running: return out << "still running";
    case ExitStatus::Kind::Exited: return out << "exited with status " << status.value;
    case ExitStatus::Kind::Signaled:
      return out << "killed by signal " << status.value << " (" << strsignal(status.value) << ")";
  }
  return out;
}

std::string default_program() {
  const char* chosen = getenv("QUORBLE_E2E_BINARY");
  // A variable that is set but empty counts as unset, so the built-in path is used.
  return chosen && *chosen ? chosen : QUORBLE_BINARY;
}

termios distinctive_termios() {
  termios t{};
  t.c_iflag = BRKINT | ICRNL | IXON | IXANY | IMAXBEL | IUTF8;
  t.c_oflag = OPOST | ONLCR | ONOCR | TAB3;
  t.c_cflag = CS8 | CREAD | HUPCL;
  t.c_lflag = ISIG | ICANON | IEXTEN | ECHO | ECHOE | ECHOK | ECHOCTL | ECHOKE;
  t.c_cc[VINTR] = 0x0b;  // Ctrl-K instead of Ctrl-C
  t.c_cc[VQUIT] = 0x1c;
  t.c_cc[VERASE] = 0x08;  // Ctrl-H instead of DEL
  t.c_cc[VKILL] = 0x18;   // Ctrl-X instead of Ctrl-U
  t.c_cc[VEOF] = 0x04;
  t.c_cc[VTIME] = 2;  // unused in canonical mode; a program that restores
  t.c_cc[VMIN] = 3;   // by hand instead of from a saved copy gets them wrong
  t.c_cc[VSTART] = 0x11;
  t.c_cc[VSTOP] = 0x13;
  t.c_cc[VSUSP] = 0x1a;
  t.c_cc[VREPRINT] = 0x12;
  t.c_cc[VDISCARD] = 0x0f;
  t.c_cc[VWERASE] = 0x17;
  t.c_cc[VLNEXT] = 0x16;
  cfsetispeed(&t, B9600);
  cfsetospeed(&t, B9600);
  return t;
}

std::string termios_differences(const termios& expected, const termios& actual) {
  std::ostringstream out;
  out << std::hex << std::showbase;
  auto flag = [&](const char* name, tcflag_t want, tcflag_t got) {
    if (want != got) {
      out << name << ": expected " << want << ", got " << got << " (changed bits " << (want ^ got)
          << ")\n";
    }
  };
  flag("c_iflag", expected.c_iflag, actual.c_iflag);
  flag("c_oflag", expected.c_oflag, actual.c_oflag);
  flag("c_cflag", expected.c_cflag, actual.c_cflag);
  flag("c_lflag", expected.c_lflag, actual.c_lflag);
  if (expected.c_line != actual.c_line) {
    out << "c_line: expected " << +expected.c_line << ", got " << +actual.c_line << "\n";
  }
  for (int i = 0; i < NCCS; ++i) {
    if (expected.c_cc[i] != actual.c_cc[i]) {
      const char* name = cc_name(i);
      out << "c_cc[" << (name ? name : std::to_string(i).c_str()) << "]: expected "
          << +expected.c_cc[i] << ", got " << +actual.c_cc[i] << "\n";
    }
  }
  if (cfgetispeed(&expected) != cfgetispeed(&actual)) {
    out << "input speed: expected " << cfgetispeed(&expected) << ", got " << cfgetispeed(&actual)
        << "\n";
  }
  if (cfgetospeed(&expected) != cfgetospeed(&actual)) {
    out << "output speed: expected " << cfgetospeed(&expected) << ", got " << cfgetospeed(&actual)
        << "\n";
  }
  return out.str();
}

::testing::AssertionResult is_raw_mode(const termios& settings) {
  // Collects every offending flag before failing, so one message names them all. Only these six
  // flags are tested; VMIN and VTIME are not looked at.
  std::string wrong;
  if (settings.c_lflag & ICANON) wrong += " ICANON";
  if (settings.c_lflag & ECHO) wrong += " ECHO";
  if (settings.c_lflag & ISIG) wrong += " ISIG";
  if (settings.c_iflag & IXON) wrong += " IXON";
  if (settings.c_iflag & ICRNL) wrong += " ICRNL";
  if (settings.c_oflag & OPOST) wrong += " OPOST";
  if (wrong.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "not in raw mode, still on:" << wrong;
}

Session::Session(std::vector<std::string> arguments, Options options)
    : options_(std::move(options)),
      terminal_(
          std::make_unique<VtermScreen>(options_.rows, options_.columns, options_.terminal_utf8)) {
  // The terminal's replies (to a cursor position query, say) go back as input.
  terminal_->on_reply([this](std::string_view bytes) {
    replies_.append(bytes);
    if (master_ >= 0) write_exact(master_, bytes.data(), bytes.size());
  });
  // Text a shell would have left: a program that does not repaint the whole screen leaves it
  // showing through.
  std::string earlier;
  for (int row = 0; row + 1 < options_.rows; ++row) {
    earlier += "earlier shell output, line " + std::to_string(row) + "\r\n";
  }
  terminal_->feed(earlier);
  start(arguments);
}

// Goes from files to terminal to pipes to fork, then waits until the exec is known to have worked
// or failed. A setup step that fails records a test failure and returns early.
void Session::start(const std::vector<std::string>& arguments) {
  std::string pattern = (std::filesystem::temp_directory_path() / "quorble-e2e-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp: " << strerror(errno);
    return;
  }
  // mkdtemp replaced the X's in place. root_dir_ is set only after it succeeded, so the destructor
  // does not try to remove a directory that was not made.
  root_dir_ = pattern;
  case_dir_ = root_dir_ + "/case";
  // Standard error is kept beside the case directory, not in it, so the program's working
  // directory starts with just the case's own files and FIFOs.
  stderr_path_ = root_dir_ + "/stderr.txt";
  std::filesystem::create_directory(case_dir_);
  for (const auto& [name, content] : options_.files) {
    std::ofstream file(case_dir_ + "/" + name, std::ios::binary);
    file << content;
  }
  for (const std::string& name : options_.fifos) {
    if (mkfifo((case_dir_ + "/" + name).c_str(), 0600) != 0) {
      ADD_FAILURE() << "mkfifo " << name << ": " << strerror(errno);
      return;
    }
  }

  termios wanted = distinctive_termios();
  winsize size{};
  size.ws_row = static_cast<unsigned short>(options_.rows);
  size.ws_col = static_cast<unsigned short>(options_.columns);
  // Settings and size are applied as the terminal is created, so the program cannot see it in any
  // other state.
  if (openpty(&master_, &slave_, nullptr, &wanted, &size) != 0) {
    ADD_FAILURE() << "openpty: " << strerror(errno);
    return;
  }
  // The program must not inherit the master: while it held a copy, closing the test's own would
  // not hang the terminal up.
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  // read_master reads until nothing is left and send() writes until the queue is full; on a
  // blocking descriptor both could hang there.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  // Read back instead of copied from `wanted`, since the driver may adjust what it was given. This
  // is the state to compare with at exit.
  tcgetattr(slave_, &initial_termios_);

  int stderr_file = -1;
  if (!options_.stderr_on_pty) {
    stderr_file = ::open(stderr_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  }
  int keys_file = -1;
  if (options_.keys_from_file) {
    std::string keys_path = root_dir_ + "/keys.txt";
    {
      // The inner block closes the stream, which flushes the keys to disk before the file is
      // opened for reading.
      std::ofstream file(keys_path, std::ios::binary);
      file << *options_.keys_from_file;
    }
    keys_file = ::open(keys_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (keys_file < 0) {
      ADD_FAILURE() << "opening the keys file: " << strerror(errno);
      return;
    }
  }
  int error_pipe[2];
  // The -1 values mark the pipe as absent outside job-control mode; the child tests for that
  // before closing its end.
  int status_pipe[2] = {-1, -1};
  if (pipe2(error_pipe, O_CLOEXEC) != 0 ||
      (options_.job_control && pipe2(status_pipe, O_CLOEXEC) != 0)) {
    ADD_FAILURE() << "pipe2: " << strerror(errno);
    return;
  }

  // Everything the child needs is built before the fork.
  std::vector<std::string> argv_text;
  // argv[0] may differ from the path that is executed. An option holding an empty string still
  // counts as given, so the program then sees an empty name.
  argv_text.push_back(options_.argv0.value_or(options_.program));
  argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
  // The program gets these four variables and nothing from the test runner's environment, so
  // results do not depend on who runs the tests.
  std::vector<std::string> env_text = {"TERM=xterm", "LANG=" + options_.lang,
                                       "PATH=/usr/local/bin:/usr/bin:/bin", "HOME=" + case_dir_};
  std::vector<char*> argv;
  // The pointers refer into the strings themselves, so argv_text and env_text must not change from
  // here until the exec.
  for (auto& text : argv_text) argv.push_back(text.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& text : env_text) envp.push_back(text.data());
  envp.push_back(nullptr);
  const char* program = options_.program.c_str();
  const char* case_dir = case_dir_.c_str();
  const std::vector<int>& ignored_signals = options_.ignored_signals;

  child_pid_ = fork();
  if (child_pid_ < 0) {
    ADD_FAILURE() << "fork: " << strerror(errno);
    return;
  }
  if (child_pid_ == 0) {
    reset_signals(ignored_signals);
    // Starts a session without a controlling terminal, which the next call needs to make the slave
    // the controlling one. It also makes the child a group leader, so the destructor can signal
    // its whole group.
    setsid();
    ioctl(slave_, TIOCSCTTY, 0);
    // With a keys file, standard input is that file, while the controlling terminal remains the
    // slave. The copies made by dup2 do not carry the close-on-exec flag, so they survive the
    // exec.
    dup2(keys_file >= 0 ? keys_file : slave_, 0);
    dup2(slave_, 1);
    dup2(options_.stderr_on_pty ? slave_ : stderr_file, 2);
    // The intermediate parent never execs: it must not hold the master open, or closing it
    // would not hang the terminal up.
    close(master_);
    close(slave_);
    if (stderr_file >= 0) close(stderr_file);
    if (keys_file >= 0) close(keys_file);
    close(error_pipe[0]);
    if (status_pipe[0] >= 0) close(status_pipe[0]);
    if (chdir(case_dir) != 0) _exit(126);
    // Does not return, so everything below runs in job-control mode only.
    if (!options_.job_control) exec_or_report(program, argv.data(), envp.data(), error_pipe[1]);

    // Job-control mode: this child leads the session and runs the program in a foreground process
    // group of its own, as a shell does.
    pid_t program_pid = fork();
    if (program_pid == 0) {
      // Parent and child both make this call, because either may run first. Whichever comes first,
      // the group exists before anyone relies on it.
      setpgid(0, 0);
      // A background group may take the terminal only with SIGTTOU ignored.
      signal(SIGTTOU, SIG_IGN);
      tcsetpgrp(0, getpid());
      // Put back before the exec, since an ignored signal would stay ignored in the program.
      signal(SIGTTOU, SIG_DFL);
      exec_or_report(program, argv.data(), envp.data(), error_pipe[1]);
    }
    // This process does not exec, so close-on-exec does not help here: with its copy open, the
    // test would see no end of file and would wait out the timeout.
    close(error_pipe[1]);
    if (program_pid < 0) _exit(125);
    setpgid(program_pid, program_pid);
    // The hang-up of a closed master must not take the reporter down with it.
    signal(SIGHUP, SIG_IGN);
    // The pipe carries two fixed-size messages in this order: the pid, which start() reads, and
    // later the wait status, which reap() reads.
    write_exact(status_pipe[1], &program_pid, sizeof program_pid);
    int status = 0;
    while (waitpid(program_pid, &status, 0) < 0 && errno == EINTR) {
    }
    write_exact(status_pipe[1], &status, sizeof status);
    // A death by signal 9 becomes exit status 137. This only mirrors the result as a shell would;
    // the exact wait status has already gone through the pipe.
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  }

  close_fd(stderr_file);
  close_fd(keys_file);
  // The test's own write end has to go too, or the read below would not see the end of file that
  // signals a successful exec.
  close(error_pipe[1]);
  if (options_.job_control) close(status_pipe[1]);
  status_pipe_ = status_pipe[0];
  // Without job control the child is the program itself; otherwise the pid reported below replaces
  // this one.
  program_pid_ = child_pid_;

  // The error pipe closes at a successful exec; an errno arrives when it failed.
  auto deadline = Clock::now() + DEFAULT_TIMEOUT;
  int exec_error = 0;
  // A true result is the bad case here: a complete errno arrived. End of file makes read_exact
  // return false, which means the program was started.
  if (read_exact(error_pipe[0], &exec_error, sizeof exec_error, deadline)) {
    ADD_FAILURE() << "could not start " << options_.program << ": " << strerror(exec_error);
  }
  close(error_pipe[0]);
  if (options_.job_control) {
    pid_t program_pid = -1;
    if (read_exact(status_pipe_, &program_pid, sizeof program_pid, deadline)) {
      program_pid_ = program_pid;
    } else {
      ADD_FAILURE() << "the intermediate parent did not report the program's pid";
    }
  }
#ifdef SYS_pidfd_open
  // A pidfd becomes readable when the process ends, so wait_exit can poll for the exit and for
  // output together. If the call fails, the value is -1 and wait_exit polls in short slices.
  child_pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, child_pid_, 0));
#endif
}

Session::~Session() {
  // Once the child has been reaped, its pid may belong to another process, so it is signalled only
  // while no exit status is stored.
  if (child_pid_ > 0 && !exit_status_) {
    // In job-control mode the program has a process group of its own, which a signal to the
    // child's group does not reach.
    if (options_.job_control && program_pid_ > 0) ::kill(-program_pid_, SIGKILL);
    ::kill(-child_pid_, SIGKILL);
    ::kill(child_pid_, SIGKILL);
    while (waitpid(child_pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  close_fd(master_);
  close_fd(slave_);
  close_fd(child_pidfd_);
  close_fd(status_pipe_);
  if (!root_dir_.empty()) {
    // The files are kept for inspection as soon as the current test has any failure, even one
    // unrelated to this session.
    if (::testing::Test::HasFailure()) {
      std::cerr << "kept the case's files in " << root_dir_ << "\n";
    } else {
      std::error_code ignored;
      std::filesystem::remove_all(root_dir_, ignored);
    }
  }
}

void Session::feed(const char* bytes, size_t length) {
  output_.append(bytes, length);
  // The waits for a quiet program measure from this moment, so all output has to pass through
  // here.
  last_output_ = Clock::now();
  terminal_->feed(std::string_view(bytes, length));
}

// Waits at most timeout_ms for the first bytes, then takes all that is ready. Returns true only if
// something was read; a timeout of 0 just collects what is there.
bool Session::read_master(int timeout_ms) {
  if (master_ < 0) return false;
  pollfd p{master_, POLLIN, 0};
  int ready = ::poll(&p, 1, timeout_ms);
  if (ready <= 0 || !(p.revents & POLLIN)) return false;
  bool got = false;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // EAGAIN: nothing more for now; EIO: no slave left
    feed(buffer, static_cast<size_t>(n));
    got = true;
  }
  return got;
}

void Session::pump() { read_master(0); }

bool Session::reap() {
  // A child can be waited for only once, so the first result is stored and later calls return
  // here.
  if (exit_status_) return true;
  if (child_pid_ <= 0) return false;
  int status = 0;
  pid_t done = waitpid(child_pid_, &status, WNOHANG);
  if (done != child_pid_) return false;
  ExitStatus result = ExitStatus::from_wait_status(status);
  if (options_.job_control) {
    // The intermediate parent wrote the program's own wait status before it exited.
    int program_status = 0;
    if (read_exact(status_pipe_, &program_status, sizeof program_status,
                   Clock::now() + Duration(500))) {
      result = ExitStatus::from_wait_status(program_status);
    } else {
      ADD_FAILURE() << "the intermediate parent ended (" << result
                    << ") without reporting the program's status";
    }
  }
  exit_status_ = result;
  return true;
}

ExitStatus Session::wait_exit(Duration timeout) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    if (reap()) {
      // Whatever the program wrote is in the pty by now, and a read that finds nothing waits
      // for the pty's buffered bytes first: one pass reads it all.
      pump();
      return *exit_status_;
    }
    int left = remaining_ms(deadline);
    if (left == 0) return {};
    // Without a pidfd the wait falls back to short slices.
    int slice = child_pidfd_ >= 0 ? left : std::min(left, 10);
    pollfd fds[2];
    nfds_t count = 0;
    if (child_pidfd_ >= 0) fds[count++] = {child_pidfd_, POLLIN, 0};
    if (master_ >= 0) fds[count++] = {master_, POLLIN, 0};
    ::poll(fds, count, slice);
    pump();
  }
}

::testing::AssertionResult Session::wait_until(const std::function<bool()>& done,
                                               std::string_view what, Duration timeout) {
  auto deadline = Clock::now() + timeout;
  int slice = 1;
  for (;;) {
    pump();
    if (done()) return ::testing::AssertionSuccess();
    if (Clock::now() >= deadline) break;
    // New output is what changes the screen, and ends the slice at once; the slice bounds a wait
    // on other state, looked at often at first.
    if (read_master(std::min(remaining_ms(deadline), slice))) {
      slice = 1;
    } else {
      slice = std::min(slice * 2, LONGEST_SLICE_MS);
    }
  }
  reap();
  auto failure = ::testing::AssertionFailure();
  failure << "timed out after " << timeout.count() << " ms waiting for " << what
          << "\nprogram: " << (exit_status_ ? *exit_status_ : ExitStatus{}) << ", state "
          << process_state() << "\nscreen:\n"
          << screen_dump();
  if (!options_.stderr_on_pty) failure << "standard error: \"" << stderr_text() << "\"\n";
  return failure;
}

::testing::AssertionResult Session::wait_for_screen(
    const std::function<bool(const Session&)>& predicate, std::string_view what, Duration timeout) {
  return wait_until([&] { return predicate(*this); }, what, timeout);
}

::testing::AssertionResult Session::wait_for_text(int row, std::string_view text,
                                                  Duration timeout) {
  std::string wanted(text);
  return wait_for_screen(
      [row, wanted](const Session& s) {
        return s.screen_row(row).find(wanted) != std::string::npos;
      },
      "\"" + wanted + "\" on row " + std::to_string(row), timeout);
}

::testing::AssertionResult Session::wait_asleep(Duration timeout) {
  // Unlike wait_key_awaited, this accepts a program that sleeps with keys still unread. State S
  // alone would not do, as a program may sleep briefly between two writes.
  return wait_for_screen(
      [](const Session& s) {
        return Clock::now() - s.last_output_ >= QUIET_WHILE_WAITING && s.process_state() == 'S';
      },
      "the program to block (asleep, output quiet)", timeout);
}

bool Session::key_read_settled() {
  // Keys still in the input queue are not read yet: a program asleep then is not waiting for
  // them but has not been woken yet.
  if (program_pid_ <= 0 || unread_keys() != 0) return false;
  const std::string syscall = read_proc_file(program_pid_, "syscall");
  if (syscall.empty()) {
    // No /proc/PID/syscall here: asleep, and quiet for long enough, stands for it.
    return Clock::now() - last_output_ >= QUIET_WHILE_WAITING && process_state() == 'S';
  }
  if (process_state() != 'S' || !is_key_read(program_pid_, syscall)) return false;
  // Its time on a CPU: it changes if the program runs at all before the second look.
  const std::string ran = read_proc_file(program_pid_, "schedstat");
  // Blocked in the read, it has written every byte of its screen to the pty, and a read that
  // finds nothing waits for the pty's buffered bytes first: this pass reads them all.
  pump();
  // Unchanged since, so the screen read is the one it waits on (not woken meanwhile by a late
  // signal, a resize's say, or by keys the pty still held).
  return unread_keys() == 0 && read_proc_file(program_pid_, "syscall") == syscall &&
         read_proc_file(program_pid_, "schedstat") == ran;
}

::testing::AssertionResult Session::wait_key_awaited(Duration timeout) {
  return wait_until([this] { return key_read_settled(); },
                    "the program to wait for a key (blocked in a key read, every key sent read)",
                    timeout);
}

::testing::AssertionResult Session::wait_stopped(Duration timeout) {
  return wait_for_screen([](const Session& s) { return s.process_state() == 'T'; },
                         "the program to stop (state T)", timeout);
}

char Session::process_state() const {
  if (program_pid_ <= 0) return '?';
  const std::string stat = read_proc_file(program_pid_, "stat");
  // The command name may hold blanks and parentheses: the state follows the last ')'.
  size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return '?';
  return stat[close + 2];
}

int Session::unread_keys() const {
  if (slave_ < 0) return -1;
  // Keys written to the master reach the input queue a moment later, through the pty's buffer;
  // a poll that finds the queue empty waits for that buffer first.
  pollfd p{slave_, POLLIN, 0};
  ::poll(&p, 1, 0);
  int unread = 0;
  if (ioctl(slave_, TIOCINQ, &unread) != 0) return -1;
  return unread;
}

void Session::send(std::string_view bytes) {
  auto deadline = Clock::now() + DEFAULT_TIMEOUT;
  while (!bytes.empty() && master_ >= 0) {
    ssize_t n = ::write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      // The terminal may take only part of the bytes; the rest is sent on the next pass.
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) {
      ADD_FAILURE() << "writing keys: " << strerror(errno);
      return;
    }
    // The input queue is full: keep reading the screen while the program catches up.
    if (Clock::now() >= deadline) {
      ADD_FAILURE() << "the program does not read its keys; " << bytes.size() << " bytes unsent";
      return;
    }
    pollfd p{master_, POLLOUT, 0};
    ::poll(&p, 1, 10);
    // A program blocked on writing output cannot read keys, so its output is taken in here to let
    // it go on.
    pump();
  }
}

void Session::kill(int signal) {
  // Signals the program itself, not its process group and not the intermediate parent of
  // job-control mode.
  if (program_pid_ > 0) ::kill(program_pid_, signal);
}

void Session::close_master() {
  // Output not yet read would be lost with the master, so it is brought to the screen first.
  pump();
  close_fd(master_);
}

int Session::property_changes(int property) const {
  return terminal_->property_changes(static_cast<VTermProp>(property));
}

bool Session::cursor_visible() const { return terminal_->cursor_visible(); }

int Session::bells() const { return terminal_->bells(); }

const std::vector<std::string>& Session::scrollback() const { return terminal_->scrollback(); }

void Session::resize(int rows, int columns) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  // Output already written was meant for the old size, so it is interpreted before the screen
  // changes.
  pump();
  terminal_->resize(rows, columns);
  options_.rows = rows;
  options_.columns = columns;
  // Comes after the emulated screen has its new size: this call raises SIGWINCH in the foreground
  // group, and the program may repaint at once.
  if (master_ >= 0) ioctl(master_, TIOCSWINSZ, &size);
}

// Writes through the slave, as another process on the same terminal would. The text passes the
// driver's output processing and reaches the screen at the next read of the master.
void Session::write_to_terminal(std::string_view bytes) {
  if (slave_ < 0 || !write_exact(slave_, bytes.data(), bytes.size())) {
    ADD_FAILURE() << "writing to the terminal: " << strerror(errno);
  }
}

void Session::set_termios(const termios& settings) {
  if (tcsetattr(slave_, TCSANOW, &settings) != 0) {
    ADD_FAILURE() << "tcsetattr: " << strerror(errno);
  }
}

std::string Session::screen_row(int row) const {
  // Trailing blanks are dropped, so a row of spaces equals an empty string and cannot be told from
  // an untouched one.
  return trim_right(text_at(row, 0, options_.columns));
}

// `length` counts columns, not bytes or characters, and the text is cut at the right edge of the
// screen.
std::string Session::text_at(int row, int column, int length) const {
  std::string text;
  for (int c = column; c < column + length && c < options_.columns;) {
    for (char32_t ch : terminal_->chars(row, c)) append_utf8(text, ch);
    // A character two columns wide at column 4 moves on to column 6. The minimum of 1 keeps the
    // loop advancing if a cell reports width 0.
    c += std::max(1, terminal_->width(row, c));
  }
  return text;
}

bool Session::is_reverse(int row, int column) const { return terminal_->reverse(row, column); }

Position Session::cursor() const { return {terminal_->cursor_row(), terminal_->cursor_column()}; }

std::string Session::screen_dump() const {
  std::ostringstream out;
  for (int row = 0; row < options_.rows; ++row) {
    out << std::setw(2) << row << " |" << screen_row(row) << "\n";
  }
  out << "cursor " << cursor() << (cursor_visible() ? "" : " (hidden)") << "\n";
  return out.str();
}

termios Session::termios_now() const {
  termios now{};
  // The settings belong to the terminal, not to a process, so this also works after the program
  // has ended.
  if (tcgetattr(slave_, &now) != 0) ADD_FAILURE() << "tcgetattr: " << strerror(errno);
  return now;
}

std::string Session::stderr_text() const {
  // If the file does not exist, as when standard error goes to the terminal, the result is an
  // empty string.
  std::ifstream file(stderr_path_, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

std::optional<std::string> Session::read_file(const std::string& name) const {
  std::ifstream file(case_dir_ + "/" + name, std::ios::binary);
  // nullopt means the file could not be opened, while an empty file gives an empty string.
  if (!file) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

}  // namespace e2e
