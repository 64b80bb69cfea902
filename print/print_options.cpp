#include "print/print_options.h"

#include <optional>

const std::string_view PRINT_HELP =
    "Usage: quorble-print [OPTION]... SOURCE\n"
    "Write random texts made from the templates in SOURCE to standard output, each\n"
    "followed by a line feed. With SOURCE \"-\", read standard input.\n"
    "\n"
    "  -n, --count N        write N texts (default 1; 0 only checks SOURCE)\n"
    "  -s, --seed WORD      seed with WORD, as typed at the seed prompt of quorble:\n"
    "                       the same word gives the same texts\n"
    "      --seed-value N   seed with the number N (0 to 65535)\n"
    "  -v, --verbose        write the seed value to standard error\n"
    "  -0, --null           end each text with a zero byte instead of a line feed\n"
    "      --passes         write the start text and the output of every pass that\n"
    "                       replaced something, then an empty entry, for each text\n"
    "      --raw            on a terminal too, write the bytes of the texts as they\n"
    "                       are (else controls and bytes the locale cannot show\n"
    "                       become \"?\")\n"
    "  -h, --help           write this help and exit\n"
    "  -V, --version        write the version and exit\n"
    "\n"
    "Without --seed or --seed-value the seed is drawn from the system's random\n"
    "source, so runs differ.\n"
    "\n"
    "Exit status: 0 when every text was written, 1 when SOURCE cannot be read or\n"
    "holds no templates, or on a write error, 2 for a bad option.\n";

namespace {

enum class OptionId { Count, Seed, SeedValue, Verbose, Null, Passes, Raw, Help, Version };

// One option: its letter and its long name, and whether it takes an argument.
struct OptionEntry {
  char short_name;  // 0: a long name only
  std::string_view long_name;
  bool takes_argument;
  OptionId id;
};

constexpr OptionEntry OPTIONS[] = {
    {'n', "count", true, OptionId::Count},       {'s', "seed", true, OptionId::Seed},
    {0, "seed-value", true, OptionId::SeedValue}, {'v', "verbose", false, OptionId::Verbose},
    {'0', "null", false, OptionId::Null},         {0, "passes", false, OptionId::Passes},
    {0, "raw", false, OptionId::Raw},             {'h', "help", false, OptionId::Help},
    {'V', "version", false, OptionId::Version},
};

constexpr std::string_view PROGRAM = "quorble-print: ";

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// A number of decimal digits only, at most maximum; nothing for anything else.
std::optional<uint64_t> whole_number(std::string_view text, uint64_t maximum) {
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<uint64_t>(c - '0');
    if (value > (maximum - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Reads the arguments left to right into one PrintCommandLine, stopping at the first failure,
// --help or --version.
class Reader {
 public:
  explicit Reader(const std::vector<std::string_view>& arguments) : arguments_(arguments) {}

  PrintCommandLine read() {
    std::vector<std::string_view> operands;
    bool options_ended = false;
    for (next_ = 0; next_ < arguments_.size() && !done();) {
      const std::string_view argument = arguments_[next_++];
      if (options_ended || argument == "-" || argument.empty() || argument[0] != '-') {
        operands.push_back(argument);
      } else if (argument == "--") {
        options_ended = true;
      } else if (argument.starts_with("--")) {
        read_long(argument.substr(2));
      } else {
        read_short_cluster(argument.substr(1));
      }
    }
    if (done()) return result_;
    if (operands.empty()) {
      fail("missing SOURCE");
    } else if (operands.size() > 1) {
      fail("extra SOURCE " + quoted(operands[1]));
    } else {
      result_.options.source = std::string(operands[0]);
    }
    return result_;
  }

 private:
  bool done() const { return result_.action != PrintAction::Print; }

  void fail(const std::string& what) {
    result_.action = PrintAction::Fail;
    result_.error = std::string(PROGRAM) + what + "\n";
  }

  // "--name" or "--name=value"; a unique prefix of a name stands for it.
  void read_long(std::string_view text) {
    const size_t equals = text.find('=');
    const std::string_view name = text.substr(0, equals);
    const OptionEntry* found = nullptr;
    std::string possibilities;
    int matches = 0;
    for (const OptionEntry& entry : OPTIONS) {
      if (entry.long_name == name) {
        found = &entry;
        matches = 1;
        break;
      }
      if (entry.long_name.starts_with(name)) {
        found = &entry;
        ++matches;
        possibilities += " '--" + std::string(entry.long_name) + "'";
      }
    }
    const std::string shown = quoted("--" + std::string(name));
    if (name.empty() || matches == 0) return fail("unrecognized option " + shown);
    if (matches > 1) {
      return fail("option " + shown + " is ambiguous; possibilities:" + possibilities);
    }
    const std::string full = quoted("--" + std::string(found->long_name));
    if (!found->takes_argument) {
      if (equals != std::string_view::npos) {
        return fail("option " + full + " doesn't allow an argument");
      }
      return apply(*found);
    }
    if (equals != std::string_view::npos) return apply(*found, text.substr(equals + 1));
    if (next_ == arguments_.size()) return fail("option " + full + " requires an argument");
    apply(*found, arguments_[next_++]);
  }

  // "-abc": options without an argument, the last of them perhaps with one ("-n5", "-n 5").
  void read_short_cluster(std::string_view letters) {
    for (size_t i = 0; i < letters.size() && !done(); ++i) {
      const OptionEntry* found = nullptr;
      for (const OptionEntry& entry : OPTIONS) {
        if (entry.short_name != 0 && entry.short_name == letters[i]) found = &entry;
      }
      const std::string shown = quoted(letters.substr(i, 1));
      if (found == nullptr) return fail("invalid option -- " + shown);
      if (!found->takes_argument) {
        apply(*found);
        continue;
      }
      if (i + 1 < letters.size()) {
        return apply(*found, letters.substr(i + 1));
      }
      if (next_ == arguments_.size()) return fail("option requires an argument -- " + shown);
      return apply(*found, arguments_[next_++]);
    }
  }

  void apply(const OptionEntry& entry, std::string_view argument = {}) {
    PrintOptions& o = result_.options;
    switch (entry.id) {
      case OptionId::Count:
        if (auto n = whole_number(argument, MAX_COUNT)) {
          o.count = static_cast<int64_t>(*n);
        } else {
          fail("invalid count " + quoted(argument) + " (0 to " + std::to_string(MAX_COUNT) + ")");
        }
        break;
      case OptionId::Seed:
        o.seed_from = SeedFrom::Word;
        o.seed_word = std::string(argument);
        break;
      case OptionId::SeedValue:
        if (auto n = whole_number(argument, MAX_SEED_VALUE)) {
          o.seed_from = SeedFrom::Value;
          o.seed_value = static_cast<unsigned>(*n);
        } else {
          fail("invalid seed value " + quoted(argument) + " (0 to " +
               std::to_string(MAX_SEED_VALUE) + ")");
        }
        break;
      case OptionId::Verbose: o.verbose = true; break;
      case OptionId::Null: o.separator = '\0'; break;
      case OptionId::Passes: o.passes = true; break;
      case OptionId::Raw: o.raw = true; break;
      case OptionId::Help: result_.action = PrintAction::Help; break;
      case OptionId::Version: result_.action = PrintAction::Version; break;
    }
  }

  const std::vector<std::string_view>& arguments_;
  size_t next_ = 0;
  PrintCommandLine result_;
};

}  // namespace

PrintCommandLine parse_print_command_line(const std::vector<std::string_view>& arguments) {
  return Reader(arguments).read();
}
