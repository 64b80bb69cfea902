// The engine on its own: no console is opened; what a generation does is seen through its
// watcher and its text.
#include "generate/engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "generate/random.h"
#include "generate/wide_random.h"
#include "tests/unit_support.h"

// Every allocation of the test program through operator new, counted on the thread that makes
// it, so that a test can tell that a stretch of its own code made none. Each form of new and
// delete is replaced, so that all of them meet the same malloc and free.
namespace {
thread_local long allocations = 0;

void* counted_allocation(std::size_t size) noexcept {
  ++allocations;
  return std::malloc(size == 0 ? 1 : size);
}
}  // namespace

void* operator new(std::size_t size) {
  if (void* block = counted_allocation(size)) return block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return counted_allocation(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return counted_allocation(size);
}
// The block came from malloc above, so free is its match, whatever GCC sees of the names.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
#pragma GCC diagnostic pop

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
      {"s: {I saw $n.};\nn: {a fox} | {an owl};\n",
       "abc",
       {"I saw $n.", "I saw a fox."},
       "I saw a fox.",
       GenerationEnd::Unchanged},
      {"s: {$a-$b};\na: {$b$b};\nb: {x} | {y};\n",
       "",
       {"$a-$b", "$b$b-x", "xx-x"},
       "xx-x",
       GenerationEnd::Unchanged},
      // Names form across insertions: "$noun" gives "$beast", then "$beasts" is read whole.
      {"s: {the $noun$plural.};\nnoun: {$beast};\nplural: {s};\nbeast: {owl};\nbeasts: {OWLS};\n",
       "",
       {"the $noun$plural.", "the $beasts.", "the OWLS."},
       "the OWLS.",
       GenerationEnd::Unchanged},
      // Nothing to replace: the first pass is the last, and nothing is watched after the start.
      {"s: {plain $ text $unknown};\n",
       "",
       {"plain $ text $unknown"},
       "plain $ text $unknown",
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

TEST_F(EngineTest, GeneratesFromAnyTemplate) {
  const std::string source = "s: {$a $a $b};\na: {x$b} | {y} | {$a$a};\nb: {1} | {2};\ne: ;\n";
  // From template 0: exactly the texts and draws of engine_generate().
  load(source);
  seed_random(stream.random, "seed");
  TextStream from(MAX_PASSES);
  seed_random(from.random, "seed");
  for (int i = 0; i < 50; ++i) {
    engine_generate(*grammar, stream);
    EXPECT_EQ(engine_generate_from(*grammar, from, 0), GenerationEnd::Unchanged);
    EXPECT_EQ(engine_text(from), engine_text(stream));
  }
  EXPECT_EQ(random_state(from.random), random_state(stream.random));

  // From another: its alternatives, expanded as the engine expands any text.
  std::set<std::string> seen;
  for (int i = 0; i < 40; ++i) {
    engine_generate_from(*grammar, from, 2);
    seen.emplace(engine_text(from));
  }
  EXPECT_EQ(seen, (std::set<std::string>{"1", "2"}));
  const unsigned before = random_state(from.random);
  EXPECT_EQ(engine_generate_from(*grammar, from, 3), GenerationEnd::NoTemplates);
  EXPECT_EQ(engine_text(from), "");
  EXPECT_EQ(random_state(from.random), before);
}

// Sources that run on either engine, with draws in every pass.
const char* const SHARED_SOURCES[] = {
    "s: {$a $a $b.};\na: {x-$b.} | {y} | {$a, $a} | {};\nb: {1} | {2} | {($c)};\n"
    "c: {c $b} | {z};\n",
    // A name forms across an insertion: flat only.
    "s: {the $noun$plural.};\nnoun: {$beast} | {dog};\nplural: {s} | {};\nbeast: {owl};\n"
    "beasts: {OWLS};\n",
};

// Texts from the seed word on a stream of its own.
std::vector<std::string> texts_from(const Grammar& grammar, const std::string& word, int count) {
  TextStream stream;
  seed_random(stream.random, word.c_str());
  std::vector<std::string> texts;
  for (int i = 0; i < count; ++i) {
    engine_generate(grammar, stream);
    texts.emplace_back(engine_text(stream));
  }
  return texts;
}

// A stream's text position, and seeking: under the wide generator a text is made at once from
// its position; under the 16-bit one the texts before it are made and dropped.
TEST(TextStream, WideSeeksAtOnceToAnyText) {
  const Grammar grammar = read_grammar(SHARED_SOURCES[0]);
  TextStream run;
  engine_seed_wide(run, 12345);
  std::vector<std::string> texts;
  for (int i = 0; i < 40; ++i) {
    engine_generate(grammar, run);
    texts.emplace_back(engine_text(run));
  }
  EXPECT_EQ(run.position, 40u);
  TextStream sought;
  engine_seed_wide(sought, 12345);
  // Forward, back and to the same text again.
  for (const uint64_t index : {17u, 3u, 39u, 0u, 0u}) {
    engine_seek(grammar, sought, index);
    engine_generate(grammar, sought);
    EXPECT_EQ(engine_text(sought), texts[index]) << index;
    EXPECT_EQ(sought.position, index + 1);
  }
  // The last text a stream can have.
  engine_seek(grammar, sought, UINT64_MAX);
  EXPECT_EQ(engine_generate(grammar, sought), GenerationEnd::Unchanged);
}

TEST(TextStream, ANarrowSeekGivesTheTextsThatMakingThemAllWouldGive) {
  const Grammar grammar = read_grammar(SHARED_SOURCES[0]);
  // Far enough that the seek comes round the stream's cycle on its way.
  constexpr int TEXTS = 140000;
  const std::vector<std::string> texts = texts_from(grammar, "ab", TEXTS);
  auto seek_from_ab = [&grammar](uint64_t index) {
    auto stream = std::make_unique<TextStream>();
    seed_random(stream->random, "ab");
    engine_seek(grammar, *stream, index);
    EXPECT_EQ(stream->position, index);
    return stream;
  };
  for (const uint64_t index : {0u, 1u, 500u, 65536u, 65538u, 139990u}) {
    const auto stream = seek_from_ab(index);
    for (uint64_t i = index; i < std::min<uint64_t>(index + 5, TEXTS); ++i) {
      engine_generate(grammar, *stream);
      ASSERT_EQ(engine_text(*stream), texts[i]) << "text " << i << " after a seek to " << index;
    }
  }

  // Further on, the texts repeat the stream's cycle: found here as the first state (that a text
  // starts from) seen again.
  std::vector<unsigned> starts = {word_seed_value("ab")};
  {
    TextStream stream;
    seed_random(stream.random, "ab");
    for (int i = 0; i < TEXTS; ++i) {
      engine_generate(grammar, stream);
      starts.push_back(random_state(stream.random));
    }
  }
  size_t lead = 0, cycle = 0;
  std::vector<size_t> seen_at(65536, SIZE_MAX);
  for (size_t p = 0; p < starts.size() && cycle == 0; ++p) {
    if (seen_at[starts[p]] != SIZE_MAX) {
      lead = seen_at[starts[p]];
      cycle = p - lead;
    }
    seen_at[starts[p]] = p;
  }
  ASSERT_GT(cycle, 0u);
  for (const uint64_t index : {uint64_t{1} << 40, (uint64_t{1} << 63) + 12345, UINT64_MAX - 1}) {
    const auto stream = seek_from_ab(index);
    engine_generate(grammar, *stream);
    EXPECT_EQ(engine_text(*stream), texts[lead + (index - lead) % cycle]) << index;
  }
  // Behind the position: nothing changes.
  const auto stream = seek_from_ab(10);
  engine_seek(grammar, *stream, 4);
  EXPECT_EQ(stream->position, 10u);
  engine_generate(grammar, *stream);
  EXPECT_EQ(engine_text(*stream), texts[10]);
}

// One grammar serves many streams on many threads at once: each gets the texts of a serial run.
TEST(Grammar, ServesManyStreamsOnManyThreadsAtOnce) {
  constexpr int THREADS = 8;
  constexpr int TEXTS = 3000;
  for (const char* source : SHARED_SOURCES) {
    SCOPED_TRACE(source);
    const Grammar grammar = read_grammar(source);
    std::vector<std::vector<std::string>> serial;
    for (int t = 0; t < THREADS; ++t) {
      serial.push_back(texts_from(grammar, std::to_string(t), TEXTS));
    }
    std::vector<std::vector<std::string>> parallel(THREADS);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
      threads.emplace_back([&, t] {
        // All start together, so that they overlap.
        ++ready;
        while (ready < THREADS) std::this_thread::yield();
        parallel[static_cast<size_t>(t)] = texts_from(grammar, std::to_string(t), TEXTS);
      });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < THREADS; ++t) {
      EXPECT_EQ(parallel[static_cast<size_t>(t)], serial[static_cast<size_t>(t)]) << "thread " << t;
    }
  }
}

// Two grammars and their streams in one process, texts taken from them in turn: each stream
// gives what it gives alone.
TEST(Grammar, GrammarsAndStreamsAreApart) {
  const Grammar first = read_grammar(SHARED_SOURCES[0]);
  const Grammar second = read_grammar(SHARED_SOURCES[1]);
  ASSERT_EQ(engine_kind(first), EngineKind::Fast);
  ASSERT_EQ(engine_kind(second), EngineKind::Flat);
  const std::vector<std::string> alone_first = texts_from(first, "abc", 200);
  const std::vector<std::string> alone_second = texts_from(second, "xyz", 200);
  TextStream a;
  TextStream b;
  seed_random(a.random, "abc");
  seed_random(b.random, "xyz");
  for (size_t i = 0; i < 200; ++i) {
    engine_generate(first, a);
    engine_generate(second, b);
    ASSERT_EQ(engine_text(a), alone_first[i]) << i;
    ASSERT_EQ(engine_text(b), alone_second[i]) << i;
  }
}

// A grammar moved keeps its table, index and parsed table; a stream moved keeps its generator
// and goes on.
TEST(Grammar, AMovedGrammarAndStreamGoOnAsBefore) {
  const std::vector<std::string> expected = texts_from(read_grammar(SHARED_SOURCES[0]), "abc", 20);
  Grammar made = read_grammar(SHARED_SOURCES[0]);
  const Grammar moved(std::move(made));
  ASSERT_EQ(engine_kind(moved), EngineKind::Fast);
  TextStream stream;
  seed_random(stream.random, "abc");
  std::vector<std::string> texts;
  for (int i = 0; i < 10; ++i) {
    engine_generate(moved, stream);
    texts.emplace_back(engine_text(stream));
  }
  TextStream later(std::move(stream));
  for (int i = 0; i < 10; ++i) {
    engine_generate(moved, later);
    texts.emplace_back(engine_text(later));
  }
  EXPECT_EQ(texts, expected);
}

// Once made, a stream allocates nothing for a text: on the fast engine, on the flat one, with a
// watcher, and where a text grows to the length limit and the fast engine hands it over; on
// either generator.
TEST(TextStream, AllocatesNothingPerText) {
  const std::string sources[] = {SHARED_SOURCES[0], SHARED_SOURCES[1], "a: {xy$a$a} | {$a$a};\n"};
  for (const std::string& source : sources) {
    for (const bool wide : {false, true}) {
      SCOPED_TRACE(source + (wide ? "(wide)" : ""));
      const Grammar grammar = read_grammar(source);
      TextStream stream;
      seed_random(stream.random, "abc");
      if (wide) engine_seed_wide(stream, wide_seed("abc"));
      // A watcher that keeps nothing but a count.
      struct Counter : PassWatcher {
        void pass(std::string_view text) override { characters += static_cast<long>(text.size()); }
        long characters = 0;
      } counter;
      long made = 0;
      for (PassWatcher* watcher :
           {static_cast<PassWatcher*>(nullptr), static_cast<PassWatcher*>(&counter)}) {
        const long before = allocations;
        for (int i = 0; i < 500; ++i) {
          engine_generate(grammar, stream, watcher);
          made += static_cast<long>(engine_text(stream).size());
        }
        EXPECT_EQ(allocations - before, 0) << (watcher == nullptr ? "unwatched" : "watched");
      }
      EXPECT_GT(made, 0);
      EXPECT_GT(counter.characters, 0);
    }
  }
}

}  // namespace
