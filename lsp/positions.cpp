/*
 * Converts between byte offsets and positions of line and character. LineIndex finds the line
 * starts in one pass, then walks a single line character by character, counting in the encoding's
 * units. ReaderLines counts lines by LF alone and remembers where it got to. Values beyond the
 * text are brought back to its end.
 */
#include "lsp/positions.h"

#include <algorithm>

namespace {

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The bytes of the character that starts at text[at]: a UTF-8 lead byte and the continuation
// bytes after it, at most four; any other byte alone.
size_t character_size(std::string_view text, size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const size_t wanted = lead >= 0xF0 && lead < 0xF8   ? 4
                        : lead >= 0xE0 && lead < 0xF0 ? 3
                        : lead >= 0xC0 && lead < 0xE0 ? 2
                                                      : 1;
  // At least one byte is taken, so callers' loops move on even in malformed text. A three-byte
  // lead with one continuation byte after it counts as 2 bytes.
  size_t n = 1;
  while (n < wanted && at + n < text.size() &&
         is_continuation(static_cast<unsigned char>(text[at + n]))) {
    ++n;
  }
  return n;
}

// What a character of size bytes counts for.
size_t units(size_t size, PositionEncoding encoding) {
  if (encoding == PositionEncoding::Utf8) return size;
  // In UTF-16 a character of four UTF-8 bytes takes a surrogate pair, hence 2; shorter ones take
  // one unit.
  return size == 4 ? 2 : 1;
}

}  // namespace

LineIndex::LineIndex(std::string_view text) : text_(text) {
  starts_.push_back(0);
  for (size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '\n') {
      starts_.push_back(at + 1);
    } else if (text[at] == '\r') {
      // CR LF is one break: "a\r\nb" has line starts 0 and 3.
      if (at + 1 < text.size() && text[at + 1] == '\n') ++at;
      starts_.push_back(at + 1);
    }
  }
}

size_t LineIndex::line_start(size_t line) const {
  return line < starts_.size() ? starts_[line] : text_.size();
}

size_t LineIndex::line_end(size_t line) const {
  if (line + 1 >= starts_.size()) return text_.size();
  size_t end = starts_[line + 1];
  if (end > starts_[line] && text_[end - 1] == '\n') --end;
  if (end > starts_[line] && text_[end - 1] == '\r') --end;
  return end;
}

size_t LineIndex::offset(Position position, PositionEncoding encoding) const {
  if (position.line >= starts_.size()) return text_.size();
  const size_t end = line_end(position.line);
  size_t at = starts_[position.line];
  size_t counted = 0;
  while (at < end) {
    const size_t size = std::min(character_size(text_, at), end - at);
    const size_t n = units(size, encoding);
    // A position inside a character falls back to its start: character 1 on a line that begins
    // with a surrogate pair gives the line's first byte.
    if (counted + n > position.character) break;
    counted += n;
    at += size;
  }
  return at;
}

Position LineIndex::position(size_t offset, PositionEncoding encoding) const {
  offset = std::min(offset, text_.size());
  const size_t line = static_cast<size_t>(std::upper_bound(starts_.begin(), starts_.end(), offset) -
                                          starts_.begin()) -
                      1;
  // An offset within the line break counts as the end of the line.
  const size_t end = std::min(offset, line_end(line));
  size_t character = 0;
  for (size_t at = starts_[line]; at < end;) {
    const size_t size = character_size(text_, at);
    if (at + size > end) break;
    character += units(size, encoding);
    at += size;
  }
  return Position{line, character};
}

size_t ReaderLines::offset(long long line, long long column) {
  if (line < 1) line = 1;
  // Going back means counting again from the top, so lines asked for in rising order cost one pass
  // over the text in all.
  if (line < line_) {
    line_ = 1;
    start_ = 0;
  }
  while (line_ < line) {
    const size_t feed = text_.find('\n', start_);
    if (feed == std::string_view::npos) return text_.size();
    start_ = feed + 1;
    ++line_;
  }
  // Columns are bytes counted from 1; 0 is taken as 1.
  const size_t at = start_ + static_cast<size_t>(column > 1 ? column - 1 : 0);
  return std::min(at, text_.size());
}
