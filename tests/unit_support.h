// Shared fixture for unit tests that run the program's routines on an
// in-memory terminal.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/messages.h"
#include "console/console.h"
#include "console/terminal.h"
#include "generate/expansion.h"
#include "generate/random.h"
#include "save/save.h"
#include "save/save_file.h"
#include "templates/source_reader.h"
#include "templates/template_table.h"
#include "tests/memory_terminal.h"
#include "tests/test_support.h"

// A FILE over source text, as the reader reads a file; nullptr (and a test failure) if the text
// cannot be opened as a file. fmemopen refuses a size of 0: an empty source is an empty
// temporary file.
inline std::FILE* open_source_text(const std::string& source) {
  std::FILE* file = source.empty() ? std::tmpfile()
                                   : fmemopen(const_cast<char*>(source.data()), source.size(), "r");
  if (file == nullptr) ADD_FAILURE() << "cannot open the source text as a file";
  return file;
}

// Reads source text into table as read_source reads a file, its messages to messages;
// read_source's result, or -1 (and a test failure) if the text cannot be opened as a file.
inline int read_source_text(TemplateTable& table, const std::string& source, Messages& messages) {
  std::FILE* file = open_source_text(source);
  if (file == nullptr) return -1;
  const int result = read_source(table, file, messages);
  std::fclose(file);
  return result;
}

// A grammar made of source text, which must read (else a test failure and an empty grammar),
// run as kind says if given.
inline Grammar read_grammar(const std::string& source, std::optional<EngineKind> kind = {}) {
  TemplateTable table;
  Messages messages;
  std::string written;
  messages.capture(&written);
  EXPECT_EQ(read_source_text(table, source, messages), 1) << source << written;
  return kind ? Grammar(std::move(table), *kind) : Grammar(std::move(table));
}

// For tests of the table and the engine without a console: load() reads a source that must read
// into `grammar` (run the way kind gives, if any) and starts `stream` afresh with the pass cap
// given; the reader's messages go to `messages`.
class TableTest : public testing::Test {
 protected:
  void SetUp() override { messages.capture(&messages_text); }

  void load(const std::string& source, long pass_cap = MAX_PASSES) {
    load_table(source);
    grammar.emplace(std::move(table));
    stream = TextStream(pass_cap);
  }
  void load_as(const std::string& source, EngineKind kind, long pass_cap = MAX_PASSES) {
    load_table(source);
    grammar.emplace(std::move(table), kind);
    stream = TextStream(pass_cap);
  }
  RandomGenerator& random() { return stream.random; }

  std::optional<Grammar> grammar;
  TextStream stream;
  Messages messages;
  std::string messages_text;

 private:
  void load_table(const std::string& source) {
    table = TemplateTable{};
    ASSERT_EQ(read_source_text(table, source, messages), 1) << source << messages_text;
  }
  TemplateTable table;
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
      return testing::AssertionFailure()
             << "the run ended by " << name(ended.reason) << ", not by " << name(reason);
    }
    if (message != nullptr && (ended.message == nullptr || std::string(ended.message) != message)) {
      return testing::AssertionFailure() << "the run ended with the message \""
                                         << (ended.message == nullptr ? "(none)" : ended.message)
                                         << "\", not \"" << message << "\"";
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

// A console open on a terminal the test made, its messages captured: for tests that set up a
// terminal of their own.
struct TestConsole {
  explicit TestConsole(TerminalPort& terminal) : console(terminal, messages) {
    messages.capture(&written);
    console_open(console);
  }
  Messages messages;
  std::string written;
  Console console;
};

// A memory terminal that keeps a copy of the screen of `console` each time a key is about to be
// read, so a test can see what a pause shows.
class PausingTerminal : public MemoryTerminal {
 public:
  using MemoryTerminal::MemoryTerminal;
  Event wait(unsigned char* buffer, size_t capacity, size_t& count, int timeout_ms) override {
    if (pending_bursts() > 0 && console != nullptr) pauses.push_back(console_screen(*console));
    return MemoryTerminal::wait(buffer, capacity, count, timeout_ms);
  }
  std::vector<ScreenModel> pauses;
  const Console* console = nullptr;
};

// An open console on an 80 x 25 in-memory terminal, messages captured; and what the program's
// routines work on beside it: a grammar (once load_source() has read one), a stream and a save
// file.
class ConsoleFixture : public testing::Test {
 protected:
  void SetUp() override { reopen(); }

  // Opens a console afresh on t, which becomes `terminal`, with a new stream and save file;
  // messages are cleared and captured again. The grammar stays.
  void reopen(std::shared_ptr<MemoryTerminal> t = std::make_shared<MemoryTerminal>(25, 80)) {
    console_.reset();
    terminal = std::move(t);
    messages.clear();
    sink.capture(&messages);
    console_ = std::make_unique<Console>(*terminal, sink);
    if (auto* pausing = dynamic_cast<PausingTerminal*>(terminal.get())) {
      pausing->console = console_.get();
    }
    stream = TextStream();
    file_ = std::make_unique<SaveFile>();
    console_open(*console_);
  }

  // Reads source into `grammar` and starts the stream afresh with the pass cap given;
  // read_source's result (its messages among the others).
  int load_source(const std::string& source, long pass_cap = MAX_PASSES) {
    TemplateTable table;
    const int result = read_source_text(table, source, sink);
    grammar.emplace(std::move(table));
    stream = TextStream(pass_cap);
    return result;
  }

  Console& console() { return *console_; }
  SaveFile& save_file() { return *file_; }
  // Row r of the screen without its trailing blanks.
  std::string row(int r) const { return trimmed_row(console_screen(*console_), r); }

  std::shared_ptr<MemoryTerminal> terminal;
  Messages sink;
  std::string messages;
  std::optional<Grammar> grammar;
  TextStream stream;

 private:
  std::unique_ptr<Console> console_;
  std::unique_ptr<SaveFile> file_;
};
