// The screen model's own helpers: a row as text, and what a character may be.
#include "console/screen_model.h"

#include <algorithm>
#include <iterator>

namespace {

struct Range {
  char32_t first;
  char32_t last;
};

// Unicode's format controls (category Cf), sorted; the Egyptian hieroglyph
// format controls up to U+1343F, as in Unicode 15.
constexpr Range FORMAT_CONTROLS[] = {
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
    {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},
    {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
    {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
    {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
};

}  // namespace

std::string ScreenModel::row_text(int r) const {
  std::string text;
  text.reserve(static_cast<size_t>(columns));
  for (int c = 0; c < columns; ++c) {
    const ScreenCell& cell = at(r, c);
    if (cell.kind == CellKind::Byte) {
      text.push_back(static_cast<char>(cell.ch));
    } else if (cell.kind != CellKind::WideRight) {
      append_utf8(text, cell.ch);
      for (char32_t mark : cell.marks) {
        if (mark != 0) append_utf8(text, mark);
      }
    }
  }
  return text;
}

bool is_format_control(char32_t ch) {
  const Range* range = std::upper_bound(std::begin(FORMAT_CONTROLS), std::end(FORMAT_CONTROLS), ch,
                                        [](char32_t c, const Range& r) { return c < r.first; });
  return range != std::begin(FORMAT_CONTROLS) && ch <= range[-1].last;
}

bool is_writable_character(char32_t ch) {
  if (ch < 0x7F) return ch >= 0x20;
  if (ch <= 0x9F) return false;  // DEL and the C1 controls
  return ch != 0x2028 && ch != 0x2029 && !(ch >= 0xD800 && ch <= 0xDFFF) && ch <= 0x10FFFF &&
         !(ch >= 0xFE00 && ch <= 0xFE0F) && !is_format_control(ch);
}

void append_utf8(std::string& out, char32_t ch) {
  if (ch < 0x80) {
    out += static_cast<char>(ch);
  } else if (ch < 0x800) {
    out += static_cast<char>(0xC0 | (ch >> 6));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else if (ch < 0x10000) {
    out += static_cast<char>(0xE0 | (ch >> 12));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (ch >> 18));
    out += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  }
}
