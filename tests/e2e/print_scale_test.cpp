// quorble-print's texts at scale, each against what the test finds on its own with the engine:
// --all and --counts against a plain loop over the 65536 start states, --unique against the
// stream followed until the state at the start of a text comes round, the same bytes on any
// number of threads, the JSON lines read back by Python's own decoder, and the options that
// cannot go together.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "generate/engine.h"
#include "generate/random.h"
#include "harness.h"
#include "piped_run.h"
#include "templates/source_reader.h"
#include "tests/random_grammar.h"
#include "tests/state_loop.h"

namespace e2e {
namespace {

const std::string PRINT_PROGRAM = QUORBLE_PRINT_BINARY;
const std::string SOURCE_DIR = QUORBLE_SOURCE_DIR;
const std::string TRY_HELP = "Try 'quorble-print --help' for more information.\n";

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

Grammar engine_grammar(const std::string& source) {
  std::FILE* file = fmemopen(const_cast<char*>(source.data()), source.size(), "r");
  TemplateTable table;
  EXPECT_EQ(parse_source(table, file).kind, ReadErrorKind::None);
  std::fclose(file);
  return Grammar(std::move(table));
}

// The sources the tests run on, by a name to show: the examples, the story of the bench and
// random grammars with every kind of byte.
std::vector<std::pair<std::string, std::string>> sources() {
  std::vector<std::pair<std::string, std::string>> all;
  for (const char* example : {"bestiary", "islands", "mystery", "poem", "tavern", "weather"}) {
    all.emplace_back(example, file_bytes(SOURCE_DIR + "/examples/" + example + ".txt"));
  }
  all.emplace_back("story-41", file_bytes(SOURCE_DIR + "/bench/story-41.txt"));
  for (unsigned seed : {3u, 5u, 6u, 11u}) {
    all.emplace_back("random grammar " + std::to_string(seed), random_grammar::source(seed));
  }
  return all;
}

PipedRun run_on(const std::string& source, std::vector<std::string> arguments) {
  CaseFolder folder({{"source.txt", source}});
  PipedOptions options;
  options.directory = folder.path();
  arguments.push_back("source.txt");
  return run_piped(PRINT_PROGRAM, arguments, options);
}

// One source a case, so that they run side by side.
class PrintAll : public ::testing::TestWithParam<size_t> {};

TEST_P(PrintAll, EveryDistinctTextAsAPlainLoopOverTheStatesFindsItOnAnyNumberOfThreads) {
  {
    const auto [name, source] = sources()[GetParam()];
    SCOPED_TRACE(name);
    const std::vector<state_loop::Text> texts = state_loop::every_text(engine_grammar(source));
    std::string all;
    std::string counted;
    for (const state_loop::Text& t : texts) {
      all += t.text + '\0';
      counted += std::to_string(t.count) + "\t" + t.text + '\0';
    }
    const PipedRun plain = run_on(source, {"--all", "-0"});
    EXPECT_EQ(plain.status, ExitStatus::exited(0)) << plain.err;
    EXPECT_EQ(plain.out, all);
    const PipedRun run = run_on(source, {"--all", "--counts", "-0"});
    EXPECT_EQ(run.status, ExitStatus::exited(0)) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, counted);
    // The states shared out among threads give the same bytes (on the long texts of the story,
    // and on the random grammars' short ones).
    if (name != "story-41" && !name.starts_with("random")) return;
    for (const char* jobs : {"3", "0"}) {
      EXPECT_EQ(run_on(source, {"--all", "--counts", "-0", "-j", jobs}).out, counted)
          << "-j " << jobs;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sources, PrintAll, ::testing::Range(size_t{0}, sources().size()));

// The stream from a word followed as the generator goes: the state each text starts from, until
// one comes round again. Lead-in plus cycle is then the number of texts made.
struct Followed {
  size_t made = 0;
  std::vector<std::string> distinct;  // in the order first made
  std::vector<size_t> first_index;    // where each was first made
};

Followed follow(const Grammar& grammar, const std::string& word) {
  Followed followed;
  TextStream stream;
  seed_random(stream.random, word.c_str());
  std::set<unsigned> starts;
  std::set<std::string> seen;
  for (;; ++followed.made) {
    if (!starts.insert(random_run_begin(stream.random) >> 16).second) break;
    engine_generate(grammar, stream);
    const std::string text(engine_text(stream));
    if (seen.insert(text).second) {
      followed.distinct.push_back(text);
      followed.first_index.push_back(followed.made);
    }
  }
  return followed;
}

std::string joined(const std::vector<std::string>& texts, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += texts[i] + '\0';
  return out;
}

std::string no_more(size_t written) {
  return "quorble-print: no more distinct texts from this seed (" + std::to_string(written) +
         " written)\n";
}

TEST(PrintUnique, StopsExactlyOnceTheStreamHasComeRoundItsCycle) {
  const std::vector<std::pair<std::string, std::string>> all = sources();
  for (const auto& [name, source] : {all[0], all[6], all[7], all[10]}) {
    const Grammar grammar = engine_grammar(source);
    for (const std::string word : {"", "abc", "xyz", "Quorble"}) {
      SCOPED_TRACE(name + ", word '" + word + "'");
      const Followed f = follow(grammar, word);
      const size_t n = f.distinct.size();
      const PipedRun run = run_on(source, {"--unique", "-0", "-s", word});
      EXPECT_EQ(run.status, ExitStatus::exited(0));
      EXPECT_EQ(run.out, joined(f.distinct, n)) << f.made << " texts made";
      EXPECT_EQ(run.err, no_more(n));
      // -n counts the texts written: short of them, no message; past them, the message.
      const PipedRun fewer =
          run_on(source, {"--unique", "-0", "-s", word, "-n", std::to_string(n - 1)});
      EXPECT_EQ(fewer.out, joined(f.distinct, n - 1));
      EXPECT_EQ(fewer.err, "");
      const PipedRun more =
          run_on(source, {"--unique", "-0", "-s", word, "-n", std::to_string(n + 1)});
      EXPECT_EQ(more.out, run.out);
      EXPECT_EQ(more.err, no_more(n));
      // Each JSON line's index is the text's place in the stream, the texts left out counted.
      const PipedRun json = run_on(source, {"--unique", "--format", "jsonl", "-s", word});
      size_t line = 0;
      for (size_t at = 0; at < json.out.size() && line < n; ++line) {
        const std::string head = "{\"index\": " + std::to_string(f.first_index[line]) + ", ";
        EXPECT_EQ(json.out.compare(at, head.size(), head), 0) << "line " << line;
        at = json.out.find('\n', at) + 1;
      }
      EXPECT_EQ(line, n);
    }
  }
}

TEST(PrintJobs, OneGeneratorsStreamIsTheSameOnAnyNumberOfThreads) {
  const std::string bestiary = sources()[0].second;
  const PipedRun one = run_on(bestiary, {"-n", "300", "-s", "abc"});
  for (const char* jobs : {"3", "0"}) {
    for (std::vector<std::string> extra :
         {std::vector<std::string>{"-n", "300"}, {"--unique"}, {"--passes", "-n", "300"}}) {
      const PipedRun solo = run_on(bestiary, [&] {
        auto a = extra;
        a.insert(a.end(), {"-s", "abc"});
        return a;
      }());
      extra.insert(extra.end(), {"-s", "abc", "-j", jobs});
      const PipedRun run = run_on(bestiary, extra);
      EXPECT_EQ(run.out, solo.out) << "-j " << jobs;
      EXPECT_EQ(run.err, solo.err);
    }
  }
  EXPECT_EQ(run_on(bestiary, {"-n", "300", "-s", "abc", "-j", "4"}).out, one.out);
}

// Reads the JSON lines of --format jsonl back with Python's decoder, beside the same texts written
// raw with zero bytes after them, and says what differs: the keys and their order, the index or
// state, and the text, which must be the raw bytes as Python's UTF-8 decoder replaces errors.
// argv: the kind (stream, passes, all, counts), the JSON lines, the raw output.
const char* const READ_BACK = R"(
import json, sys
kind, lines, raw = sys.argv[1], open(sys.argv[2], 'rb').read(), open(sys.argv[3], 'rb').read()
entries = [e.decode('utf-8', errors='replace') for e in raw.split(b'\0')[:-1]]
objects = [json.loads(line) for line in lines.decode('utf-8').split('\n')[:-1]]
if kind == 'passes':
    groups, group = [], []
    for e in entries:
        if e == '':
            groups.append(group)
            group = []
        else:
            group.append(e)
    entries = groups
for i, (o, e) in enumerate(zip(objects, entries)):
    if kind == 'stream':
        want = {'index': i, 'text': e}
    elif kind == 'passes':
        want = {'index': i, 'text': e[-1], 'passes': e}
    elif kind == 'counts':
        count, text = e.split('\t', 1)
        want = {'count': int(count), 'text': text}
    else:
        want = {'text': e}
    if kind in ('all', 'counts'):
        o.pop('state')
    if o != want or list(o) != list(want):
        print('line', i, 'is', o, 'not', want)
        break
if len(objects) != len(entries):
    print(len(objects), 'lines for', len(entries), 'texts')
)";

TEST(PrintJsonl, TheLinesParseAndGiveBackTheTexts) {
  const std::vector<std::pair<std::string, std::string>> all = sources();
  for (const auto& [name, source] : {all[0], all[7], all[8], all[9], all[10]}) {
    SCOPED_TRACE(name);
    CaseFolder folder({{"source.txt", source}});
    struct Kind {
      const char* name;
      std::vector<std::string> arguments;
    } kinds[] = {
        {"stream", {"-n", "200", "-s", "abc"}},
        {"passes", {"--passes", "-n", "40", "-s", "xyz"}},
        {"all", {"--all"}},
        {"counts", {"--all", "--counts"}},
    };
    for (const Kind& kind : kinds) {
      SCOPED_TRACE(kind.name);
      // Every text of the bestiary is made by the others already: its long texts are for the
      // stream.
      if (name == "bestiary" && kind.arguments[0] == "--all") continue;
      PipedOptions options;
      options.directory = folder.path();
      std::vector<std::string> arguments = kind.arguments;
      arguments.insert(arguments.end(), {"--format", "jsonl", "source.txt"});
      options.output_file = folder.path() + "/lines.jsonl";
      ASSERT_EQ(run_piped(PRINT_PROGRAM, arguments, options).status, ExitStatus::exited(0));
      arguments = kind.arguments;
      arguments.insert(arguments.end(), {"-0", "source.txt"});
      options.output_file = folder.path() + "/raw";
      ASSERT_EQ(run_piped(PRINT_PROGRAM, arguments, options).status, ExitStatus::exited(0));
      PipedOptions plain;
      plain.directory = folder.path();
      const PipedRun tool =
          run_piped("/usr/bin/python3", {"-m", "json.tool", "--json-lines", "lines.jsonl"}, plain);
      EXPECT_EQ(tool.status, ExitStatus::exited(0)) << tool.err;
      const PipedRun read =
          run_piped("/usr/bin/python3", {"-c", READ_BACK, kind.name, "lines.jsonl", "raw"}, plain);
      EXPECT_EQ(read.status, ExitStatus::exited(0)) << read.err;
      EXPECT_EQ(read.out, "");
    }
  }
}

// The fixed form of the objects, key order and separators, and the lowest state of --all.
TEST(PrintJsonl, ObjectsHaveTheirKeysInOrderWithTheirSeparators) {
  const std::string source = "s: {I saw $n.};\nn: {a \"fox\"} | {an owl};\n";
  // The state 0 steps to 8191, below half: "a fox"; 1 to 27820, also; 2 to 47449, above.
  struct Case {
    std::vector<std::string> arguments;
    std::string out;
  } cases[] = {
      {{"-n", "2", "-s", "abc"},
       "{\"index\": 0, \"text\": \"I saw a \\\"fox\\\".\"}\n"
       "{\"index\": 1, \"text\": \"I saw a \\\"fox\\\".\"}\n"},
      {{"--passes", "-s", "abc"},
       "{\"index\": 0, \"text\": \"I saw a \\\"fox\\\".\", \"passes\": [\"I saw $n.\", "
       "\"I saw a \\\"fox\\\".\"]}\n"},
      {{"--all"},
       "{\"state\": 0, \"text\": \"I saw a \\\"fox\\\".\"}\n"
       "{\"state\": 2, \"text\": \"I saw an owl.\"}\n"},
      {{"--all", "--counts"},
       "{\"state\": 0, \"count\": 32768, \"text\": \"I saw a \\\"fox\\\".\"}\n"
       "{\"state\": 2, \"count\": 32768, \"text\": \"I saw an owl.\"}\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.end(), {"--format", "jsonl"});
    const PipedRun run = run_on(source, arguments);
    EXPECT_EQ(run.status, ExitStatus::exited(0));
    EXPECT_EQ(run.out, c.out);
  }
}

TEST(PrintOptionsTogether, ThoseThatCannotGoTogetherAreAUsageError) {
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{"--all", "-n", "3"}, "--all cannot be used with --count"},
      {{"--count=0", "--all"}, "--all cannot be used with --count"},
      {{"--all", "-s", "abc"}, "--all cannot be used with --seed"},
      {{"--all", "--seed-value", "7"}, "--all cannot be used with --seed-value"},
      {{"--wide", "--all"}, "--all cannot be used with --wide"},
      {{"--all", "--start", "0"}, "--all cannot be used with --start"},
      {{"--all", "--wide", "--seed-value", "70000"}, "--all cannot be used with --seed-value"},
      {{"--all", "--unique"}, "--all cannot be used with --unique"},
      {{"--passes", "--all"}, "--all cannot be used with --passes"},
      {{"--counts"}, "--counts needs --all"},
      {{"--counts", "-n", "5"}, "--counts needs --all"},
      {{"--format", "jsonl", "-0"}, "--format jsonl cannot be used with --null"},
      {{"--null", "--all", "--format=jsonl"}, "--format jsonl cannot be used with --null"},
      {{"--format", "xml"}, "invalid format 'xml' (text or jsonl)"},
      {{"--format", "jsonl", "--format", "csv"}, "invalid format 'csv' (text or jsonl)"},
      {{"-j", "x"}, "invalid number of jobs 'x' (0 to 1024)"},
      // The 16-bit generator's seed values end at 65535, whatever else is given.
      {{"--seed-value", "65536"}, "invalid seed value '65536' (0 to 65535)"},
      {{"--all", "--seed-value", "70000"}, "invalid seed value '70000' (0 to 65535)"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.arguments) shown += "[" + a + "] ";
    SCOPED_TRACE(shown);
    const PipedRun run = run_on("s: {x};\n", c.arguments);
    EXPECT_EQ(run.status, ExitStatus::exited(2));
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "quorble-print: " + c.message + "\n" + TRY_HELP);
  }
}

}  // namespace
}  // namespace e2e
