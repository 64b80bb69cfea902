// The server's standard output: whole messages, from any thread, one at a time.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

class Output {
 public:
  explicit Output(int fd) : fd_(fd) {}

  // Writes the message, framed; once a write has failed (the client is gone) writes nothing.
  void send(const nlohmann::json& message);
  // Whether a write failed.
  bool gone() const { return gone_.load(); }

 private:
  int fd_;
  std::mutex mutex_;
  std::atomic<bool> gone_{false};
};

// JSON text of a value; bytes that are not UTF-8 (a cut text, a source's own) become U+FFFD
// rather than failing.
std::string json_text(const nlohmann::json& value);
