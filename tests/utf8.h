// UTF-8 encoding for tests that turn what a terminal emulator shows back into
// text: the console's own append_utf8(), and a character as a string.
#pragma once

#include <cstdint>
#include <string>

#include "common/utf8.h"

inline std::string utf8_of(uint32_t code) {
  std::string out;
  append_utf8(out, static_cast<char32_t>(code));
  return out;
}
