// UTF-8: the well-formed forms, the encoder, and the characters a terminal
// must not receive as themselves.
#include "common/utf8.h"

#include <langinfo.h>

#include <algorithm>
#include <clocale>
#include <cstring>
#include <iterator>

namespace {

// Both ends belong to the range. The search in is_format_control() needs the ranges sorted and
// disjoint.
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

// Whether a character is a C1 control (U+0080 to U+009F; 0x9B is CSI).
bool is_c1_control(char32_t ch) { return ch >= 0x80 && ch <= 0x9F; }

}  // namespace

// C0 and C1 could only spell values below 0x80, which one byte holds, and F5 would start at
// 0x140000, past the last character.
size_t utf8_length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// The second byte's range is narrowed where the lead needs it, so that
// overlong forms (E0, F0), surrogates (ED) and values past U+10FFFF (F4) fail.
bool utf8_continues(unsigned char lead, size_t index, unsigned char byte) {
  unsigned low = 0x80;
  unsigned high = 0xBF;
  if (index == 1) {
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  }
  return byte >= low && byte <= high;
}

size_t utf8_character(std::string_view bytes, size_t at, char32_t& ch) {
  const auto lead = static_cast<unsigned char>(bytes[at]);
  const size_t length = utf8_length(lead);
  // Subtracting from the size cannot wrap while at is inside bytes, and it keeps the loop below
  // from reading past the end.
  if (length == 0 || bytes.size() - at < length) return 0;
  // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for two, three or four bytes. For
  // C3 A9, 0xC3 gives 3, and 3 << 6 | 0x29 is 0xE9.
  ch = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(bytes[at + i]);
    if (!utf8_continues(lead, i, byte)) return 0;
    ch = (ch << 6) | (byte & 0x3F);
  }
  return length;
}

// The limits are those of 7, 11 and 16 payload bits and must stay the same as in append_utf8().
size_t utf8_size(char32_t ch) {
  if (ch < 0x80) return 1;
  if (ch < 0x800) return 2;
  if (ch < 0x10000) return 3;
  return 4;
}

// Nothing is checked here: a surrogate would come out as three bytes that utf8_character()
// refuses, so the caller passes valid characters.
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

bool is_format_control(char32_t ch) {
  // Finds the first range that starts after ch, so only the one before it can hold ch. For 0x2010
  // that is 0x200B to 0x200F, which ends too early.
  const Range* range = std::upper_bound(std::begin(FORMAT_CONTROLS), std::end(FORMAT_CONTROLS), ch,
                                        [](char32_t c, const Range& r) { return c < r.first; });
  // Below 0xAD no range comes before, and range[-1] would lie outside the table.
  return range != std::begin(FORMAT_CONTROLS) && ch <= range[-1].last;
}

bool must_not_reach_terminal(char32_t ch) {
  return is_c1_control(ch) || ch == 0x2028 || ch == 0x2029 || is_format_control(ch);
}

std::string shown_text(std::string_view text, bool utf8) {
  std::string out;
  for (size_t at = 0; at < text.size();) {
    const auto c = static_cast<unsigned char>(text[at]);
    char32_t ch = 0;
    size_t length = 0;
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c >= 32 && c < 127) {
      out += static_cast<char>(c);
    } else if (c >= 128 && utf8 && (length = utf8_character(text, at, ch)) > 0 &&
               !must_not_reach_terminal(ch)) {
      out.append(text.substr(at, length));
      // The whole character is consumed here, so the single step at the loop's end must be
      // skipped.
      at += length;
      continue;
    } else {
      // Only one byte is escaped before the scan resumes at the next, so C3 followed by "(" gives
      // \xc3 and then a plain "(".
      static const char HEX[] = "0123456789abcdef";
      out += "\\x";
      out += HEX[c >> 4];
      out += HEX[c & 15];
    }
    ++at;
  }
  return out;
}

bool utf8_locale() {
  // A program starts in the "C" locale, so the environment's choice has to be taken before the
  // codeset is asked for. If setlocale() fails, the locale stays as it was and the answer
  // describes that one.
  std::setlocale(LC_CTYPE, "");
  return locale_is_utf8();
}

bool locale_is_utf8() { return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0; }
