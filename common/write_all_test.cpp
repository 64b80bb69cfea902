#include "common/write_all.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// A writer that takes at most `most` bytes a call, fails each call listed in `interrupted` with
// EINTR first, and ends as `last` says after `room` bytes.
struct ScriptedWriter {
  enum Last { FailWithNoSpace, TakeNothing };
  ScriptedWriter(size_t most_bytes, size_t room_bytes, std::vector<int> interrupted_calls = {},
                 Last then = FailWithNoSpace)
      : most(most_bytes), room(room_bytes), interrupted(std::move(interrupted_calls)), last(then) {}

  size_t most;
  size_t room;
  std::vector<int> interrupted;  // calls (from 0) that fail with EINTR
  Last last;
  std::string written;
  int calls = 0;

  ssize_t operator()(const char* bytes, size_t size) {
    const int call = calls++;
    for (int i : interrupted) {
      if (i == call) {
        errno = EINTR;
        return -1;
      }
    }
    if (written.size() == room) {
      if (last == TakeNothing) return 0;
      errno = ENOSPC;
      return -1;
    }
    const size_t n = std::min({size, most, room - written.size()});
    written.append(bytes, n);
    return static_cast<ssize_t>(n);
  }
};

TEST(WriteAll, ContinuesPartialAndInterruptedWritesAndStopsAtAFailure) {
  const std::string text = "a text of some thirty-odd bytes";
  struct Case {
    const char* title;
    ScriptedWriter writer;
    bool whole;
    int error;  // errno after a failure
  } cases[] = {
      {"one write", {1000, 1000, {}}, true, 0},
      {"a byte a write", {1, 1000, {}}, true, 0},
      {"interrupted ones tried again", {7, 1000, {0, 2, 3}}, true, 0},
      {"a failure part-way keeps its reason", {5, 12, {}}, false, ENOSPC},
      {"a write that takes nothing is a failure",
       {5, 12, {}, ScriptedWriter::TakeNothing},
       false,
       EIO},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.title);
    errno = 0;
    EXPECT_EQ(write_all(c.writer, text.data(), text.size()), c.whole);
    if (c.whole) {
      EXPECT_EQ(c.writer.written, text);
    } else {
      EXPECT_EQ(c.writer.written, text.substr(0, c.writer.room));
      EXPECT_EQ(errno, c.error);
    }
  }
}

// A pipe that is full: the write waits for room as long as it is allowed to.
TEST(WriteAll, WaitsForRoomOnADescriptorThatWouldBlock) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK), 0);
  const std::string block(1 << 20, 'q');  // more than a pipe holds
  // Nobody reads: the wait runs out, and the write says so.
  EXPECT_FALSE(write_all(fds[1], block, 50));
  EXPECT_EQ(errno, EAGAIN);
  // Drain what went in, then read while the whole block is written.
  std::string read;
  std::thread reader([&] {
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      read.append(buffer, static_cast<size_t>(n));
    }
  });
  const bool whole = write_all(fds[1], block);
  ::close(fds[1]);
  reader.join();
  ::close(fds[0]);
  EXPECT_TRUE(whole);
  EXPECT_GE(read.size(), block.size());
  EXPECT_EQ(read.substr(read.size() - block.size()), block);
}

}  // namespace
