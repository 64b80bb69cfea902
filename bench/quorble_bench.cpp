// quorble-bench SOURCE COUNT [SEED-WORD] [flat]
//
// Reads SOURCE with the real reader and generates COUNT texts with the real engine from the
// same seed word, each run timed as a whole (no clock is read between texts), the runs of the
// engine alone and written out the best of five:
//   - engine_generate() alone, on the 16-bit generator and on the wide one (seeded with the
//     word's FNV-1a hash, as quorble-print --wide -s WORD seeds it);
//   - engine_generate() with every text and a line end gathered into 64 KiB blocks and written
//     to standard output, as quorble-print writes them, on either generator;
//   - generate_text(), the interactive program's call, which also writes the text into the
//     screen model of an in-memory console that nobody reads.
// Then how many texts per second the wide generator makes for each one of the 16-bit's. A
// stream of the 16-bit generator comes round after a few thousand texts at most, which the
// processor's caches and branch predictors come to know; the wide one's does not.
// "flat" runs the table on the flat engine whatever the engine would choose. The figures go to
// standard error, the texts of the runs that write them to standard output (each run's the
// same).
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "common/messages.h"
#include "common/write_all.h"
#include "console/console.h"
#include "generate/engine.h"
#include "generate/expansion.h"
#include "generate/random.h"
#include "generate/wide_random.h"
#include "templates/source_reader.h"
#include "tests/memory_terminal.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Standard output in blocks of 64 KiB, each one write.
class BlockOutput {
 public:
  void put(std::string_view text) {
    if (used_ + text.size() + 1 > sizeof block_) flush();
    std::memcpy(block_ + used_, text.data(), text.size());
    used_ += text.size();
    block_[used_++] = '\n';
  }
  void flush() {
    if (!write_all(STDOUT_FILENO, std::string_view(block_, used_))) std::exit(1);
    used_ = 0;
  }

 private:
  char block_[64 * 1024];
  size_t used_ = 0;
};

void report(const char* what, long count, double seconds) {
  std::fprintf(stderr, "%-44s %10.0f texts per second, %.3f us per text\n", what,
               static_cast<double>(count) / seconds, seconds * 1e6 / static_cast<double>(count));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 5) {
    std::fprintf(stderr, "Usage: %s SOURCE COUNT [SEED-WORD] [flat]\n",
                 argc > 0 ? argv[0] : "quorble-bench");
    return 1;
  }
  char* end = nullptr;
  const long count = std::strtol(argv[2], &end, 10);
  if (end == argv[2] || *end != 0 || count < 1) {
    std::fprintf(stderr, "COUNT must be a whole number of at least 1, not \"%s\"\n", argv[2]);
    return 1;
  }
  const char* seed_word = argc >= 4 ? argv[3] : "";
  const bool flat = argc == 5 && std::strcmp(argv[4], "flat") == 0;
  if (argc == 5 && !flat) {
    std::fprintf(stderr, "The fourth argument can only be \"flat\", not \"%s\"\n", argv[4]);
    return 1;
  }

  Messages messages;
  std::FILE* source = std::fopen(argv[1], "r");
  if (source == nullptr) {
    std::fprintf(stderr, "Cannot open %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  const Clock::time_point read_start = Clock::now();
  TemplateTable table;
  const int read = read_source(table, source, messages);
  std::fclose(source);
  if (read != 1) {
    std::fprintf(stderr, "%s holds no usable templates\n", argv[1]);
    return 1;
  }
  const double read_seconds = seconds_since(read_start);
  const Clock::time_point prepare_start = Clock::now();
  const Grammar grammar =
      flat ? Grammar(std::move(table), EngineKind::Flat) : Grammar(std::move(table));
  const double prepare_seconds = seconds_since(prepare_start);
  std::fprintf(stderr, "read in %.3f s, prepared in %.3f s for the %s engine\n", read_seconds,
               prepare_seconds, engine_kind(grammar) == EngineKind::Fast ? "fast" : "flat");

  // A stream from the seed word on the 16-bit generator, or on the wide one.
  auto fresh_stream = [seed_word](bool wide) {
    TextStream stream;
    if (wide) {
      engine_seed_wide(stream, wide_seed(seed_word));
    } else {
      seed_random(stream.random, seed_word);
    }
    return stream;
  };
  // Each figure is the best of ROUNDS runs, the generators taking turns, so that a run slowed
  // by other work on the machine does not count and both generators meet the same machine.
  constexpr int ROUNDS = 5;
  const auto output = std::make_unique<BlockOutput>();
  int64_t characters[2] = {0, 0};
  double alone[2] = {1e300, 1e300};
  double written[2] = {1e300, 1e300};
  for (int round = 0; round < ROUNDS; ++round) {
    for (const bool wide : {false, true}) {
      TextStream stream = fresh_stream(wide);
      characters[wide] = 0;
      Clock::time_point start = Clock::now();
      for (long i = 0; i < count; ++i) {
        if (engine_generate(grammar, stream) == GenerationEnd::NoTemplates) {
          std::fprintf(stderr, "No templates!\n");
          return 1;
        }
        characters[wide] += static_cast<int64_t>(engine_text(stream).size());
      }
      alone[wide] = std::min(alone[wide], seconds_since(start));
    }
    for (const bool wide : {false, true}) {
      TextStream stream = fresh_stream(wide);
      const Clock::time_point start = Clock::now();
      for (long i = 0; i < count; ++i) {
        engine_generate(grammar, stream);
        output->put(engine_text(stream));
      }
      output->flush();
      written[wide] = std::min(written[wide], seconds_since(start));
    }
  }

  MemoryTerminal terminal;
  Console console(terminal, messages);
  console_open(console);
  TextStream stream = fresh_stream(false);
  const Clock::time_point start = Clock::now();
  for (long i = 0; i < count; ++i) generate_text(console, grammar, stream, false);
  const double shown = seconds_since(start);
  console_close(console);

  std::fprintf(stderr, "%ld texts, %.1f characters on average (%.1f with --wide)\n", count,
               static_cast<double>(characters[0]) / static_cast<double>(count),
               static_cast<double>(characters[1]) / static_cast<double>(count));
  report("engine_generate alone:", count, alone[0]);
  report("engine_generate alone, wide:", count, alone[1]);
  report("engine_generate, texts written out:", count, written[0]);
  report("engine_generate, texts written out, wide:", count, written[1]);
  report("generate_text, into the screen model:", count, shown);
  std::fprintf(stderr, "wide to 16-bit texts per second: %.2f alone, %.2f written out\n",
               alone[0] / alone[1], written[0] / written[1]);
  return 0;
}
