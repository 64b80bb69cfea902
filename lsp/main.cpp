// quorble-lsp: a language server for sources of templates, over standard input and output.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "common/command_line.h"
#include "common/utf8.h"
#include "lsp/server.h"

namespace {

constexpr const char PROGRAM[] = "quorble-lsp";
constexpr const char HELP[] =
    "Usage: quorble-lsp [--stdio]\n"
    "Serve the Language Server Protocol for sources of templates on standard input and\n"
    "output, for an editor to start: the findings of quorble-check as the source is\n"
    "typed, go to definition, references, symbols, hover, completion and rename.\n"
    "\n"
    "      --stdio          talk over standard input and output (the only way)\n"
    "  -h, --help           write this help and exit\n"
    "  -V, --version        write the version and exit\n"
    "\n"
    "Exit status: 0 after a shutdown request and the exit notification, 1 when the\n"
    "input ends or the exit comes without a shutdown, 2 for a bad option.\n";

}  // namespace

int main(int argc, char** argv) {
  enum { STDIO, HELP_OPTION, VERSION };
  static constexpr CommandOption OPTIONS[] = {
      {0, "stdio", false, STDIO},
      {'h', "help", false, HELP_OPTION},
      {'V', "version", false, VERSION},
  };
  const bool utf8 = utf8_locale();
  // With an argc of 0 there is no program name to skip, and both ends of the range are argv, which
  // gives an empty list.
  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  CommandLineReader reader(OPTIONS, arguments, utf8);
  while (reader.next()) {
    switch (reader.option().id) {
      case STDIO: break;
      // Output is buffered, so a failed write may show only at the flush; both must succeed for
      // status 0. Returning here also means that errors tested after the loop are not looked at.
      case HELP_OPTION: return std::fputs(HELP, stdout) >= 0 && std::fflush(stdout) == 0 ? 0 : 2;
      case VERSION:
        // printf returns the number of characters written, or a negative value on failure.
        return std::printf("%s %s\n", PROGRAM, QUORBLE_VERSION) > 0 && std::fflush(stdout) == 0 ? 0
                                                                                                : 2;
    }
  }
  // The end of the loop does not tell whether the arguments were good, so the reader is asked. An
  // operand is complained of only when there is no earlier error.
  std::string error = reader.error();
  if (error.empty() && !reader.operands().empty()) {
    error = "unexpected operand '" + shown_text(reader.operands().front(), utf8) + "'";
  }
  if (!error.empty()) {
    // Goes to standard error, as standard output is the channel for protocol messages.
    std::fprintf(stderr, "%s: %s\n%s", PROGRAM, error.c_str(), try_help_line(PROGRAM).c_str());
    return 2;
  }
  // A client that goes away is seen as a failed write, not a signal.
  std::signal(SIGPIPE, SIG_IGN);
  // What run() returns becomes the exit status.
  return Server(STDIN_FILENO, STDOUT_FILENO).run();
}
