#include "common/screen_column.h"

#include <gtest/gtest.h>
#include <locale.h>

#include <cwchar>
#include <string>
#include <string_view>

#include "common/utf8.h"

namespace {

// Runs the test's thread in the C.UTF-8 locale, for wcwidth.
class ScreenColumnTest : public testing::Test {
 protected:
  void SetUp() override {
    utf8_ = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    ASSERT_NE(utf8_, locale_t{});
    before_ = uselocale(utf8_);
  }
  void TearDown() override {
    uselocale(before_);
    freelocale(utf8_);
  }

 private:
  locale_t utf8_{};
  locale_t before_{};
};

TEST_F(ScreenColumnTest, CountsAsATerminalShowsTheLine) {
  struct ColumnCase {
    const char* title;
    std::string bytes;
    bool utf8;
    long long after;  // the screen column right after the bytes, from column 1
  };
  const ColumnCase cases[] = {
      {"letters", "abc", true, 4},
      {"a tab to the next multiple of 8 plus one", "ab\t", true, 9},
      {"a tab at a tab stop", "abcdefgh\t", true, 17},
      {"a tab after a wide character", "\xE7\x8C\xAB\t", true, 9},
      {"an accented letter", "caf\xC3\xA9", true, 5},
      {"CJK characters", "\xE7\x8C\xAB\xE7\x8C\xAB", true, 5},
      {"a combining accent takes none", "e\xCC\x81", true, 2},
      {"an emoji of four bytes", "\xF0\x9F\x98\x80", true, 3},
      {"a lead byte that is not continued",
       "\xE2"
       "A",
       true, 3},
      {"an overlong form, a column a byte", "\xE0\x80\x80", true, 4},
      {"a surrogate, a column a byte", "\xED\xA0\x80", true, 4},
      {"a lone continuation byte", "\x80", true, 2},
      {"a broken lead byte before a whole character", "\xE2\xE2\x82\xAC", true, 3},
      {"a character cut short at the end", "\xE7\x8C", true, 3},
      {"control bytes and a carriage return", "\x01\r", true, 3},
      {"a byte each in another locale", "\xE7\x8C\xAB\xC3\xA9", false, 6},
      {"tabs in another locale", "\xE7\t", false, 9},
  };
  for (const ColumnCase& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(screen_column_after(1, c.bytes, c.utf8), c.after);
  }
  // From another column, a tab still goes to the stop of the whole line.
  EXPECT_EQ(screen_column_after(5, "\t", true), 9);
  EXPECT_EQ(screen_column_after(9, "x\t", true), 17);
}

// The column of a byte is the one a count of the bytes before it gives, character by character
// over the line, a character that the count would cut short a column a byte: counting a byte at
// a time gives it at every byte, however the bytes fall.
TEST_F(ScreenColumnTest, CountsEachPrefixAsTheWholeLineWouldBeCountedUpToIt) {
  const auto counted_to = [](std::string_view line, size_t end) {
    long long shown = 1;
    for (size_t at = 0; at < end;) {
      const auto byte = static_cast<unsigned char>(line[at]);
      char32_t ch = 0;
      const size_t length = byte >= 0x80 ? utf8_character(line, at, ch) : 0;
      if (byte == '\t') {
        shown = (shown - 1) / 8 * 8 + 9;
      } else if (length != 0 && at + length <= end) {
        const int width = ::wcwidth(static_cast<wchar_t>(ch));
        shown += width < 0 ? 1 : width;
        at += length;
        continue;
      } else {
        ++shown;
      }
      ++at;
    }
    return shown;
  };
  const std::string lines[] = {
      "a\t\xE7\x8C\xAB b\xC3\xA9\t\xE2\xE2\x82\xAC\xF0\x9F\x98\x80x",
      "\xE0\x80\xE2\x82\xAC\xED\xA0\x80\xF4\x90\x80\x80\xC3\t\xCC\x81\xE7\x8C",
      "\x80\x80\xC2\xA0\xF0\x9F\x98\t\xEF\xBB\xBF$x",
  };
  for (const std::string& line : lines) {
    ScreenCounter counter(true);
    for (size_t at = 0; at <= line.size(); ++at) {
      EXPECT_EQ(counter.column(), counted_to(line, at)) << "before byte " << at << " of " << line;
      if (at < line.size()) counter.add(static_cast<unsigned char>(line[at]));
    }
  }
}

TEST_F(ScreenColumnTest, StartsANewLineAtColumnOne) {
  ScreenCounter counter(true);
  counter.add("\t\xE7");
  counter.new_line();
  EXPECT_EQ(counter.column(), 1);
  // What was pending of the last line is gone.
  counter.add("\x8C\xAB");
  EXPECT_EQ(counter.column(), 3);
}

}  // namespace
