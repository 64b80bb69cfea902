// The bundled examples, each expanded once from every state of the random generator: a text
// depends only on the state its generation starts from, so this covers every text an example can
// give, and none of them may end at the length limit or the pass cap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "generate/engine.h"
#include "generate/random.h"
#include "templates/source_reader.h"
#include "tests/test_support.h"

namespace {

constexpr unsigned STATE_COUNT = 65536;

std::vector<std::filesystem::path> example_files() {
  std::vector<std::filesystem::path> files;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::filesystem::path(QUORBLE_SOURCE_DIR) / "examples")) {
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

TEST(Examples, EveryStartStateGivesAFinishedText) {
  const auto files = example_files();
  ASSERT_FALSE(files.empty());
  for (const auto& path : files) {
    SCOPED_TRACE(path.filename().string());
    {
      std::ifstream in(path, std::ios::binary);
      const std::string content{std::istreambuf_iterator<char>(in), {}};
      EXPECT_EQ(content.rfind("/*", 0), 0u) << "an example opens with a comment on its technique";
    }
    reset_all_modules();
    std::FILE* file = std::fopen(path.c_str(), "r");
    ASSERT_NE(file, nullptr);
    const int read = read_source(file);
    std::fclose(file);
    ASSERT_EQ(read, 1);
    engine_prepare();

    int unfinished = 0;
    for (unsigned state = 0; state < STATE_COUNT; ++state) {
      random_start_at(state);
      const GenerationEnd end = engine_generate();
      if (end != GenerationEnd::Unchanged) {
        ADD_FAILURE() << "from state " << state << " the text ends at " << end_name(end) << ":\n"
                      << engine_text().substr(0, 200);
        // A few are enough to show it; a cycle that ends at the pass cap takes long.
        if (++unfinished == 3) break;
      }
    }
  }
  reset_all_modules();
}

}  // namespace
