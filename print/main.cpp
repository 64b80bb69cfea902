// quorble-print [OPTION]... SOURCE: texts from the templates in SOURCE on standard output, for
// scripts and pipelines. Exit status 0; 1 when the source cannot be used or a write fails; 2 for
// a bad command line. When the reader of the output goes away, SIGPIPE ends the program as it
// ends any filter.
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/command_line.h"
#include "common/messages.h"
#include "common/text_hash.h"
#include "common/utf8.h"
#include "generate/all_texts.h"
#include "generate/engine.h"
#include "generate/random.h"
#include "generate/wide_random.h"
#include "print/batches.h"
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

// --passes in a JSON object: the start text and every pass handed out, as the strings of an
// array, ", " between them.
class JsonPassPrinter : public PassWatcher {
 public:
  JsonPassPrinter(TextOutput& output, TerminalSafety safety) : output_(output), safety_(safety) {}
  void start(std::string_view text) override { put(text); }
  void pass(std::string_view text) override { put(text); }
  void put(std::string_view text) {
    scratch_.clear();
    if (!first_) scratch_.append(", ");
    first_ = false;
    append_json_string(text, safety_, scratch_);
    output_.put_bytes(scratch_);
  }

 private:
  TextOutput& output_;
  TerminalSafety safety_;
  std::string scratch_;
  bool first_ = true;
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

// How entries are written: the output's safety, the format and the separator of --null.
struct EntryStyle {
  TerminalSafety safety;
  OutputFormat format;
  char separator;
};

// The start of a stream's JSON object, up to its text: {"index": I, "text": "..."
void append_json_head(uint64_t index, std::string_view text, TerminalSafety safety,
                      std::string& out) {
  out.append("{\"index\": ");
  out.append(std::to_string(index));
  out.append(", \"text\": ");
  append_json_string(text, safety, out);
}

// Where a stream stands between two texts: back there, it makes the same text again.
struct StreamMark {
  RandomGenerator random;
  std::optional<WideGenerator> wide;
  uint64_t position;

  explicit StreamMark(const TextStream& stream)
      : random(stream.random), wide(stream.wide), position(stream.position) {}
  void restore(TextStream& stream) const {
    stream.random = random;
    stream.wide = wide;
    stream.position = position;
  }
};

// Writes the texts of one stream, one after another on this thread: every text of today's
// options, and --unique, which watches the generator's state at the start of each text. Under
// this generator a text depends only on that state, so once a state comes round again every text
// after it has been made before.
class StreamWriter {
 public:
  StreamWriter(const Grammar& grammar, const PrintOptions& options, const EntryStyle& style,
               TextOutput& output)
      : grammar_(grammar), options_(options), style_(style), output_(output) {}

  // Runs until the count is written or, with --unique, the stream has nothing new; returns
  // whether it had nothing new.
  bool run(TextStream& stream) {
    const bool endless = options_.unique && !options_.count_given;
    std::vector<bool> started_from;
    if (options_.unique) started_from.resize(65536);
    PassPrinter printer(output_, style_.separator);
    // Today's --passes writes the passes as they are made; where the text must be known first
    // (--unique, or JSON, which puts the text before its passes) the generation is made again
    // from the same state, watched.
    const bool watch_at_once =
        options_.passes && !options_.unique && style_.format == OutputFormat::Text;
    for (uint64_t index = 0; (endless || written_ < options_.count) && output_.error() == 0;
         ++index) {
      if (options_.unique) {
        const unsigned start = random_run_begin(stream.random) >> 16;
        if (started_from[start]) return true;
        started_from[start] = true;
      }
      const StreamMark before(stream);
      GenerationEnd end = engine_generate(grammar_, stream, watch_at_once ? &printer : nullptr);
      const std::string_view text = engine_text(stream);
      if (options_.unique && !seen_.insert(text_hash(text))) continue;
      ++written_;
      if (style_.format == OutputFormat::Jsonl) {
        write_json(stream, before, index, end);
        continue;
      }
      if (!options_.passes) {
        output_.put_entry(text, style_.separator);
        continue;
      }
      if (!watch_at_once) {
        before.restore(stream);
        end = engine_generate(grammar_, stream, &printer);
      }
      // The last pass is an entry of its own only when it changed the text.
      if (end != GenerationEnd::Unchanged) output_.put_entry(engine_text(stream), style_.separator);
      output_.put_entry({}, style_.separator);
    }
    return false;
  }

  int64_t written() const { return written_; }

 private:
  // The stream's last text, made from `before`, as its JSON object and a line feed.
  void write_json(TextStream& stream, const StreamMark& before, uint64_t index, GenerationEnd end) {
    scratch_.clear();
    append_json_head(index, engine_text(stream), style_.safety, scratch_);
    if (!options_.passes) {
      scratch_.append("}\n");
      output_.put_bytes(scratch_);
      return;
    }
    scratch_.append(", \"passes\": [");
    output_.put_bytes(scratch_);
    // The passes go out as they are made, as with --passes alone: a text may take a million.
    JsonPassPrinter passes(output_, style_.safety);
    before.restore(stream);
    end = engine_generate(grammar_, stream, &passes);
    if (end != GenerationEnd::Unchanged) passes.put(engine_text(stream));
    output_.put_bytes("]}\n");
  }

  const Grammar& grammar_;
  const PrintOptions& options_;
  const EntryStyle& style_;
  TextOutput& output_;
  TextHashSet seen_;
  int64_t written_ = 0;
  std::string scratch_;
};

// --all's entry for one distinct text, from its lowest state.
void append_all_entry(const EntryStyle& style, bool counts, const DistinctText& distinct,
                      std::string_view text, std::string& out) {
  if (style.format == OutputFormat::Jsonl) {
    out.append("{\"state\": ");
    out.append(std::to_string(distinct.lowest_state));
    if (counts) {
      out.append(", \"count\": ");
      out.append(std::to_string(distinct.count));
    }
    out.append(", \"text\": ");
    append_json_string(text, style.safety, out);
    out.append("}\n");
    return;
  }
  if (counts) {
    out.append(std::to_string(distinct.count));
    out.push_back('\t');
  }
  append_terminal_safe(text, style.safety, out);
  out.push_back(style.separator);
}

// States, or distinct texts, a batch of --all takes: enough that handing a batch over costs
// little beside making it, few enough that every thread has many.
constexpr unsigned ALL_BATCH = 256;

// --all: the text of every start state hashed, batches of states shared out among the threads;
// then the distinct texts, each made again from its lowest state, in that order.
void write_all_texts(const Grammar& grammar, const PrintOptions& options, const EntryStyle& style,
                     unsigned jobs, TextOutput& output) {
  std::vector<TextHash> hashes(START_STATE_COUNT);
  run_batches(
      jobs,
      [&grammar] {
        auto stream = std::make_shared<TextStream>();
        return [&grammar, stream](uint64_t number, Batch& batch) {
          const uint64_t first = number * ALL_BATCH;
          batch.last = first + ALL_BATCH >= START_STATE_COUNT;
          if (first >= START_STATE_COUNT) return;
          batch.hashes.resize(ALL_BATCH);
          hash_state_texts(grammar, *stream, static_cast<unsigned>(first), ALL_BATCH,
                           batch.hashes.data());
        };
      },
      [&hashes, at = size_t{0}](const Batch& batch) mutable {
        std::copy(batch.hashes.begin(), batch.hashes.end(), hashes.begin() + at);
        at += batch.hashes.size();
        return true;
      });
  const std::vector<DistinctText> distinct = distinct_texts(hashes);
  run_batches(
      jobs,
      [&] {
        auto stream = std::make_shared<TextStream>();
        return [&, stream](uint64_t number, Batch& batch) {
          const size_t first = std::min<size_t>(number * ALL_BATCH, distinct.size());
          const size_t end = std::min<size_t>(first + ALL_BATCH, distinct.size());
          batch.last = end == distinct.size();
          for (size_t i = first; i < end; ++i) {
            const std::string_view text =
                text_from_state(grammar, *stream, distinct[i].lowest_state);
            append_all_entry(style, options.counts, distinct[i], text, batch.bytes);
          }
        };
      },
      [&output](const Batch& batch) { return output.put_bytes(batch.bytes); });
}

int print_texts(Messages& messages, const PrintOptions& options, bool utf8) {
  const std::optional<Grammar> grammar = read_templates(messages, options.source, utf8);
  if (!grammar) return STATUS_FAILED;
  TextOutput output(STDOUT_FILENO, terminal_safety(STDOUT_FILENO, options.raw));
  const EntryStyle style{terminal_safety(STDOUT_FILENO, options.raw), options.format,
                         options.separator};
  const unsigned jobs = options.jobs == 0 ? all_cores() : options.jobs;
  if (options.all) {
    write_all_texts(*grammar, options, style, jobs, output);
    return finish(messages, output);
  }

  TextStream stream = start_stream(messages, *grammar, options);
  // One generator's stream is one chain of states: a text cannot be made before the one before
  // it, so it runs on this thread whatever -j says.
  StreamWriter writer(*grammar, options, style, output);
  const bool exhausted = writer.run(stream);
  const int status = finish(messages, output);
  if (status == 0 && exhausted) {
    messages.report("quorble-print: no more distinct texts from this seed (" +
                    std::to_string(writer.written()) + " written)\n");
  }
  return status;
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
  } catch (const std::system_error& error) {
    // A thread that could not be made.
    messages.report(std::string("quorble-print: cannot start a thread: ") + error.what() + "\n");
  }
  return STATUS_FAILED;
}
