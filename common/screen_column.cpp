#include "common/screen_column.h"

#include <cwchar>

#include "common/utf8.h"

void ScreenCounter::add_other(unsigned char byte) {
  if (pending_ > 0) {
    if (utf8_continues(lead_, pending_, byte)) {
      ++pending_;
      ++column_;
      character_ = (character_ << 6) | (byte & 0x3F);
      if (pending_ == length_) {
        // The whole character is known only now: its bytes were counted a column each so far.
        const int width = ::wcwidth(static_cast<wchar_t>(character_));
        column_ = start_ + (width < 0 ? 1 : width);
        pending_ = 0;
      }
      return;
    }
    // No character begins at the lead byte, which counts one column, as each continuation
    // byte after it did; this byte is counted afresh.
    pending_ = 0;
  }
  if (byte == '\t') {
    column_ = (column_ - 1) / 8 * 8 + 9;
  } else if (utf8_ && utf8_length(byte) != 0) {
    pending_ = 1;
    start_ = column_;
    lead_ = byte;
    length_ = utf8_length(byte);
    character_ = byte & (0x7F >> length_);
    ++column_;
  } else {
    ++column_;
  }
}

long long screen_column_after(long long from, std::string_view bytes, bool utf8) {
  ScreenCounter counter(utf8, from);
  counter.add(bytes);
  return counter.column();
}
