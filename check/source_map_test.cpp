/*
 * Checks that a SourceMap gives back what the reader told it. Sources held in memory are parsed
 * with a watcher: one test puts a Tee between reader and map, which records the places as told,
 * and compares them with what the cursors and alternative_open() decode, once for each of three
 * screen modes. The other reads a short source straight into a map and compares the quoted first
 * lines and the names lost to a left-out ";" with a fixed list.
 */
#include "check/source_map.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "templates/source_reader.h"
#include "templates/template_table.h"

namespace {

// Hands what the reader tells on to a map, and keeps each place as it was told.
class Tee : public SourceWatcher {
 public:
  explicit Tee(SourceMap& map) : map_(map) {}
  // The map's own mode, so that the reader reports screen columns just as it would to the map
  // alone.
  Screen screen_columns() const override { return map_.screen_columns(); }
  void definition(int index, const Name& name) override { map_.definition(index, name); }
  void alternative(int index, const Alternative& alternative) override {
    map_.alternative(index, alternative);
    opens.push_back(
        {index, alternative.open, alternative.text.find('\0') != std::string_view::npos});
  }
  void skipped(int index, const Skipped& skipped) override {
    map_.skipped(index, skipped);
    // The same condition by which SourceMap::skipped() keeps a text, so the stretches recorded
    // here match the cursor's one for one.
    if (!skipped.written_text.empty()) {
      stretches.push_back(
          {index, skipped.gap, skipped.begin, skipped.written, skipped.written_end});
    }
  }
  void ended(SourcePlace place) override { map_.ended(place); }

  struct Open {
    int definition;
    SourcePlace open;
    bool zero_byte;
  };
  struct Stretch {
    int definition;
    Gap gap;
    SourcePlace stretch, begin, end;
  };
  std::vector<Open> opens;
  std::vector<Stretch> stretches;

 private:
  SourceMap& map_;
};

void read(const std::string& source, SourceWatcher& watcher, TemplateTable& table) {
  // The size is passed because the source may hold zero bytes. The cast is harmless in mode "r",
  // which only reads.
  std::FILE* file = fmemopen(const_cast<char*>(source.data()), source.size(), "r");
  // Inside this helper a failed ASSERT returns from read() alone; the test that called it goes on.
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(parse_source(table, file, &watcher).kind, ReadErrorKind::None);
  std::fclose(file);
}

// Alternatives and skipped text close together and far apart: on one line, a line or many
// lines down, past a long line, after tabs and wide characters, across the map's checkpoints.
std::string varied_source() {
  std::string source;
  for (int d = 0; d < 3; ++d) {
    source += "t" + std::to_string(d) + ":";
    // Three times 700 alternatives pass several checkpoints, with definitions beginning between
    // them.
    for (int k = 0; k < 700; ++k) {
      if (k > 0) source += k % 7 == 0 ? "\n|" : "|";
      // Up to 653 * 40 = 26120 blanks, a distance that needs more than one byte.
      if (k % 50 == 3) source += std::string(k * 40, ' ');
      // A tab and a three-byte character, after which the screen column no longer equals the byte
      // column.
      if (k % 11 == 5) source += "\t\xE7\x8C\xAB";
      if (k % 13 == 2) source += std::string(k % 5 + 1, '\n');
      if (k % 17 == 1) source += " junk \xC3\xA9 ";
      // The length 5 is given because the text holds a zero byte, at which a plain literal would
      // end.
      source += k % 19 == 4 ? std::string("{a\0b}", 5) : "{x$y}";
      // Runs over two lines, so its end cannot follow from its first line and has to be coded.
      if (k % 23 == 9) source += " after\n  it ";
    }
    source += d == 2 ? std::string(70000, '=') + ";\n" : ";\n";
  }
  return source;
}

TEST(SourceMapTest, GivesBackEveryPlaceAsTheReaderToldIt) {
  for (const SourceWatcher::Screen screen :
       {SourceWatcher::Screen::Utf8, SourceWatcher::Screen::Bytes, SourceWatcher::Screen::None}) {
    SCOPED_TRACE(static_cast<int>(screen));
    SourceMap map(screen);
    Tee tee(map);
    TemplateTable table;
    read(varied_source(), tee, table);
    ASSERT_EQ(tee.opens.size(), 2100u);

    AlternativeCursor cursor(map);
    std::vector<int> counts(3, 0);
    bool strays = false;
    for (const Tee::Open& told : tee.opens) {
      const AlternativePlace place = cursor.next();
      // Stops at the first difference: places are coded against earlier ones, so those after a
      // wrong one would tell nothing.
      ASSERT_EQ(place.open, told.open);
      EXPECT_EQ(place.zero_byte, told.zero_byte);
      // Out of turn too.
      EXPECT_EQ(map.alternative_open(told.definition, counts[told.definition]++), told.open);
      // In mode None the screen column is 0, which must not pass for a stray.
      strays = strays || (told.open.screen != 0 && told.open.screen != told.open.column);
    }
    // Tabs and wide characters put screen columns apart from byte columns.
    EXPECT_EQ(strays, screen != SourceWatcher::Screen::None);

    SkippedCursor skipped(map);
    SkippedText text;
    ASSERT_FALSE(tee.stretches.empty());
    for (const Tee::Stretch& told : tee.stretches) {
      ASSERT_TRUE(skipped.next(text));
      EXPECT_EQ(text.definition, told.definition);
      EXPECT_EQ(text.gap, told.gap);
      EXPECT_EQ(text.stretch, told.stretch);
      EXPECT_EQ(text.begin, told.begin);
      // An end has no screen column.
      EXPECT_EQ(text.end.line, told.end.line);
      EXPECT_EQ(text.end.column, told.end.column);
    }
    // Nothing may be left over: the map kept no text that the Tee did not record.
    EXPECT_FALSE(skipped.next(text));
  }
}

TEST(SourceMapTest, KeepsTheFirstLineOfSkippedTextAndTheNamesAForgottenSemicolonLost) {
  const std::string long_junk(100, 'j');
  SourceMap map(SourceWatcher::Screen::Utf8);
  TemplateTable table;
  // "junk" loses the blanks after it and the line below, and "two words" ends at a ":" but is not
  // one word, so it counts as no lost name.
  read(
      "s: {a}  junk  \n more | {b} " + long_junk + " | {c} next: {d} two words: {e} | {f} y:\n{g};",
      map, table);
  struct Expected {
    SourceWatcher::Gap gap;
    std::string first_line;
    bool forgotten;
  };
  const Expected expected[] = {
      {SourceWatcher::Gap::AfterAlternative, "junk", false},
      {SourceWatcher::Gap::AfterAlternative, long_junk.substr(0, SKIPPED_TEXT_KEPT), false},
      {SourceWatcher::Gap::AfterAlternative, "next", true},
      {SourceWatcher::Gap::AfterAlternative, "two words", false},
      {SourceWatcher::Gap::AfterAlternative, "y", true},
  };
  SkippedCursor cursor(map);
  SkippedText text;
  for (const Expected& e : expected) {
    ASSERT_TRUE(cursor.next(text));
    EXPECT_EQ(text.gap, e.gap);
    EXPECT_EQ(text.first_line, e.first_line);
    EXPECT_EQ(text.forgotten_semicolon, e.forgotten);
  }
  EXPECT_FALSE(cursor.next(text));
  for (const char* name : {"next", "y"}) EXPECT_TRUE(map.lost_to_forgotten_semicolon(name));
  // "nex" and "nexts" sort right before and after "next", so a lookup that took a neighbour for a
  // match would fail here; "s" is a definition that was read as such.
  for (const char* name : {"nex", "nexts", "junk", "two", "words", "two words", "", "s"}) {
    EXPECT_FALSE(map.lost_to_forgotten_semicolon(name)) << name;
  }
}

}  // namespace
