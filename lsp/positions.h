// Positions in a document as the protocol counts them: a line (split at LF, CR LF or a lone CR)
// and a character, counted in UTF-16 code units (the protocol's default) or in bytes of UTF-8
// (where the client offers it), and the byte offsets the reader and the checker work with.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

enum class PositionEncoding { Utf16, Utf8 };

struct Position {
  size_t line = 0;
  size_t character = 0;
  bool operator==(const Position&) const = default;
};

// The lines of one text, which must outlive it.
class LineIndex {
 public:
  explicit LineIndex(std::string_view text);

  size_t line_count() const { return starts_.size(); }
  // Where line begins, and where its text ends (before its line break); a line past the last is
  // the end of the text.
  size_t line_start(size_t line) const;
  size_t line_end(size_t line) const;
  // The byte offset of a position, as the protocol asks: a character past the line's end is its
  // end, a line past the last is the end of the text, and a character inside a UTF-8 sequence (or
  // between the two halves of a UTF-16 surrogate pair) is the start of that character.
  size_t offset(Position position, PositionEncoding encoding) const;
  // The position of a byte offset (within a character: of its start; within a CR LF: the end of
  // its line).
  Position position(size_t offset, PositionEncoding encoding) const;

 private:
  std::string_view text_;
  std::vector<size_t> starts_;  // each line's first byte
};

// The reader's lines of a text, which must outlive it: split at LF alone (it drops carriage
// returns), counted from 1, a column being a byte of the line from 1. Places are looked up from
// where the last one was, so a run of them in source order costs one pass over the text.
class ReaderLines {
 public:
  explicit ReaderLines(std::string_view text) : text_(text) {}
  // The byte offset of line and column (0 taken as 1), at most the text's end.
  size_t offset(long long line, long long column);

 private:
  std::string_view text_;
  long long line_ = 1;  // the line that begins at start_
  size_t start_ = 0;
};
