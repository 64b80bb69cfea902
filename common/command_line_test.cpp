#include "common/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr CommandOption OPTIONS[] = {
    {'n', "count", true, 'n'},       {'s', "seed", true, 's'},   {0, "seed-value", true, 'S'},
    {'v', "verbose", false, 'v'},    {0, "version", false, 'V'}, {'0', "null", false, '0'},
    {0, "counts", false, 'c', true},
};

// What a reading yields, as one line: each option with its argument, then the operands, then
// the error if any ("n=5 v | a.txt | unrecognized option '--x'").
std::string read(std::vector<std::string_view> arguments, bool utf8 = false) {
  CommandLineReader reader(OPTIONS, arguments, utf8);
  std::string out;
  while (reader.next()) {
    out += static_cast<char>(reader.option().id);
    if (reader.option().takes_argument) out += "=" + std::string(reader.argument());
    out += " ";
  }
  out += "|";
  for (std::string_view operand : reader.operands()) out += " " + std::string(operand);
  if (!reader.error().empty()) out += " | " + reader.error();
  return out;
}

TEST(CommandLineReader, ReadsOptionsInEveryFormAroundTheOperands) {
  struct Case {
    std::vector<std::string_view> arguments;
    std::string read;
  } cases[] = {
      {{}, "|"},
      {{"a", "-n", "3", "b", "-v"}, "n=3 v | a b"},
      {{"--count=5", "--count", "6", "-n7", "-n", "8"}, "n=5 n=6 n=7 n=8 |"},
      {{"--seed=", "--seed=a=b"}, "s= s=a=b |"},
      // An argument is taken as it is, even when it looks like an option.
      {{"-s", "-v", "--seed", "--", "a"}, "s=-v s=-- | a"},
      // A cluster: options without an argument, the last perhaps taking the rest.
      {{"-v0n12", "-0v"}, "v 0 n=12 0 v |"},
      {{"-vs", "w"}, "v s=w |"},
      // A unique prefix stands for the name; an exact name for itself though it begins another.
      {{"--co=2", "--verb", "--nu", "--seed", "w", "--seed-", "9"}, "n=2 v 0 s=w S=9 |"},
      // An option taken by its whole name only leaves every beginning to the other.
      {{"--counts", "--count=3", "--cou=4", "--counts"}, "c n=3 n=4 c |"},
      // "-" and the empty argument are operands, and so is everything after "--".
      {{"-", "", "--", "-v", "--", "--count"}, "| -  -v -- --count"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (std::string_view a : c.arguments) line += "[" + std::string(a) + "] ";
    SCOPED_TRACE(line);
    EXPECT_EQ(read(c.arguments), c.read);
  }
}

TEST(CommandLineReader, StopsAtTheFirstBadOptionInTheWordsOfTheGnuTools) {
  struct Case {
    std::vector<std::string_view> arguments;
    bool utf8;
    std::string read;
  } cases[] = {
      {{"a", "--bogus", "b", "-v"}, false, "| a | unrecognized option '--bogus'"},
      {{"--bogus=1"}, false, "| | unrecognized option '--bogus'"},
      {{"--=1"}, false, "| | unrecognized option '--'"},
      {{"-v", "-x", "-0"}, false, "v | | invalid option -- 'x'"},
      {{"-vx0"}, false, "v | | invalid option -- 'x'"},
      {{"--se", "1"},
       false,
       "| | option '--se' is ambiguous; possibilities: '--seed' '--seed-value'"},
      {{"--ver"}, false, "| | option '--ver' is ambiguous; possibilities: '--verbose' '--version'"},
      // The option is named in full when the argument is wrong.
      {{"--verb=yes"}, false, "| | option '--verbose' doesn't allow an argument"},
      {{"a", "--co"}, false, "| a | option '--count' requires an argument"},
      {{"-n"}, false, "| | option requires an argument -- 'n'"},
      {{"-vs"}, false, "v | | option requires an argument -- 's'"},
      // What was typed is shown so that nothing of it acts on a terminal.
      {{"--\x1b]0;t\a"}, false, "| | unrecognized option '--\\x1b]0;t\\x07'"},
      {{"-\x9b"}, true, "| | invalid option -- '\\x9b'"},
      {{"--caf\xc3\xa9"}, true, "| | unrecognized option '--caf\xc3\xa9'"},
      {{"--caf\xc3\xa9"}, false, "| | unrecognized option '--caf\\xc3\\xa9'"},
      {{"--\xe2\x80\xae"}, true, "| | unrecognized option '--\\xe2\\x80\\xae'"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (std::string_view a : c.arguments) line += "[" + std::string(a) + "] ";
    SCOPED_TRACE(line);
    EXPECT_EQ(read(c.arguments, c.utf8), c.read);
  }
}

}  // namespace
