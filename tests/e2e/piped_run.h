// A program run as a script runs it: standard input, output and error are pipes (or output goes
// to a file), no terminal anywhere. For the command-line programs.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"

namespace e2e {

// A fresh temporary folder with files in it, removed at the end.
class CaseFolder {
 public:
  explicit CaseFolder(const std::vector<std::pair<std::string, std::string>>& files = {});
  ~CaseFolder();
  CaseFolder(const CaseFolder&) = delete;
  CaseFolder& operator=(const CaseFolder&) = delete;
  const std::string& path() const { return path_; }
  void write(const std::string& name, const std::string& content) const;

 private:
  std::string path_;
};

struct PipedOptions {
  std::string directory = ".";  // where the program runs
  std::string input;            // the bytes on standard input
  // Standard output goes to this file (opened for writing) instead of a pipe.
  std::optional<std::string> output_file;
  // The reader of standard output goes away after the first line, as `head -n 1` does.
  bool stop_after_first_line = false;
  // The pipe of standard output is non-blocking, as a program that shared it may leave it.
  bool output_nonblocking = false;
  // The reader of standard output starts only once the program has filled its pipe and waits
  // for room (or has ended), or after this long at most; output to a file is read after this
  // long.
  Duration read_after{0};
  std::string lang = "C.UTF-8";
};

struct PipedRun {
  ExitStatus status;
  std::string out;
  std::string err;
  // The write system calls the program made (from /proc/PID/io); -1 when unknown.
  long write_calls = -1;
};

// Runs program with the arguments and every signal at its default action, and waits for it
// (at most 60 s, then it is killed and the test fails).
PipedRun run_piped(const std::string& program, const std::vector<std::string>& arguments,
                   const PipedOptions& options = {});

}  // namespace e2e
