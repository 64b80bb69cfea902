// The survey of the start states over the families of tables whose texts are long to expand:
// each must finish within the work budget, and find what it finds without the memo and the
// shortcuts that let it finish.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "check/checker.h"
#include "tests/under_sanitizer.h"

namespace {

std::vector<std::string> lines_of(const std::string& source, const CheckSettings& settings) {
  std::FILE* file = fmemopen(const_cast<char*>(source.data()), source.size(), "r");
  std::vector<std::string> lines;
  const SourceCheck result = check_source(file, settings, [&lines](const Finding& finding) {
    lines.push_back(finding_line("g.txt", finding));
  });
  std::fclose(file);
  for (const std::string& line : result.stats) lines.push_back("stats: " + line);
  return lines;
}

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// "t0: {...} | ...;" for count templates of alternatives alternatives each, made by alternative.
template <typename Make>
std::string templates(int count, int alternatives, Make&& alternative) {
  std::string source;
  for (int t = 0; t < count; ++t) {
    source += "t" + std::to_string(t) + ":";
    for (int k = 0; k < alternatives; ++k) source += (k > 0 ? "|{" : "{") + alternative(t, k) + "}";
    source += ";\n";
  }
  return source;
}

std::string repeated(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

struct Family {
  std::string what;
  std::string source;
  // The joins found (its other findings are those the checker makes without the survey).
  std::vector<std::string> joins = {};
  // Findings of the run without the survey that a template a formed name brings in takes away.
  std::vector<std::string> brought_in = {};
  // Whether --stats's figures come from every start state within the budget. Not yet for texts
  // that run to the pass limit drawing at every pass (each of the 65,536 states takes its 10,000
  // passes), nor where a name may join or the table is too large for the fast engine, where
  // the states run on the join finder, which copies every byte at every pass.
  bool stats_complete = true;
};

std::vector<Family> families() {
  std::vector<Family> all = {
      {"a cycle of one", "s: {$s};\n"},
      {"a cycle of one that draws", "s: {$s} | {$s};\n"},
      {"a cycle of two", "a: {$b};\nb: {$a};\n"},
      {"a cycle of two that draws", "a: {$b} | {$a};\nb: {$a} | {$b};\n", {}, {}, false},
      {"a cycle of ten",
       templates(10, 1, [](int t, int) { return "$t" + std::to_string((t + 1) % 10); })},
      {"a cycle of ten that draws",
       templates(10, 3, [](int t, int k) { return "$t" + std::to_string((t + 1 + 2 * k) % 10); }),
       {},
       {},
       false},
      {"a cycle with lead-ins",
       "s: {the $l1 end};\nl1: {$l2};\nl2: {$l3};\nl3: {$c};\n"
       "c: {$c} | {$c} | {$c};\n"},
      {"a cycle of two with lead-ins",
       "s: {x $l1} | {y $l1};\nl1: {$l2};\nl2: {$a};\n"
       "a: {$b} | {$a};\nb: {$a} | {$b} | {$b};\n",
       {},
       {},
       false},
      {"growth by a letter", "s: {$g};\ng: {x$g};\n"},
      {"growth by a letter that draws", "s: {$g};\ng: {x$g} | {y$g};\n"},
      {"doubling", "p: {$p$p};\n"},
      {"trebling", "p: {$p$p$p};\n"},
      {"growth through brackets", "s: {<$p>};\np: {$q};\nq: {$p} | {$p$p};\n"},
      {"thousands of passes", "s: {$w};\nw: " + repeated("{$w} | ", 999) + "{end};\n"},
      {"thousands of passes with a way out that may join",
       "s: {a $w b};\nw: " + repeated("{$w} | ", 3000) + "{$x};\nx: {done} | {$w} | {$$w};\n"},
      {"story-41", file_bytes(QUORBLE_SOURCE_DIR "/bench/story-41.txt")},
      {"256 templates of 2000 alternatives that refer onward",
       templates(256, 2000,
                 [](int t, int k) {
                   return t == 255 ? "w" + std::to_string(k)
                                   : "w" + std::to_string(k) + " $t" + std::to_string(t + 1);
                 }),
       {},
       {},
       false},
      {"256 templates of 2000 alternatives that jump onward",
       templates(256, 2000,
                 [](int t, int k) {
                   return t == 255 ? "w" + std::to_string(k)
                                   : "$t" + std::to_string(t + 1 + k % (255 - t));
                 })},
      {"the reader's limits, alternatives of 1 to 3 bytes",
       templates(256, 32767,
                 [](int, int k) { return std::string("xyzabc").substr(k % 3, 1 + k % 3); })},
      {"the reader's limits, each alternative a reference to another template",
       templates(256, 32767,
                 [](int t, int k) { return "$t" + std::to_string((t + 1 + k % 255) % 256); }),
       {},
       {},
       false},
      // Hostile: texts that never repeat across start states. Every join shows in the first
      // states (the same joins the plain survey of every state finds on shortened forms, as
      // JoinFinderTest checks), and the second's texts are alike from every state. The two joins
      // of the first, at two alternatives of one line, are written once.
      {"growth that joins in every text",
       "s: {a$s} | {$s$s};\n",
       {"g.txt:1: warning: \"$s\" from this alternative of \"s\", which \"$s\" inserts, "
        "runs into \"a\" from \"s\", which \"$s\" inserts: a pass reads them as one reference, "
        "\"$sa\", which names no template and stays as written (seed value 0 shows it); keep a "
        "character that is not a letter or digit between them [join]"},
       {},
       false},
      {"1023 pairs of references whose texts join",
       "s: {" + repeated("$x$y", 1023) + "};\nx: {$a};\ny: {b} | {b};\nab: {$x$y};\n",
       {"g.txt:2: warning: \"$a\" from this alternative of \"x\", which \"$x\" inserts, runs "
        "into \"b\" from \"y\", which \"$y\" inserts: a pass reads them as one reference, "
        "\"$ab\", which is replaced by an alternative of \"ab\" (seed value 0 shows it); keep a "
        "character that is not a letter or digit between them [join]"},
       {"g.txt:4: warning: the template \"ab\" is never used: nothing reachable from the first "
        "template, \"s\", refers to it; refer to it as \"$ab\" or remove it [unused]"}},
  };
  for (const char* example : {"bestiary", "islands", "mystery", "poem", "tavern", "weather"}) {
    all.push_back(
        {example, file_bytes(QUORBLE_SOURCE_DIR "/examples/" + std::string(example) + ".txt")});
  }
  return all;
}

// Each family complete under the work budget: no "incomplete", and its findings (the joins
// aside) what the checker finds without the survey; with --stats, every start state tried.
TEST(SurveyFamiliesTest, EveryFamilyFinishesWithinTheBudget) {
  if (UNDER_SANITIZER) GTEST_SKIP() << "the families take minutes under a sanitizer";
  for (const Family& family : families()) {
    SCOPED_TRACE(family.what);
    CheckSettings without;
    without.survey = false;
    std::vector<std::string> expected = lines_of(family.source, without);
    std::erase_if(expected, [&family](const std::string& line) {
      return std::find(family.brought_in.begin(), family.brought_in.end(), line) !=
             family.brought_in.end();
    });
    const std::vector<std::string> found = lines_of(family.source, CheckSettings{});
    std::vector<std::string> joins;
    std::vector<std::string> others;
    for (const std::string& line : found) {
      EXPECT_EQ(line.find("[incomplete]"), std::string::npos) << line;
      (line.find("[join]") != std::string::npos ? joins : others).push_back(line);
    }
    EXPECT_EQ(others, expected);
    EXPECT_EQ(joins, family.joins);
  }
}

// With --stats, the figures of each family that the budget allows come from every start state.
TEST(SurveyFamiliesTest, StatsFromEveryStartState) {
  if (UNDER_SANITIZER) GTEST_SKIP() << "the families take minutes under a sanitizer";
  CheckSettings stats;
  stats.stats = true;
  for (const Family& family : families()) {
    if (!family.stats_complete) continue;
    SCOPED_TRACE(family.what);
    const std::vector<std::string> found = lines_of(family.source, stats);
    std::vector<std::string> figures;
    for (const std::string& line : found) {
      EXPECT_EQ(line.find("[incomplete]"), std::string::npos) << line;
      if (line.starts_with("stats: from the ")) figures.push_back(line);
    }
    ASSERT_EQ(figures.size(), 3u);
    for (const std::string& line : figures) {
      EXPECT_EQ(line.find("from the first"), std::string::npos) << line;
      EXPECT_EQ(line.find("not every start state was tried"), std::string::npos) << line;
    }
  }
}

}  // namespace
