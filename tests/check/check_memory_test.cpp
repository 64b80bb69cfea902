// quorble-check's memory: its peak stays within three times the source's size plus 16 MB, however
// many alternatives, skipped stretches, references and findings the source holds, and within
// 64 MB while it reads skipped text from a pipe. Each source is made here at a few megabytes
// and checked by the program in a child, whose peak resident size wait4() tells. With --quick:
// the expansion from every start state keeps what it needs of its own, and takes long on such
// sources.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "../under_sanitizer.h"

namespace {

constexpr long long MB = 1000 * 1000;
// The size each source is made to, about.
constexpr size_t SOURCE_SIZE = 4 * 1000 * 1000;

struct Peak {
  int status = -1;
  long long bytes = 0;  // the largest resident size the program reached
};

// Runs quorble-check with the arguments, its output thrown away and its standard input the
// file input (or, with feed, a pipe that feed writes into).
Peak run_measured(const std::vector<std::string>& arguments, const char* input,
                  const std::function<void(int)>& feed = nullptr) {
  int in[2] = {-1, -1};
  if (feed != nullptr && pipe(in) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return {};
  }
  const pid_t pid = fork();
  if (pid == 0) {
    const int source = feed != nullptr ? in[0] : open(input, O_RDONLY);
    const int null = open("/dev/null", O_WRONLY);
    dup2(source, 0);
    dup2(null, 1);
    dup2(null, 2);
    if (feed != nullptr) close(in[1]);
    std::vector<char*> argv{const_cast<char*>(QUORBLE_CHECK_BINARY)};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(QUORBLE_CHECK_BINARY, argv.data());
    _exit(127);
  }
  if (feed != nullptr) {
    close(in[0]);
    signal(SIGPIPE, SIG_IGN);
    feed(in[1]);
    close(in[1]);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  return Peak{WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status),
              static_cast<long long>(usage.ru_maxrss) * 1024};
}

// A source of 256 templates, t0 to t255, each of the alternatives that alternative(t, k) gives
// joined by separator, as many as make it about SOURCE_SIZE bytes.
std::string templates_of(const std::function<std::string(int, int)>& alternative,
                         const std::string& separator = "|") {
  const size_t each = SOURCE_SIZE / 256;
  std::string source;
  for (int t = 0; t < 256; ++t) {
    source += "t" + std::to_string(t) + ": ";
    const size_t start = source.size();
    for (int k = 0; source.size() - start < each; ++k) {
      if (k > 0) source += separator;
      source += alternative(t, k);
    }
    source += ";\n";
  }
  return source;
}

// A word of letters that differ for each n.
std::string word_of(long long n, int letters = 5) {
  std::string word;
  for (int i = 0; i < letters; ++i, n /= 26) word += static_cast<char>('a' + n % 26);
  return word;
}

struct MemoryCase {
  const char* title;
  std::function<std::string()> source;
};

TEST(CheckMemoryTest, StaysWithinThreeTimesTheSourcePlus16MB) {
  if (UNDER_SANITIZER) GTEST_SKIP() << "a sanitizer's shadow memory counts in the peak";
  const MemoryCase cases[] = {
      {"one-letter alternatives", [] { return templates_of([](int, int) { return "{a}"; }); }},
      {"references to the next template",
       [] {
         return templates_of([](int t, int) { return "{$t" + std::to_string((t + 1) % 256) + "}"; },
                             " | ");
       }},
      {"pairs of references, each pair once in a template",
       [] {
         return templates_of([](int t, int k) {
           return "{$t" + std::to_string(k % 256) + "$t" + std::to_string((k / 256 + t) % 256) +
                  "}";
         });
       }},
      {"a skipped stretch after every alternative",
       [] { return templates_of([](int, int) { return "{}x"; }); }},
      {"skipped stretches on both sides of every alternative, each on a line of its own",
       [] { return templates_of([](int, int) { return "x{}y\n"; }); }},
      {"a \";\" forgotten after every alternative, before a name of its own",
       [] {
         long long n = 0;
         return templates_of([&n](int, int) { return "{}" + word_of(n++) + ":"; }, "");
       }},
      {"a zero byte in every alternative",
       [] { return templates_of([](int, int) { return std::string("{\0}", 3); }); }},
      // Too long to be a letter or two away from a template's name, which would take the
      // search for one its whole budget of time.
      {"undefined names, each a name of its own",
       [] {
         long long n = 0;
         return templates_of([&n](int, int) { return "{$" + word_of(n++, 8) + "}"; });
       }},
      {"lone dollars, one a line",
       [] {
         const std::string alternative = "{" + [] {
           std::string lines;
           for (int i = 0; i < 2000; ++i) lines += "$\n";
           return lines;
         }() + "}";
         std::string source = "s: ";
         while (source.size() < SOURCE_SIZE) source += alternative + "|";
         return source + "{};\n";
       }},
      {"dollars that stand for a dollar",
       [] {
         const std::string alternative = "{" + std::string(4000, '$') + "}";
         std::string source = "s: ";
         while (source.size() < SOURCE_SIZE) source += alternative + "|";
         return source + "{$gone};\n";
       }},
  };
  const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("quorble-check-memory-" + std::to_string(getpid()) + ".txt");
  for (const MemoryCase& c : cases) {
    SCOPED_TRACE(c.title);
    long long size = 0;
    {
      // Written and let go before the program starts, so that its peak holds none of it.
      const std::string source = c.source();
      std::ofstream(path, std::ios::binary) << source;
      size = static_cast<long long>(source.size());
    }
    const Peak peak = run_measured({"--quick", "-"}, path.c_str());
    EXPECT_EQ(peak.status, 1);
    EXPECT_LE(peak.bytes, 3 * size + 16 * MB) << "of a source of " << size << " bytes";
  }
  std::filesystem::remove(path);
}

// A definition and then 64 MB of text skipped after its alternative, from a pipe: the program
// keeps only the few bytes its finding quotes.
TEST(CheckMemoryTest, ReadsSkippedTextFromAPipeWithin64MB) {
  if (UNDER_SANITIZER) GTEST_SKIP() << "a sanitizer's shadow memory counts in the peak";
  const Peak peak = run_measured({"-"}, nullptr, [](int pipe) {
    const std::string start = "s: {a} ";
    const std::string block(1 << 16, 'x');
    bool fed = write(pipe, start.data(), start.size()) == static_cast<ssize_t>(start.size());
    for (int i = 0; fed && i < 1024; ++i) {
      fed = write(pipe, block.data(), block.size()) == static_cast<ssize_t>(block.size());
    }
    EXPECT_TRUE(fed) << std::strerror(errno);
  });
  // The end of input inside the definition is an error.
  EXPECT_EQ(peak.status, 1);
  EXPECT_LE(peak.bytes, 64 * MB);
}

}  // namespace
