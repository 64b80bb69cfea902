// quorble-print as scripts use it: texts into a pipe, the same texts the interactive program
// shows for a seed word, every error with its message and status, the end of the reader (killed
// by SIGPIPE), a full disk, the count of writes, and on a terminal no byte that acts on it.
#include <signal.h>

#include <set>
#include <string>
#include <vector>

#include "generate/engine.h"
#include "harness.h"
#include "piped_run.h"
#include "print/print_options.h"
#include "print/text_output.h"
#include "program_texts.h"
#include "steps.h"
#include "templates/source_reader.h"
#include "templates/template_table.h"

namespace e2e {
namespace {

const std::string PRINT_PROGRAM = QUORBLE_PRINT_BINARY;
const std::string BESTIARY = std::string(QUORBLE_SOURCE_DIR) + "/examples/bestiary.txt";
const std::string TRY_HELP = "Try 'quorble-print --help' for more information.\n";

// Runs quorble-print in a folder holding source.txt with `source`.
PipedRun print_run(const std::vector<std::string>& arguments,
                   const std::string& source = FOX_OWL_SOURCE, PipedOptions options = {}) {
  CaseFolder folder({{"source.txt", source}});
  options.directory = folder.path();
  return run_piped(PRINT_PROGRAM, arguments, options);
}

// The entries of an output split at each separator (the last, empty, part dropped).
std::vector<std::string> entries(const std::string& output, char separator = '\n') {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t end; (end = output.find(separator, start)) != std::string::npos; start = end + 1) {
    parts.push_back(output.substr(start, end - start));
  }
  if (start < output.size()) parts.push_back(output.substr(start));
  return parts;
}

std::string described(const std::vector<std::string>& arguments) {
  std::string text = "quorble-print";
  for (const std::string& a : arguments) text += " [" + a + "]";
  return text;
}

TEST(Print, FoxOwlTextsAsTheSeedGivesThem) {
  const std::string fox = FOX + "\n";
  const std::string owl = OWL + "\n";
  struct Case {
    std::vector<std::string> arguments;
    std::string output;
  } cases[] = {
      {{"-n", "3", "-s", "abc", "source.txt"}, fox + fox + owl},
      {{"-s", "xyz", "-n", "4", "source.txt"}, owl + fox + owl + fox},
      {{"--passes", "-n", "1", "-s", "abc", "source.txt"}, "I saw $n.\n" + fox + "\n"},
      {{"--passes", "-n", "2", "-s", "xyz", "source.txt"},
       "I saw $n.\n" + owl + "\nI saw $n.\n" + fox + "\n"},
      // The byte sum is the seed: another order of the letters, or the sum itself.
      {{"source.txt", "--seed=cab", "--count=3"}, fox + fox + owl},
      {{"--seed-value", "294", "-n3", "source.txt"}, fox + fox + owl},
      {{"-0", "-n", "2", "-s", "abc", "source.txt"}, FOX + '\0' + FOX + '\0'},
      {{"--passes", "-0", "-s", "abc", "source.txt"},
       std::string("I saw $n.") + '\0' + FOX + '\0' + '\0'},
      {{"-s", "abc", "source.txt"}, fox},
      {{"-n", "0", "-s", "abc", "source.txt"}, ""},
      {{"-s", "abc", "-n", "2", "--", "source.txt"}, fox + fox},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(described(c.arguments));
    const PipedRun run = print_run(c.arguments);
    EXPECT_EQ(run.status, ExitStatus::exited(0));
    EXPECT_EQ(run.out, c.output);
    EXPECT_EQ(run.err, "");
  }
}

TEST(Print, DashReadsTheSourceFromStandardInput) {
  PipedOptions options;
  options.input = FOX_OWL_SOURCE;
  const PipedRun run = print_run({"-n", "3", "-s", "abc", "-"}, "", options);
  EXPECT_EQ(run.status, ExitStatus::exited(0));
  EXPECT_EQ(run.out, FOX + "\n" + FOX + "\n" + OWL + "\n");
  EXPECT_EQ(run.err, "");
}

// Text i of the output is the i-th text the interactive program shows for the same word: the
// first after the seed prompt, then one for each "a". Each is saved there, and the save file
// must equal the output byte for byte.
class PrintAsInteractive : public ::testing::TestWithParam<std::string> {};

TEST_P(PrintAsInteractive, TextsEqualThoseOfTheInteractiveProgramForTheSameWord) {
  constexpr int TEXTS = 20;
  const std::string word = GetParam();
  const std::string count = std::to_string(TEXTS);
  const PipedRun printed = run_piped(PRINT_PROGRAM, {"-n", count, "-s", word, BESTIARY});
  ASSERT_EQ(printed.status, ExitStatus::exited(0)) << printed.err;
  // The texts hold line feeds: apart, they are counted with zero bytes after them.
  const PipedRun apart = run_piped(PRINT_PROGRAM, {"-0", "-n", count, "-s", word, BESTIARY});
  const std::vector<std::string> texts = entries(apart.out, '\0');
  ASSERT_EQ(texts.size(), static_cast<size_t>(TEXTS));
  std::string joined;
  for (const std::string& text : texts) joined += text + "\n";
  ASSERT_EQ(joined, printed.out);

  Session s({BESTIARY});
  ASSERT_TRUE(reach_seed_prompt(s));
  s.send(word);
  s.send(keys::ENTER);
  ASSERT_TRUE(s.wait_for_screen([](const Session& t) { return t.screen_row(21) == BAR_DEBUG_OFF; },
                                "the first text"));
  ASSERT_TRUE(s.wait_key_awaited());
  s.send("s");
  ASSERT_TRUE(save_as(s, "texts.txt", s.screen_row(0)));
  for (int i = 1; i < TEXTS; ++i) {
    s.send("a");
    ASSERT_TRUE(s.wait_for_screen(
        [](const Session& t) {
          return t.screen_row(20).empty() && t.screen_row(21) == BAR_DEBUG_OFF;
        },
        "text " + std::to_string(i + 1)));
    ASSERT_TRUE(s.wait_key_awaited());
    s.send("s");
    ASSERT_TRUE(s.wait_for_text(20, "saved..."));
    ASSERT_TRUE(s.wait_key_awaited());
  }
  s.send("q");
  ASSERT_EQ(s.wait_exit(), ExitStatus::exited(0));
  EXPECT_EQ(s.read_file("texts.txt"), printed.out);
}

INSTANTIATE_TEST_SUITE_P(SeedWords, PrintAsInteractive,
                         ::testing::Values("abc", "xyz", "", "Quorble", "caf\xc3\xa9",
                                           "a longer seed"));

// A name with ESC, BEL and a line feed, which would set a terminal's title and colour.
const std::string HOSTILE_NAME = "no\x1b]0;X\a\x1b[31msuch\nfile";
const std::string HOSTILE_NAME_SHOWN = "no\\x1b]0;X\\x07\\x1b[31msuch\\nfile";

// 257 definitions: the last is one too many, on line 257.
std::string too_many_templates() {
  std::string source;
  for (int i = 0; i <= MAX_TEMPLATES; ++i) source += "t" + std::to_string(i) + ": {x};\n";
  return source;
}

// Every way a source cannot be used, as one line each in the GNU tools' form: the source as
// given ("<stdin>" for "-", control bytes escaped), the line where the reader's error is (for an
// end of input, where the unfinished part began), and the system's reason for a file that does
// not open. The interactive program keeps its own messages, the name escaped alike.
TEST(Print, EachSourceErrorIsOneLineNamingTheSourceAndTheLine) {
  const std::string read_error(SOURCE_READ_ERROR);
  struct Case {
    const char* title;
    std::string operand;
    std::string source;  // in source.txt, and in the file of the hostile name
    std::string message;
    std::string interactive;  // quorble's messages for the same operand; empty: not run
  } cases[] = {
      {"a file that does not exist", "poem", "", "quorble-print: poem: No such file or directory\n",
       "Error opening source file \"poem\"\n"},
      {"a directory", "/", "", "quorble-print: /: Is a directory\n",
       "Error opening source file \"/\"\n"},
      {"a directory by another name", "./", "", "quorble-print: ./: Is a directory\n",
       "Error opening source file \"./\"\n"},
      {"a missing name with control bytes", HOSTILE_NAME + ".txt", "",
       "quorble-print: " + HOSTILE_NAME_SHOWN + ".txt: No such file or directory\n",
       "Error opening source file \"" + HOSTILE_NAME_SHOWN + ".txt\"\n"},
      {"a name with control bytes, in a reader's error", HOSTILE_NAME, "s: {x};\nn {x};\n",
       "quorble-print: " + HOSTILE_NAME_SHOWN + ":2: syntax error\n",
       "Error: syntax error at line 2\n" + read_error},
      {"a name in UTF-8", "po\xc3\xa8me", "",
       "quorble-print: po\xc3\xa8me: No such file or directory\n",
       "Error opening source file \"po\xc3\xa8me\"\n"},
      {"an empty file", "source.txt", "", "quorble-print: source.txt: no template is defined\n",
       read_error},
      {"only a comment", "source.txt", "/* nothing */\n",
       "quorble-print: source.txt: no template is defined\n", read_error},
      {"a name running into a brace", "source.txt", "s: {x};\n\nname{x};\n",
       "quorble-print: source.txt:3: syntax error\n",
       "Error: syntax error at line 3\n" + read_error},
      {"a brace where a bar must come", "source.txt", "s: {x}\n{y};\n",
       "quorble-print: source.txt:2: syntax error\n",
       "Error: syntax error at line 2\n" + read_error},
      {"an alternative without its end", "source.txt", "s: {x};\nt: {y} |\n{z\n\n",
       "quorble-print: source.txt:3: EOF found while parsing template\n",
       "Error: EOF found while parsing template\n" + read_error},
      {"a definition without its end", "source.txt", "s: {x};\n\nt: {y}\n\n",
       "quorble-print: source.txt:3: EOF found while parsing template\n",
       "Error: EOF found while parsing template\n" + read_error},
      {"a comment without its end", "source.txt", "s: {x};\n/* open\n\n",
       "quorble-print: source.txt:2: EOF found while skipping comment\n",
       "Error: EOF found while skipping comment\nError skipping comment at line 2\n" + read_error},
      {"a limit reached", "source.txt", too_many_templates(),
       "quorble-print: source.txt:257: too many templates (at most 256)\n",
       "Error: too many templates (at most 256) at line 257\n" + read_error},
      {"a first template without alternatives", "source.txt", "s: ;\nn: {a fox};\n",
       "quorble-print: source.txt: the first template has no alternative\n", ""},
      {"standard input", "-", "s: {x};\n\nname{x};\n", "quorble-print: <stdin>:3: syntax error\n",
       ""},
      {"standard input without a definition", "-", "",
       "quorble-print: <stdin>: no template is defined\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    CaseFolder folder({{"source.txt", c.source}});
    if (c.operand == HOSTILE_NAME) folder.write(HOSTILE_NAME, c.source);
    PipedOptions options;
    options.directory = folder.path();
    if (c.operand == "-") options.input = c.source;
    // The source is read, and its error reported, whatever is asked of the texts.
    for (const std::vector<std::string>& extra :
         {std::vector<std::string>{}, {"-n", "0"}, {"--passes", "-n", "3", "-s", "abc"}}) {
      std::vector<std::string> arguments = extra;
      arguments.push_back(c.operand);
      const PipedRun run = run_piped(PRINT_PROGRAM, arguments, options);
      EXPECT_EQ(run.status, ExitStatus::exited(1)) << described(arguments);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, c.message) << described(arguments);
    }
    if (c.interactive.empty()) continue;
    Options interactive = with_source(c.source);
    if (c.operand == HOSTILE_NAME) interactive.files.emplace_back(HOSTILE_NAME, c.source);
    Session s({c.operand}, interactive);
    EXPECT_EQ(s.wait_exit(), ExitStatus::exited(1));
    EXPECT_EQ(s.stderr_text(), c.interactive);
  }
}

TEST(Print, BadCommandLineGivesOneLineThePointerToHelpAndStatus2) {
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{"--bogus", "source.txt"}, "quorble-print: unrecognized option '--bogus'\n"},
      {{"-x", "source.txt"}, "quorble-print: invalid option -- 'x'\n"},
      {{"source.txt", "-n"}, "quorble-print: option requires an argument -- 'n'\n"},
      {{"-n", "ten", "source.txt"},
       "quorble-print: invalid count 'ten' (0 to 9223372036854775807)\n"},
      {{"-n", "9223372036854775808", "source.txt"},
       "quorble-print: invalid count '9223372036854775808' (0 to 9223372036854775807)\n"},
      {{"--seed-value=65536", "source.txt"},
       "quorble-print: invalid seed value '65536' (0 to 65535)\n"},
      {{"--raw=1", "source.txt"}, "quorble-print: option '--raw' doesn't allow an argument\n"},
      {{}, "quorble-print: missing SOURCE\n"},
      {{"source.txt", "other.txt"}, "quorble-print: extra SOURCE 'other.txt'\n"},
      // The command line is read before the source: a missing file is not reported.
      {{"missing.txt", "-n", "-1"},
       "quorble-print: invalid count '-1' (0 to 9223372036854775807)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(described(c.arguments));
    const PipedRun run = print_run(c.arguments);
    EXPECT_EQ(run.status, ExitStatus::exited(2));
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.message + TRY_HELP);
  }
}

TEST(Print, HelpAndVersionOnStandardOutput) {
  struct Case {
    std::vector<std::string> arguments;
    std::string output;
  } cases[] = {
      {{"--help"}, std::string(PRINT_HELP)},
      {{"-n", "2", "-h", "source.txt", "more.txt"}, std::string(PRINT_HELP)},
      {{"-V"}, "quorble-print " QUORBLE_VERSION "\n"},
      {{"--version", "--bogus"}, "quorble-print " QUORBLE_VERSION "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(described(c.arguments));
    const PipedRun run = print_run(c.arguments);
    EXPECT_EQ(run.status, ExitStatus::exited(0));
    EXPECT_EQ(run.out, c.output);
    EXPECT_EQ(run.err, "");
  }
}

TEST(Print, SeedValueOfEachRunIsToldWithVerbose) {
  // Without a seed option every run draws its own: five runs drawing one value would be a
  // chance of 1 in 65536^4.
  std::set<std::string> seen;
  for (int i = 0; i < 5; ++i) {
    const PipedRun run = print_run({"-v", "-n", "8", BESTIARY});
    ASSERT_EQ(run.status, ExitStatus::exited(0));
    ASSERT_TRUE(run.err.starts_with("quorble-print: seed value ")) << run.err;
    ASSERT_EQ(run.err.back(), '\n');
    const std::string value = run.err.substr(26, run.err.size() - 27);
    ASSERT_FALSE(value.empty());
    ASSERT_EQ(value.find_first_not_of("0123456789"), std::string::npos) << run.err;
    ASSERT_LE(std::stoul(value), 65535u);
    seen.insert(value);
    // The value told repeats the run.
    const PipedRun again = print_run({"--seed-value", value, "-n", "8", BESTIARY});
    EXPECT_EQ(again.out, run.out);
    EXPECT_EQ(again.err, "");
  }
  EXPECT_GT(seen.size(), 1u);

  const PipedRun word = print_run({"-v", "-s", "abc", "source.txt"});
  EXPECT_EQ(word.err, "quorble-print: seed value 294\n");
  EXPECT_EQ(word.out, FOX + "\n");
}

// Each pass that replaced something is an entry, up to the pass cap for a cycle and up to the
// pass that reached the length limit; an empty entry after each text.
TEST(Print, PassesOfACycleAndOfATextCutAtTheLimit) {
  const PipedRun cycle = print_run({"--passes", "source.txt"}, "a: {$b};\nb: {$a};\n");
  ASSERT_EQ(cycle.status, ExitStatus::exited(0));
  const std::vector<std::string> passes = entries(cycle.out);
  // The start text, MAX_PASSES passes, the empty entry.
  ASSERT_EQ(passes.size(), static_cast<size_t>(MAX_PASSES + 2));
  for (size_t i = 0; i + 1 < passes.size(); ++i) {
    ASSERT_EQ(passes[i], i % 2 == 0 ? "$b" : "$a") << "entry " << i;
  }
  EXPECT_EQ(passes.back(), "");
  const PipedRun text = print_run({"source.txt"}, "a: {$b};\nb: {$a};\n");
  EXPECT_EQ(text.out, passes[passes.size() - 2] + "\n");

  const PipedRun growth = print_run({"--passes", "-n", "2", "source.txt"}, "a: {xy$a$a};\n");
  ASSERT_EQ(growth.status, ExitStatus::exited(0));
  const std::vector<std::string> grown = entries(growth.out);
  // Twice: "xy$a$a", then each pass doubling it until the one cut at the limit, then "".
  ASSERT_EQ(grown.size() % 2, 0u);
  const size_t per_text = grown.size() / 2;
  for (size_t t = 0; t < 2; ++t) {
    SCOPED_TRACE("text " + std::to_string(t + 1));
    EXPECT_EQ(grown[t * per_text], "xy$a$a");
    EXPECT_EQ(grown[t * per_text + per_text - 2].size(), static_cast<size_t>(MAX_TEXT_LENGTH));
    EXPECT_LT(grown[t * per_text + per_text - 3].size(), static_cast<size_t>(MAX_TEXT_LENGTH));
    EXPECT_EQ(grown[t * per_text + per_text - 1], "");
  }
}

TEST(Print, EndsQuietlyByTheSignalWhenTheReaderGoesAway) {
  PipedOptions options;
  options.stop_after_first_line = true;
  const PipedRun run =
      print_run({"-n", "1000000", "-s", "abc", "source.txt"}, FOX_OWL_SOURCE, options);
  EXPECT_EQ(run.status, ExitStatus::signaled(SIGPIPE));
  EXPECT_TRUE(run.out.starts_with(FOX + "\n"));
  EXPECT_EQ(run.err, "");
}

// A full pipe that does not block is waited for: no text is lost and no error is reported.
TEST(Print, NonBlockingOutputLosesNothing) {
  PipedOptions options;
  options.output_nonblocking = true;
  options.read_after = Duration{200};
  const PipedRun run =
      print_run({"-n", "200000", "-s", "abc", "source.txt"}, FOX_OWL_SOURCE, options);
  EXPECT_EQ(run.status, ExitStatus::exited(0));
  EXPECT_EQ(run.err, "");
  const PipedRun blocking = print_run({"-n", "200000", "-s", "abc", "source.txt"});
  EXPECT_EQ(run.out.size(), blocking.out.size());
  EXPECT_TRUE(run.out == blocking.out) << "the same texts as into a blocking pipe";
}

TEST(Print, WriteErrorOnAFullDeviceIsReportedWithStatus1) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"-n", "100000", "source.txt"},
        {"source.txt"},
        {"--help"},
        {"-V"}}) {
    SCOPED_TRACE(described(arguments));
    PipedOptions options;
    options.output_file = "/dev/full";
    const PipedRun run = print_run(arguments, FOX_OWL_SOURCE, options);
    EXPECT_EQ(run.status, ExitStatus::exited(1));
    EXPECT_EQ(run.err, "quorble-print: write error: No space left on device\n");
  }
}

TEST(Print, ManyTextsGoOutInFewLargeWrites) {
  // What the program writes besides its output (a sanitizer's run-time, say) is the count of a
  // run that writes nothing.
  const PipedRun silent = print_run({"-n", "0", "source.txt"});
  ASSERT_EQ(silent.out, "");
  ASSERT_GE(silent.write_calls, 0) << "no count of write calls in /proc";
  const PipedRun run = print_run({"-n", "100000", "-s", "abc", "source.txt"});
  ASSERT_EQ(run.status, ExitStatus::exited(0));
  ASSERT_EQ(entries(run.out).size(), 100000u);
  // A write blocks until a pipe has taken all of it, so each block is one call.
  const long blocks =
      static_cast<long>((run.out.size() + TextOutput::BLOCK_SIZE - 1) / TextOutput::BLOCK_SIZE);
  EXPECT_EQ(run.write_calls - silent.write_calls, blocks);
  EXPECT_LT(blocks, 50);
}

// Bytes that act on a terminal: ESC, a C1 control as UTF-8 and on its own, a right-to-left
// override; then a character of two bytes, which a UTF-8 locale shows and the C locale cannot.
const std::string HOSTILE =
    "a\x1b[2Jb\xc2\x9b"
    "c\x9b"
    "d\xe2\x80\xae"
    "e\xc3\xa9";

TEST(Print, OnATerminalNoByteOfATextActsOnIt) {
  struct Case {
    const char* title;
    std::string lang;
    bool terminal_utf8;
    std::vector<std::string> arguments;
    std::string written;  // what reaches the terminal, its line feed as CR LF
  } cases[] = {
      {"UTF-8 locale", "C.UTF-8", true, {"source.txt"}, "a?[2Jb?c?d?e\xc3\xa9\r\n"},
      {"C locale", "C", false, {"source.txt"}, "a?[2Jb??c?d???e??\r\n"},
      {"--raw", "C.UTF-8", true, {"--raw", "source.txt"}, HOSTILE + "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    Options options = with_source("s: {" + HOSTILE + "};\n");
    options.program = PRINT_PROGRAM;
    options.lang = c.lang;
    options.terminal_utf8 = c.terminal_utf8;
    Session s(c.arguments, options);
    EXPECT_EQ(s.wait_exit(), ExitStatus::exited(0));
    EXPECT_EQ(s.output(), c.written);
    EXPECT_EQ(s.stderr_text(), "");
    if (c.written != HOSTILE + "\r\n") {
      // The text stands on the last row but one, the earlier rows scrolled up under it.
      EXPECT_EQ(s.screen_row(22), "earlier shell output, line 23");
      EXPECT_EQ(s.screen_row(23), c.terminal_utf8 ? "a?[2Jb?c?d?e\xc3\xa9" : "a?[2Jb??c?d???e??");
      EXPECT_EQ(s.cursor(), (Position{24, 0}));
    }
  }
  // Into a pipe the bytes go out as they are.
  const PipedRun piped = print_run({"source.txt"}, "s: {" + HOSTILE + "};\n");
  EXPECT_EQ(piped.out, HOSTILE + "\n");
}

}  // namespace
}  // namespace e2e
