// The command line of the programs beside quorble, in the GNU style: options in any order around
// the operands, a unique prefix of a long name for the name, "--name=value" or "--name value",
// short options clustered ("-v0n12"), "-" an operand, and after "--" operands only.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

// One option: its letter and its long name, whether it takes an argument, and what the program
// calls it.
struct CommandOption {
  char short_name;  // 0: a long name only
  std::string_view long_name;
  bool takes_argument;
  int id;
  // Named only by its whole long name, never by a beginning: for an option added after another
  // whose name begins its own (--counts after --count), so that the beginnings that named the
  // older one still do.
  bool whole_name_only = false;
};

// Reads the arguments after the program's name left to right, an option at a time, so that a
// program can stop where one of them tells it to (--help) or cannot be used.
class CommandLineReader {
 public:
  // options and arguments must outlive the reader. utf8: whether a bad option in a message keeps
  // its well-formed UTF-8 characters (shown_text() in common/utf8.h).
  CommandLineReader(std::span<const CommandOption> options,
                    std::span<const std::string_view> arguments, bool utf8);

  // Steps to the next option: true with option() and argument() set for it. False at the end of
  // the arguments, or at a bad option with error() saying why.
  bool next();
  const CommandOption& option() const { return *option_; }
  std::string_view argument() const { return argument_; }
  // What is wrong with the option the reading stopped at, in the words of the GNU tools and
  // without the program's name or a line end ("unrecognized option '--bogus'"); empty else.
  const std::string& error() const { return error_; }
  // The operands passed so far, in order; all of them once next() has returned false.
  const std::vector<std::string_view>& operands() const { return operands_; }

 private:
  bool take(const CommandOption& option, std::string_view argument = {});
  bool fail(const std::string& what);
  std::string quoted(std::string_view text) const;
  bool read_long(std::string_view text);
  bool read_short();

  std::span<const CommandOption> options_;
  std::span<const std::string_view> arguments_;
  bool utf8_;
  size_t next_ = 0;             // the argument to read next
  bool options_ended_ = false;  // after "--"
  std::string_view cluster_;    // the letters of a short-option cluster not read yet
  const CommandOption* option_ = nullptr;
  std::string_view argument_;
  std::string error_;
  std::vector<std::string_view> operands_;
};

// A SOURCE operand as a program's messages name it: "<stdin>" for "-", else the name as given
// with its control bytes escaped (shown_text() in common/utf8.h), so it never acts on a
// terminal.
std::string shown_source_name(std::string_view path, bool utf8);

// The line after a usage error's message: "Try 'PROGRAM --help' for more information.\n".
std::string try_help_line(std::string_view program);
