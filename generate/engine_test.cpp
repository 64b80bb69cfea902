// The engine on its own: no console is opened; what a generation does is seen through its
// watcher and its text.
#include "generate/engine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "generate/random.h"
#include "tests/unit_support.h"

namespace {

// Records what a generation hands out: the start text first, then every watched pass.
class Recorder : public PassWatcher {
 public:
  void start(std::string_view text) override { seen.emplace_back(text); }
  void pass(std::string_view text) override { seen.emplace_back(text); }
  std::vector<std::string> seen;
};

class EngineTest : public TableTest {};

TEST_F(EngineTest, HandsOutTheStartTextAndEveryPassThatIsFollowedByAnother) {
  struct Case {
    const char* source;
    const char* seed;
    // The start text, then every pass that replaced something; the last pass, which replaced
    // nothing, is the text and is not watched.
    std::vector<std::string> watched;
    std::string text;
    GenerationEnd end;
  } cases[] = {
      {"s: {I saw $n.};\nn: {a fox} | {an owl};\n", "abc", {"I saw $n.", "I saw a fox."}, "I saw a fox.",
       GenerationEnd::Unchanged},
      {"s: {$a-$b};\na: {$b$b};\nb: {x} | {y};\n", "", {"$a-$b", "$b$b-x", "xx-x"}, "xx-x",
       GenerationEnd::Unchanged},
      // Names form across insertions: "$noun" gives "$beast", then "$beasts" is read whole.
      {"s: {the $noun$plural.};\nnoun: {$beast};\nplural: {s};\nbeast: {owl};\nbeasts: {OWLS};\n",
       "", {"the $noun$plural.", "the $beasts.", "the OWLS."}, "the OWLS.", GenerationEnd::Unchanged},
      // Nothing to replace: the first pass is the last, and nothing is watched after the start.
      {"s: {plain $ text $unknown};\n", "", {"plain $ text $unknown"}, "plain $ text $unknown",
       GenerationEnd::Unchanged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    load(c.source);
    EXPECT_TRUE(engine_has_templates(*grammar));
    seed_random(stream.random, c.seed);
    Recorder recorder;
    EXPECT_EQ(engine_generate(*grammar, stream, &recorder), c.end);
    EXPECT_EQ(recorder.seen, c.watched);
    EXPECT_EQ(engine_text(stream), c.text);
    EXPECT_EQ(engine_text(stream).data()[engine_text(stream).size()], '\0');
  }
}

TEST_F(EngineTest, TheSameTextsAndDrawsWithAndWithoutAWatcher) {
  const std::string source = "s: {$a $a $b};\na: {x$b} | {y} | {$a$a};\nb: {1} | {2};\n";
  std::vector<std::string> watched_texts;
  unsigned watched_state = 0;
  for (bool watched : {true, false}) {
    load(source);
    seed_random(stream.random, "seed");
    std::vector<std::string> texts;
    for (int i = 0; i < 50; ++i) {
      Recorder recorder;
      engine_generate(*grammar, stream, watched ? &recorder : nullptr);
      texts.emplace_back(engine_text(stream));
    }
    if (watched) {
      watched_texts = texts;
      watched_state = random_state(stream.random);
    } else {
      EXPECT_EQ(texts, watched_texts);
      EXPECT_EQ(random_state(stream.random), watched_state);
    }
  }
}

TEST_F(EngineTest, ACycleEndsAtThePassCapWithEveryPassWatched) {
  load("a: {$b};\nb: {$a};\n", 5);
  Recorder recorder;
  EXPECT_EQ(engine_generate(*grammar, stream, &recorder), GenerationEnd::PassCap);
  // The start text and passes 1 to 4; the fifth pass is the last and is the text.
  EXPECT_EQ(recorder.seen, (std::vector<std::string>{"$b", "$a", "$b", "$a", "$b"}));
  EXPECT_EQ(engine_text(stream), "$a");
}

TEST_F(EngineTest, GrowthIsCutAtTheLengthLimitWithinAPass) {
  load("a: {xy$a$a};\n");
  Recorder recorder;
  EXPECT_EQ(engine_generate(*grammar, stream, &recorder), GenerationEnd::LengthLimit);
  ASSERT_EQ(engine_text(stream).size(), static_cast<size_t>(MAX_TEXT_LENGTH));
  // Each pass doubles the text; the pass that would pass the limit is cut where it stands, so the
  // text is the previous pass's text rewritten from its start.
  const std::string& before = recorder.seen.back();
  EXPECT_EQ(engine_text(stream).substr(0, 4), "xyxy");
  EXPECT_LT(before.size(), static_cast<size_t>(MAX_TEXT_LENGTH));
  EXPECT_EQ(engine_text(stream).find('\0'), std::string_view::npos);
}

TEST_F(EngineTest, NothingToExpandDrawsNothing) {
  for (const char* source : {"s: ;\nn: {x};\n"}) {
    load(source);
    seed_random(stream.random, "abc");
    EXPECT_FALSE(engine_has_templates(*grammar));
    Recorder recorder;
    EXPECT_EQ(engine_generate(*grammar, stream, &recorder), GenerationEnd::NoTemplates);
    EXPECT_TRUE(recorder.seen.empty());
    EXPECT_EQ(engine_text(stream), "");
    EXPECT_EQ(random_state(stream.random), 0u);
  }
}

}  // namespace
