// Shared fixture for unit tests that run the program's routines on an
// in-memory terminal.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "console/console.h"
#include "console/terminal.h"
#include "generate/expansion.h"
#include "generate/random.h"
#include "save/save.h"
#include "templates/source_reader.h"
#include "templates/template_table.h"
#include "tests/test_support.h"

// Reads source text into the template table as read_source reads a file;
// read_source's result, or -1 (and a test failure) if the text cannot be
// opened as a file. fmemopen refuses a size of 0: an empty source is an empty
// temporary file.
inline int read_source_text(const std::string& source) {
  std::FILE* file = source.empty()
                        ? std::tmpfile()
                        : fmemopen(const_cast<char*>(source.data()), source.size(), "r");
  if (file == nullptr) {
    ADD_FAILURE() << "cannot open the source text as a file";
    return -1;
  }
  const int result = read_source(file);
  if (result == 1) engine_prepare();
  std::fclose(file);
  return result;
}

// For tests of the table and the engine without a console: every module reset around each test,
// and load() reads a source with the pass cap given.
class TableTest : public testing::Test {
 protected:
  void SetUp() override { reset_all_modules(); }
  void TearDown() override { reset_all_modules(); }
  void load(const std::string& source, long pass_cap = MAX_PASSES) {
    reset_all_modules(pass_cap);
    ASSERT_EQ(read_source_text(source), 1) << source;
  }
};

// Whether calling f ends the run (throws RunEnded) for the reason given and,
// if message is not null, with that message.
template <typename F>
testing::AssertionResult ends_run(F&& f, RunEnded::Reason reason, const char* message = nullptr) {
  auto name = [](RunEnded::Reason r) {
    return r == RunEnded::Reason::Interrupt    ? "Interrupt"
           : r == RunEnded::Reason::InputEnded ? "InputEnded"
                                               : "Fatal";
  };
  try {
    f();
  } catch (const RunEnded& ended) {
    if (ended.reason != reason) {
      return testing::AssertionFailure() << "the run ended by " << name(ended.reason) << ", not by "
                                         << name(reason);
    }
    if (message != nullptr &&
        (ended.message == nullptr || std::string(ended.message) != message)) {
      return testing::AssertionFailure()
             << "the run ended with the message \""
             << (ended.message == nullptr ? "(none)" : ended.message) << "\", not \"" << message
             << "\"";
    }
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << "the run did not end";
}

// Row r of a screen without its trailing blanks.
inline std::string trimmed_row(const ScreenModel& screen, int r) {
  std::string text = screen.row_text(r);
  return text.erase(text.find_last_not_of(' ') + 1);
}

// A memory terminal that keeps a copy of the screen each time a key is about
// to be read, so a test can see what a pause shows.
class PausingTerminal : public MemoryTerminal {
 public:
  using MemoryTerminal::MemoryTerminal;
  Event wait(unsigned char* buffer, size_t capacity, size_t& count, int timeout_ms) override {
    if (pending_bursts() > 0) pauses.push_back(console_screen());
    return MemoryTerminal::wait(buffer, capacity, count, timeout_ms);
  }
  std::vector<ScreenModel> pauses;
};

// An open console on an 80 x 25 in-memory terminal; messages captured.
class ConsoleFixture : public testing::Test {
 protected:
  void SetUp() override { reopen(); }
  void TearDown() override { reset_all_modules(); }

  // Forgets every module's state and opens the console afresh on t, which
  // becomes `terminal`; messages are cleared and captured again.
  void reopen(std::shared_ptr<MemoryTerminal> t = std::make_shared<MemoryTerminal>(25, 80)) {
    reset_all_modules();
    terminal = std::move(t);
    console_use_terminal(terminal);
    messages.clear();
    console_capture_messages(&messages);
    console_open();
  }

  // Row r of the screen without its trailing blanks.
  std::string row(int r) const { return trimmed_row(console_screen(), r); }

  std::shared_ptr<MemoryTerminal> terminal;
  std::string messages;
};
