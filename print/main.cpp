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
#include "print/unique_texts.h"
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

// The stream the options ask for from seed, at the first text to be written: on the wide
// generator under --wide, and at --start.
TextStream start_stream(const Grammar& grammar, const PrintOptions& options, uint64_t seed) {
  TextStream stream;
  if (options.wide) {
    engine_seed_wide(stream, seed);
  } else {
    seed_random_value(stream.random, static_cast<unsigned>(seed));
  }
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

// What a run with --unique has written: the texts, and whether it ended because the stream had
// nothing new.
struct Written {
  int64_t texts = 0;
  bool exhausted = false;
};

// The texts in a row with nothing new that end a --unique run on the stream's generator: none
// for the 16-bit one, which is known to have nothing new once its state comes round.
uint64_t repeats_to_stop(const PrintOptions& options) {
  return options.wide ? WIDE_REPEATS_TO_STOP : 0;
}

// Writes the texts of one stream, one after another on this thread: every text of today's
// options, and --unique. Under the 16-bit generator a text depends only on the generator's state
// at its start, so once such a state comes round again every text after it has been made
// before; under the wide one, the stream is taken to have no more once it has given
// WIDE_REPEATS_TO_STOP texts in a row that were not new.
class StreamWriter {
 public:
  StreamWriter(const Grammar& grammar, const PrintOptions& options, const EntryStyle& style,
               TextOutput& output)
      : grammar_(grammar),
        options_(options),
        style_(style),
        output_(output),
        unique_(repeats_to_stop(options)) {}

  // Runs until the count is written or, with --unique, the stream has nothing new.
  Written run(TextStream& stream) {
    const bool endless = options_.unique && !options_.count_given;
    const bool watch_states = options_.unique && !stream.wide;
    std::vector<bool> started_from;
    if (watch_states) started_from.resize(65536);
    PassPrinter printer(output_, style_.separator);
    // Today's --passes writes the passes as they are made; where the text must be known first
    // (--unique, or JSON, which puts the text before its passes) the generation is made again
    // from the same state, watched.
    const bool watch_at_once =
        options_.passes && !options_.unique && style_.format == OutputFormat::Text;
    Written written;
    while ((endless || written.texts < options_.count) && output_.error() == 0) {
      if (watch_states) {
        const unsigned start = random_run_begin(stream.random) >> 16;
        if (started_from[start]) {
          written.exhausted = true;
          break;
        }
        started_from[start] = true;
      }
      const StreamMark before(stream);
      GenerationEnd end = engine_generate(grammar_, stream, watch_at_once ? &printer : nullptr);
      const std::string_view text = engine_text(stream);
      if (options_.unique && !unique_.take(text_hash(text))) {
        if (!unique_.exhausted()) continue;
        written.exhausted = true;
        break;
      }
      ++written.texts;
      if (style_.format == OutputFormat::Jsonl) {
        write_json(stream, before, end);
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
    return written;
  }

 private:
  // The stream's last text, made from `before`, as its JSON object and a line feed.
  void write_json(TextStream& stream, const StreamMark& before, GenerationEnd end) {
    scratch_.clear();
    append_json_head(before.position, engine_text(stream), style_.safety, scratch_);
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
  UniqueTexts unique_;
  std::string scratch_;
};

// Texts of a wide stream in a batch: enough that handing a batch over costs little beside making
// it, few enough that the batches waiting to be written take little memory (a few hundred
// kilobytes a thread for texts of a line).
constexpr uint64_t WIDE_BATCH = 1024;

// A wide stream's texts on several threads: under the wide generator a text depends only on the
// seed and its position, so batch k of positions is made by a stream of its worker's own, gone
// at once to the batch's first text. With --unique the batches hold every text made, with its
// hash, and the one consumer keeps those that are new, in the stream's order, as one thread does.
Written write_wide_texts(const Grammar& grammar, const PrintOptions& options,
                         const EntryStyle& style, uint64_t seed, unsigned jobs,
                         TextOutput& output) {
  const bool endless = options.unique;  // -n then counts the texts kept, not those made
  const auto count = static_cast<uint64_t>(options.count);
  Written written;
  UniqueTexts unique(WIDE_REPEATS_TO_STOP);
  run_batches(
      jobs,
      [&] {
        auto stream = std::make_shared<TextStream>();
        engine_seed_wide(*stream, seed);
        return [&, stream](uint64_t number, Batch& batch) {
          const uint64_t first = number * WIDE_BATCH;
          uint64_t size = WIDE_BATCH;
          if (!endless) {
            // Past the last batch, a worker that has yet to learn of it makes nothing.
            size = first < count ? std::min(WIDE_BATCH, count - first) : 0;
            batch.last = first + size >= count;
          }
          if (size == 0) return;
          engine_seek(grammar, *stream, options.start + first);
          for (uint64_t i = 0; i < size; ++i) {
            const uint64_t position = stream->position;
            engine_generate(grammar, *stream);
            const std::string_view text = engine_text(*stream);
            if (style.format == OutputFormat::Jsonl) {
              append_json_head(position, text, style.safety, batch.bytes);
              batch.bytes.append("}\n");
            } else {
              append_terminal_safe(text, style.safety, batch.bytes);
              batch.bytes.push_back(style.separator);
            }
            if (options.unique) {
              batch.ends.push_back(batch.bytes.size());
              batch.hashes.push_back(text_hash(text));
            }
          }
        };
      },
      [&](const Batch& batch) {
        if (!options.unique) return output.put_bytes(batch.bytes);
        const std::string_view bytes = batch.bytes;
        for (size_t i = 0, from = 0; i < batch.hashes.size(); from = batch.ends[i++]) {
          if (!unique.take(batch.hashes[i])) {
            if (!unique.exhausted()) continue;
            written.exhausted = true;
            return false;
          }
          if (!output.put_bytes(bytes.substr(from, batch.ends[i] - from))) return false;
          if (++written.texts == options.count && options.count_given) return false;
        }
        return true;
      });
  return written;
}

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

  const uint64_t seed = seed_value(options);
  if (options.verbose) messages.report("quorble-print: seed value " + std::to_string(seed) + "\n");
  Written written;
  // The 16-bit generator's stream is one chain of states: a text cannot be made before the one
  // before it, so it runs on this thread whatever -j says. So do the passes, which go out as
  // they are made, since a text may take a million.
  if (options.wide && jobs > 1 && !options.passes && options.count > 0) {
    written = write_wide_texts(*grammar, options, style, seed, jobs, output);
  } else {
    TextStream stream = start_stream(*grammar, options, seed);
    written = StreamWriter(*grammar, options, style, output).run(stream);
  }
  const int status = finish(messages, output);
  if (status == 0 && written.exhausted) {
    messages.report("quorble-print: no more distinct texts from this seed (" +
                    std::to_string(written.texts) + " written)\n");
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
