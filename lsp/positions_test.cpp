#include "lsp/positions.h"

#include <gtest/gtest.h>

#include <string>

TEST(LineIndex, CountsLinesAndCharactersAsTheProtocolDoes) {
  // Lines end at LF, CR LF or a lone CR; "é" is 2 bytes and 1 UTF-16 unit, "😀" 4 bytes and 2.
  const std::string text = "ab\r\né😀x\rz\n";
  const LineIndex lines(text);
  EXPECT_EQ(lines.line_count(), 4u);
  struct Case {
    size_t offset;
    Position utf16, utf8;
  } cases[] = {
      {0, {0, 0}, {0, 0}},  {2, {0, 2}, {0, 2}},   // before the CR LF
      {3, {0, 2}, {0, 2}},                         // inside it: the line's end
      {4, {1, 0}, {1, 0}},  {6, {1, 1}, {1, 2}},   // after "é"
      {7, {1, 1}, {1, 2}},                         // inside "😀": its start
      {10, {1, 3}, {1, 6}}, {11, {1, 4}, {1, 7}},  // after "😀", after "x"
      {12, {2, 0}, {2, 0}}, {14, {3, 0}, {3, 0}},  // after the lone CR, at the end
      {99, {3, 0}, {3, 0}},                        // past the end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    EXPECT_EQ(lines.position(c.offset, PositionEncoding::Utf16), c.utf16);
    EXPECT_EQ(lines.position(c.offset, PositionEncoding::Utf8), c.utf8);
  }
  struct Back {
    Position position;
    PositionEncoding encoding;
    size_t offset;
  } backs[] = {
      {{1, 1}, PositionEncoding::Utf16, 6},
      {{1, 2}, PositionEncoding::Utf8, 6},
      {{1, 2}, PositionEncoding::Utf16, 6},  // between the halves of "😀": its start
      {{1, 3}, PositionEncoding::Utf8, 6},   // inside "😀": its start
      {{1, 3}, PositionEncoding::Utf16, 10},
      {{0, 40}, PositionEncoding::Utf16, 2},          // past the
                                                      // line's end
      {{9, 0}, PositionEncoding::Utf8, text.size()},  // past the last line
  };
  for (const Back& b : backs) {
    SCOPED_TRACE(testing::Message() << b.position.line << ":" << b.position.character);
    EXPECT_EQ(lines.offset(b.position, b.encoding), b.offset);
  }
}

TEST(ReaderLines, CountsLinesAtLineFeedsAloneAndColumnsInBytes) {
  // The reader drops carriage returns, so a lone CR ends no line of its own; a column counts it.
  const std::string text = "a\rb\nc\r\nd";
  ReaderLines lines(text);
  EXPECT_EQ(lines.offset(1, 3), 2u);  // "b", after the CR
  EXPECT_EQ(lines.offset(3, 1), 7u);  // "d"
  EXPECT_EQ(lines.offset(2, 1), 4u);  // back again
  EXPECT_EQ(lines.offset(2, 0), 4u);  // no column: the line's start
  EXPECT_EQ(lines.offset(9, 1), text.size());
}
