// Start-up, shutdown and the exit statuses.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "app/interactive_run.h"
#include "common/messages.h"
#include "common/utf8.h"
#include "console/console.h"
#include "console/terminal.h"
#include "generate/engine.h"
#include "save/save_file.h"
#include "templates/source_reader.h"

namespace {

// What "quorble --help" (or -h) and "quorble --version" (or -V) print on standard output.
constexpr char HELP_TEXT[] =
    "Usage: quorble source-file\n"
    "Shows random texts made from the templates in source-file, full-screen.\n"
    "Type a word to seed the random choices, then press a key:\n"
    "  a  another text     s  save the text to a file\n"
    "  d  debug mode       q  quit\n"
    "\n"
    "  -h, --help     print this help and exit\n"
    "  -V, --version  print the version and exit\n"
    "\n"
    "A source file named like one of these is read when given with a path, as ./-h.\n"
    "The program is described in quorble(1), the source format in quorble(5).\n";
constexpr char VERSION_TEXT[] = "quorble " QUORBLE_VERSION "\n";

// Writes the answer to --help or --version; the exit status.
int print_answer(Messages& messages, const char* text) {
  if (std::fputs(text, stdout) < 0 || std::fflush(stdout) != 0) {
    messages.report(std::string("quorble: write error: ") + std::strerror(errno) + "\n");
    return 1;
  }
  return 0;
}

struct TitleLine {
  int row;
  int column;
  const char* text;
};

// The title screen as it was written, its version line too: that line is part of the screen, while
// the release's number is what --version answers.
constexpr TitleLine TITLE[] = {
    {2, 10, "Quorble -- a program to tickle your imagination!"},
    {3, 30, "Version 1.1"},
    {4, 21, "Copyright (c) 2026 the Quorble developers"},
    {6, 5, "Quorble is free software under the MIT License: you may use, copy,"},
    {7, 5, "modify and share it, provided this notice stays with every copy."},
    {9, 5, "It comes with ABSOLUTELY NO WARRANTY of any kind; the authors are"},
    {10, 5, "not liable for any claim or damage arising from its use."},
    {11, 5, "See the file LICENSE for the full terms."},
};

void show_title(Console& console) {
  console_move(console, 0, 0);
  console_erase_to_end(console);
  console_set_attribute(console, ATTR_NORMAL);
  for (const TitleLine& line : TITLE) {
    console_move(console, line.row, line.column);
    console_put_text(console, line.text);
  }
}

// How the run ended: the exit status and what is written once the console has closed.
struct Ending {
  int status = 0;
  const char* message = nullptr;   // the message, if any
  const char* unopened = nullptr;  // the source path that did not open, for its message
  bool interrupted = false;        // Ctrl-C: the program ends by SIGINT
};

// Shows the title screen and reads the templates into grammar; true when the run goes on, else
// `ending` says how it ended.
bool start(Console& console, SaveFile& file, const char* path, std::optional<Grammar>& grammar,
           Ending& ending) {
  console_open(console);
  show_title(console);
  // The title screen shows while the source is opened and read, however long that takes, with
  // the cursor after its last line.
  console_flush_cursor(console);
  console_update(console);
  std::FILE* source = open_source(path);
  if (source == nullptr) {
    console_move(console, 0, 0);
    console_erase_to_end(console);
    console_flush_cursor(console);
    ending = {1, nullptr, path};
    return false;
  }
  TemplateTable table;
  if (read_source(table, source, console.messages) != 1) {
    std::fclose(source);
    // The title screen stays.
    ending = {1, SOURCE_READ_ERROR};
    return false;
  }
  grammar.emplace(std::move(table));
  file.protect(source);
  std::fclose(source);
  return true;
}

// Everything from the title screen to the last key.
Ending run(Console& console, SaveFile& file, const char* path) {
  try {
    Ending ending;
    std::optional<Grammar> grammar;
    if (!start(console, file, path, grammar, ending)) return ending;
    TextStream stream;
    run_interactive(console, *grammar, stream, file);
    show_title(console);
    return ending;
  } catch (const RunEnded& ended) {
    switch (ended.reason) {
      case RunEnded::Reason::Interrupt: return {130, nullptr, nullptr, true};
      case RunEnded::Reason::InputEnded: return {1, "Error: keyboard input ended\n"};
      case RunEnded::Reason::Fatal: return {1, ended.message};
    }
  } catch (const std::bad_alloc&) {
    return {1, "Error: out of memory\n"};
  }
  return {1};
}

}  // namespace

int main(int argc, char** argv) {
  // Answered only as the one argument, as the other two programs answer them; a source file of
  // such a name is read through a path.
  Messages messages;
  if (argc == 2) {
    const std::string_view argument = argv[1];
    if (argument == "-h" || argument == "--help") return print_answer(messages, HELP_TEXT);
    if (argument == "-V" || argument == "--version") return print_answer(messages, VERSION_TEXT);
  }
  if (argc != 2) {
    messages.report(std::string("Usage: ") + (argc > 0 && argv[0] != nullptr ? argv[0] : "") +
                    " source-file");
    return 1;
  }
  const std::unique_ptr<TerminalPort> terminal = fd_terminal();
  Console console(*terminal, messages);
  SaveFile file;
  const Ending ending = run(console, file, argv[1]);
  console_close(console);
  file.close();
  if (ending.unopened != nullptr) {
    messages.report(source_open_error(ending.unopened, utf8_locale()));
  } else if (ending.message != nullptr) {
    messages.report(ending.message);
  }
  if (ending.interrupted) {
    // The parent sees an interrupted program, as after a break in a shell.
    std::signal(SIGINT, SIG_DFL);
    std::raise(SIGINT);
  }
  return ending.status;
}
