// quorble-print [OPTION]... SOURCE: texts from the templates in SOURCE on standard output, for
// scripts and pipelines. Exit status 0; 1 when the source cannot be used or a write fails; 2 for
// a bad command line. When the reader of the output goes away, SIGPIPE ends the program as it
// ends any filter.
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/command_line.h"
#include "common/messages.h"
#include "common/utf8.h"
#include "generate/engine.h"
#include "generate/random.h"
#include "generate/wide_random.h"
#include "print/print_options.h"
#include "print/text_output.h"
#include "templates/source_reader.h"

namespace {

constexpr int STATUS_FAILED = 1;
constexpr int STATUS_BAD_COMMAND_LINE = 2;

// --passes: the start text and every pass handed out, each an entry of its own.
class PassPrinter : public PassWatcher {
 public:
  PassPrinter(TextOutput& output, char separator) : output_(output), separator_(separator) {}
  void start(std::string_view text) override { output_.put_entry(text, separator_); }
  void pass(std::string_view text) override { output_.put_entry(text, separator_); }

 private:
  TextOutput& output_;
  char separator_;
};

// Writes "quorble-print: SOURCE...": what is wrong with the source, named as `shown`; nothing.
std::optional<Grammar> source_unusable(Messages& messages, const std::string& shown,
                                       const std::string& what) {
  messages.report("quorble-print: " + shown + what + "\n");
  return std::nullopt;
}

// Reads the templates from the file, or from standard input for "-", and makes them ready to
// run; nothing after the one line that says why they cannot be used, in the GNU tools' form
// ("SOURCE:LINE: MESSAGE"), the line being where the reader's error is.
std::optional<Grammar> read_templates(Messages& messages, const std::string& path, bool utf8) {
  const std::string shown = shown_source_name(path, utf8);
  std::FILE* source = path == "-" ? stdin : open_source(path.c_str());
  if (source == nullptr) {
    return source_unusable(messages, shown, std::string(": ") + std::strerror(errno));
  }
  TemplateTable table;
  const ReadError error = parse_source(table, source);
  if (source != stdin) std::fclose(source);
  if (error.kind != ReadErrorKind::None) {
    return source_unusable(messages, shown, ":" + std::to_string(error.line) + ": " + error.words);
  }
  if (table.template_count < 1) return source_unusable(messages, shown, ": no template is defined");
  std::optional<Grammar> grammar(std::in_place, std::move(table));
  // Where quorble says "No templates!".
  if (!engine_has_templates(*grammar)) {
    return source_unusable(messages, shown, ": the first template has no alternative");
  }
  return grammar;
}

// A seed value from the system's random source, of the bits the generator takes (16, or 64
// under --wide); from the clock should that fail.
uint64_t system_seed_value(bool wide) {
  uint64_t value = 0;
  const size_t size = wide ? sizeof(uint64_t) : sizeof(uint16_t);
  if (getrandom(&value, size, 0) == static_cast<ssize_t>(size)) return value;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  value = wide_mix(static_cast<uint64_t>(now.tv_nsec) ^ static_cast<uint64_t>(now.tv_sec) << 30 ^
                   static_cast<uint64_t>(getpid()) << 20);
  return wide ? value : value & MAX_SEED_VALUE;
}

uint64_t seed_value(const PrintOptions& options) {
  switch (options.seed_from) {
    case SeedFrom::Word:
      return options.wide ? wide_seed(options.seed_word) : word_seed_value(options.seed_word);
    case SeedFrom::Value: return options.seed_value;
    case SeedFrom::System: break;
  }
  return system_seed_value(options.wide);
}

// The stream the options ask for, at the first text to be written: seeded, on the wide
// generator under --wide, and at --start, -v's line written.
TextStream start_stream(Messages& messages, const Grammar& grammar, const PrintOptions& options) {
  TextStream stream;
  const uint64_t seed = seed_value(options);
  if (options.wide) {
    engine_seed_wide(stream, seed);
  } else {
    seed_random_value(stream.random, static_cast<unsigned>(seed));
  }
  if (options.verbose) messages.report("quorble-print: seed value " + std::to_string(seed) + "\n");
  // Nothing is written with -n 0, and no text need be made.
  if (options.count > 0) engine_seek(grammar, stream, options.start);
  return stream;
}

// The status after the output has been written out, with the message for a failed write.
int finish(Messages& messages, TextOutput& output) {
  if (output.flush()) return 0;
  messages.report(std::string("quorble-print: write error: ") + std::strerror(output.error()) +
                  "\n");
  return STATUS_FAILED;
}

int print_texts(Messages& messages, const PrintOptions& options, bool utf8) {
  const std::optional<Grammar> grammar = read_templates(messages, options.source, utf8);
  if (!grammar) return STATUS_FAILED;
  TextStream stream = start_stream(messages, *grammar, options);

  TextOutput output(STDOUT_FILENO, terminal_safety(STDOUT_FILENO, options.raw));
  PassPrinter printer(output, options.separator);
  for (int64_t i = 0; i < options.count && output.error() == 0; ++i) {
    if (!options.passes) {
      engine_generate(*grammar, stream);
      output.put_entry(engine_text(stream), options.separator);
      continue;
    }
    // The last pass is an entry of its own only when it changed the text.
    if (engine_generate(*grammar, stream, &printer) != GenerationEnd::Unchanged) {
      output.put_entry(engine_text(stream), options.separator);
    }
    output.put_entry({}, options.separator);
  }
  return finish(messages, output);
}

int write_own_text(Messages& messages, std::string_view text) {
  TextOutput output(STDOUT_FILENO, TerminalSafety::Raw);
  output.put_bytes(text);
  return finish(messages, output);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const bool utf8 = utf8_locale();
  const PrintCommandLine command_line = parse_print_command_line(arguments, utf8);
  Messages messages;
  try {
    switch (command_line.action) {
      case PrintAction::Print: return print_texts(messages, command_line.options, utf8);
      case PrintAction::Help: return write_own_text(messages, PRINT_HELP);
      case PrintAction::Version: return write_own_text(messages, PRINT_VERSION);
      case PrintAction::Fail:
        messages.report(command_line.error);
        messages.report(try_help_line("quorble-print"));
        return STATUS_BAD_COMMAND_LINE;
    }
  } catch (const std::bad_alloc&) {
    messages.report("quorble-print: out of memory\n");
  }
  return STATUS_FAILED;
}
