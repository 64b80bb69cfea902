#include "common/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

// Whether the bytes from `at` begin a well-formed character as a reader that
// takes one byte at a time (the key decoder, the console's text) finds it.
size_t length_byte_by_byte(std::string_view bytes, size_t at) {
  const auto lead = static_cast<unsigned char>(bytes[at]);
  const size_t length = utf8_length(lead);
  if (length == 0 || bytes.size() - at < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if (!utf8_continues(lead, i, static_cast<unsigned char>(bytes[at + i]))) return 0;
  }
  return length;
}

struct Sequence {
  const char* name;
  std::string bytes;
  size_t at;
  size_t length;  // 0: no well-formed character begins at `at`
  char32_t ch;
};

TEST(Utf8Test, WellFormedCharactersAndTheFormsThatAreNot) {
  const Sequence cases[] = {
      {"smallest of two bytes", "\xc2\x80", 0, 2, 0x80},
      {"largest of two bytes", "\xdf\xbf", 0, 2, 0x7FF},
      {"smallest of three bytes", "\xe0\xa0\x80", 0, 3, 0x800},
      {"overlong three bytes", "\xe0\x9f\xbf", 0, 0, 0},
      {"last before the surrogates", "\xed\x9f\xbf", 0, 3, 0xD7FF},
      {"first surrogate", "\xed\xa0\x80", 0, 0, 0},
      {"last surrogate", "\xed\xbf\xbf", 0, 0, 0},
      {"first after the surrogates", "\xee\x80\x80", 0, 3, 0xE000},
      {"largest of three bytes", "\xef\xbf\xbf", 0, 3, 0xFFFF},
      {"smallest of four bytes", "\xf0\x90\x80\x80", 0, 4, 0x10000},
      {"overlong four bytes", "\xf0\x8f\xbf\xbf", 0, 0, 0},
      {"largest character", "\xf4\x8f\xbf\xbf", 0, 4, 0x10FFFF},
      {"past U+10FFFF", "\xf4\x90\x80\x80", 0, 0, 0},
      {"lead C0", "\xc0\x80", 0, 0, 0},
      {"lead C1", "\xc1\xbf", 0, 0, 0},
      {"lead F5", "\xf5\x80\x80\x80", 0, 0, 0},
      {"lead FF", "\xff\xbf\xbf\xbf", 0, 0, 0},
      {"lone continuation byte", "\x80", 0, 0, 0},
      {"continuation byte BF", "\xbf\x80", 0, 0, 0},
      {"two bytes cut short", "\xc3", 0, 0, 0},
      {"three bytes cut short", "\xe2\x82", 0, 0, 0},
      {"four bytes cut short", "\xf0\x9f\x98", 0, 0, 0},
      {"second byte not a continuation", "\xc3\x41", 0, 0, 0},
      {"last byte not a continuation", "\xe2\x82\xc0", 0, 0, 0},
      {"ASCII is no sequence", "A", 0, 0, 0},
      {"inside a text, more after it", "ab\xc3\xa9\xc3z", 2, 2, 0xE9},
      {"cut short at the end of a text", "ab\xe2\x82", 2, 0, 0},
  };
  for (const Sequence& c : cases) {
    SCOPED_TRACE(c.name);
    char32_t ch = 0;
    const size_t length = utf8_character(c.bytes, c.at, ch);
    EXPECT_EQ(length, c.length);
    EXPECT_EQ(length_byte_by_byte(c.bytes, c.at), c.length);
    if (c.length == 0) continue;
    EXPECT_EQ(uint32_t{ch}, uint32_t{c.ch});
    std::string encoded;
    append_utf8(encoded, c.ch);
    EXPECT_EQ(encoded, c.bytes.substr(c.at, c.length));
    EXPECT_EQ(utf8_size(c.ch), c.length);
  }
}

// Every lead byte with every second byte (and continuation bytes after them):
// both forms accept exactly the sequences whose value is in shortest form, no
// surrogate and at most U+10FFFF.
TEST(Utf8Test, BothFormsAgreeWithTheValueOfEverySequence) {
  for (unsigned lead = 0x80; lead <= 0xFF; ++lead) {
    for (unsigned second = 0; second <= 0xFF; ++second) {
      for (char rest : {'\x80', '\xbf'}) {
        const std::string bytes{static_cast<char>(lead), static_cast<char>(second), rest, rest};
        size_t want = 0;
        const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        if (length != 0 && lead <= 0xF7 && (second & 0xC0) == 0x80) {
          char32_t value = lead & (0x7F >> length);
          for (size_t i = 1; i < length; ++i) value = (value << 6) | (bytes[i] & 0x3F);
          const char32_t minimum = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
          if (value >= minimum && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF)) {
            want = length;
          }
        }
        char32_t ch = 0;
        ASSERT_EQ(utf8_character(bytes, 0, ch), want) << std::hex << lead << " " << second;
        ASSERT_EQ(length_byte_by_byte(bytes, 0), want) << std::hex << lead << " " << second;
      }
    }
  }
}

TEST(Utf8Test, AsciiEncodesAsItself) {
  for (char32_t ch : {U'\0', U'A', U'\x7f'}) {
    std::string encoded;
    append_utf8(encoded, ch);
    EXPECT_EQ(encoded, std::string(1, static_cast<char>(ch)));
    EXPECT_EQ(utf8_size(ch), 1u);
  }
}

struct Kind {
  char32_t ch;
  bool format_control;
  bool kept_off_terminal;
};

TEST(Utf8Test, FormatControlsAndWhatMustNotReachTheTerminal) {
  const Kind cases[] = {
      {0x1B, false, false},                            // C0 controls are the model's to act on
      {0x7F, false, false},                            // DEL likewise
      {0x80, false, true},                             // first C1 control
      {0x9B, false, true},                             // CSI
      {0x9F, false, true},                             // last C1 control
      {0xA0, false, false},                            // no-break space
      {0xAC, false, false},    {0xAD, true, true},     // soft hyphen
      {0xAE, false, false},    {0x0600, true, true},   // Arabic number sign
      {0x200A, false, false},                          // hair space
      {0x200B, true, true},                            // zero-width space
      {0x200F, true, true},                            // right-to-left mark
      {0x2010, false, false},                          // hyphen
      {0x2027, false, false},  {0x2028, false, true},  // line separator
      {0x2029, false, true},                           // paragraph separator
      {0x202E, true, true},                            // right-to-left override
      {0xFE0F, false, false},  // a variation selector (not a format control)
      {0xFEFF, true, true},    // byte order mark
      {0x1343F, true, true},   // last Egyptian hieroglyph format control
      {0x13440, false, false}, {0xE0000, false, false},  {0xE0001, true, true},  // language tag
      {0xE007F, true, true},                                                     // cancel tag
      {0xE0080, false, false}, {0x10FFFF, false, false},
  };
  for (const Kind& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << uint32_t{c.ch});
    EXPECT_EQ(is_format_control(c.ch), c.format_control);
    EXPECT_EQ(must_not_reach_terminal(c.ch), c.kept_off_terminal);
  }
}

TEST(Utf8Test, ShownTextHasNothingThatActsOnATerminal) {
  struct Case {
    std::string text;
    bool utf8;
    std::string shown;
  } cases[] = {
      {"plain name", false, "plain name"},
      {"tab\tand\nline", false, "tab\\tand\\nline"},
      {"\x1b[31mred\x7f", true, "\\x1b[31mred\\x7f"},
      {"b\xc3\xaate", true, "b\xc3\xaate"},
      {"b\xc3\xaate", false, "b\\xc3\\xaate"},
      // Malformed, a C1 control and a direction override are bytes, whatever the locale.
      {"\xc3(\xc2\x9b\xe2\x80\xae", true, "\\xc3(\\xc2\\x9b\\xe2\\x80\\xae"},
      {"\xef\xbb\xbfs", true, "\\xef\\xbb\\xbfs"},
  };
  for (const Case& c : cases) EXPECT_EQ(shown_text(c.text, c.utf8), c.shown) << c.text;
}

}  // namespace
