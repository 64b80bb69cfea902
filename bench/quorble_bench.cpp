// quorble-bench SOURCE COUNT [SEED-WORD]
//
// Reads SOURCE with the real reader and generates COUNT texts with the real expansion engine on
// an in-memory console that nobody reads. Each text and a line end go to standard output; the
// figures go to standard error:
//   - texts per second and the median time of one generate_text() call, which includes the
//     show_text() that writes the text into the console model;
//   - the median time of show_text() alone (measured by calling it once more after each
//     generation, outside the timed call), and the rate the generations would reach without it.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "console/console.h"
#include "console/terminal.h"
#include "generate/engine.h"
#include "generate/expansion.h"
#include "generate/random.h"
#include "templates/source_reader.h"

namespace {

using Clock = std::chrono::steady_clock;

int64_t nanoseconds_since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
}

int64_t median(std::vector<int64_t> values) {
  auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

int64_t sum(const std::vector<int64_t>& values) {
  int64_t total = 0;
  for (int64_t v : values) total += v;
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "Usage: %s SOURCE COUNT [SEED-WORD]\n",
                 argc > 0 ? argv[0] : "quorble-bench");
    return 1;
  }
  char* end = nullptr;
  long count = std::strtol(argv[2], &end, 10);
  if (end == argv[2] || *end != 0 || count < 1) {
    std::fprintf(stderr, "COUNT must be a whole number of at least 1, not \"%s\"\n", argv[2]);
    return 1;
  }
  const char* seed_word = argc == 4 ? argv[3] : "";

  std::FILE* source = std::fopen(argv[1], "r");
  if (source == nullptr) {
    std::fprintf(stderr, "Cannot open %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  int read = read_source(source);
  std::fclose(source);
  if (read != 1) {
    std::fprintf(stderr, "%s holds no usable templates\n", argv[1]);
    return 1;
  }
  engine_prepare();

  console_use_terminal(std::make_shared<MemoryTerminal>());
  console_open();
  seed_random(seed_word);

  static char output_buffer[1 << 16];
  std::setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);

  std::vector<int64_t> generation_ns(static_cast<size_t>(count));
  std::vector<int64_t> show_ns(static_cast<size_t>(count));
  int64_t characters = 0;
  Clock::time_point run_start = Clock::now();
  for (long i = 0; i < count; ++i) {
    Clock::time_point start = Clock::now();
    int produced = generate_text(false);
    generation_ns[static_cast<size_t>(i)] = nanoseconds_since(start);
    if (produced != 1) return 1;  // "No templates!" is already written

    start = Clock::now();
    show_text();
    show_ns[static_cast<size_t>(i)] = nanoseconds_since(start);

    const char* text = current_text();
    size_t length = std::strlen(text);
    characters += static_cast<int64_t>(length);
    std::fwrite(text, 1, length, stdout);
    std::fputc('\n', stdout);
  }
  std::fflush(stdout);
  double run_seconds = static_cast<double>(nanoseconds_since(run_start)) / 1e9;
  console_close();

  double generation_seconds = static_cast<double>(sum(generation_ns)) / 1e9;
  double bare_seconds = static_cast<double>(sum(generation_ns) - sum(show_ns)) / 1e9;
  double texts = static_cast<double>(count);
  std::fprintf(stderr, "%ld texts, %.1f characters on average\n", count,
               static_cast<double>(characters) / texts);
  std::fprintf(stderr, "generate_text: %.0f texts per second, median %.3f us per text\n",
               texts / generation_seconds, static_cast<double>(median(generation_ns)) / 1e3);
  std::fprintf(stderr, "show_text alone: median %.3f us per text\n",
               static_cast<double>(median(show_ns)) / 1e3);
  if (bare_seconds > 0) {
    std::fprintf(stderr, "without show_text: about %.0f texts per second\n", texts / bare_seconds);
  }
  std::fprintf(stderr, "whole run with output and timing: %.3f s\n", run_seconds);
  return 0;
}
