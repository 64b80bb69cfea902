/*
 * Starts a program with pipes on its standard streams, feeds it input, gathers what it writes and
 * reports how it ended. The pipes are made first, then the child is forked and the parent gives up
 * the child's ends, so that end of file can be seen. One poll loop then serves input, output and
 * error together, and the child is reaped last, after its counters in /proc have been read. A
 * descriptor of -1 means closed throughout, which is how the loop knows what is left to serve.
 */
#include "piped_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace e2e {

namespace {

constexpr Duration PIPED_TIMEOUT{60000};

// The count of write system calls in /proc/PID/io, readable while the process is a zombie.
long write_calls_of(pid_t pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  long value = 0;
  while (io >> key >> value) {
    if (key == "syscw:") return value;
  }
  return -1;
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The state letter of /proc/PID/stat ('?' when it cannot be read).
char state_of(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The name in parentheses may itself hold spaces or ")", so the last ")" counts: in "7 (cat) S
  // 1" it is at 6 and the state at 8.
  const size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

// Waits until the program has filled the pipe and waits for room in it (it sleeps while the pipe
// holds its output: it has nothing else to wait for once it writes), or has ended, or `longest`
// has passed.
void wait_pipe_full(int read_end, pid_t pid, Duration longest) {
  const auto deadline = Clock::now() + longest;
  while (Clock::now() < deadline) {
    int held = 0;
    // Both tests are needed: a program still writing also has bytes in the pipe, and one that has
    // not begun may also sleep.
    if (ioctl(read_end, FIONREAD, &held) == 0 && held > 0 && state_of(pid) == 'S') return;
    siginfo_t info{};
    // With WNOHANG the call also returns 0 when nothing has ended, leaving si_pid 0. WNOWAIT keeps
    // the zombie for the waits in run_piped.
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid) {
      return;
    }
    std::this_thread::sleep_for(Duration(1));
  }
}

}  // namespace

CaseFolder::CaseFolder(const std::vector<std::pair<std::string, std::string>>& files) {
  std::string pattern = (std::filesystem::temp_directory_path() / "quorble-piped-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp: " << strerror(errno);
    return;
  }
  path_ = pattern;
  for (const auto& [name, content] : files) write(name, content);
}

CaseFolder::~CaseFolder() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

void CaseFolder::write(const std::string& name, const std::string& content) const {
  std::ofstream file(path_ + "/" + name, std::ios::binary);
  file << content;
}

PipedRun run_piped(const std::string& program, const std::vector<std::string>& arguments,
                   const PipedOptions& options) {
  PipedRun run;
  int input[2], output[2] = {-1, -1}, error[2];
  // Without O_CLOEXEC the program would inherit the write end of its own input and never see it
  // end. The copies dup2 makes stay open.
  if (pipe2(input, O_CLOEXEC) != 0 || pipe2(error, O_CLOEXEC) != 0 ||
      (!options.output_file && pipe2(output, O_CLOEXEC) != 0)) {
    ADD_FAILURE() << "pipe2: " << strerror(errno);
    return run;
  }
  int output_file = -1;
  if (options.output_file) {
    output_file =
        ::open(options.output_file->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (output_file < 0) {
      ADD_FAILURE() << "opening " << *options.output_file << ": " << strerror(errno);
      return run;
    }
  }

  // The flag belongs to the open pipe end, not the descriptor number, so the child's descriptor 1
  // has it too.
  if (options.output_nonblocking && output[1] >= 0) fcntl(output[1], F_SETFL, O_NONBLOCK);

  std::vector<std::string> argv_text = {program};
  argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
  std::vector<std::string> env_text = {"LANG=" + options.lang, "PATH=/usr/local/bin:/usr/bin:/bin"};
  std::vector<char*> argv, envp;
  // The pointers lead into the strings, so both text vectors must be complete by now and stay
  // unchanged until execve.
  for (auto& text : argv_text) argv.push_back(text.data());
  argv.push_back(nullptr);
  for (auto& text : env_text) envp.push_back(text.data());
  envp.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << strerror(errno);
    return run;
  }
  if (pid == 0) {
    // Ignored signals and the blocked mask outlive execve, so both are reset here.
    for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    dup2(input[0], 0);
    dup2(output_file >= 0 ? output_file : output[1], 1);
    dup2(error[1], 2);
    if (chdir(options.directory.c_str()) != 0) _exit(126);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close_fd(input[0]);
  close_fd(output[1]);
  close_fd(error[1]);
  close_fd(output_file);
  // A blocking write of a long input could hang while the program itself waits for its output to
  // be read.
  fcntl(input[1], F_SETFL, O_NONBLOCK);
  if (options.input.empty()) close_fd(input[1]);

  if (options.read_after.count() > 0) {
    if (output[0] >= 0) {
      wait_pipe_full(output[0], pid, options.read_after);
    } else {
      std::this_thread::sleep_for(options.read_after);
    }
  }
  size_t written = 0;
  // The limit starts after the read_after wait, which comes on top of it.
  const auto deadline = Clock::now() + PIPED_TIMEOUT;
  char buffer[65536];
  while (output[0] >= 0 || error[0] >= 0) {
    pollfd fds[3];
    nfds_t count = 0;
    if (output[0] >= 0) fds[count++] = {output[0], POLLIN, 0};
    if (error[0] >= 0) fds[count++] = {error[0], POLLIN, 0};
    if (input[1] >= 0) fds[count++] = {input[1], POLLOUT, 0};
    const auto left = std::chrono::duration_cast<Duration>(deadline - Clock::now()).count();
    if (left <= 0) {
      ADD_FAILURE() << program << " did not end within " << PIPED_TIMEOUT.count() << " ms";
      kill(pid, SIGKILL);
      break;
    }
    // After an interrupted poll each revents is still 0, so nothing is served and the time left is
    // worked out anew.
    if (poll(fds, count, static_cast<int>(left)) < 0 && errno != EINTR) break;
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == input[1]) {
        const ssize_t n =
            ::write(input[1], options.input.data() + written, options.input.size() - written);
        if (n > 0) written += static_cast<size_t>(n);
        if (n < 0 || written == options.input.size()) close_fd(input[1]);
        continue;
      }
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      const bool is_output = fds[i].fd == output[0];
      if (n <= 0) {
        close_fd(is_output ? output[0] : error[0]);
        continue;
      }
      (is_output ? run.out : run.err).append(buffer, static_cast<size_t>(n));
      // One read can bring more than a line, so run.out may hold text past the first newline.
      if (is_output && options.stop_after_first_line && run.out.find('\n') != std::string::npos) {
        close_fd(output[0]);
      }
    }
  }
  close_fd(input[1]);
  close_fd(output[0]);
  close_fd(error[0]);

  // WNOWAIT leaves the ended program a zombie, since waitpid would take its /proc entry away
  // before the count is read.
  siginfo_t info{};
  while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  run.write_calls = write_calls_of(pid);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.status = ExitStatus::from_wait_status(status);
  return run;
}

}  // namespace e2e
