// The bundled examples, each expanded once from every state of the random generator: a text
// depends only on the state its generation starts from, so this covers every text an example can
// give. None of them may end at the length limit or the pass cap, and every line of every text
// must fit an 80-column screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/messages.h"
#include "generate/engine.h"
#include "generate/random.h"
#include "templates/source_reader.h"
#include "tests/test_support.h"

namespace {

constexpr unsigned STATE_COUNT = 65536;
// The widest line a text may have: a line of 80 fills its row, the cursor wraps onto the next
// one, and the line feed after it then leaves that row empty.
constexpr int MAX_LINE_WIDTH = 79;
// How many states of one example a failure shows; the rest are only counted.
constexpr int SHOWN_STATES = 3;

std::vector<std::filesystem::path> example_files() {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(
           std::filesystem::path(QUORBLE_SOURCE_DIR) / "examples")) {
    if (entry.path().extension() == ".txt") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

const char* end_name(GenerationEnd end) {
  switch (end) {
    case GenerationEnd::NoTemplates: return "no templates";
    case GenerationEnd::Unchanged: return "finished";
    case GenerationEnd::LengthLimit: return "the length limit";
    case GenerationEnd::PassCap: return "the pass cap";
  }
  return "?";
}

// A text's widest line, in terminal cells, and its number (from 1; the first of equal width). A
// tab reaches the next multiple of 8; every other byte takes one cell, which holds for the
// examples since they are printable ASCII (checked below).
struct WidestLine {
  int number = 1;
  int width = 0;
};

WidestLine widest_line(std::string_view text) {
  WidestLine widest;
  int number = 1;
  int width = 0;
  auto line_ends = [&] {
    if (width > widest.width) widest = {number, width};
    ++number;
    width = 0;
  };
  for (const char c : text) {
    if (c == '\n') {
      line_ends();
    } else {
      width = c == '\t' ? (width / 8 + 1) * 8 : width + 1;
    }
  }
  line_ends();
  return widest;
}

// Whether every byte of an example takes one cell on the screen (a tab aside): printable ASCII,
// line feeds and tabs.
bool takes_a_cell_a_byte(std::string_view content) {
  return std::all_of(content.begin(), content.end(),
                     [](char c) { return c == '\n' || c == '\t' || (c >= ' ' && c <= '~'); });
}

TEST(Examples, EveryStartStateGivesAFinishedTextWhoseLinesFitEightyColumns) {
  const auto files = example_files();
  ASSERT_FALSE(files.empty());
  for (const auto& path : files) {
    const std::string example = path.filename().string();
    SCOPED_TRACE(example);
    {
      std::ifstream in(path, std::ios::binary);
      const std::string content{std::istreambuf_iterator<char>(in), {}};
      EXPECT_EQ(content.rfind("/*", 0), 0u) << "an example opens with a comment on its technique";
      EXPECT_TRUE(takes_a_cell_a_byte(content))
          << "the widths below count a byte a cell, so the examples are printable ASCII";
    }
    std::FILE* file = std::fopen(path.c_str(), "r");
    ASSERT_NE(file, nullptr);
    TemplateTable table;
    Messages messages;
    const int read = read_source(table, file, messages);
    std::fclose(file);
    ASSERT_EQ(read, 1);
    const Grammar grammar(std::move(table));
    TextStream stream;

    int unfinished = 0;
    int too_wide = 0;
    for (unsigned state = 0; state < STATE_COUNT; ++state) {
      random_start_at(stream.random, state);
      const GenerationEnd end = engine_generate(grammar, stream);
      const WidestLine widest = widest_line(engine_text(stream));
      if (widest.width > MAX_LINE_WIDTH && ++too_wide <= SHOWN_STATES) {
        ADD_FAILURE() << example << ": from state " << state << " line " << widest.number
                      << " of the text is " << widest.width << " columns wide, more than "
                      << MAX_LINE_WIDTH << ":\n"
                      << engine_text(stream);
      }
      if (end != GenerationEnd::Unchanged) {
        ADD_FAILURE() << "from state " << state << " the text ends at " << end_name(end) << ":\n"
                      << engine_text(stream).substr(0, 200);
        // A few are enough to show it; a cycle that ends at the pass cap takes long.
        if (++unfinished == SHOWN_STATES) break;
      }
    }
    if (too_wide > SHOWN_STATES) {
      ADD_FAILURE() << example << ": " << too_wide - SHOWN_STATES
                    << " more states give a line wider than " << MAX_LINE_WIDTH << " columns";
    }
  }
}

}  // namespace
