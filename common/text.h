// What the reader, the engines and the checker all ask of a text: which bytes are blanks, and
// where the name of a reference ends. One answer for all of them, so that the checker reports
// exactly what the engines do.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// The blanks of the source format (and of a name's end): the bytes 9 to 13 and 32. No byte of
// 128 or above is one.
constexpr bool is_blank(int c) { return c == ' ' || (c >= 9 && c <= 13); }

// A reference is a "$" and the longest run of name characters after it: ASCII letters and
// digits.
constexpr bool is_name_character(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

constexpr int REFERENCE_NAME_SIZE = 256;
// A name of more characters than this matches no template and stays in the text as written.
constexpr int MAX_REFERENCE_LENGTH = REFERENCE_NAME_SIZE - 1;

namespace text_detail {

// Which bytes may stand in a reference name, as a table.
struct NameCharacters {
  bool allowed[256] = {};
  constexpr NameCharacters() {
    for (int c = 0; c < 256; ++c) allowed[c] = is_name_character(static_cast<unsigned char>(c));
  }
};
inline constexpr NameCharacters NAME_CHARACTERS;

}  // namespace text_detail

// Where the run of name characters from name stops, looking no further than end. Eight bytes at
// a time where they may be read (readable_end, at or past end, bounds them): a byte is a letter
// or a digit when it lies in "0"-"9" or, with the case bit set, in "a"-"z" (each range test sets
// a byte's high bit without carrying into the next byte, as bytes of 128 and above are left out
// first).
inline const char* name_run_end(const char* name, const char* end, const char* readable_end) {
  const char* p = name;
  if constexpr (std::endian::native == std::endian::little) {
    constexpr uint64_t ONES = 0x0101010101010101u;
    constexpr uint64_t HIGHS = ONES * 0x80;
    while (p < end && readable_end - p >= 8) {
      uint64_t word;
      std::memcpy(&word, p, 8);
      const uint64_t low7 = word & ~HIGHS;
      auto in_range = [](uint64_t x, unsigned lo, unsigned hi) {
        return (x + ONES * (0x80 - lo)) & ~(x + ONES * (0x7f - hi));
      };
      const uint64_t name_bytes =
          (in_range(low7, '0', '9') | in_range(low7 | ONES * 0x20, 'a', 'z')) & ~word & HIGHS;
      const uint64_t others = ~name_bytes & HIGHS;
      const auto run = others == 0 ? 8 : static_cast<std::ptrdiff_t>(std::countr_zero(others) / 8);
      if (run >= end - p) return end;
      p += run;
      if (run < 8) return p;
    }
  }
  while (p < end && text_detail::NAME_CHARACTERS.allowed[static_cast<unsigned char>(*p)]) ++p;
  return p;
}

// The end of the name of a reference whose "$" stands just before name, in a text that ends at
// end: the run of name characters, looked at no further than one character past the longest
// name that can match, which is enough to know that a longer one is too long. readable_end as
// for name_run_end().
inline const char* reference_name_end(const char* name, const char* end, const char* readable_end) {
  const char* scan_end =
      end - name > MAX_REFERENCE_LENGTH + 1 ? name + MAX_REFERENCE_LENGTH + 1 : end;
  return name_run_end(name, scan_end, readable_end);
}
inline const char* reference_name_end(const char* name, const char* end) {
  return reference_name_end(name, end, end);
}

// Where the run of name characters that ends at end begins, looking back no further than begin
// nor past longest characters (then it answers end - longest - 1 at most: too long).
inline const char* name_run_start(const char* begin, const char* end, size_t longest = SIZE_MAX) {
  const char* p = end;
  while (p > begin && static_cast<size_t>(end - p) <= longest &&
         is_name_character(static_cast<unsigned char>(p[-1]))) {
    --p;
  }
  return p;
}

// Whether a reference can name a template called name: 1 to MAX_REFERENCE_LENGTH name
// characters and nothing else.
inline bool is_referenceable_name(const char* name) {
  const size_t length = std::strlen(name);
  return length > 0 && length <= static_cast<size_t>(MAX_REFERENCE_LENGTH) &&
         name_run_end(name, name + length, name + length) == name + length;
}
