// quorble-lsp-bench SOURCE [CHANGES]: how long the language server takes to publish the
// findings of a change, measured as an editor sees it: each change sends SOURCE's whole text
// again (with one byte more each time, so that every version differs), and the time runs until
// the quick findings of that version arrive, then until the survey's do. Prints the median and
// the longest of each to standard error. The server runs on a thread of this program over pipes,
// as quorble-lsp runs it over standard input and output.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/write_all.h"
#include "lsp/framing.h"
#include "lsp/server.h"

using nlohmann::json;

namespace {

using Clock = std::chrono::steady_clock;

void send(int fd, const json& message) { write_all(fd, frame_message(message.dump())); }

double milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

void report(const char* what, std::vector<double> times) {
  std::sort(times.begin(), times.end());
  std::fprintf(stderr, "%s: median %.2f ms, longest %.2f ms over %zu changes\n", what,
               times[times.size() / 2], times.back(), times.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: quorble-lsp-bench SOURCE [CHANGES]\n");
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  std::stringstream read;
  read << file.rdbuf();
  const std::string source = read.str();
  const int changes = argc > 2 ? std::max(1, std::atoi(argv[2])) : 50;

  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return 1;
  std::thread server([&] { Server(in[0], out[1]).run(); });
  MessageReader answers(out[0]);
  std::string body;
  const auto next = [&] {
    answers.next(body);
    return json::parse(body);
  };
  send(in[1], {{"jsonrpc", "2.0"},
               {"id", 1},
               {"method", "initialize"},
               {"params", {{"capabilities", json::object()}}}});
  next();
  const std::string uri = "file:///bench.quorble";
  send(in[1], {{"jsonrpc", "2.0"},
               {"method", "textDocument/didOpen"},
               {"params",
                {{"textDocument",
                  {{"uri", uri}, {"languageId", "quorble"}, {"version", 0}, {"text", source}}}}}});
  next();
  next();

  std::vector<double> quick, survey;
  for (int version = 1; version <= changes; ++version) {
    const auto start = Clock::now();
    send(in[1], {{"jsonrpc", "2.0"},
                 {"method", "textDocument/didChange"},
                 {"params",
                  {{"textDocument", {{"uri", uri}, {"version", version}}},
                   {"contentChanges", {{{"text", source + std::string(version, '\n')}}}}}}});
    // Both publications of this version, in order: quick, then the survey's.
    for (std::vector<double>* times : {&quick, &survey}) {
      for (json message = next(); message["params"]["version"] != version; message = next()) {
      }
      times->push_back(milliseconds(Clock::now() - start));
    }
  }
  report("quick findings", quick);
  report("survey's findings", survey);
  send(in[1], {{"jsonrpc", "2.0"}, {"id", 2}, {"method", "shutdown"}});
  next();
  send(in[1], {{"jsonrpc", "2.0"}, {"method", "exit"}});
  server.join();
  return 0;
}
