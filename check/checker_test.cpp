#include "check/checker.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/unit_support.h"

namespace {

class CheckerTest : public testing::Test {
 protected:
  // The lines quorble-check prints for source as g.txt (with screen columns where settings
  // asks for them).
  std::vector<std::string> check(const std::string& source, const CheckSettings& settings = {}) {
    std::FILE* file = source.empty()
                          ? std::tmpfile()
                          : fmemopen(const_cast<char*>(source.data()), source.size(), "r");
    std::vector<std::string> lines;
    const SourceCheck result = check_source(file, settings, [&lines](const Finding& finding) {
      lines.push_back(finding_line("g.txt", finding, finding.screen_column));
    });
    std::fclose(file);
    for (const std::string& line : result.stats) lines.push_back("stats: " + line);
    return lines;
  }
};

TEST_F(CheckerTest, QuotesLongTextsCut) {
  // The "-" that makes the name unreferenceable is its 301st character; the message keeps 57
  // characters and "...", 60 in all.
  const std::vector<std::string> lines = check("s: {x};\n" + std::string(300, 'm') + "-: {y};\n");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "g.txt:2: warning: no reference can name the template \"" +
                          std::string(57, 'm') +
                          "...\", as a reference's name holds only ASCII letters and digits, so "
                          "it is never used; rename it [unreferenceable]");
}

TEST_F(CheckerTest, SaysWhenNotEveryStartStateCouldBeTried) {
  CheckSettings settings;
  settings.stats = true;
  settings.work_limit = 20'000'000;
  // Names join in every text, which runs on to the pass limit, its state a new one each time
  // (and its text too: the alternatives of y differ).
  const std::vector<std::string> lines =
      check("s: {$x$y};\nx: {$a};\ny: {b} | {bb};\nab: {$x$y};\nabb: {$x$y};\n", settings);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("g.txt: warning: expanding the texts from every start state takes too "
                           "long: only the first ",
                           0),
            0u)
      << lines[0];
  EXPECT_NE(lines[0].find(" of 65536 were tried, so a name that forms across an insertion only "
                          "from the others is not reported [incomplete]"),
            std::string::npos)
      << lines[0];
  EXPECT_NE(lines[lines.size() - 3].find("stats: from the first "), std::string::npos)
      << lines[lines.size() - 3];
  EXPECT_EQ(lines.back(),
            "stats: from the empty seed word: not followed, as a text in it runs past "
            "10000 passes");
  // Where no name can form across an insertion, there is nothing such to miss.
  const std::vector<std::string> cycle = check("a: {$a} | {$a};\n", settings);
  for (const std::string& line : cycle) EXPECT_EQ(line.find("[incomplete]"), std::string::npos);
}

TEST_F(CheckerTest, FollowsTheSequenceOfTextsOnlyWhereItsStatesAreKnown) {
  CheckSettings settings;
  settings.stats = true;
  // Only state 0 is tried: the first text draws, then runs on past 10000 passes, and where the
  // program's own pass cap leaves the generator is not known.
  settings.work_limit = 1;
  const std::vector<std::string> stopped = check("s: {$a} | {$a};\na: {$a};\n", settings);
  EXPECT_EQ(stopped.back(),
            "stats: from the empty seed word: not followed, as a text in it runs past 10000 "
            "passes");
  // The first text draws and finishes, but the state it leaves was not tried.
  const std::vector<std::string> untried = check("s: {x} | {y};\n", settings);
  EXPECT_EQ(untried.back(),
            "stats: from the empty seed word: not followed, as not every start state was tried");
  // Without draws the generator is left as it was, however long the text runs.
  settings.work_limit = SURVEY_WORK_LIMIT;
  const std::vector<std::string> still = check("s: {$a};\na: {$a};\n", settings);
  EXPECT_EQ(still.back(),
            "stats: from the empty seed word: 0 texts before the sequence enters its cycle of 1 "
            "text, 1 distinct text in all");
}

TEST_F(CheckerTest, PlacesFindingsFarAmongAlternativesWithNothingToReport) {
  // Alternative i of s on line i + 1; those with nothing to report, most of them, are passed
  // by, a long way (past many places kept together) or a short one; a tab puts a screen
  // column past its byte column.
  std::string source = "s: {$t}\n";
  for (int line = 2; line <= 1400; ++line) {
    if (line == 600) {
      source += "|\t{x $nope}\n";
    } else if (line == 1000 || line == 1010) {
      source += "| {$t$e}\n";
    } else if (line == 1300) {
      source += std::string("| {a\0b}\n", 8);
    } else {
      source += "| {$t}\n";
    }
  }
  source += ";\nt: {T};\ne: ;\n";
  CheckSettings settings;
  settings.screen_columns = true;
  const std::vector<std::string> lines = check(source, settings);
  const std::string no_alternatives =
      ": warning: \"$e\" names the template at line 1403, which has no alternatives, so it stays "
      "in the text as written; give that template an alternative [no-alternatives]";
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].substr(0, lines[0].find(" names")), "g.txt:600:12: warning: \"$nope\"");
  EXPECT_EQ(lines[1], "g.txt:1000:6" + no_alternatives);
  EXPECT_EQ(lines[2], "g.txt:1010:6" + no_alternatives);
  EXPECT_EQ(lines[3].substr(0, lines[3].find(": a zero")), "g.txt:1300:5: warning");
}

}  // namespace
