#include "common/command_line.h"

#include "common/utf8.h"

std::string shown_source_name(std::string_view path, bool utf8) {
  return path == "-" ? "<stdin>" : shown_text(path, utf8);
}

std::string try_help_line(std::string_view program) {
  return "Try '" + std::string(program) + " --help' for more information.\n";
}

CommandLineReader::CommandLineReader(std::span<const CommandOption> options,
                                     std::span<const std::string_view> arguments, bool utf8)
    : options_(options), arguments_(arguments), utf8_(utf8) {}

bool CommandLineReader::next() {
  if (!error_.empty()) return false;
  if (!cluster_.empty()) return read_short();
  while (next_ < arguments_.size()) {
    const std::string_view argument = arguments_[next_++];
    if (options_ended_ || argument == "-" || argument.empty() || argument[0] != '-') {
      operands_.push_back(argument);
    } else if (argument == "--") {
      options_ended_ = true;
    } else if (argument.starts_with("--")) {
      return read_long(argument.substr(2));
    } else {
      cluster_ = argument.substr(1);
      return read_short();
    }
  }
  return false;
}

bool CommandLineReader::take(const CommandOption& option, std::string_view argument) {
  option_ = &option;
  argument_ = argument;
  return true;
}

bool CommandLineReader::fail(const std::string& what) {
  error_ = what;
  cluster_ = {};
  return false;
}

// Built by appending: the shown text is not moved to make room for the opening quote.
std::string CommandLineReader::quoted(std::string_view text) const {
  std::string out = "'";
  out += shown_text(text, utf8_);
  out += '\'';
  return out;
}

// "--name" or "--name=value"; a unique prefix of a name stands for it, an exact name for itself
// even when it begins a longer one. An option taken by its whole name only is no possibility for
// a prefix.
bool CommandLineReader::read_long(std::string_view text) {
  const size_t equals = text.find('=');
  const std::string_view name = text.substr(0, equals);
  const CommandOption* found = nullptr;
  std::string possibilities;
  int matches = 0;
  for (const CommandOption& option : options_) {
    if (option.long_name == name) {
      found = &option;
      matches = 1;
      break;
    }
    if (option.long_name.starts_with(name) && !option.whole_name_only) {
      found = &option;
      ++matches;
      possibilities += " '--" + std::string(option.long_name) + "'";
    }
  }
  const std::string shown = quoted("--" + std::string(name));
  if (name.empty() || matches == 0) return fail("unrecognized option " + shown);
  if (matches > 1) return fail("option " + shown + " is ambiguous; possibilities:" + possibilities);
  const std::string full = "'--" + std::string(found->long_name) + "'";
  if (!found->takes_argument) {
    if (equals != std::string_view::npos) {
      return fail("option " + full + " doesn't allow an argument");
    }
    return take(*found);
  }
  if (equals != std::string_view::npos) return take(*found, text.substr(equals + 1));
  if (next_ == arguments_.size()) return fail("option " + full + " requires an argument");
  return take(*found, arguments_[next_++]);
}

// The first letter of a cluster: an option without an argument, or one that takes the rest of
// the cluster ("-n5"), or else the next argument ("-n 5"), as its argument.
bool CommandLineReader::read_short() {
  const std::string_view letter = cluster_.substr(0, 1);
  cluster_.remove_prefix(1);
  const CommandOption* found = nullptr;
  for (const CommandOption& option : options_) {
    if (option.short_name != 0 && option.short_name == letter[0]) found = &option;
  }
  if (found == nullptr) return fail("invalid option -- " + quoted(letter));
  if (!found->takes_argument) return take(*found);
  if (!cluster_.empty()) {
    const std::string_view rest = cluster_;
    cluster_ = {};
    return take(*found, rest);
  }
  if (next_ == arguments_.size()) return fail("option requires an argument -- " + quoted(letter));
  return take(*found, arguments_[next_++]);
}
