// quorble_all() as a program calls it, through the shared library: for random grammars and the
// examples, exactly the distinct texts of a plain loop over the 65536 start states, with their
// counts and lowest states, in order; and its answers for a grammar without a start text, a
// missing grammar and a missing callback.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "generate/engine.h"
#include "quorble.h"
#include "templates/source_reader.h"
#include "tests/random_grammar.h"
#include "tests/state_loop.h"

namespace {

struct GrammarFree {
  void operator()(quorble_grammar* g) const { quorble_grammar_free(g); }
};
using LibraryGrammar = std::unique_ptr<quorble_grammar, GrammarFree>;

LibraryGrammar library_grammar(const std::string& source) {
  quorble_error error;
  LibraryGrammar grammar(quorble_grammar_read(source.data(), source.size(), &error));
  EXPECT_NE(grammar, nullptr) << error.message;
  return grammar;
}

// The engine's own grammar of the same source, for the loop.
Grammar engine_grammar(const std::string& source) {
  std::FILE* file = fmemopen(const_cast<char*>(source.data()), source.size(), "r");
  TemplateTable table;
  EXPECT_EQ(parse_source(table, file).kind, ReadErrorKind::None);
  std::fclose(file);
  return Grammar(std::move(table));
}

std::vector<state_loop::Text> library_texts(const quorble_grammar* grammar, long& returned) {
  std::vector<state_loop::Text> texts;
  returned = quorble_all(
      grammar,
      [](void* user, const char* text, size_t size, uint32_t count, uint32_t lowest) {
        EXPECT_EQ(text[size], '\0');
        static_cast<std::vector<state_loop::Text>*>(user)->push_back(
            state_loop::Text{std::string(text, size), count, lowest});
      },
      &texts);
  return texts;
}

void expect_every_text(const std::string& source) {
  const LibraryGrammar grammar = library_grammar(source);
  ASSERT_NE(grammar, nullptr);
  long returned = 0;
  const std::vector<state_loop::Text> texts = library_texts(grammar.get(), returned);
  const std::vector<state_loop::Text> expected = state_loop::every_text(engine_grammar(source));
  EXPECT_EQ(returned, static_cast<long>(expected.size()));
  ASSERT_EQ(texts.size(), expected.size());
  for (size_t i = 0; i < texts.size(); ++i) ASSERT_EQ(texts[i], expected[i]) << "text " << i;
  EXPECT_EQ(quorble_all(grammar.get(), nullptr, nullptr), returned);
}

TEST(LibraryAll, GivesThePlainLoopsTextsForRandomGrammars) {
  for (unsigned seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE("random grammar " + std::to_string(seed));
    expect_every_text(random_grammar::source(seed));
  }
}

TEST(LibraryAll, GivesThePlainLoopsTextsForTheExamples) {
  for (const auto& entry : std::filesystem::directory_iterator(
           std::filesystem::path(QUORBLE_SOURCE_DIR) / "examples")) {
    if (entry.path().extension() != ".txt") continue;
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream in(entry.path(), std::ios::binary);
    expect_every_text(std::string(std::istreambuf_iterator<char>(in), {}));
  }
}

TEST(LibraryAll, AnswersForNoStartTextNoGrammarAndNoCallback) {
  // A start template of one alternative that draws nothing: every state gives its one text.
  const LibraryGrammar one = library_grammar("s: {plain};\n");
  long returned = 0;
  const std::vector<state_loop::Text> texts = library_texts(one.get(), returned);
  EXPECT_EQ(returned, 1);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0], (state_loop::Text{"plain", 65536, 0}));

  const LibraryGrammar empty = library_grammar("start ;\nn: {x};\n");
  EXPECT_EQ(library_texts(empty.get(), returned).size(), 0u);
  EXPECT_EQ(returned, 0);
  EXPECT_EQ(quorble_all(nullptr, nullptr, nullptr), -1);
}

}  // namespace
