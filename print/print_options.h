// The command line of quorble-print: options in the GNU style, in any order around one SOURCE.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::string_view PRINT_USAGE = "Usage: quorble-print [OPTION]... SOURCE\n";
inline constexpr std::string_view PRINT_VERSION = "quorble-print " QUORBLE_VERSION "\n";
// The whole of --help, starting with the usage line.
extern const std::string_view PRINT_HELP;

constexpr int64_t MAX_COUNT = INT64_MAX;
constexpr unsigned MAX_SEED_VALUE = 65535;
// -j: threads at most (0 is one a core).
constexpr unsigned MAX_JOBS = 1024;
constexpr uint64_t MAX_WIDE_SEED_VALUE = UINT64_MAX;
// As high as a count, so that the position of a text written, --start plus those before it,
// always fits the 64 bits of a stream's position.
constexpr uint64_t MAX_START = INT64_MAX;

enum class SeedFrom { System, Word, Value };
enum class OutputFormat { Text, Jsonl };

struct PrintOptions {
  int64_t count = 1;
  bool count_given = false;  // -n was given
  SeedFrom seed_from = SeedFrom::System;
  std::string seed_word;     // for SeedFrom::Word
  uint64_t seed_value = 0;   // for SeedFrom::Value: at most MAX_SEED_VALUE unless wide
  bool wide = false;         // the wide generator (generate/wide_random.h)
  uint64_t start = 0;        // the position of the first text written
  bool start_given = false;  // --start was given
  bool verbose = false;
  char separator = '\n';  // a zero byte with -0
  bool passes = false;
  bool raw = false;
  bool unique = false;
  bool all = false;
  bool counts = false;  // with all
  unsigned jobs = 1;    // 0: one a core
  OutputFormat format = OutputFormat::Text;
  std::string source;  // "-": standard input
};

enum class PrintAction { Print, Help, Version, Fail };

struct PrintCommandLine {
  PrintAction action = PrintAction::Print;
  PrintOptions options;
  // For Fail: one line naming what is wrong, ending in a line feed ("quorble-print: invalid count
  // 'x' (0 to 9223372036854775807)\n"); the line that points to --help goes after it.
  std::string error;
};

// Reads the arguments after the program's name, left to right. The first bad option, missing
// argument or bad number fails at once; --help and --version end the reading where they stand.
// A later -n, -s, --seed-value, --start, -j or --format replaces an earlier one. A seed value
// above MAX_SEED_VALUE fails once the reading has ended without a --wide before it: in place of
// whatever ended the reading, since that came later. Options that cannot go together fail once
// all are read, the first such pair in the order of --help. After "--" every argument is an
// operand; "-" is an operand. utf8: whether a bad option in the message keeps its well-formed
// UTF-8 characters (its control bytes never reach the message as themselves).
PrintCommandLine parse_print_command_line(const std::vector<std::string_view>& arguments,
                                          bool utf8);
