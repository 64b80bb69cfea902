/*
 * Turns the argument list of quorble-print into a PrintCommandLine: the options of a run, or help,
 * version or a failure with its message. A CommandLineReader splits the arguments by the OPTIONS
 * table and hands over one option at a time; apply writes it into the result, and the loop stops
 * once the action is no longer Print. Checks that need the whole reading follow in a fixed order:
 * a seed value held back for want of --wide, the reader's own error, the number of operands,
 * options that exclude one another. The source is filled in only when these have passed.
 */
#include "print/print_options.h"

#include <optional>

#include "common/command_line.h"
#include "common/utf8.h"

// The first line repeats PRINT_USAGE and has to change with it. Limits and defaults are typed out
// here too, so a new MAX_SEED_VALUE or default count needs an edit in this text as well.
const std::string_view PRINT_HELP =
    "Usage: quorble-print [OPTION]... SOURCE\n"
    "Write random texts made from the templates in SOURCE to standard output, each\n"
    "followed by a line feed. With SOURCE \"-\", read standard input.\n"
    "\n"
    "  -n, --count N        write N texts (default 1; 0 only checks SOURCE)\n"
    "  -s, --seed WORD      seed with WORD, as typed at the seed prompt of quorble:\n"
    "                       the same word gives the same texts\n"
    "      --seed-value N   seed with the number N (0 to 65535; with --wide, 0 to\n"
    "                       18446744073709551615)\n"
    "      --wide           draw from the 64-bit generator: the stream does not come\n"
    "                       round, and every word is a seed of its own\n"
    "      --start K        begin at text K of the stream (from 0): as if the texts\n"
    "                       before it had been written, without them\n"
    "  -v, --verbose        write the seed value to standard error\n"
    "  -0, --null           end each text with a zero byte instead of a line feed\n"
    "      --passes         write the start text and the output of every pass that\n"
    "                       replaced something, then an empty entry, for each text\n"
    "      --raw            on a terminal too, write the bytes of the texts as they\n"
    "                       are (else controls and bytes the locale cannot show\n"
    "                       become \"?\")\n"
    "      --unique         write no text twice: -n N texts that differ, or without\n"
    "                       -n until the stream gives no new text\n"
    "      --all            write every text the templates can give, once each, in\n"
    "                       the order of the first of the 65536 generator states\n"
    "                       that gives it (no -n, seed, --wide, --start, --unique\n"
    "                       or --passes)\n"
    "      --counts         with --all, write before each text the number of states\n"
    "                       that give it, and a tab\n"
    "  -j, --jobs N         make the texts on N threads (0: one a core); the output\n"
    "                       stays the same\n"
    "      --format FORMAT  text (the default), or jsonl: a JSON object a line,\n"
    "                       {\"index\": I, \"text\": \"...\"}\n"
    "  -h, --help           write this help and exit\n"
    "  -V, --version        write the version and exit\n"
    "\n"
    "Without --seed or --seed-value the seed is drawn from the system's random\n"
    "source, so runs differ.\n"
    "\n"
    "Exit status: 0 when every text was written, 1 when SOURCE cannot be read or\n"
    "holds no templates, or on a write error, 2 for a bad option.\n";

namespace {

// Ties a row of OPTIONS to its case in apply. The switch there has no default, so an id without a
// case would be accepted on the command line and change nothing.
enum OptionId {
  COUNT,
  SEED,
  SEED_VALUE,
  WIDE,
  START,
  VERBOSE,
  NULL_SEPARATOR,
  PASSES,
  RAW,
  UNIQUE,
  ALL,
  COUNTS,
  JOBS,
  FORMAT,
  HELP,
  VERSION
};

// A row holds the short letter (0 for none), the long name, whether an argument is taken, and the
// id. Long names can be shortened to a unique beginning, so a new name may make a shortening
// ambiguous that works today: --s already fits seed, seed-value and start.
constexpr CommandOption OPTIONS[] = {
    {'n', "count", true, COUNT},
    {'s', "seed", true, SEED},
    {0, "seed-value", true, SEED_VALUE},
    {0, "wide", false, WIDE},
    {0, "start", true, START},
    {'v', "verbose", false, VERBOSE},
    {'0', "null", false, NULL_SEPARATOR},
    {0, "passes", false, PASSES},
    {0, "raw", false, RAW},
    {0, "unique", false, UNIQUE},
    {0, "all", false, ALL},
    // Whole only: every beginning of "count" still names --count.
    {0, "counts", false, COUNTS, true},
    {'j', "jobs", true, JOBS},
    {0, "format", true, FORMAT},
    {'h', "help", false, HELP},
    {'V', "version", false, VERSION},
};

constexpr std::string_view PROGRAM = "quorble-print: ";

// A value as a message quotes it, shown so that nothing in it acts on a terminal.
std::string quoted(std::string_view text, bool utf8) {
  std::string out = "'";
  out += shown_text(text, utf8);
  out += '\'';
  return out;
}

// A number of decimal digits only, at most maximum; nothing for anything else.
std::optional<uint64_t> whole_number(std::string_view text, uint64_t maximum) {
  // Without this an empty argument, as in --count=, would skip the loop and count as 0.
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<uint64_t>(c - '0');
    // Tested before the multiplication, so that value * 10 + digit can neither pass maximum nor
    // wrap. With maximum 1024 and value 102, digit 4 gives 1020 / 10 = 102 and is taken; digit 5
    // gives 1019 / 10 = 101 and is refused. maximum has to be at least 9, or the subtraction could
    // wrap.
    if (value > (maximum - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Makes result a failure, with its one line.
void fail(PrintCommandLine& result, const std::string& what) {
  // Replaces any earlier action and message, so the last call decides what is reported.
  result.action = PrintAction::Fail;
  result.error = std::string(PROGRAM) + what + "\n";
}

// The message for a seed value that is no number of the range.
void fail_seed_value(PrintCommandLine& result, std::string_view argument, bool wide, bool utf8) {
  // The range named is the one known at the call: a malformed number standing before --wide is
  // reported with 0 to 65535.
  fail(result, "invalid seed value " + quoted(argument, utf8) + " (0 to " +
                   (wide ? std::to_string(MAX_WIDE_SEED_VALUE) : std::to_string(MAX_SEED_VALUE)) +
                   ")");
}

// Sets what one option asks for; a bad number fails. too_high_seed_value: the first seed value
// above MAX_SEED_VALUE read before any --wide, empty while there is none.
void apply(PrintCommandLine& result, int id, std::string_view argument, bool utf8,
           std::string_view& too_high_seed_value) {
  PrintOptions& o = result.options;
  switch (id) {
    case COUNT:
      if (auto n = whole_number(argument, MAX_COUNT)) {
        // MAX_COUNT is the largest int64_t, so the cast keeps the value. count_given tells "-n 1"
        // from no -n, which count cannot, as its default is 1; --all refuses the first and takes
        // the second.
        o.count = static_cast<int64_t>(*n);
        o.count_given = true;
      } else {
        fail(result, "invalid count " + quoted(argument, utf8) + " (0 to " +
                         std::to_string(MAX_COUNT) + ")");
      }
      break;
    case SEED:
      // Both seed options set seed_from, which makes the later one win; the other one's field
      // keeps what it held.
      o.seed_from = SeedFrom::Word;
      o.seed_word = std::string(argument);
      break;
    case SEED_VALUE:
      // Read against the 64-bit range even without --wide, which may still follow. Only what is no
      // number, or exceeds 64 bits, fails here.
      if (auto n = whole_number(argument, MAX_WIDE_SEED_VALUE)) {
        o.seed_from = SeedFrom::Value;
        o.seed_value = *n;
        // Notes the value instead of failing: 65536 is fine if --wide comes later. The first such
        // value stays noted even when a later one is in range. An accepted argument has at least
        // one digit, so an empty view can stand for "none".
        if (*n > MAX_SEED_VALUE && !o.wide && too_high_seed_value.empty()) {
          too_high_seed_value = argument;
        }
      } else {
        fail_seed_value(result, argument, o.wide, utf8);
      }
      break;
    case WIDE: o.wide = true; break;
    case START:
      if (auto n = whole_number(argument, MAX_START)) {
        o.start = *n;
        o.start_given = true;
      } else {
        fail(result, "invalid start " + quoted(argument, utf8) + " (0 to " +
                         std::to_string(MAX_START) + ")");
      }
      break;
    case VERBOSE: o.verbose = true; break;
    case NULL_SEPARATOR: o.separator = '\0'; break;
    case PASSES: o.passes = true; break;
    case RAW: o.raw = true; break;
    case UNIQUE: o.unique = true; break;
    case ALL: o.all = true; break;
    case COUNTS: o.counts = true; break;
    case JOBS:
      if (auto n = whole_number(argument, MAX_JOBS)) {
        o.jobs = static_cast<unsigned>(*n);
      } else {
        fail(result, "invalid number of jobs " + quoted(argument, utf8) + " (0 to " +
                         std::to_string(MAX_JOBS) + ")");
      }
      break;
    case FORMAT:
      if (argument == "text") {
        o.format = OutputFormat::Text;
      } else if (argument == "jsonl") {
        o.format = OutputFormat::Jsonl;
      } else {
        fail(result, "invalid format " + quoted(argument, utf8) + " (text or jsonl)");
      }
      break;
    case HELP: result.action = PrintAction::Help; break;
    case VERSION: result.action = PrintAction::Version; break;
  }
}

// The first pair of options that cannot go together, as the line that says so; empty when
// there is none.
std::string combination_error(const PrintOptions& o) {
  if (o.all) {
    // --all makes the texts of every state of the 16-bit generator: no stream, so nothing that
    // picks or cuts one, and no other generator (the wide one's states are too many to go
    // through).
    const std::pair<bool, const char*> excluded[] = {
        {o.count_given, "--count"},
        {o.seed_from == SeedFrom::Word, "--seed"},
        {o.seed_from == SeedFrom::Value, "--seed-value"},
        {o.wide, "--wide"},
        {o.start_given, "--start"},
        {o.unique, "--unique"},
        {o.passes, "--passes"},
    };
    // The order of the rows decides which name is told: --all --wide -n 2 names --count. seed_from
    // holds just the last seed option, so only that one can be named.
    for (const auto& [given, name] : excluded) {
      if (given) return std::string("--all cannot be used with ") + name;
    }
  }
  if (o.counts && !o.all) return "--counts needs --all";
  // Judged by the final values: --format jsonl followed by --format text goes with --null.
  if (o.format == OutputFormat::Jsonl && o.separator == '\0') {
    return "--format jsonl cannot be used with --null";
  }
  return {};
}

}  // namespace

PrintCommandLine parse_print_command_line(const std::vector<std::string_view>& arguments,
                                          bool utf8) {
  PrintCommandLine result;
  CommandLineReader reader(OPTIONS, arguments, utf8);
  std::string_view too_high_seed_value;
  // The action is tested first, so after --help or a failure the reader takes no further argument.
  // The loop also ends when the reader meets an error of its own, which is looked at below.
  while (result.action == PrintAction::Print && reader.next()) {
    apply(result, reader.option().id, reader.argument(), utf8, too_high_seed_value);
  }
  // Only the 16-bit generator's range was known when the value was read; whatever ended the
  // reading came after it.
  if (!too_high_seed_value.empty() && !result.options.wide) {
    fail_seed_value(result, too_high_seed_value, false, utf8);
    return result;
  }
  if (result.action != PrintAction::Print) return result;
  const std::vector<std::string_view>& operands = reader.operands();
  // Comes before the operands are counted, since a reader stopped by an error may not have reached
  // SOURCE: "--bogus t.txt" must not be told as a missing one.
  if (!reader.error().empty()) {
    fail(result, reader.error());
  } else if (operands.empty()) {
    fail(result, "missing SOURCE");
  } else if (operands.size() > 1) {
    fail(result, "extra SOURCE " + quoted(operands[1], utf8));
  } else if (const std::string error = combination_error(result.options); !error.empty()) {
    fail(result, error);
  } else {
    result.options.source = std::string(operands[0]);
  }
  return result;
}
