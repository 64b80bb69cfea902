// The program's own messages on standard error (the fatal ones and the reader's), all through
// one helper. While a console holds them (it is open on the terminal that standard error shows
// on, where a message would be drawn over) they are kept and written, in order, when it lets
// them go; otherwise they are written at once. A test has them gathered in a string instead.
#pragma once

#include <string>
#include <string_view>

class Messages {
 public:
  // Writes message, or keeps it while held, or adds it to the string a test gave.
  void report(std::string_view message);
  // From now on messages are kept.
  void hold() { held_ = true; }
  // Writes the messages kept, in order, and writes the next ones at once.
  void release();
  // Messages go to sink instead of standard error (nullptr: standard error again).
  void capture(std::string* sink) { capture_ = sink; }

 private:
  bool held_ = false;
  std::string kept_;
  std::string* capture_ = nullptr;
};
