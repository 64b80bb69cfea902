// What the first text after the title screen costs on a terminal: the bytes the program writes
// for it, against the cells whose shown character changes (the title and the prompt erased, the
// text and the bar drawn).
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "program_texts.h"
#include "steps.h"

namespace e2e {
namespace {

std::vector<std::string> screen_cells(const Session& s) {
  std::vector<std::string> cells;
  for (int row = 0; row < 25; ++row) {
    for (int column = 0; column < 80; ++column) cells.push_back(s.text_at(row, column, 1));
  }
  return cells;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ScreenBytes, TheFirstTextAfterTheTitleCostsAtMostAByteAChangedCell) {
  for (const char* source : {"bench/story-41.txt", "examples/bestiary.txt"}) {
    SCOPED_TRACE(source);
    const std::string content = read_file(std::string(QUORBLE_SOURCE_DIR) + "/" + source);
    ASSERT_FALSE(content.empty());
    Session s({"source.txt"}, with_source(content));
    ASSERT_TRUE(reach_seed_prompt(s));
    s.send("abc");
    ASSERT_TRUE(s.wait_key_awaited());
    ASSERT_TRUE(shows_title(s));
    const std::vector<std::string> before = screen_cells(s);
    const size_t written = s.output().size();

    s.send(keys::ENTER);
    ASSERT_TRUE(s.wait_for_text(21, "Options:"));
    ASSERT_TRUE(s.wait_key_awaited());
    const std::vector<std::string> after = screen_cells(s);
    int changed = 0;
    for (size_t i = 0; i < before.size(); ++i) changed += before[i] != after[i];
    const size_t bytes = s.output().size() - written;
    std::printf("%s: first text: %zu bytes for %d changed cells: %.3f a cell\n", source, bytes,
                changed, static_cast<double>(bytes) / changed);
    EXPECT_LE(static_cast<double>(bytes), 1.0 * changed);
  }
}

}  // namespace
}  // namespace e2e
