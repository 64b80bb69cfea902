#include "check/join_finder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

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
    SCOPED_TRACE(c.source.substr(0, 80));
    load(c.source, c.pass_limit);
    JoinFinder finder(*grammar, c.pass_limit);
    for (unsigned state = 0; state < START_STATES; ++state) {
      const TracedGeneration traced = finder.generate(state);
      random_start_at(stream.random, state);
      const GenerationEnd end = engine_generate(*grammar, stream);
      ASSERT_EQ(finder.text(), engine_text(stream)) << "state " << state;
      ASSERT_EQ(traced.end_state, random_state(stream.random)) << "state " << state;
      ASSERT_EQ(traced.length, static_cast<int>(engine_text(stream).size()));
      const TracedEnd expected = end == GenerationEnd::Unchanged     ? TracedEnd::Unchanged
                                 : end == GenerationEnd::LengthLimit ? TracedEnd::LengthLimit
                                                                     : TracedEnd::Stopped;
      ASSERT_EQ(end_name(traced.end), std::string(end_name(expected))) << "state " << state;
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

}  // namespace
