// A source that is slow to open or to read (a FIFO): the title screen shows meanwhile, Ctrl-C
// ends the program at once, and Ctrl-Z waits for the seed prompt to suspend it.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <string_view>
#include <thread>

#include "harness.h"
#include "program_texts.h"
#include "steps.h"

namespace e2e {
namespace {

const std::string FIFO = "source.fifo";
const Duration AT_ONCE{1000};

Options with_fifo() {
  Options options;
  options.fifos = {FIFO};
  return options;
}

std::string fifo_path(const Session& s) { return s.dir() + "/" + FIFO; }

// The writing end of the FIFO, opened once the program has opened it for reading. Writes that
// find the program gone fail instead of raising SIGPIPE in the test.
class FifoWriter {
 public:
  explicit FifoWriter(const Session& s) {
    const auto deadline = Clock::now() + DEFAULT_TIMEOUT;
    for (;;) {
      // Without a reader a non-blocking open fails with ENXIO.
      fd_ = ::open(fifo_path(s).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd_ >= 0 || errno != ENXIO || Clock::now() >= deadline) break;
      std::this_thread::sleep_for(Duration(5));
    }
    if (fd_ < 0) {
      ADD_FAILURE() << "the program did not open the FIFO: " << strerror(errno);
      return;
    }
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
  }
  ~FifoWriter() { close(); }
  FifoWriter(const FifoWriter&) = delete;
  FifoWriter& operator=(const FifoWriter&) = delete;

  void write(std::string_view bytes) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    ::sigaction(SIGPIPE, &ignore, &previous);
    while (fd_ >= 0 && !bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ADD_FAILURE() << "writing to the FIFO: " << strerror(errno);
        break;
      }
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    ::sigaction(SIGPIPE, &previous, nullptr);
  }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// A process that writes blank lines into the FIFO as fast as the program reads them, for ever;
// it dies of SIGPIPE once the program is gone.
class EndlessWriter {
 public:
  explicit EndlessWriter(const Session& s) {
    const std::string path = fifo_path(s);
    pid_ = fork();
    if (pid_ == 0) {
      signal(SIGPIPE, SIG_DFL);
      const int fd = ::open(path.c_str(), O_WRONLY);
      const std::string block(4096, '\n');
      while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {
      }
      _exit(0);
    }
    if (pid_ < 0) ADD_FAILURE() << "fork: " << strerror(errno);
  }
  ~EndlessWriter() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  EndlessWriter(const EndlessWriter&) = delete;
  EndlessWriter& operator=(const EndlessWriter&) = delete;

 private:
  pid_t pid_ = -1;
};

::testing::AssertionResult wait_title(Session& s) {
  return s.wait_for_screen([](const Session& t) { return static_cast<bool>(shows_title(t)); },
                           "the title screen");
}

// Before the first key read: raw, but Ctrl-C sends SIGINT, and neither the quit nor the suspend
// character is a signal.
::testing::AssertionResult raw_but_for_ctrl_c(const termios& settings) {
  std::string wrong;
  if (settings.c_lflag & ICANON) wrong += " ICANON on;";
  if (settings.c_lflag & ECHO) wrong += " ECHO on;";
  if (settings.c_iflag & IXON) wrong += " IXON on;";
  if (settings.c_iflag & ICRNL) wrong += " ICRNL on;";
  if (settings.c_oflag & OPOST) wrong += " OPOST on;";
  if (!(settings.c_lflag & ISIG)) wrong += " ISIG off;";
  if (settings.c_cc[VINTR] != 3) wrong += " VINTR " + std::to_string(settings.c_cc[VINTR]) + ";";
  if (settings.c_cc[VQUIT] != _POSIX_VDISABLE) {
    wrong += " VQUIT " + std::to_string(settings.c_cc[VQUIT]) + ";";
  }
  if (settings.c_cc[VSUSP] != _POSIX_VDISABLE) {
    wrong += " VSUSP " + std::to_string(settings.c_cc[VSUSP]) + ";";
  }
  if (wrong.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "not raw with Ctrl-C alone sending a signal:" << wrong;
}

// What Ctrl-C during the opening or the reading leaves: the program ended by SIGINT at once,
// the terminal's settings back, no message, the title screen standing with the cursor below it.
void expect_interrupted_under_title(Session& s) {
  EXPECT_EQ(s.wait_exit(AT_ONCE), ExitStatus::signaled(SIGINT));
  EXPECT_TRUE(settings_restored(s));
  EXPECT_EQ(s.stderr_text(), "");
  EXPECT_TRUE(shows_title(s));
  EXPECT_TRUE(blank_rows(s, 12, 24));
  EXPECT_EQ(s.cursor(), (Position{12, 0}));
  EXPECT_TRUE(s.cursor_visible());
}

TEST(SlowSource, CtrlCWhileTheSourceDoesNotOpenEndsTheProgramAtOnce) {
  // No writer: the program blocks in the open of the FIFO, under the title screen.
  Session s({FIFO}, with_fifo());
  ASSERT_TRUE(wait_title(s));
  ASSERT_TRUE(s.wait_asleep());
  EXPECT_TRUE(raw_but_for_ctrl_c(s.termios_now()));

  // Ctrl-\ and Ctrl-Z send no signal: they wait in the input queue as bytes.
  s.send("\x1c");
  s.send(keys::CTRL_Z);
  EXPECT_TRUE(s.wait_for_screen([](const Session& t) { return t.unread_keys() == 2; },
                                "Ctrl-\\ and Ctrl-Z waiting unread"));
  EXPECT_EQ(s.process_state(), 'S');

  s.send(keys::CTRL_C);
  expect_interrupted_under_title(s);
}

TEST(SlowSource, CtrlCWhileAnEndlessSourceIsReadEndsTheProgramAtOnce) {
  Session s({FIFO}, with_fifo());
  EndlessWriter writer(s);
  ASSERT_TRUE(wait_title(s));
  // The program reads on and on; only the title screen shows.
  std::this_thread::sleep_for(Duration(200));
  ASSERT_EQ(s.wait_exit(Duration(0)), ExitStatus{}) << "the endless source ended the program";
  s.send(keys::CTRL_C);
  expect_interrupted_under_title(s);
}

TEST(SlowSource, CtrlZTypedDuringTheReadSuspendsAtTheSeedPrompt) {
  Options options = with_fifo();
  options.job_control = true;
  Session s({FIFO}, options);
  FifoWriter source(s);
  source.write("s: {I saw $n.};\n");
  ASSERT_TRUE(wait_title(s));
  ASSERT_TRUE(s.wait_asleep());

  s.send(keys::CTRL_Z);
  ASSERT_TRUE(s.wait_for_screen([](const Session& t) { return t.unread_keys() == 1; },
                                "Ctrl-Z waiting unread"));
  EXPECT_EQ(s.process_state(), 'S') << "stopped before the seed prompt";

  source.write("n: {a fox} | {an owl};\n");
  source.close();
  ASSERT_TRUE(s.wait_stopped());
  EXPECT_EQ(s.screen_row(20), " " + SEED_PROMPT) << "stopped elsewhere than at the seed prompt";
  EXPECT_TRUE(settings_restored(s)) << "while stopped";

  s.kill(SIGCONT);
  ASSERT_TRUE(reach_seed_prompt(s));
  EXPECT_TRUE(is_raw_mode(s.termios_now()));
  s.send("abc");
  s.send(keys::ENTER);
  ASSERT_TRUE(s.wait_for_text(0, FOX));
  s.send("q");
  EXPECT_EQ(s.wait_exit(), ExitStatus::exited(0));
  EXPECT_TRUE(shows_final_title(s));
  EXPECT_TRUE(settings_restored(s));
}

// Started with SIGINT ignored (a background job of a shell without job control), the program
// keeps it ignored: Ctrl-C typed during the read is a byte that ends the run at the seed prompt.
TEST(SlowSource, WithSigintIgnoredCtrlCDuringTheReadEndsTheRunAtTheSeedPrompt) {
  Options options = with_fifo();
  options.ignored_signals = {SIGINT};
  Session s({FIFO}, options);
  FifoWriter source(s);
  ASSERT_TRUE(wait_title(s));
  ASSERT_TRUE(s.wait_asleep());
  EXPECT_TRUE(is_raw_mode(s.termios_now()));

  s.send(keys::CTRL_C);
  ASSERT_TRUE(s.wait_for_screen([](const Session& t) { return t.unread_keys() == 1; },
                                "Ctrl-C waiting unread"));
  source.write(FOX_OWL_SOURCE);
  source.close();
  EXPECT_EQ(s.wait_exit(), ExitStatus::signaled(SIGINT));
  EXPECT_EQ(s.screen_row(20), " " + SEED_PROMPT);
  EXPECT_TRUE(settings_restored(s));
  EXPECT_EQ(s.stderr_text(), "");
}

}  // namespace
}  // namespace e2e
