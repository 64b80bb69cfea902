#include "check/join_finder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/text_hash.h"
#include "generate/random.h"
#include "tests/unit_support.h"

// How a join shows in a failure: where the edge is and what the reference is made of.
void PrintTo(const Join& join, std::ostream* out) {
  *out << "{" << join.left_part << "|" << join.right_part << " at " << join.left.record << "/"
       << join.left.alternative << "/" << join.left.offset << ", right " << join.right.record << "/"
       << join.right.alternative << "/" << join.right.offset << ", state " << join.state << "}";
}

namespace {

class JoinFinderTest : public TableTest {};

const char* end_name(TracedEnd end) {
  return end == TracedEnd::Unchanged     ? "Unchanged"
         : end == TracedEnd::LengthLimit ? "LengthLimit"
                                         : "Stopped";
}

// The join finder and the engine give the same text, end and generator state from every start
// state.
TEST_F(JoinFinderTest, GivesTheEnginesTextsFromEveryStartState) {
  struct Case {
    std::string source;
    long pass_limit = CHECK_PASS_LIMIT;
  } cases[] = {
      {"s: {I saw $n.};\nn: {a fox} | {an owl};\n"},
      {"s: {the $noun$plural.};\nnoun: {$beast} | {$bird} | {};\nplural: {s} | {es} | {};\n"
       "beast: {owl} | {$$beast};\nbird: {$} | {wren$};\nbeasts: {OWLS};\n"},
      {"a: {x} | {$a};\n"},
      {"a: {x} | {$a$a} | {y$a$} | {$b};\nb: {$a$} | {q};\n"},
      // Grows to the limit, cut inside an alternative and by a copied run.
      {"a: {abcdefg$a} | {$a$a} | {x};\n"},
      // The start text alone reaches the limit.
      {"a: {" + std::string(MAX_TEXT_LENGTH, 'x') + "};\n"},
      // Cycles that neither grow to the limit nor end: both stop at the same pass (a low one,
      // for speed).
      {"a: {$b} | {$a};\nb: {$a} | {-$b-};\n", 40},
      {"a: {$a$} | {$a};\n", 40},
  };
  for (const Case& c : cases) {
    // On the way the engine chooses (fast for most) and on the flat engine, whose counts of
    // passes and replacements must be the finder's too.
    for (const bool flat : {false, true}) {
      SCOPED_TRACE(c.source.substr(0, 80) + (flat ? " (flat)" : ""));
      if (flat) {
        load_as(c.source, EngineKind::Flat, c.pass_limit);
      } else {
        load(c.source, c.pass_limit);
      }
      JoinFinder finder(*grammar, c.pass_limit);
      for (unsigned state = 0; state < START_STATES; ++state) {
        const TracedGeneration traced = finder.generate(state);
        random_start_at(stream.random, state);
        const GenerationEnd end = engine_generate(*grammar, stream);
        ASSERT_EQ(finder.text(), engine_text(stream)) << "state " << state;
        ASSERT_EQ(traced.end_state, random_state(stream.random)) << "state " << state;
        ASSERT_EQ(traced.length, static_cast<int>(engine_text(stream).size()));
        ASSERT_EQ(traced.passes, stream.passes) << "state " << state;
        ASSERT_EQ(traced.replacements, stream.replacements) << "state " << state;
        const TracedEnd expected = end == GenerationEnd::Unchanged     ? TracedEnd::Unchanged
                                   : end == GenerationEnd::LengthLimit ? TracedEnd::LengthLimit
                                                                       : TracedEnd::Stopped;
        ASSERT_EQ(end_name(traced.end), std::string(end_name(expected))) << "state " << state;
      }
    }
  }
}

// The plain way to find joins: every byte of the text carries the insertion it came from, and a
// reference whose bytes do not all share one is a join at the first byte where they change.
class ByteOriginJoins {
 public:
  ByteOriginJoins(const Grammar& grammar, long pass_limit)
      : grammar_(grammar), pass_limit_(pass_limit) {}

  void generate(unsigned state) {
    random_start_at(random_, state);
    insertions_ = 0;
    std::vector<Byte> text;
    if (!insert(text, 0, engine_draw_alternative(grammar_, random_, 0))) return;
    for (long pass = 1; pass <= pass_limit_; ++pass) {
      std::vector<Byte> out;
      bool replaced = false;
      for (size_t i = 0; i < text.size();) {
        if (text[i].c != '$') {
          if (!push(out, text[i++])) return;
          continue;
        }
        const size_t name = i + 1;
        const size_t scan_end = std::min(text.size(), name + MAX_REFERENCE_LENGTH + 1);
        size_t end = name;
        while (end < scan_end && is_name_character(static_cast<unsigned char>(text[end].c))) ++end;
        std::string spelled;
        for (size_t j = name; j < end; ++j) spelled += text[j].c;
        const int record =
            engine_reference_target(grammar_, spelled.data(), static_cast<int>(spelled.size()));
        for (size_t j = i + 1; j < end; ++j) {
          if (text[j].insertion != text[i].insertion) {
            // A "$" written as "$$" stays before the insertion, as meant, unless the name formed
            // there is replaced.
            if (!(j == i + 1 && record < 0 && written_as_two_dollars(text[i].origin))) {
              note(text, i, j, end, state);
            }
            break;
          }
        }
        if (record >= 0) {
          replaced = true;
          if (!insert(out, record, engine_draw_alternative(grammar_, random_, record))) return;
          i = end;
        } else if (!push(out, text[i++])) {
          return;
        }
      }
      if (!replaced) return;
      text = std::move(out);
    }
  }

  std::vector<Join> joins;

 private:
  struct Byte {
    char c;
    unsigned insertion;
    TextOrigin origin;
  };
  // False when the text reached the length limit, which ends the generation.
  static bool push(std::vector<Byte>& text, const Byte& byte) {
    text.push_back(byte);
    return static_cast<int>(text.size()) < MAX_TEXT_LENGTH;
  }
  bool insert(std::vector<Byte>& text, int record, int k) {
    const char* alternative = grammar_.table().templates[record].alternative(k);
    const unsigned insertion = insertions_++;
    for (int i = 0; alternative[i] != 0; ++i) {
      if (!push(text, Byte{alternative[i], insertion, TextOrigin{record, k, i}})) return false;
    }
    return true;
  }
  bool written_as_two_dollars(const TextOrigin& at) const {
    const char* alternative = grammar_.table().templates[at.record].alternative(at.alternative);
    return alternative[at.offset] == '$' && alternative[at.offset + 1] == '$';
  }
  void note(const std::vector<Byte>& text, size_t dollar, size_t edge, size_t end, unsigned state) {
    const TextOrigin& left = text[edge - 1].origin;
    for (const Join& seen : joins) {
      if (seen.left == left) return;
    }
    Join join{left, text[edge].origin, "", "", text[edge - 1].insertion == 0, state};
    for (size_t j = dollar; j < edge; ++j) join.left_part += text[j].c;
    for (size_t j = edge; j < end; ++j) join.right_part += text[j].c;
    joins.push_back(join);
  }

  const Grammar& grammar_;
  RandomGenerator random_;
  long pass_limit_;
  unsigned insertions_ = 0;
};

// Random small grammars full of "$", short names and names that run on: the joins found from the
// edges equal those found byte by byte.
TEST_F(JoinFinderTest, FindsTheJoinsThatByteOriginsShow) {
  const char* names[] = {"a", "b", "ab", "ba", "b2"};
  const char* pieces[] = {"$a", "$b", "$ab", "$ba", "$b2", "$", "$", "$$", "a", "b", "2", "x", "-"};
  std::mt19937 random(12345);
  auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  constexpr long PASS_LIMIT = 30;
  constexpr unsigned STATES = 600;
  int with_joins = 0;
  constexpr int GRAMMARS = 300;
  for (int made = 0; made < GRAMMARS; ++made) {
    std::string source;
    const int templates = 1 + pick(5);
    for (int t = 0; t < templates; ++t) {
      source += names[t];
      for (int k = 0, count = 1 + pick(3); k < count; ++k) {
        source += k == 0 ? ": {" : " | {";
        for (int p = 0, length = pick(5); p < length; ++p) source += pieces[pick(13)];
        source += "}";
      }
      source += ";\n";
    }
    SCOPED_TRACE(source);
    load(source, PASS_LIMIT);
    JoinFinder finder(*grammar, PASS_LIMIT);
    ByteOriginJoins expected(*grammar, PASS_LIMIT);
    for (unsigned state = 0; state < STATES; ++state) {
      finder.generate(state);
      expected.generate(state);
    }
    ASSERT_EQ(finder.joins(), expected.joins);
    with_joins += expected.joins.empty() ? 0 : 1;
  }
  // The grammars are of use only if many of them join.
  EXPECT_GT(with_joins, GRAMMARS / 6);
}

// The memo changes what the generations cost, never what they give: from each start state the
// same figures and text with a memo, with one too small to hold much, and without one, and the
// same joins and templates used. The pass limit is low for speed; what the memo holds starts at
// pass 32.
TEST_F(JoinFinderTest, TheMemoChangesOnlyWhatTheGenerationsCost) {
  struct Case {
    const char* what;
    std::string source;
    bool met_again;  // the memo must answer
  } cases[] = {
      {"a cycle that draws", "a: {$b} | {$a};\nb: {$a} | {$b};\n", true},
      {"a cycle that draws and grows", "a: {$b} | {$a};\nb: {$a} | {-$b-};\n", false},
      {"a name formed in every text", "s: {$x$y};\nx: {$a};\ny: {b} | {b};\nab: {$x$y};\n", true},
      {"texts that take many passes", "s: {$w};\nw: " + std::string(39 * 5, ' ') + "{end};\n",
       true},
      {"a cycle that stops drawing", "s: {$a} | {$b};\na: {$a};\nb: {x$$b};\n", false},
      {"growth with joins", "a: {$$b} | {$b};\nb: {$a} | {x$a};\n", false},
      {"joins over the passes", "a: {$b$c} | {$a} | {$a$};\nb: {$} | {$a};\nc: {c} | {$b};\n",
       false},
  };
  constexpr long PASS_LIMIT = 200;
  constexpr unsigned STATES = 1500;
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Many alternatives that lead back, one that ends.
    for (size_t at; (at = c.source.find(std::string(5, ' '))) != std::string::npos;) {
      c.source.replace(at, 5, "{$w}|");
    }
    load(c.source, PASS_LIMIT);
    JoinFinder plain(*grammar, PASS_LIMIT);
    JoinFinder remembering(*grammar, PASS_LIMIT);
    JoinFinder crammed(*grammar, PASS_LIMIT);
    PassMemo memo(PassMemo::bytes_for(0));
    PassMemo small(4096);
    for (unsigned state = 0; state < STATES; ++state) {
      const TracedGeneration expected = plain.generate(state);
      const TracedGeneration got[] = {remembering.generate(state, &memo),
                                      crammed.generate(state, &small)};
      ASSERT_EQ(expected.text_hash, text_hash(plain.text()).low) << "state " << state;
      for (const TracedGeneration& g : got) {
        ASSERT_EQ(end_name(g.end), std::string(end_name(expected.end))) << "state " << state;
        ASSERT_EQ(g.length, expected.length) << "state " << state;
        ASSERT_EQ(g.passes, expected.passes) << "state " << state;
        ASSERT_EQ(g.replacements, expected.replacements) << "state " << state;
        ASSERT_EQ(g.draws, expected.draws) << "state " << state;
        ASSERT_EQ(g.text_hash, expected.text_hash) << "state " << state;
        if (expected.draws > 0) {
          ASSERT_EQ(g.end_state, expected.end_state) << "state " << state;
        }
      }
    }
    EXPECT_EQ(remembering.joins(), plain.joins());
    EXPECT_EQ(crammed.joins(), plain.joins());
    for (int r = 0; r < grammar->table().template_count; ++r) {
      EXPECT_EQ(remembering.used(r), plain.used(r)) << r;
      EXPECT_EQ(crammed.used(r), plain.used(r)) << r;
    }
    // Where texts are met again, the memo answers; with the checker's own pass limit it then
    // saves most of the work (quorble-survey-bench shows how much).
    if (c.met_again) {
      EXPECT_GT(memo.hits(), 0);
    }
    EXPECT_LE(small.pairs(), 4096u / 40);
  }
}

// The plain survey: a generation from every start state, lowest first, with the memo, and none of
// survey_start_states()'s ways of ending early or running once for all.
struct PlainSurvey {
  std::vector<Join> joins;
  std::vector<bool> used;
  std::vector<unsigned> end_state;
  std::vector<uint64_t> text_hash;
  std::vector<bool> stopped;
};
PlainSurvey plain_survey(const Grammar& grammar, long pass_limit) {
  JoinFinder finder(grammar, pass_limit);
  PassMemo memo(PassMemo::bytes_for(0));
  PlainSurvey plain;
  for (unsigned state = 0; state < START_STATES; ++state) {
    const TracedGeneration g = finder.generate(state, &memo);
    plain.end_state.push_back(g.end_state);
    plain.text_hash.push_back(g.text_hash);
    plain.stopped.push_back(g.end == TracedEnd::Stopped);
  }
  plain.joins = finder.joins();
  for (int r = 0; r < grammar.table().template_count; ++r) plain.used.push_back(finder.used(r));
  return plain;
}

// Where no name can join, --stats's survey runs the states on the engine itself: every figure
// as a plain loop of the finder's own generations over the 65,536 states gives it.
TEST_F(JoinFinderTest, TheSurveyOnTheEngineGivesTheFindersFigures) {
  struct Case {
    std::string source;
    long pass_limit = CHECK_PASS_LIMIT;
  } cases[] = {
      {"s: {I saw $n.};\nn: {a fox} | {an owl} | {$n and $n};\n"},
      // Reaches the limit from some states: the fast engine hands that pass over to the flat
      // one, which counts its replacements up to the one that fills the text.
      {"s: {$a $a $a.};\na: {<" + std::string(1400, 'x') + ">} | {.} | {-$a-$a};\n"},
      // Stops at the pass limit, drawing at every pass, or without a draw in a state of its
      // own (the state comes round only after 65,536 draws).
      {"s: {$g};\ng: {x$g} | {y$g};\n", 300},
      {"a: {$b} | {$a};\nb: {$a} | {-$b-} | {};\n", 40},
      {"a: {<$b>} | {$b};\nb: {$a};\n", 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    load(c.source, c.pass_limit);
    ASSERT_EQ(engine_kind(*grammar), EngineKind::Fast);
    JoinFinder finder(*grammar, c.pass_limit, false);
    const StartStateSurvey survey = survey_start_states(finder);
    ASSERT_EQ(survey.tried, START_STATES);
    JoinFinder plain(*grammar, c.pass_limit, false);
    long long total_length = 0;
    long long total_passes = 0;
    long long total_replacements = 0;
    unsigned at_limit = 0;
    unsigned stopped = 0;
    int shortest = MAX_TEXT_LENGTH;
    int longest = 0;
    for (unsigned state = 0; state < START_STATES; ++state) {
      const TracedGeneration g = plain.generate(state);
      ASSERT_EQ(survey.end_state[state], g.end_state) << "state " << state;
      ASSERT_EQ(survey.text_hash[state], g.text_hash) << "state " << state;
      ASSERT_EQ(survey.stopped[state], g.end == TracedEnd::Stopped) << "state " << state;
      if (g.end == TracedEnd::Stopped) {
        ASSERT_EQ(survey.drew[state], g.draws > 0) << "state " << state;
      }
      total_length += g.length;
      total_passes += g.passes;
      total_replacements += g.replacements;
      at_limit += g.end == TracedEnd::LengthLimit ? 1 : 0;
      stopped += g.end == TracedEnd::Stopped ? 1 : 0;
      shortest = std::min(shortest, g.length);
      longest = std::max(longest, g.length);
    }
    EXPECT_EQ(survey.total_length, total_length);
    EXPECT_EQ(survey.total_passes, total_passes);
    EXPECT_EQ(survey.total_replacements, total_replacements);
    EXPECT_EQ(survey.at_length_limit, at_limit);
    EXPECT_EQ(survey.stopped_count, stopped);
    EXPECT_EQ(survey.shortest, shortest);
    EXPECT_EQ(survey.longest, longest);
  }
}

// A random small table whose names run into each other, as in FindsTheJoinsThatByteOriginsShow;
// with alike, each template's alternatives are copies of its first.
std::string joining_source(std::mt19937& random, bool alike) {
  const char* names[] = {"a", "b", "ab", "ba", "b2"};
  // Fewer lone "$" and plain ends than there: more tables where every join is soon found.
  const char* pieces[] = {"$a", "$b", "$ab", "$ba", "$b2", "$a", "$b",
                          "$$", "a",  "b",   "2",   "x",   "-"};
  auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  std::string source;
  const int templates = 1 + pick(5);
  for (int t = 0; t < templates; ++t) {
    source += names[t];
    std::string first;
    for (int k = 0, count = 1 + pick(3); k < count; ++k) {
      std::string alternative;
      for (int p = 0, length = pick(5); p < length; ++p) alternative += pieces[pick(13)];
      if (k == 0) first = alternative;
      source += (k == 0 ? ": {" : " | {") + (alike ? first : alternative) + "}";
    }
    source += ";\n";
  }
  return source;
}

// Ending once nothing is left to find gives what the survey of every state gives: the same joins
// with the same first states, and the same records used. The records the written references reach
// are taken as none, which waits for every record a reference can name to be used. The tables
// whose texts grow to the limit end after their first states (their pass limit shortened for the
// plain survey); the random tables, which seldom end early, show that the survey claims to be
// settled only where it is.
TEST_F(JoinFinderTest, EndingWhenNothingIsLeftGivesTheJoinsOfEveryState) {
  std::mt19937 random(2024);
  std::vector<std::pair<std::string, long>> cases = {
      {"s: {a$s} | {$s$s};\n", 12},
      {"s: {a$s$s} | {$s} | {b$s};\n", 12},
  };
  for (int made = 0; made < 30; ++made) cases.emplace_back(joining_source(random, false), 12);
  for (const auto& [source, pass_limit] : cases) {
    SCOPED_TRACE(source);
    load(source, pass_limit);
    const PlainSurvey plain = plain_survey(*grammar, pass_limit);
    JoinFinder finder(*grammar, pass_limit);
    const std::vector<bool> none(static_cast<size_t>(grammar->table().template_count), false);
    const StartStateSurvey survey = survey_start_states(finder, SURVEY_WORK_LIMIT, nullptr,
                                                        PassMemo::bytes_for(0), &none, true);
    // A survey that ran out of work has nothing to compare.
    if (!survey.settled) continue;
    EXPECT_EQ(finder.joins(), plain.joins);
    for (int r = 0; r < grammar->table().template_count; ++r) {
      EXPECT_EQ(finder.used(r), plain.used[static_cast<size_t>(r)]) << r;
    }
    if (source.starts_with("s: {")) {
      EXPECT_LT(survey.tried, 8u);
    }
  }
}

// Where every record has its alternatives alike, one generation stands for every state: the same
// texts, the end states of the plain survey (the start advanced by the draws), and its joins, where
// each one's left byte comes from a record of one alternative. The hostile table that joins in
// every text, shortened to 31 pairs of references, is one of them.
TEST_F(JoinFinderTest, TextsAlikeFromEveryStateRunOnce) {
  std::mt19937 random(77);
  std::vector<std::string> cases = {"s: {" + [] {
    std::string refs;
    for (int i = 0; i < 31; ++i) refs += "$x$y";
    return refs;
  }() + "};\nx: {$a};\ny: {b} | {b};\nab: {$x$y};\n"};
  for (int made = 0; made < 24; ++made) cases.push_back(joining_source(random, true));
  constexpr long PASS_LIMIT = 20;
  int run_once = 0;
  for (const std::string& source : cases) {
    SCOPED_TRACE(source);
    load(source, PASS_LIMIT);
    const PlainSurvey plain = plain_survey(*grammar, PASS_LIMIT);
    JoinFinder finder(*grammar, PASS_LIMIT);
    const StartStateSurvey survey = survey_start_states(finder);
    ASSERT_EQ(survey.tried, START_STATES);
    EXPECT_EQ(finder.joins(), plain.joins);
    for (unsigned s = 0; s < START_STATES; ++s) {
      ASSERT_EQ(survey.end_state[s], plain.end_state[s]) << "state " << s;
      ASSERT_EQ(survey.text_hash[s], plain.text_hash[s]) << "state " << s;
      ASSERT_EQ(survey.stopped[s], plain.stopped[s]) << "state " << s;
    }
    if (finder.texts_independent_of_state() && finder.joins_left_of_one_alternative()) ++run_once;
  }
  EXPECT_GT(run_once, 12);
}

// A cancel stops a generation within a few dozen passes, also from another thread in the
// middle of one long text.
TEST_F(JoinFinderTest, ACancelStopsALongGeneration) {
  load("s: {" + [] {
    std::string refs;
    for (int i = 0; i < 1023; ++i) refs += "$x$y";
    return refs;
  }() + "};\nx: {$a};\ny: {b} | {b};\nab: {$x$y};\n");
  JoinFinder finder(*grammar);
  const volatile int set = 1;
  const TracedGeneration stopped = finder.generate(0, nullptr, &set);
  EXPECT_TRUE(stopped.cancelled);
  EXPECT_LE(stopped.passes, 64);

  volatile int cancel = 0;
  std::atomic<long long> set_at{0};
  std::thread canceller([&cancel, &set_at] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    set_at = std::chrono::steady_clock::now().time_since_epoch().count();
    __atomic_store_n(&cancel, 1, __ATOMIC_RELAXED);
  });
  PassMemo memo(PassMemo::bytes_for(0));
  const TracedGeneration long_one = finder.generate(1, &memo, &cancel);
  const long long returned_at = std::chrono::steady_clock::now().time_since_epoch().count();
  canceller.join();
  EXPECT_TRUE(long_one.cancelled);
  EXPECT_LT(long_one.passes, CHECK_PASS_LIMIT);
  // 10 ms is the aim; a loaded machine may take longer to run the thread again.
  EXPECT_LT(std::chrono::steady_clock::duration(returned_at - set_at.load()),
            std::chrono::milliseconds(100));
}

// A survey on the engine (no name can join) stops too, once the first state (on the finder)
// is behind it; the engine reads the flag every few hundred passes.
TEST_F(JoinFinderTest, ACancelStopsASurveyOnTheEngine) {
  // Each text runs to the pass limit through 500 references drawn at every pass.
  std::string source = "s: {";
  for (int i = 0; i < 500; ++i) source += "$a - ";
  load(source + "};\na: {$b} | {$a};\nb: {$a} | {$b};\n");
  ASSERT_EQ(engine_kind(*grammar), EngineKind::Fast);
  JoinFinder finder(*grammar, CHECK_PASS_LIMIT, false);
  volatile int cancel = 0;
  std::atomic<long long> set_at{0};
  std::thread canceller([&cancel, &set_at] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    set_at = std::chrono::steady_clock::now().time_since_epoch().count();
    __atomic_store_n(&cancel, 1, __ATOMIC_RELAXED);
  });
  const StartStateSurvey survey = survey_start_states(finder, SURVEY_WORK_LIMIT, &cancel);
  const long long returned_at = std::chrono::steady_clock::now().time_since_epoch().count();
  canceller.join();
  EXPECT_TRUE(survey.cancelled);
  EXPECT_LT(survey.tried, START_STATES);
  EXPECT_LT(std::chrono::steady_clock::duration(returned_at - set_at.load()),
            std::chrono::milliseconds(100));
}

}  // namespace
