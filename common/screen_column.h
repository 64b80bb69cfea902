// Screen columns as the GNU Coding Standards count them in a line of a file, for messages that
// an editor follows to the spot: from 1, a tab to the next multiple of 8 plus one, and in a
// UTF-8 locale a well-formed character its wcwidth (1 where it has none), any other byte 1; in
// another locale one column a byte.
#pragma once

#include <cstddef>
#include <string_view>

// Counts the screen column byte by byte along a line; a line feed is the caller's to handle (a
// new line begins at column 1). A character that is not yet whole counts a column a byte until
// it is; so the column before any byte is what a count that stops there gives.
class ScreenCounter {
 public:
  explicit ScreenCounter(bool utf8, long long column = 1) : utf8_(utf8), column_(column) {}

  // The screen column of the byte that comes next.
  long long column() const { return column_; }
  // Counts one more byte of the line; a plain ASCII byte between characters inline, as it is
  // the byte a source holds most.
  void add(unsigned char byte) {
    if (pending_ == 0 && byte < 0x80 && byte != '\t') {
      ++column_;
    } else {
      add_other(byte);
    }
  }
  // Counts bytes, all of one line.
  void add(std::string_view bytes) {
    for (const char byte : bytes) add(static_cast<unsigned char>(byte));
  }
  // Starts again at column 1, for a new line.
  void new_line() {
    column_ = 1;
    pending_ = 0;
  }

 private:
  void add_other(unsigned char byte);

  bool utf8_;
  long long column_;
  // The character being read: its bytes so far (0: none), the column where it began, its lead
  // byte, how many bytes it takes and its bits so far.
  size_t pending_ = 0;
  long long start_ = 0;
  unsigned char lead_ = 0;
  size_t length_ = 0;
  char32_t character_ = 0;
};

// The screen column right after bytes, all of one line, when the first of them stands at screen
// column `from`.
long long screen_column_after(long long from, std::string_view bytes, bool utf8);
