// What the renderer sends per screen of the command loop, counted against the cells whose shown
// character changes: the program's own routines on an in-memory terminal whose bytes go through
// a terminal emulator.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/interactive_run.h"
#include "tests/screen_check.h"
#include "tests/unit_support.h"
#include "tests/vterm_screen.h"

namespace {

// One screen as the terminal showed it while a key was awaited: the bytes written for it, in
// how many writes, how many cells show another character than on the screen before, and where
// the terminal did not show the model (empty: nowhere).
struct ShownScreen {
  size_t bytes = 0;
  int writes = 0;
  int changed_cells = 0;
  std::string faults;
};

// A memory terminal whose output also goes to an emulator; at each key wait it notes what the
// update before it cost and changed.
class MeasuringTerminal : public MemoryTerminal {
 public:
  MeasuringTerminal() : MemoryTerminal(25, 80), vt_(25, 80), before_(25 * 80, U' ') {}

  bool write(std::string_view bytes) override {
    vt_.feed(bytes);
    current_.bytes += bytes.size();
    ++current_.writes;
    return true;
  }
  Event wait(unsigned char* buffer, size_t capacity, size_t& count, int timeout_ms) override {
    for (int r = 0; r < 25; ++r) {
      for (int c = 0; c < 80; ++c) {
        char32_t& was = before_[static_cast<size_t>(r) * 80 + c];
        if (vt_.ch(r, c) != was) ++current_.changed_cells;
        was = vt_.ch(r, c);
      }
    }
    current_.faults = screen_differences(vt_, console_screen(*console), true);
    screens.push_back(current_);
    current_ = ShownScreen{};
    return MemoryTerminal::wait(buffer, capacity, count, timeout_ms);
  }

  std::vector<ShownScreen> screens;
  const Console* console = nullptr;

 private:
  VtermScreen vt_;
  std::vector<char32_t> before_;
  ShownScreen current_;
};

struct BytesCase {
  const char* name;
  const char* source;  // under the source tree
  // The most bytes a changed cell may cost over the 200 screens. Besides the characters, each
  // run of changed cells costs a cursor move past the cells a text keeps from the one before; a
  // text of short lines whose labels stand where they stood in the text before keeps more, so
  // fewer cells change and in more runs, and its figure is higher though nothing is sent twice.
  double bytes_per_cell;
};

class ScreenBytesTest : public ConsoleFixture, public testing::WithParamInterface<BytesCase> {};

// 200 "a" screens after the seed word "abc": little more than a byte per changed cell in all, one
// write per screen, and the emulator shows the model at each.
TEST_P(ScreenBytesTest, TwoHundredScreensCostLittleMoreThanTheirChangedCells) {
  auto measuring = std::make_shared<MeasuringTerminal>();
  reopen(measuring);
  measuring->console = &console();
  const std::string path = std::string(QUORBLE_SOURCE_DIR) + "/" + GetParam().source;
  std::ifstream file(path, std::ios::binary);
  ASSERT_TRUE(file) << path;
  std::ostringstream source;
  source << file.rdbuf();
  ASSERT_EQ(load_source(source.str()), 1) << messages;

  terminal->type("abc");
  terminal->type("\r");
  for (int i = 0; i < 200; ++i) terminal->type("a");
  EXPECT_TRUE(ends_run([this] { run_interactive(console(), *grammar, stream, save_file()); },
                       RunEnded::Reason::InputEnded));

  // The seed prompt, the word typed (one burst), the first text, then the 200.
  const std::vector<ShownScreen>& screens = measuring->screens;
  ASSERT_EQ(screens.size(), 203u);
  size_t bytes = 0;
  long changed = 0;
  for (size_t i = 3; i < screens.size(); ++i) {
    EXPECT_LE(screens[i].writes, 1) << "screen " << i - 2;
    EXPECT_EQ(screens[i].faults, "") << "screen " << i - 2;
    bytes += screens[i].bytes;
    changed += screens[i].changed_cells;
  }
  const double per_cell = static_cast<double>(bytes) / static_cast<double>(changed);
  std::printf("%s: %zu bytes for %ld changed cells over 200 screens: %.3f a cell\n",
              GetParam().source, bytes, changed, per_cell);
  EXPECT_LE(per_cell, GetParam().bytes_per_cell);
}

INSTANTIATE_TEST_SUITE_P(Sources, ScreenBytesTest,
                         // Story 41 fills its rows with prose; the bestiary's entries keep their
                         // labels ("Diet:", "It is") and their indentation from one to the next.
                         testing::Values(BytesCase{"Story41", "bench/story-41.txt", 1.10},
                                         BytesCase{"Bestiary", "examples/bestiary.txt", 1.15}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
