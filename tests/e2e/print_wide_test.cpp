// quorble-print --wide and --start: the wide generator's texts as its definition gives them,
// for a word and for a value, from any text on; a job cut into ranges with --start and -n whose
// outputs, put together, are byte for byte one run's; the same bytes on any number of threads;
// --unique's end after a million texts with nothing new; the JSON index as the position in the
// stream; the seed told by -v; the bad values.
#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"
#include "piped_run.h"
#include "program_texts.h"
#include "tests/defined_wide.h"

namespace e2e {
namespace {

const std::string PRINT_PROGRAM = QUORBLE_PRINT_BINARY;
const std::string BESTIARY = std::string(QUORBLE_SOURCE_DIR) + "/examples/bestiary.txt";
const std::string TRY_HELP = "Try 'quorble-print --help' for more information.\n";

PipedRun print_run(const std::vector<std::string>& arguments,
                   const std::string& source = FOX_OWL_SOURCE) {
  CaseFolder folder({{"source.txt", source}});
  PipedOptions options;
  options.directory = folder.path();
  return run_piped(PRINT_PROGRAM, arguments, options);
}

std::string described(const std::vector<std::string>& arguments) {
  std::string text = "quorble-print";
  for (const std::string& a : arguments) text += " [" + a + "]";
  return text;
}

unsigned first_draw(uint64_t seed, uint64_t text, unsigned count) {
  return DefinedWide(seed, text).next(count);
}

// A start template of one alternative, which draws nothing, and one draw from 26 letters.
const std::string LETTERS_SOURCE =
    "s: {<$l>};\nl: "
    "{a}|{b}|{c}|{d}|{e}|{f}|{g}|{h}|{i}|{j}|{k}|{l}|{m}|{n}|{o}|{p}|{q}|{r}|{s}|{t}|"
    "{u}|{v}|{w}|{x}|{y}|{z};\n";

std::string letters(uint64_t seed, uint64_t first, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    out += "<" + std::string(1, static_cast<char>('a' + first_draw(seed, first + i, 26))) + ">\n";
  }
  return out;
}

TEST(PrintWide, TextsAreThoseTheDefinitionGives) {
  struct Case {
    std::vector<std::string> arguments;
    std::string source;
    std::string output;
  } cases[] = {
      // The fixed example of the definition.
      {{"--wide", "-s", "abc", "-n", "3", "source.txt"},
       "s: {$n $n $n};\nn: {a} | {b} | {c};\n",
       "b a b\nb b b\nb b b\n"},
      // FNV-1a of "abc" as the value itself.
      {{"--seed-value", "16654208175385433931", "-n", "3", "--wide", "source.txt"},
       "s: {$n $n $n};\nn: {a} | {b} | {c};\n",
       "b a b\nb b b\nb b b\n"},
      {{"--wide", "-s", "abc", "-n", "40", "source.txt"},
       LETTERS_SOURCE,
       letters(defined_seed("abc"), 0, 40)},
      // Words of one byte sum, one seed for the 16-bit generator, are seeds of their own; so is
      // a word of more than 255 bytes, and one that is not UTF-8.
      {{"--wide", "-s", "cab", "-n", "40", "source.txt"},
       LETTERS_SOURCE,
       letters(defined_seed("cab"), 0, 40)},
      {{"--wide", "-s", std::string(300, 'w'), "-n", "9", "source.txt"},
       LETTERS_SOURCE,
       letters(defined_seed(std::string(300, 'w')), 0, 9)},
      {{"--wide", "-s", "caf\xC3\xA9\xFF", "-n", "9", "source.txt"},
       LETTERS_SOURCE,
       letters(defined_seed("caf\xC3\xA9\xFF"), 0, 9)},
      {{"--wide", "--seed-value", "0", "-n", "9", "source.txt"}, LETTERS_SOURCE, letters(0, 0, 9)},
      {{"--wide", "--seed-value", "18446744073709551615", "--start", "9223372036854775807", "-n",
        "9", "source.txt"},
       LETTERS_SOURCE,
       letters(UINT64_MAX, 9223372036854775807u, 9)},
      {{"--wide", "-s", "abc", "--start", "1000000000000", "-n", "9", "source.txt"},
       LETTERS_SOURCE,
       letters(defined_seed("abc"), 1000000000000u, 9)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(described(c.arguments));
    const PipedRun run = print_run(c.arguments, c.source);
    EXPECT_EQ(run.status, ExitStatus::exited(0));
    EXPECT_EQ(run.out, c.output);
    EXPECT_EQ(run.err, "");
  }
}

// --start K -n N over ranges that cover a run, their outputs put together: byte for byte the
// run's, on either generator, with the options that shape the output.
TEST(PrintWide, RangesPutTogetherAreOneRun) {
  struct Job {
    std::vector<std::string> options;
    std::string source;  // a path, or "source.txt" holding the text
    std::string text;
    int texts;
  } jobs[] = {
      {{"-s", "abc"}, BESTIARY, "", 60},
      {{"--wide", "-s", "abc"}, BESTIARY, "", 60},
      {{"--wide", "--seed-value", "12345678901234567890", "-0"}, BESTIARY, "", 60},
      {{"--seed-value", "7", "--passes"}, BESTIARY, "", 60},
      {{"--wide", "-s", "", "--passes"},
       "source.txt",
       "s: {$a$a};\na: {$b} | {-};\nb: {x$a} | {y};\n",
       60},
      // The 16-bit stream, far past where it comes round.
      {{"-s", "xyz"}, "source.txt", FOX_OWL_SOURCE, 150000},
  };
  for (const Job& job : jobs) {
    std::vector<std::string> whole = job.options;
    whole.insert(whole.end(), {"-n", std::to_string(job.texts), job.source});
    SCOPED_TRACE(described(whole));
    const PipedRun one = print_run(whole, job.text);
    ASSERT_EQ(one.status, ExitStatus::exited(0));
    // Ranges of every size, an empty one among them, and the last text alone.
    const int texts = job.texts;
    const std::vector<std::pair<int, int>> ranges = {
        {0, 1},        {1, 0}, {1, 6}, {7, texts / 2 - 7}, {texts / 2, texts - 1 - texts / 2},
        {texts - 1, 1}};
    std::string together;
    for (const auto& [start, count] : ranges) {
      std::vector<std::string> piece = job.options;
      piece.insert(piece.end(),
                   {"--start", std::to_string(start), "-n", std::to_string(count), job.source});
      const PipedRun run = print_run(piece, job.text);
      ASSERT_EQ(run.status, ExitStatus::exited(0)) << described(piece);
      together += run.out;
    }
    EXPECT_GT(one.out.size(), static_cast<size_t>(texts));
    EXPECT_EQ(together.size(), one.out.size());
    EXPECT_TRUE(together == one.out);
  }
}

// One run's bytes on one thread, on three and on every core: the stream's texts side by side in
// batches, --unique keeping the new ones in the stream's order; the passes, which stay on one
// thread, too.
TEST(PrintWide, AnyNumberOfThreadsGivesTheSameBytes) {
  const std::string few = "s: {<$l>};\nl: {a}|{b}|{c}|{d}|{e};\n";
  struct Case {
    std::vector<std::string> arguments;
    std::string source;    // the text of source.txt
    std::string expected;  // the output where the definition tells it, else empty
  } cases[] = {
      // Across several batches, from a start that cuts one.
      {{"--wide", "-s", "abc", "-n", "5000", "--start", "77"},
       LETTERS_SOURCE,
       letters(defined_seed("abc"), 77, 5000)},
      {{"--wide", "-s", "abc", "-n", "3000", BESTIARY}, "", ""},
      {{"--wide", "--seed-value", "1", "-n", "2500", "-0", "--start", "123456789", BESTIARY},
       "",
       ""},
      {{"--wide", "-s", "abc", "-n", "2100", "--format", "jsonl", "--start", "5", BESTIARY},
       "",
       ""},
      {{"--wide", "-s", "xyz", "--unique", "-n", "4000", BESTIARY}, "", ""},
      {{"--wide", "-s", "xyz", "--unique", "--format", "jsonl", "-n", "3000", "--start", "9",
        BESTIARY},
       "",
       ""},
      // The stream with nothing new: the same texts, the same message.
      {{"--wide", "-s", "", "--unique"}, few, ""},
      {{"--wide", "-s", "abc", "--passes", "-n", "40", BESTIARY}, "", ""},
      {{"--wide", "-s", "abc", "-n", "0", BESTIARY}, "", ""},
  };
  for (Case& c : cases) {
    if (!c.source.empty()) c.arguments.push_back("source.txt");
    SCOPED_TRACE(described(c.arguments));
    const PipedRun one = print_run(c.arguments, c.source);
    ASSERT_EQ(one.status, ExitStatus::exited(0)) << one.err;
    if (!c.expected.empty()) {
      EXPECT_EQ(one.out, c.expected);
    }
    for (const char* jobs : {"3", "0"}) {
      std::vector<std::string> arguments = c.arguments;
      arguments.insert(arguments.end(), {"-j", jobs});
      const PipedRun run = print_run(arguments, c.source);
      EXPECT_EQ(run.status, one.status) << "-j " << jobs;
      EXPECT_TRUE(run.out == one.out)
          << "-j " << jobs << ": " << run.out.size() << " bytes, not " << one.out.size();
      EXPECT_EQ(run.err, one.err) << "-j " << jobs;
    }
  }
}

// --start K -n N ranges on many threads, put together: one run's bytes on one thread.
TEST(PrintWide, RangesOnManyThreadsPutTogetherAreOneRun) {
  const std::vector<std::string> options = {"--wide", "-s", "abc", "-0"};
  std::vector<std::string> whole = options;
  whole.insert(whole.end(), {"-n", "7000", BESTIARY});
  const PipedRun one = print_run(whole);
  ASSERT_EQ(one.status, ExitStatus::exited(0));
  std::string together;
  for (const auto& [start, count] : std::vector<std::pair<int, int>>{
           {0, 1000}, {1000, 1}, {1001, 2047}, {3048, 0}, {3048, 3952}}) {
    std::vector<std::string> piece = options;
    piece.insert(piece.end(), {"--start", std::to_string(start), "-n", std::to_string(count), "-j",
                               "3", BESTIARY});
    const PipedRun run = print_run(piece);
    ASSERT_EQ(run.status, ExitStatus::exited(0)) << described(piece);
    together += run.out;
  }
  EXPECT_EQ(together.size(), one.out.size());
  EXPECT_TRUE(together == one.out);
}

std::string no_more(size_t written) {
  return "quorble-print: no more distinct texts from this seed (" + std::to_string(written) +
         " written)\n";
}

// A source of five texts: each word's stream gives them all within a few texts, then only
// repeats. What --unique writes: the five in the order first made, each at its position.
TEST(PrintWide, UniqueWritesEachTextOnceAndEndsWhenNothingNewComes) {
  const std::string few = "s: {<$l>};\nl: {a}|{b}|{c}|{d}|{e};\n";
  // Each run with nothing new at its end makes a million texts more: one of each kind a case,
  // on one thread and on three.
  const std::pair<std::string, uint64_t> cases[] = {{"", 0}, {"abc", 4000000000}, {"xyz", 17}};
  for (const auto& [word, start] : cases) {
    SCOPED_TRACE("word '" + word + "' from " + std::to_string(start));
    std::string texts;
    std::string lines;
    std::set<unsigned> seen;
    for (uint64_t i = start; seen.size() < 5; ++i) {
      const unsigned letter = first_draw(defined_seed(word), i, 5);
      if (!seen.insert(letter).second) continue;
      const std::string text = "<" + std::string(1, static_cast<char>('a' + letter)) + ">";
      texts += text + "\n";
      lines += "{\"index\": " + std::to_string(i) + ", \"text\": \"" + text + "\"}\n";
    }
    const std::vector<std::string> base = {
        "--wide", "--unique", "-s", word, "--start", std::to_string(start), "source.txt"};
    const auto run_with = [&](const std::vector<std::string>& more) {
      std::vector<std::string> arguments = base;
      arguments.insert(arguments.end(), more.begin(), more.end());
      return print_run(arguments, few);
    };
    const PipedRun run = run_with({"-j", "1"});
    EXPECT_EQ(run.status, ExitStatus::exited(0));
    EXPECT_EQ(run.out, texts);
    EXPECT_EQ(run.err, no_more(5));
    const PipedRun json = run_with({"--format", "jsonl", "-j", "3"});
    EXPECT_EQ(json.status, ExitStatus::exited(0));
    EXPECT_EQ(json.out, lines);
    EXPECT_EQ(json.err, no_more(5));
    // -n counts the texts written: short of them, no message; past them, the message.
    const PipedRun four = run_with({"-n", "4"});
    EXPECT_EQ(four.out, texts.substr(0, 4 * 4));
    EXPECT_EQ(four.err, "");
    const PipedRun six = run_with({"-n", "6", "-j", "3"});
    EXPECT_EQ(six.out, texts);
    EXPECT_EQ(six.err, no_more(5));
  }
}

// The end comes after exactly a million texts in a row with nothing new. A source whose text
// "y" is drawn about once in a million texts, else "x": from a start a million and one texts
// before a "y" with no other "y" between, the "x" there is new, then come a million texts of
// nothing new, and the "y" is not reached; one text later, it is.
TEST(PrintWide, UniqueEndsAfterExactlyAMillionTextsWithNothingNew) {
  std::string source = "s: {$a};\na: {$b}";
  for (int i = 1; i < 1000; ++i) source += " | {x}";
  source += ";\nb: {y}";
  for (int i = 1; i < 1000; ++i) source += " | {x}";
  source += ";\n";
  const uint64_t seed = defined_seed("rare");
  const uint64_t run_length = 1000000;
  // The first "y" with none in the million and one texts before it.
  uint64_t y = 0;
  for (uint64_t i = 0, last_y = 0, any = 0;; ++i) {
    DefinedWide draws(seed, i);
    if (draws.next(1000) != 0 || draws.next(1000) != 0) continue;
    if (i >= run_length + 1 && (!any || i - last_y > run_length + 1)) {
      y = i;
      break;
    }
    last_y = i;
    any = 1;
  }
  for (const char* jobs : {"1", "3"}) {
    SCOPED_TRACE(std::string("-j ") + jobs + ", the y at " + std::to_string(y));
    const PipedRun reached = print_run({"--wide", "--unique", "-s", "rare", "--start",
                                        std::to_string(y - run_length), "-j", jobs, "source.txt"},
                                       source);
    EXPECT_EQ(reached.status, ExitStatus::exited(0));
    EXPECT_EQ(reached.out, "x\ny\n");
    EXPECT_EQ(reached.err, no_more(2));
    const PipedRun ended = print_run({"--wide", "--unique", "-s", "rare", "--start",
                                      std::to_string(y - run_length - 1), "-j", jobs, "source.txt"},
                                     source);
    EXPECT_EQ(ended.status, ExitStatus::exited(0));
    EXPECT_EQ(ended.out, "x\n");
    EXPECT_EQ(ended.err, no_more(1));
  }
}

// A JSON line's index is its text's position in the stream: from --start on, on either
// generator, so that a range's lines are those of the whole run.
TEST(PrintWide, TheJsonIndexCountsTheStart) {
  for (const std::vector<std::string>& generator :
       {std::vector<std::string>{"-s", "abc"}, {"--wide", "-s", "abc"}}) {
    std::vector<std::string> whole = generator;
    whole.insert(whole.end(), {"-n", "1100", "--format", "jsonl", BESTIARY});
    SCOPED_TRACE(described(whole));
    const PipedRun one = print_run(whole);
    ASSERT_EQ(one.status, ExitStatus::exited(0));
    size_t at = 0;
    for (int line = 0; line < 1030; ++line) at = one.out.find('\n', at) + 1;
    const size_t end = one.out.find('\n', one.out.find('\n', at) + 1) + 1;
    const std::string head = "{\"index\": 1030, ";
    ASSERT_EQ(one.out.compare(at, head.size(), head), 0) << one.out.substr(at, 40);
    for (const char* jobs : {"1", "3"}) {
      std::vector<std::string> piece = generator;
      piece.insert(piece.end(),
                   {"--start", "1030", "-n", "2", "--format", "jsonl", "-j", jobs, BESTIARY});
      EXPECT_EQ(print_run(piece).out, one.out.substr(at, end - at)) << "-j " << jobs;
    }
  }
}

TEST(PrintWide, VerboseTellsTheWideSeedValue) {
  // Without a seed option every run draws 64 bits of its own, which repeat the run.
  std::set<std::string> seen;
  for (int i = 0; i < 3; ++i) {
    const PipedRun run = print_run({"--wide", "-v", "-n", "8", BESTIARY});
    ASSERT_EQ(run.status, ExitStatus::exited(0));
    ASSERT_TRUE(run.err.starts_with("quorble-print: seed value ")) << run.err;
    ASSERT_EQ(run.err.back(), '\n');
    const std::string value = run.err.substr(26, run.err.size() - 27);
    ASSERT_FALSE(value.empty());
    ASSERT_EQ(value.find_first_not_of("0123456789"), std::string::npos) << run.err;
    seen.insert(value);
    const PipedRun again = print_run({"--wide", "--seed-value", value, "-n", "8", BESTIARY});
    EXPECT_EQ(again.out, run.out);
    EXPECT_EQ(again.err, "");
  }
  EXPECT_EQ(seen.size(), 3u);
  // Drawn from 64 bits: at least one of three values is above the 16-bit generator's.
  EXPECT_TRUE(std::any_of(seen.begin(), seen.end(),
                          [](const std::string& v) { return std::stoull(v) > 65535u; }));

  const PipedRun word = print_run({"-v", "--wide", "-s", "abc", "-n", "0", "source.txt"});
  EXPECT_EQ(word.err, "quorble-print: seed value 16654208175385433931\n");
  EXPECT_EQ(word.out, "");
  EXPECT_EQ(word.status, ExitStatus::exited(0));
}

TEST(PrintWide, BadValuesGiveOneLineThePointerToHelpAndStatus2) {
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{"--seed-value", "65536", "source.txt"},
       "quorble-print: invalid seed value '65536' (0 to 65535)\n"},
      // A --wide after the value would do, but the reading stops at a bad option before it, and
      // the value came first.
      {{"--seed-value", "65536", "source.txt", "--raw=1", "--wide"},
       "quorble-print: invalid seed value '65536' (0 to 65535)\n"},
      {{"--wide", "--seed-value", "18446744073709551616", "source.txt"},
       "quorble-print: invalid seed value '18446744073709551616' (0 to 18446744073709551615)\n"},
      {{"--start", "-3", "source.txt"},
       "quorble-print: invalid start '-3' (0 to 9223372036854775807)\n"},
      {{"--wide", "--start", "9223372036854775808", "source.txt"},
       "quorble-print: invalid start '9223372036854775808' (0 to 9223372036854775807)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(described(c.arguments));
    const PipedRun run = print_run(c.arguments);
    EXPECT_EQ(run.status, ExitStatus::exited(2));
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.message + TRY_HELP);
  }
  const PipedRun wide_after = print_run({"--seed-value", "65536", "--wide", "source.txt"});
  EXPECT_EQ(wide_after.status, ExitStatus::exited(0));
  EXPECT_EQ(wide_after.err, "");
}

}  // namespace
}  // namespace e2e
