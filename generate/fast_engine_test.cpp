// The fast engine against the flat one and against the expansion written as plainly as it can
// be: random grammars of several families, every text, every end and the generator after every
// text compared; the join check that decides which tables the fast engine may run.
#include "generate/fast_engine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "generate/engine.h"
#include "generate/random.h"
#include "generate/wide_random.h"
#include "tests/defined_wide.h"
#include "tests/unit_support.h"

namespace {

// What a generation leaves: its text, how it ended and the generator after it.
struct Outcome {
  std::string text;
  GenerationEnd end;
  unsigned state;
  bool started;
  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  return out << "end " << static_cast<int>(o.end) << ", state " << o.state
             << (o.started ? "" : " (unstarted)") << ", " << o.text.size() << " characters: \""
             << o.text.substr(0, 200) << (o.text.size() > 200 ? "..." : "") << "\"";
}

// The expansion as plainly as it can be written: whole passes over std::string, names looked up
// with the table's own linear search, each draw from count alternatives (two or more) made by
// pick(count).
template <typename Pick>
std::pair<std::string, GenerationEnd> plain_text(const TemplateTable& table, Pick&& pick,
                                                 long pass_cap) {
  auto is_name_char = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  };
  auto draw = [&pick](const Template& t) { return t.count == 1 ? 0 : pick(t.count); };
  const Template& start = table.templates[0];
  std::string text = start.alternative(draw(start));
  for (long pass = 1;; ++pass) {
    std::string out;
    bool replaced = false;
    for (size_t i = 0; i < text.size() && out.size() < MAX_TEXT_LENGTH;) {
      if (text[i] != '$') {
        out += text[i++];
        continue;
      }
      size_t end = i + 1;
      while (end < text.size() && is_name_char(text[end])) ++end;
      std::string name = text.substr(i + 1, end - i - 1);
      int record = name.empty() || name.size() > MAX_REFERENCE_LENGTH
                       ? -1
                       : find_template(table, name.c_str());
      if (record >= 0 && table.templates[record].count > 0) {
        out += table.templates[record].alternative(draw(table.templates[record]));
        replaced = true;
        i = end;
      } else {
        out += '$';
        ++i;
      }
    }
    if (out.size() >= MAX_TEXT_LENGTH)
      return {out.substr(0, MAX_TEXT_LENGTH), GenerationEnd::LengthLimit};
    text = out;
    if (!replaced) return {text, GenerationEnd::Unchanged};
    if (pass >= pass_cap) return {text, GenerationEnd::PassCap};
  }
}

// The plain expansion drawing through random_in_range.
Outcome plain_expansion(const TemplateTable& table, RandomGenerator& random, long pass_cap) {
  auto [text, end] = plain_text(
      table, [&random](int count) { return random_in_range(random, 0, count); }, pass_cap);
  return Outcome{std::move(text), end, random_state(random), random_has_started(random)};
}

// How a run of generations starts: from a seed word, the generator unstarted until the first
// draw, or at a state, as a later text of a run does.
struct Start {
  std::string word;
  int state = -1;  // -1: from the word
};

void begin(RandomGenerator& random, const Start& start) {
  if (start.state >= 0) {
    random_start_at(random, static_cast<unsigned>(start.state));
  } else {
    seed_random(random, start.word.c_str());
  }
}

std::vector<Outcome> plain_run(const TemplateTable& table, const Start& start, int texts,
                               long pass_cap) {
  RandomGenerator random;
  begin(random, start);
  std::vector<Outcome> outcomes;
  for (int i = 0; i < texts; ++i) outcomes.push_back(plain_expansion(table, random, pass_cap));
  return outcomes;
}

// Texts from the grammar on a stream of their own; fast counts those the fast engine began.
std::vector<Outcome> engine_run(const Grammar& grammar, const Start& start, int texts,
                                long pass_cap = MAX_PASSES, int* fast = nullptr) {
  TextStream stream(pass_cap);
  begin(stream.random, start);
  std::vector<Outcome> outcomes;
  for (int i = 0; i < texts; ++i) {
    if (fast != nullptr && engine_kind(grammar) == EngineKind::Fast &&
        random_has_started(stream.random)) {
      ++*fast;
    }
    const GenerationEnd end = engine_generate(grammar, stream);
    outcomes.push_back(Outcome{std::string(engine_text(stream)), end, random_state(stream.random),
                               random_has_started(stream.random)});
  }
  return outcomes;
}

// --- Grammar families -------------------------------------------------------------------

using Random = std::mt19937;

size_t pick(Random& random, size_t n) { return static_cast<size_t>(random() % n); }

template <typename T>
const T& one_of(Random& random, const std::vector<T>& choices) {
  return choices[pick(random, choices.size())];
}

std::string words(Random& random, size_t most) {
  static const std::vector<std::string> vocabulary = {"fox", "river", "old",   "Kettleby",    "a",
                                                      "7",   "the",   "quill", "moss-backed", "x1"};
  std::string text;
  const size_t count = pick(random, most + 1);
  for (size_t i = 0; i < count; ++i) text += (i == 0 ? "" : " ") + one_of(random, vocabulary);
  return text;
}

std::string definition(const std::string& name, const std::vector<std::string>& alternatives) {
  std::string source = name + ":";
  for (size_t k = 0; k < alternatives.size(); ++k)
    source += (k == 0 ? " {" : " | {") + alternatives[k] + "}";
  return source + ";\n";
}

// Names that run into each other ("a", "ab", "a1"), stray "$", empty templates, duplicate names,
// cycles and text that grows to the limit: every way a name can form across an insertion.
std::string loose_grammar(Random& random) {
  const std::vector<std::string> names = {"a", "ab", "b", "a1", "B", "ba", "abc"};
  const std::vector<std::string> pieces = {"x",   " ",    "$",  "$a", "$ab", "$b", "$a1", "$B",
                                           "$ba", "$abc", "$$", "-",  "$c",  "yy", "$a$b"};
  std::string source;
  const size_t templates = 1 + pick(random, 8);
  for (size_t t = 0; t < templates; ++t) {
    std::vector<std::string> alternatives(pick(random, 4));  // none: an empty template
    for (std::string& a : alternatives) {
      const size_t length = pick(random, 6);
      for (size_t p = 0; p < length; ++p) a += one_of(random, pieces);
    }
    source += definition(one_of(random, names), alternatives);
  }
  return source;
}

// Like a story: templates that refer onwards to later ones (and now and then back), every
// reference followed by a blank, a punctuation mark or the end of its alternative; the first
// alternative of every template plain text, so that every text can end; many alternatives, and
// templates of one plain alternative, which draw nothing.
std::string story_grammar(Random& random) {
  const size_t templates = 3 + pick(random, 10);
  const std::vector<std::string> after = {" ", ", ", ". ", "; ", "!", "\n", "-"};
  std::string source;
  for (size_t t = 0; t < templates; ++t) {
    const size_t count = pick(random, 4) == 0 || t + 1 == templates ? 1 : 2 + pick(random, 6);
    std::vector<std::string> alternatives = {words(random, 3)};
    for (size_t k = 1; k < count; ++k) {
      std::string a = words(random, 2);
      const size_t references = 1 + pick(random, 3);
      for (size_t r = 0; r < references; ++r) {
        const size_t target =
            pick(random, 5) == 0 ? pick(random, t + 1) : t + 1 + pick(random, templates - t - 1);
        a += (a.empty() ? "" : " ") + ("$t" + std::to_string(target));
        if (r + 1 < references || pick(random, 2) == 0)
          a += one_of(random, after) + words(random, 2);
      }
      alternatives.push_back(a);
    }
    source += definition("t" + std::to_string(t), alternatives);
  }
  return source;
}

// Close to a join, yet safe: two references side by side where the first can only end in
// plain text, "$" before a reference whose texts begin with a blank or a punctuation mark, an
// unresolved name, a lone "$" or a name too long to match before another reference, an empty
// alternative between a reference and text that begins with a blank.
std::string near_trap_grammar(Random& random) {
  const std::string long_name(MAX_REFERENCE_LENGTH + 1 + pick(random, 3), 'n');
  const std::vector<std::string> starts = {"$word$suffix",  "the $word$suffix.",
                                           "x$$dash",       "$$dash$word",
                                           "$zz$dash",      "$" + long_name + "$dash",
                                           "cost $$space",  "$word$empty ok",
                                           "$dollar-$word", "$9$dash"};
  std::string source;
  std::vector<std::string> start;
  const size_t count = 1 + pick(random, 4);
  for (size_t k = 0; k < count; ++k) {
    std::string a;
    const size_t pieces = 1 + pick(random, 3);
    for (size_t p = 0; p < pieces; ++p) a += (p == 0 ? "" : " ") + one_of(random, starts);
    start.push_back(a);
  }
  source += definition("s", start);
  source += definition("word", {"cat", "dog", "owl", "1"});  // never a "$" and a name at the end
  source += definition("suffix", {"s", "", "es", "$dash"});
  // Begins and ends with a punctuation mark, "$" and names inside.
  source += definition("dash", {"-", "--$word-", ".$zz."});
  source += definition("space", {" 5", " $word", "\n"});
  source += definition("empty", {"", ""});
  source += definition("dollar", {"$", "$$"});
  // Names that the joins above would spell if they happened: a join shows at once.
  source += definition("cats", {"JOINED"});
  source += definition("zzdash", {"JOINED"});
  source += definition("wordsuffix", {"JOINED"});
  return source;
}

// Traps: a name forms across an insertion in the first pass of every text, so the flat engine
// reads a reference that the fast engine's lists do not hold (or the other way round).
std::string trap_grammar(Random& random) {
  struct Trap {
    std::string start;      // in the start alternative
    std::string templates;  // what it needs
  };
  const std::vector<Trap> traps = {
      // "$noun" becomes "$beast", and "$beast" with "s" after it is "$beasts".
      {"the $noun$plural", definition("noun", {"$beast"}) + definition("plural", {"s"}) +
                               definition("beast", {"owl"}) + definition("beasts", {"OWLS"})},
      // A "$" standing before a reference whose text begins with a letter.
      {"$$name", definition("name", {"label"}) + definition("label", {"LABEL"})},
      // An empty insertion between a "$" and a reference whose text begins with a letter.
      {"$$gap$name",
       definition("gap", {""}) + definition("name", {"label"}) + definition("label", {"LABEL"})},
      // An unresolved name that a letter after it turns into a template's.
      {"$zz$tail", definition("tail", {"top"}) + definition("zztop", {"ZZTOP"})},
      // A digit that lengthens a name: "$r" becomes "$r1".
      {"$ref$one!", definition("ref", {"$r"}) + definition("one", {"1"}) + definition("r", {"R"}) +
                        definition("r1", {"TWO"})},
  };
  const Trap& trap = one_of(random, traps);
  std::string source =
      definition("s", {words(random, 2) + " " + trap.start + " " + words(random, 2)});
  source += trap.templates;
  // Decoration that is safe in itself.
  source += definition("deco", {words(random, 3), "$noun"});
  return source;
}

// Growth to the length limit: every alternative but a plain one refers to its template twice or
// more, so most texts double pass after pass until the cut.
std::string growth_grammar(Random& random) {
  std::vector<std::string> g;
  const size_t count = 2 + pick(random, 4);
  for (size_t k = 0; k < count; ++k) {
    if (k == 0) {
      g.push_back(words(random, 3));
      continue;
    }
    std::string a = words(random, 2);
    const size_t references = 2 + pick(random, 3);
    for (size_t r = 0; r < references; ++r)
      a += " $g" + std::string(pick(random, 3) == 0 ? ", $h" : "");
    g.push_back(a);
  }
  return definition("s", {"$g", "$g $g.", "start $h $g"}) + definition("g", g) +
         definition("h", {"$g", words(random, 4), "long " + std::string(pick(random, 60), 'x')});
}

// Cycles that replace something in every pass, with or without growth, ended by the pass cap.
std::string cycle_grammar(Random& random) {
  const size_t length = 1 + pick(random, 4);
  std::string source = definition("s", {"$c0", "<$c0>", "$c0 $c0"});
  for (size_t i = 0; i < length; ++i) {
    const std::string next = "$c" + std::to_string((i + 1) % length);
    std::vector<std::string> alternatives = {next, next + " ", "(" + next + ")"};
    alternatives.resize(1 + pick(random, 3));
    source += definition("c" + std::to_string(i), alternatives);
  }
  return source;
}

struct Family {
  const char* name;
  std::function<std::string(Random&)> grammar;
  int grammars;
  // Whether the check must accept every grammar of the family (1), reject every one (0), or may
  // do either (-1).
  int accepted;
  std::function<long(Random&)> pass_cap;
};

long full_cap(Random&) { return MAX_PASSES; }

const std::vector<Family>& families() {
  static const std::vector<Family> all = {
      {"loose", loose_grammar, 300, -1,
       [](Random& r) { return 1 + static_cast<long>(pick(r, 300)); }},
      {"story", story_grammar, 150, 1, full_cap},
      {"near trap", near_trap_grammar, 150, 1, full_cap},
      {"trap", trap_grammar, 100, 0, full_cap},
      {"growth", growth_grammar, 60, 1, full_cap},
      {"cycle", cycle_grammar, 100, 1,
       [](Random& r) { return 1 + static_cast<long>(pick(r, 40)); }},
  };
  return all;
}

class FastEngineTest : public TableTest {};

TEST_F(FastEngineTest, RandomGrammarsGiveTheSameTextsOnBothEnginesAsThePlainExpansion) {
  constexpr int TEXTS = 6;
  Random random(20240613);
  int grammars = 0, texts = 0, fast_texts = 0, length_limits = 0, pass_caps = 0;
  for (const Family& family : families()) {
    int accepted = 0;
    for (int g = 0; g < family.grammars; ++g) {
      const std::string source = family.grammar(random);
      const long pass_cap = family.pass_cap(random);
      SCOPED_TRACE(std::string(family.name) + " grammar, pass cap " + std::to_string(pass_cap) +
                   ":\n" + source);
      load(source, pass_cap);
      if (!engine_has_templates(*grammar)) continue;
      ++grammars;
      const bool fast = engine_kind(*grammar) == EngineKind::Fast;
      accepted += fast;
      if (family.accepted >= 0) {
        EXPECT_EQ(fast, family.accepted == 1);
      }

      // From a word (the first texts then start the generator) and from a state.
      const Start starts[] = {{std::to_string(g), -1}, {"", static_cast<int>(random() % 65536)}};
      for (const Start& start : starts) {
        const std::vector<Outcome> expected = plain_run(grammar->table(), start, TEXTS, pass_cap);
        EXPECT_EQ(engine_run(*grammar, start, TEXTS, pass_cap, &fast_texts), expected)
            << "as prepared";
        EXPECT_EQ(engine_run(read_grammar(source, EngineKind::Flat), start, TEXTS, pass_cap),
                  expected)
            << "on the flat engine";
        texts += TEXTS;
        for (const Outcome& o : expected) {
          length_limits += o.end == GenerationEnd::LengthLimit;
          pass_caps += o.end == GenerationEnd::PassCap;
        }
      }
    }
    RecordProperty(std::string(family.name) + " grammars accepted", accepted);
  }
  RecordProperty("grammars", grammars);
  RecordProperty("texts compared", texts);
  RecordProperty("texts begun on the fast engine", fast_texts);
  // The families reach what they are for.
  EXPECT_GT(fast_texts, texts / 3);
  EXPECT_GT(length_limits, 100);
  EXPECT_GT(pass_caps, 100);
}

// --- The wide generator ------------------------------------------------------------------

using Text = std::pair<std::string, GenerationEnd>;

std::vector<Text> plain_wide_run(const TemplateTable& table, uint64_t seed, uint64_t first,
                                 int texts, long pass_cap) {
  std::vector<Text> made;
  for (int i = 0; i < texts; ++i) {
    made.push_back(
        plain_text(table, DefinedWide(seed, first + static_cast<uint64_t>(i)), pass_cap));
  }
  return made;
}

// Texts first to first + texts - 1 of the wide stream from seed, watched if a watcher is given.
std::vector<Text> wide_run(const Grammar& grammar, uint64_t seed, uint64_t first, int texts,
                           long pass_cap, PassWatcher* watcher = nullptr) {
  TextStream stream(pass_cap);
  engine_seed_wide(stream, seed);
  engine_seek(grammar, stream, first);
  std::vector<Text> made;
  for (int i = 0; i < texts; ++i) {
    const GenerationEnd end = engine_generate(grammar, stream, watcher);
    made.emplace_back(std::string(engine_text(stream)), end);
  }
  return made;
}

// Sees every pass and keeps nothing.
struct IgnoredPasses : PassWatcher {
  void pass(std::string_view) override {}
};

TEST_F(FastEngineTest, WideTextsAreThePlainExpansionDrawnByTheDefinedGenerator) {
  constexpr int TEXTS = 4;
  Random random(20250317);
  std::uniform_int_distribution<uint64_t> any_value;
  int texts = 0, fast_grammars = 0, length_limits = 0, pass_caps = 0;
  for (const Family& family : families()) {
    for (int g = 0; g < family.grammars / 3; ++g) {
      const std::string source = family.grammar(random);
      const long pass_cap = family.pass_cap(random);
      load(source, pass_cap);
      if (!engine_has_templates(*grammar)) continue;
      fast_grammars += engine_kind(*grammar) == EngineKind::Fast;
      // A word of any bytes, a zero byte too; and any value, from text 0 or from far on.
      std::string word(pick(random, 12), '\0');
      for (char& c : word) c = static_cast<char>(random());
      const uint64_t seeds[] = {defined_seed(word), any_value(random)};
      const uint64_t firsts[] = {0, any_value(random) >> 1};
      for (int k = 0; k < 2; ++k) {
        const uint64_t seed = k == 0 ? wide_seed(word) : seeds[1];
        SCOPED_TRACE(std::string(family.name) + " grammar, pass cap " + std::to_string(pass_cap) +
                     ", seed " + std::to_string(seeds[k]) + " from text " +
                     std::to_string(firsts[k]) + ":\n" + source);
        const std::vector<Text> expected =
            plain_wide_run(grammar->table(), seeds[k], firsts[k], TEXTS, pass_cap);
        EXPECT_EQ(wide_run(*grammar, seed, firsts[k], TEXTS, pass_cap), expected) << "as prepared";
        EXPECT_EQ(
            wide_run(read_grammar(source, EngineKind::Flat), seed, firsts[k], TEXTS, pass_cap),
            expected)
            << "on the flat engine";
        IgnoredPasses watcher;
        EXPECT_EQ(wide_run(*grammar, seed, firsts[k], TEXTS, pass_cap, &watcher), expected)
            << "watched";
        texts += TEXTS;
        for (const Text& t : expected) {
          length_limits += t.second == GenerationEnd::LengthLimit;
          pass_caps += t.second == GenerationEnd::PassCap;
        }
      }
    }
  }
  RecordProperty("texts compared", texts);
  // The families reach what they are for.
  EXPECT_GT(fast_grammars, 100);
  EXPECT_GT(length_limits, 30);
  EXPECT_GT(pass_caps, 30);
}

TEST_F(FastEngineTest, WideDrawsOnlyWhereThereIsAChoice) {
  // The start template's one alternative and "one" draw nothing, so the three draws of n are
  // those of the first example's, with or without "$one" between them.
  const std::vector<std::string> expected = {"b a b", "b b b", "b b b"};
  for (const char* source : {"s: {$n $n $n};\nn: {a} | {b} | {c};\n",
                             "s: {$n$one $one$n $n};\nn: {a} | {b} | {c};\none: {};\n"}) {
    SCOPED_TRACE(source);
    for (const EngineKind kind : {EngineKind::Fast, EngineKind::Flat}) {
      const std::vector<Text> made = wide_run(read_grammar(source, kind), wide_seed("abc"), 0,
                                              static_cast<int>(expected.size()), MAX_PASSES);
      for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(made[i].first, expected[i]) << i;
    }
  }
}

TEST_F(FastEngineTest, EdgesGiveTheSameTextsAsThePlainExpansion) {
  const std::string full(MAX_TEXT_LENGTH, 'f');
  const std::string name_255(MAX_REFERENCE_LENGTH, 'n');
  struct Case {
    std::string source;
    GenerationEnd end;  // of the first text
  };
  const std::vector<Case> cases = {
      // A start text that fills the buffer is cut by the first pass, even without a reference.
      {"s: {" + full + "};\n", GenerationEnd::LengthLimit},
      {"s: {" + full.substr(1) + "};\n", GenerationEnd::Unchanged},
      // A pass whose output holds exactly MAX_TEXT_LENGTH characters at its very end.
      {"s: {$a};\na: {" + full + "};\n", GenerationEnd::LengthLimit},
      {"s: {$a};\na: {" + full.substr(1) + "};\n", GenerationEnd::Unchanged},
      {"s: {x$a};\na: {" + full.substr(1) + "};\n", GenerationEnd::LengthLimit},
      {"s: {x$a};\na: {" + full.substr(2) + "};\n", GenerationEnd::Unchanged},
      // The cut in the middle of an alternative, with references before and after it.
      {"s: {$a $b $a};\na: {" + full.substr(2000) + "};\nb: {$a} | {b};\n",
       GenerationEnd::LengthLimit},
      // The longest name that matches, and one character more.
      {"s: {$" + name_255 + "!};\n" + name_255 + ": {long};\n", GenerationEnd::Unchanged},
      {"s: {$" + name_255 + "n!};\n" + name_255 + "n: {long};\n", GenerationEnd::Unchanged},
      // Empty alternatives, an empty text, and records of one alternative that draw nothing.
      {"s: {$e$e} | {$e};\ne: {};\n", GenerationEnd::Unchanged},
      {"s: {$one $one $many};\none: {1};\nmany: {$one} | {2} | {};\n", GenerationEnd::Unchanged},
      // A second definition of a name is never reached, even when the first has no alternative.
      {"s: {$a $b};\na: ;\nb: {first};\nb: {second};\na: {x};\n", GenerationEnd::Unchanged},
      // More references in an alternative than a block holds.
      {"s: {$r$r$r$r$r$r$r$r$r$r$r$r.};\nr: {1-} | {22-} | {$r-};\n", GenerationEnd::Unchanged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source.substr(0, 120));
    load(c.source);
    EXPECT_EQ(engine_kind(*grammar), EngineKind::Fast);
    for (const Start& start : {Start{"abc", -1}, Start{"", 12345}, Start{"", 0}}) {
      const std::vector<Outcome> expected = plain_run(grammar->table(), start, 4, MAX_PASSES);
      EXPECT_EQ(expected[0].end, c.end);
      EXPECT_EQ(engine_run(*grammar, start, 4), expected);
      begin(stream.random, start);
      engine_generate(*grammar, stream);
      EXPECT_EQ(engine_text(stream).data()[engine_text(stream).size()], '\0');
    }
    for (const uint64_t seed : {uint64_t{0}, wide_seed("abc")}) {
      EXPECT_EQ(wide_run(*grammar, seed, 0, 4, MAX_PASSES),
                plain_wide_run(grammar->table(), seed, 0, 4, MAX_PASSES))
          << "wide, seed " << seed;
    }
  }
}

TEST_F(FastEngineTest, ATextWithoutDrawsLeavesTheGeneratorUnstarted) {
  // Until the first draw the seed may still change, and a text that draws nothing changes nothing.
  load("s: {$a} | {$a};\na: {x};\nt: {$a};\n");
  seed_random(stream.random, "zzz");
  // Record 0 has two alternatives: this text draws.
  engine_generate(*grammar, stream);
  EXPECT_TRUE(random_has_started(stream.random));

  load("s: {$a and $a};\na: {x};\n");
  ASSERT_EQ(engine_kind(*grammar), EngineKind::Fast);
  seed_random(stream.random, "zzz");
  engine_generate(*grammar, stream);
  EXPECT_EQ(engine_text(stream), "x and x");
  EXPECT_FALSE(random_has_started(stream.random));
  seed_random(stream.random, "abc");
  random_in_range(stream.random, 0, 3);
  EXPECT_EQ(random_state(stream.random), 11949u);  // the seed of "abc", read at this first draw
}

TEST_F(FastEngineTest, ATableWhoseParsedFormWouldNotFitRunsFlat) {
  // Hundreds of thousands of empty alternatives: a few bytes of source each, more than that
  // parsed. The flat engine reads them where they lie.
  std::string source = "s: {$t1 $t2};\n";
  for (int t = 1; t <= 24; ++t) {
    source += "t" + std::to_string(t) + ": {" + std::to_string(t) + "}";
    for (int k = 1; k < MAX_ALTERNATIVES; ++k) source += "|{}";
    source += ";\n";
  }
  load(source);
  EXPECT_EQ(engine_kind(*grammar), EngineKind::Flat);
  const Start start{"", 4321};
  const std::vector<Outcome> expected = plain_run(grammar->table(), start, 20, MAX_PASSES);
  EXPECT_EQ(engine_run(*grammar, start, 20), expected);
  // The same table with few alternatives fits.
  load("s: {$t1 $t2};\nt1: {1}|{};\nt2: {2}|{};\n");
  EXPECT_EQ(engine_kind(*grammar), EngineKind::Fast);
}

TEST_F(FastEngineTest, ForcedOntoATrapTheFastEngineGivesOtherTexts) {
  // Why the check is needed: where a name forms across an insertion, the fast engine's lists miss
  // it. Every trap joins in the first pass of every text.
  Random random(7);
  for (int g = 0; g < 40; ++g) {
    const std::string source = trap_grammar(random);
    SCOPED_TRACE(source);
    load(source);
    EXPECT_EQ(engine_kind(*grammar), EngineKind::Flat);
    const Start start{"", g};
    const std::vector<Outcome> expected = plain_run(grammar->table(), start, 3, MAX_PASSES);
    const Grammar fast = read_grammar(source, EngineKind::Fast);
    ASSERT_EQ(engine_kind(fast), EngineKind::Fast);
    const std::vector<Outcome> forced = engine_run(fast, start, 3);
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_NE(forced[i].text, expected[i].text) << i;
  }
  // One of them as the texts show it.
  const std::string trap =
      "s: {the $noun$plural.};\nnoun: {$beast};\nplural: {s};\nbeast: {owl};\nbeasts: {OWLS};\n";
  load(trap);
  random_start_at(stream.random, 1);
  engine_generate(*grammar, stream);
  EXPECT_EQ(engine_text(stream), "the OWLS.");
  // The next text on the same stream, forced onto the fast engine.
  engine_generate(read_grammar(trap, EngineKind::Fast), stream);
  EXPECT_EQ(engine_text(stream), "the owls.");
}

TEST_F(FastEngineTest, TheCheckAcceptsWhatCannotJoinAndRejectsWhatCan) {
  struct Case {
    const char* source;
    EngineKind kind;
  } cases[] = {
      // Side by side, but the first reference's texts end in plain text.
      {"s: {$noun$plural};\nnoun: {cat} | {dog};\nplural: {s} | {};\n", EngineKind::Fast},
      // The first can end in a reference as written: "$beast" then "s".
      {"s: {$noun$plural};\nnoun: {$beast} | {dog};\nplural: {s} | {};\nbeast: {owl};\n",
       EngineKind::Flat},
      // A reference that ends its alternative, followed in the start by a letter's reference.
      {"s: {$a$b};\na: {x $c};\nb: {y};\nc: {z};\n", EngineKind::Flat},
      // ... or by a punctuation mark.
      {"s: {$a.$b};\na: {x $c};\nb: {y};\nc: {z};\n", EngineKind::Fast},
      // A "$" before a reference whose texts all begin with a blank, or can be empty between "$"
      // and a letter.
      {"s: {$$a};\na: { x} | {-};\n", EngineKind::Fast},
      {"s: {$$a};\na: { x} | {y};\n", EngineKind::Flat},
      {"s: {$$e x};\ne: {};\n", EngineKind::Fast},
      {"s: {$$e$a};\ne: {};\na: {x};\n", EngineKind::Flat},
      // Deep down: c can end in "$", two templates away from the letter after it.
      {"s: {$a!};\na: {$b$d};\nb: {$c};\nc: {$} | {c};\nd: {x};\n", EngineKind::Flat},
      {"s: {$a!};\na: {$b-$d};\nb: {$c};\nc: {$} | {c};\nd: {x};\n", EngineKind::Fast},
      // A join only in a template no generation reaches changes nothing.
      {"s: {plain};\nunused: {$$x};\nx: {y};\n", EngineKind::Fast},
      // A cycle that keeps joining: a's text ends in "$a" at every depth.
      {"s: {$a$b};\na: {x$a} | {y};\nb: {b};\n", EngineKind::Flat},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    load(c.source);
    EXPECT_EQ(engine_kind(*grammar), c.kind);
    // The same check on the table as read, as quorble-check asks it of a table run flat.
    load_as(c.source, EngineKind::Flat);
    EXPECT_EQ(engine_names_may_join(*grammar), c.kind == EngineKind::Flat);
  }
}

}  // namespace
