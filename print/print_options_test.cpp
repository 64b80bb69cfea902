/*
 * Runs parse_print_command_line over tables of argument lists. Accepted lines are compared through
 * summary, which renders the options as one line; lines around --help and --version by their
 * action alone; refused lines by their whole message. The rows have no names, so each loop puts
 * the arguments into the trace of a failing check. The last test looks at the help text instead:
 * its usage line, the options it names and the width of its lines.
 */
#include "print/print_options.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

// The tables here all run with utf8 false. The views in them refer to string literals, which last
// as long as the program, so copying a row's vector for the call leaves them valid.
PrintCommandLine parse(std::vector<std::string_view> arguments, bool utf8 = false) {
  return parse_print_command_line(arguments, utf8);
}

// What a run is asked to do, as one line, so a table row can say it plainly.
std::string summary(const PrintOptions& o) {
  // The word is put in quotes so that an empty one stays visible: --seed "" gives "word ''", no
  // seed option gives "system".
  std::string seed = o.seed_from == SeedFrom::Word    ? "word '" + o.seed_word + "'"
                     : o.seed_from == SeedFrom::Value ? "value " + std::to_string(o.seed_value)
                                                      : "system";
  // Count, seed and source are always written, the rest only where it differs from its default,
  // which keeps the expected lines short. The parts come in the order of this expression, not in
  // that of the arguments. count_given and start_given are not shown, so "--start 0" reads the
  // same as no --start; a new option needs a part of its own here before a row can check it.
  return "count " + std::to_string(o.count) + ", seed " + seed + (o.verbose ? ", verbose" : "") +
         (o.separator == '\0' ? ", null" : "") + (o.passes ? ", passes" : "") +
         (o.raw ? ", raw" : "") + (o.wide ? ", wide" : "") +
         (o.start != 0 ? ", start " + std::to_string(o.start) : "") + (o.unique ? ", unique" : "") +
         (o.all ? ", all" : "") + (o.counts ? ", counts" : "") +
         (o.jobs != 1 ? ", jobs " + std::to_string(o.jobs) : "") +
         (o.format == OutputFormat::Jsonl ? ", jsonl" : "") + ", source '" + o.source + "'";
}

// Comparing the whole summary also catches an option that changes a field besides its own. In
// "-v0n12" the letters v and 0 take no argument, so reading goes on to n, which takes the rest,
// 12. "--seed-value=99999 --seed-value=5 --wi" is accepted although 99999 was noted as too high:
// --wide is set by the end of the reading, which lifts the complaint, and 5 remains as the later
// value.
TEST(PrintOptions, ReadsEveryOptionInEveryForm) {
  struct Case {
    std::vector<std::string_view> arguments;
    // Written in the order summary uses: "-0v" still expects "verbose, null", and --start before
    // --wide would still come out after it.
    std::string expected;
  } cases[] = {
      {{"t.txt"}, "count 1, seed system, source 't.txt'"},
      {{"-n", "3", "-s", "abc", "t.txt"}, "count 3, seed word 'abc', source 't.txt'"},
      {{"t.txt", "-s", "xyz", "-n", "4"}, "count 4, seed word 'xyz', source 't.txt'"},
      {{"--count=5", "t.txt"}, "count 5, seed system, source 't.txt'"},
      {{"--count", "5", "t.txt"}, "count 5, seed system, source 't.txt'"},
      {{"-n5", "t.txt"}, "count 5, seed system, source 't.txt'"},
      {{"-n", "0", "t.txt"}, "count 0, seed system, source 't.txt'"},
      {{"-n", "007", "t.txt"}, "count 7, seed system, source 't.txt'"},
      {{"-n", "9223372036854775807", "t.txt"},
       "count 9223372036854775807, seed system, source 't.txt'"},
      {{"--seed=a b", "t.txt"}, "count 1, seed word 'a b', source 't.txt'"},
      {{"--seed", "", "t.txt"}, "count 1, seed word '', source 't.txt'"},
      {{"-sabc", "t.txt"}, "count 1, seed word 'abc', source 't.txt'"},
      // An argument that looks like an option is taken as the argument it stands for.
      {{"-s", "-n", "t.txt"}, "count 1, seed word '-n', source 't.txt'"},
      {{"--seed", "--raw", "t.txt"}, "count 1, seed word '--raw', source 't.txt'"},
      {{"--seed-value", "65535", "t.txt"}, "count 1, seed value 65535, source 't.txt'"},
      {{"--seed-value=0", "t.txt"}, "count 1, seed value 0, source 't.txt'"},
      // The later of two seeds, and of two counts, counts.
      {{"-s", "abc", "--seed-value", "7", "t.txt"}, "count 1, seed value 7, source 't.txt'"},
      {{"--seed-value", "7", "-s", "abc", "-n", "2", "-n", "9", "t.txt"},
       "count 9, seed word 'abc', source 't.txt'"},
      {{"-v", "-0", "--passes", "--raw", "t.txt"},
       "count 1, seed system, verbose, null, passes, raw, source 't.txt'"},
      {{"--verbose", "--null", "t.txt"}, "count 1, seed system, verbose, null, source 't.txt'"},
      // A cluster of short options, the last taking the rest as its argument.
      {{"-v0n12", "t.txt"}, "count 12, seed system, verbose, null, source 't.txt'"},
      {{"-0v", "-n", "2", "t.txt"}, "count 2, seed system, verbose, null, source 't.txt'"},
      // A unique prefix of a long name stands for it; an exact name wins over a longer one.
      {{"--co=2", "--pass", "--r", "--nu", "--verb", "t.txt"},
       "count 2, seed system, verbose, null, passes, raw, source 't.txt'"},
      {{"--seed", "w", "--seed-", "9", "t.txt"}, "count 1, seed value 9, source 't.txt'"},
      // "-" is standard input; after "--" everything is an operand.
      {{"-"}, "count 1, seed system, source '-'"},
      {{"-n", "2", "--", "-n"}, "count 2, seed system, source '-n'"},
      {{"--", "-"}, "count 1, seed system, source '-'"},
      {{"--", "--help"}, "count 1, seed system, source '--help'"},
      // The options for texts at scale.
      {{"--unique", "-j", "4", "t.txt"}, "count 1, seed system, unique, jobs 4, source 't.txt'"},
      {{"--all", "--counts", "--jobs=0", "t.txt"},
       "count 1, seed system, all, counts, jobs 0, source 't.txt'"},
      {{"-j1024", "--format", "jsonl", "t.txt"},
       "count 1, seed system, jobs 1024, jsonl, source 't.txt'"},
      {{"--format=jsonl", "--format=text", "--passes", "t.txt"},
       "count 1, seed system, passes, source 't.txt'"},
      // --counts is named only whole: a beginning of it names --count, as before it came.
      {{"--coun=3", "--u", "t.txt"}, "count 3, seed system, unique, source 't.txt'"},
      {{"--counts", "--a", "t.txt"}, "count 1, seed system, all, counts, source 't.txt'"},
      // The wide generator takes any 64-bit seed value, --wide before the value or after it.
      {{"--wide", "--seed-value", "18446744073709551615", "t.txt"},
       "count 1, seed value 18446744073709551615, wide, source 't.txt'"},
      {{"--seed-value=65536", "-n", "2", "--wide", "t.txt"},
       "count 2, seed value 65536, wide, source 't.txt'"},
      {{"--seed-value=99999", "--seed-value=5", "--wi", "t.txt"},
       "count 1, seed value 5, wide, source 't.txt'"},
      {{"--wide", "-s", "abc", "t.txt"}, "count 1, seed word 'abc', wide, source 't.txt'"},
      {{"--start", "5", "t.txt"}, "count 1, seed system, start 5, source 't.txt'"},
      {{"--st=9223372036854775807", "--start", "0", "--start", "12", "t.txt"},
       "count 1, seed system, start 12, source 't.txt'"},
      {{"--start=9223372036854775807", "--wide", "t.txt"},
       "count 1, seed system, wide, start 9223372036854775807, source 't.txt'"},
  };
  for (const Case& c : cases) {
    // Brackets around each argument show where one ends and the next begins: "--seed", "" and
    // "t.txt" come out as [--seed] [] [t.txt], where a plain join would hide the empty one.
    std::string line;
    for (std::string_view a : c.arguments) line += "[" + std::string(a) + "] ";
    // Lasts until the end of this pass through the loop, so a failing check reports its own row
    // and not those before it.
    SCOPED_TRACE(line);
    const PrintCommandLine parsed = parse(c.arguments);
    // An assertion, because the options of a refused line are only partly filled in and comparing
    // them would hide the real cause. It leaves the test, so rows after a refused one are not run;
    // the parser's message is added to say why the line was refused.
    ASSERT_EQ(parsed.action, PrintAction::Print) << parsed.error;
    EXPECT_EQ(summary(parsed.options), c.expected);
  }
}

// Whatever ends the reading first decides the action. A cluster is handed over letter by letter,
// so "-hV" stops at h and "-Vh" at V. A seed value above 65535 is the exception, since it is
// judged after the reading: "--seed-value 70000 --help" fails. A --wide behind --help does not
// change that, as it is never read, while one between the two does. With --help in front, 70000
// itself is never reached.
TEST(PrintOptions, HelpAndVersionEndTheReadingWhereTheyStand) {
  struct Case {
    std::vector<std::string_view> arguments;
    // For the Fail rows only the action counts here; the wording is left to the next test.
    PrintAction action;
  } cases[] = {
      {{"--help"}, PrintAction::Help},
      {{"-h"}, PrintAction::Help},
      {{"--he"}, PrintAction::Help},
      {{"-V"}, PrintAction::Version},
      {{"--version"}, PrintAction::Version},
      {{"--vers"}, PrintAction::Version},
      // Without a source, with two, or before a bad option: what stands first counts.
      {{"a.txt", "b.txt", "--help"}, PrintAction::Help},
      {{"-V", "--bogus"}, PrintAction::Version},
      {{"-hV"}, PrintAction::Help},
      {{"-Vh"}, PrintAction::Version},
      {{"-n", "3", "--version", "-n", "x"}, PrintAction::Version},
      {{"--bogus", "--help"}, PrintAction::Fail},
      {{"-n", "x", "-V"}, PrintAction::Fail},
      // A seed value above the 16-bit generator's fails without a --wide before the end.
      {{"--seed-value", "70000", "--help"}, PrintAction::Fail},
      {{"--seed-value", "70000", "--help", "--wide"}, PrintAction::Fail},
      {{"--seed-value", "70000", "--wide", "--help"}, PrintAction::Help},
      {{"--help", "--seed-value", "70000"}, PrintAction::Help},
  };
  for (const Case& c : cases) {
    std::string line;
    for (std::string_view a : c.arguments) line += "[" + std::string(a) + "] ";
    SCOPED_TRACE(line);
    EXPECT_EQ(parse(c.arguments).action, c.action);
  }
}

// Each message is compared whole, from the program's name to the line feed. Complaints about
// unknown, ambiguous, missing or unwanted arguments are worded by the reader and only get the
// prefix; those about values and SOURCE are worded in print_options.cpp. Several rows sit one step
// beyond a limit the first test accepts: 9223372036854775808 after 9223372036854775807 for -n,
// 1025 after 1024 for -j, 65536 after 65535 for --seed-value.
TEST(PrintOptions, BadCommandLineNamesWhatIsWrongInOneLine) {
  // Two rows use 18446744073709551616, one more than 64 bits hold. It fails while being read, and
  // the range in the message depends on whether --wide was already seen: 0 to 65535 without it,
  // the 64-bit range with it in front. Quoted values are expected as typed, so 070000 keeps its
  // leading zero.
  struct Case {
    // A \x escape takes in as many hex digits as follow it. That is why the argument starting with
    // \x9b is made of two literals: in one, the 2 of "2J" would be read as part of the escape. The
    // J and the bracket in other rows are no hex digits and need no split.
    std::vector<std::string_view> arguments;
    // Where an argument holds a control byte, the text here has a doubled backslash: \\x1b stands
    // for the four visible characters the message must show, not for the byte itself.
    std::string error;
  } cases[] = {
      {{"--bogus", "t.txt"}, "quorble-print: unrecognized option '--bogus'\n"},
      {{"--bogus=1", "t.txt"}, "quorble-print: unrecognized option '--bogus'\n"},
      {{"--=1", "t.txt"}, "quorble-print: unrecognized option '--'\n"},
      {{"-x", "t.txt"}, "quorble-print: invalid option -- 'x'\n"},
      {{"-vx", "t.txt"}, "quorble-print: invalid option -- 'x'\n"},
      // A bad option's control bytes are shown, not sent to the terminal.
      {{"--\x1b[2J", "t.txt"}, "quorble-print: unrecognized option '--\\x1b[2J'\n"},
      {{"-\x1b", "t.txt"}, "quorble-print: invalid option -- '\\x1b'\n"},
      {{"-n", "1\x1b[2J", "t.txt"},
       "quorble-print: invalid count '1\\x1b[2J' (0 to 9223372036854775807)\n"},
      {{"t.txt",
        "\x9b"
        "2J"},
       "quorble-print: extra SOURCE '\\x9b2J'\n"},
      {{"--se", "1", "t.txt"},
       "quorble-print: option '--se' is ambiguous; possibilities: '--seed' '--seed-value'\n"},
      {{"--ver", "t.txt"},
       "quorble-print: option '--ver' is ambiguous; possibilities: '--verbose' '--version'\n"},
      {{"--raw=yes", "t.txt"}, "quorble-print: option '--raw' doesn't allow an argument\n"},
      {{"--pa=1", "t.txt"}, "quorble-print: option '--passes' doesn't allow an argument\n"},
      {{"t.txt", "--count"}, "quorble-print: option '--count' requires an argument\n"},
      {{"t.txt", "--seed-value"}, "quorble-print: option '--seed-value' requires an argument\n"},
      {{"t.txt", "-n"}, "quorble-print: option requires an argument -- 'n'\n"},
      {{"t.txt", "-vs"}, "quorble-print: option requires an argument -- 's'\n"},
      {{"-n", "x", "t.txt"}, "quorble-print: invalid count 'x' (0 to 9223372036854775807)\n"},
      {{"-n", "", "t.txt"}, "quorble-print: invalid count '' (0 to 9223372036854775807)\n"},
      {{"--count=", "t.txt"}, "quorble-print: invalid count '' (0 to 9223372036854775807)\n"},
      {{"-n", "-1", "t.txt"}, "quorble-print: invalid count '-1' (0 to 9223372036854775807)\n"},
      {{"-n", "+1", "t.txt"}, "quorble-print: invalid count '+1' (0 to 9223372036854775807)\n"},
      {{"-n", " 1", "t.txt"}, "quorble-print: invalid count ' 1' (0 to 9223372036854775807)\n"},
      {{"-n", "1e3", "t.txt"}, "quorble-print: invalid count '1e3' (0 to 9223372036854775807)\n"},
      {{"-n", "9223372036854775808", "t.txt"},
       "quorble-print: invalid count '9223372036854775808' (0 to 9223372036854775807)\n"},
      {{"-n", "99999999999999999999", "t.txt"},
       "quorble-print: invalid count '99999999999999999999' (0 to 9223372036854775807)\n"},
      {{"--seed-value", "65536", "t.txt"},
       "quorble-print: invalid seed value '65536' (0 to 65535)\n"},
      {{"--seed-value=-1", "t.txt"}, "quorble-print: invalid seed value '-1' (0 to 65535)\n"},
      {{"--seed-value=abc", "t.txt"}, "quorble-print: invalid seed value 'abc' (0 to 65535)\n"},
      {{"-j", "1025", "t.txt"}, "quorble-print: invalid number of jobs '1025' (0 to 1024)\n"},
      {{"--jobs=-1", "t.txt"}, "quorble-print: invalid number of jobs '-1' (0 to 1024)\n"},
      {{"--format", "JSON", "t.txt"}, "quorble-print: invalid format 'JSON' (text or jsonl)\n"},
      {{"--format=", "t.txt"}, "quorble-print: invalid format '' (text or jsonl)\n"},
      // A seed value too high for the 16-bit generator is told once the reading has ended, and
      // in place of what ended it, since it came first; a later value does not undo it.
      {{"t.txt", "--seed-value", "70000"},
       "quorble-print: invalid seed value '70000' (0 to 65535)\n"},
      {{"--seed-value", "070000", "--bogus", "t.txt"},
       "quorble-print: invalid seed value '070000' (0 to 65535)\n"},
      {{"--seed-value", "70000", "-n", "x", "--wide", "t.txt"},
       "quorble-print: invalid seed value '70000' (0 to 65535)\n"},
      {{"--seed-value", "70000", "--seed-value", "7", "t.txt"},
       "quorble-print: invalid seed value '70000' (0 to 65535)\n"},
      {{"--seed-value", "70000", "--seed-value", "x", "t.txt"},
       "quorble-print: invalid seed value '70000' (0 to 65535)\n"},
      {{"--seed-value", "70000"}, "quorble-print: invalid seed value '70000' (0 to 65535)\n"},
      {{"--seed-value", "70000", "--wide", "--bogus", "t.txt"},
       "quorble-print: unrecognized option '--bogus'\n"},
      {{"--seed-value", "18446744073709551616", "t.txt"},
       "quorble-print: invalid seed value '18446744073709551616' (0 to 65535)\n"},
      {{"--wide", "--seed-value", "18446744073709551616", "t.txt"},
       "quorble-print: invalid seed value '18446744073709551616' (0 to 18446744073709551615)\n"},
      {{"--wide", "--seed-value=-1", "t.txt"},
       "quorble-print: invalid seed value '-1' (0 to 18446744073709551615)\n"},
      {{"--wide=1", "t.txt"}, "quorble-print: option '--wide' doesn't allow an argument\n"},
      {{"--start", "x", "t.txt"}, "quorble-print: invalid start 'x' (0 to 9223372036854775807)\n"},
      {{"--start=-1", "t.txt"}, "quorble-print: invalid start '-1' (0 to 9223372036854775807)\n"},
      {{"--start", "9223372036854775808", "t.txt"},
       "quorble-print: invalid start '9223372036854775808' (0 to 9223372036854775807)\n"},
      {{"t.txt", "--start"}, "quorble-print: option '--start' requires an argument\n"},
      {{"--s", "1", "t.txt"},
       "quorble-print: option '--s' is ambiguous; possibilities: '--seed' '--seed-value' "
       "'--start'\n"},
      {{}, "quorble-print: missing SOURCE\n"},
      {{"-n", "3"}, "quorble-print: missing SOURCE\n"},
      {{"--"}, "quorble-print: missing SOURCE\n"},
      {{"a.txt", "b.txt", "c.txt"}, "quorble-print: extra SOURCE 'b.txt'\n"},
      {{"a.txt", "--", "-"}, "quorble-print: extra SOURCE '-'\n"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (std::string_view a : c.arguments) line += "[" + std::string(a) + "] ";
    SCOPED_TRACE(line);
    const PrintCommandLine parsed = parse(c.arguments);
    // Not an assertion, so that a row with the wrong action still goes on to show its message. For
    // a line accepted by mistake that message is empty.
    EXPECT_EQ(parsed.action, PrintAction::Fail);
    EXPECT_EQ(parsed.error, c.error);
  }
}

TEST(PrintOptions, HelpNamesEveryOptionAndStartsWithTheUsageLine) {
  // The two are separate literals in different files, and nothing but this check keeps the usage
  // line the same in both.
  EXPECT_TRUE(PRINT_HELP.starts_with(PRINT_USAGE));
  // Typed out by hand, as OPTIONS is local to print_options.cpp: a new option is checked only once
  // it is added here. The entries include the short letter and the argument's placeholder where
  // there is one, so a change to either in the help shows up too.
  for (std::string_view option :
       {"-n, --count N", "-s, --seed WORD", "--seed-value N", "--wide", "--start K",
        "-v, --verbose", "-0, --null", "--passes", "--raw", "--unique", "--all", "--counts",
        "-j, --jobs N", "--format FORMAT", "-h, --help", "-V, --version"}) {
    EXPECT_NE(PRINT_HELP.find(option), std::string_view::npos) << option;
  }
  // Goes line by line: start moves just past each line feed, and the walk is over when it reaches
  // the size of the text, which happens only if the last character is a line feed.
  for (size_t start = 0; start < PRINT_HELP.size();) {
    const size_t end = PRINT_HELP.find('\n', start);
    // Has to stop the test: npos + 1 wraps to 0, so going on without a line feed would send start
    // back to the beginning and the loop would never end.
    ASSERT_NE(end, std::string_view::npos) << "the help ends in a line feed";
    // end - start leaves out the line feed. The help is plain ASCII, so bytes are columns, and 79
    // of them fit a terminal 80 columns wide.
    EXPECT_LE(end - start, 79u) << PRINT_HELP.substr(start, end - start);
    start = end + 1;
  }
}

}  // namespace
