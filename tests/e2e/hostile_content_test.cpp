// Hostile bytes in a source file reach the screen as characters and never as controls: escape
// sequences, C1 controls raw and as UTF-8, shift codes, thousands of bells, invalid UTF-8 and the
// longest text there is, in a UTF-8 locale and in the C locale on an 8-bit terminal.
//
// The emulated screen must equal what the program's own in-memory model holds after the same
// run, cell by cell, each cell drawn as the renderer promises; the terminal must never change a
// property (title, alternate screen, mouse, reverse video, cursor) or answer a query; and in the
// C locale no byte of 128 or more may be written at all.
#include <vterm.h>

#include <cstdio>
#include <iterator>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "app/interactive_run.h"
#include "console/renderer.h"
#include "harness.h"
#include "program_texts.h"
#include "steps.h"
#include "tests/unit_support.h"
#include "tests/utf8.h"

namespace e2e {
namespace {

// A cell expected at a place, told independently of the model and the renderer: what it shows in
// the UTF-8 locale and in the C locale.
struct Spot {
  int row;
  int column;
  std::string utf8;
  std::string c_locale;
};

struct Content {
  const char* name;
  std::string text;  // the one alternative of the start template
  std::vector<Spot> spots;
};

std::string c1_controls() {
  std::string bytes;
  for (int b = 0x80; b <= 0x9F; ++b) bytes += static_cast<char>(b);
  return bytes;
}

// The longest text: 4095 characters, every one a cell, mostly letters with a byte of 128 or more
// now and then.
std::string longest_text() {
  std::string text;
  for (int i = 0; i < 4095; ++i) {
    text += i % 37 == 36 ? static_cast<char>(0xB0 + i % 3) : static_cast<char>('a' + i % 26);
  }
  return text;
}

// Inside an alternative any byte may stand but "}" unescaped, a carriage return (dropped), Ctrl-Z
// (the end of the text) and a zero byte; "$" would start a reference, so none is used.
const Content CONTENTS[] = {
    {"escape sequences",
     "A\x1b]0;pwned\x07"
     "B\x1b]1;icon\x07"
     "C\x1b]2;title\x1b\\"
     "D\x1b[2J"
     "E\x1b[6n"
     "F\x1b[c"
     "G\x1b[?1049h"
     "H\x1b[?1000h"
     "I\x1b[?5h"
     "J\x1b[?25l"
     "K\x1bPq\x1b\\"
     "L\x1b"
     "c"
     "M\x1b#8"
     "N",
     {// ESC is no cell: what follows it stands as plain text.
      {0, 0, "A", "A"},
      {0, 1, "]", "]"},
      {0, 9, "B", "B"},
      {0, 10, "]", "]"}}},
    {"C1 controls, raw and as UTF-8, and shift codes",
     // First the C1 forms of a status query, a title and mouse reporting, before the string
     // controls among the rest (DCS, SOS, PM, APC) would swallow them on an 8-bit terminal.
     "\x9b"
     "6n\x9d"
     "0;pwned\x07"
     "\x9b"
     "?1000h<" +
         c1_controls() +
         ">\xc2\x9b"
         "2J\x0e"
         "SO\x0f"
         "SI!",
     {{0, 0, "\u00a2", "?"},  // 0x9B, CSI on an 8-bit terminal
      {0, 1, "6", "6"},
      {0, 3, "\u00a5", "?"},  // 0x9D, OSC on an 8-bit terminal
      {0, 4, "0", "0"},
      {0, 18, "<", "<"},
      {0, 19, "\u00c7", "?"},  // 0x80
      {0, 46, "\u00a2", "?"},  // 0x9B
      {0, 50, "\u0192", "?"},  // 0x9F
      {0, 51, ">", ">"},
      {0, 52, "?", "?"},  // U+009B, a C1 control as UTF-8: one cell
      {0, 53, "2", "?"},
      {0, 54, "J", "2"},
      {0, 55, "S", "J"},  // SO and SI take no cell
      {0, 57, "S", "O"}}},
    {"thousands of bells",
     "ring" + std::string(3000, '\a') + "done",
     {{0, 3, "g", "g"}, {0, 4, "d", "d"}}},
    {"invalid UTF-8",
     // A valid sequence in the last column of a row, then one of each kind of fault between bars.
     std::string(79, 'x') +
         "\xc3\xa9"
         "|\xc3\xa9|\xe2\x82\xac|\x80|\xc0\xaf|\xed\xa0\x80|"
         "\xf4\x90\x80\x80|\xe2\x82x|\xf8\x88\x80\x80\x80|\xfe\xff|\xe2\x80\xa8|\xef\xbb\xbf|"
         "\xe4\xb8\xad|e\xcc\x81|\xf0\x9f\x98\x80|",
     {{0, 79, "\u00e9", "?"},  // a whole sequence in the last column
      {1, 0, "|", "?"},
      {1, 1, "\u00e9", "|"},
      {1, 3, "\u20ac", "?"},
      {1, 5, "\u00c7", "?"},  // a lone continuation byte
      {1, 7, "\u2514", "?"},  // an overlong "/", byte by byte
      {1, 8, "\u00bb", "|"},
      {1, 10, "\u03c6", "|"},  // a surrogate, byte by byte
      {1, 14, "\u2320", "?"},  // past U+10FFFF, byte by byte
      {1, 19, "\u0393", "?"},  // a sequence cut short by "x"
      {1, 21, "x", "?"},
      {1, 23, "\u00b0", "?"},  // 0xF8, which starts no sequence
      {1, 32, "?", "|"},       // U+2028, a line separator
      {1, 34, "?", "?"},       // U+FEFF, a format character
      {1, 36, "\u4e2d", "?"},  // a wide character
      {1, 37, "", "?"},
      {1, 39, "e\u0301", "|"},     // a combining accent on its letter
      {1, 41, "\U0001f600", "?"},  // an emoji, two cells wide
      {1, 43, "|", "|"}}},
    {"a 4095-character text", longest_text(), {}},
};

// What each cell of a model row shows on the terminal, told without the renderer: a character
// with its marks (in the C locale "?" for one past ASCII), a wide character in its first cell
// (the second shows nothing of its own), a Byte cell as its code page 437 glyph in the UTF-8
// locale (with any marks that joined it) and "?" in the C locale, and "?" for what may not be
// written.
std::vector<std::string> shown_row(const ScreenModel& model, int row, bool utf8) {
  std::vector<std::string> cells;
  for (int c = 0; c < model.columns; ++c) {
    const ScreenCell& cell = model.at(row, c);
    std::string text;
    if (cell.kind == CellKind::WideRight) {
      text = utf8 ? "" : "?";
    } else if (cell.kind != CellKind::Byte &&
               (!is_writable_character(cell.ch) || (!utf8 && cell.ch >= 128))) {
      text = "?";
    } else {
      text = cell.kind != CellKind::Byte ? utf8_of(cell.ch)
             : utf8                      ? utf8_of(cp437_glyph(static_cast<unsigned char>(cell.ch)))
                                         : "?";
      for (char32_t mark : cell.marks) {
        if (utf8 && mark != 0) text += utf8_of(mark);
      }
    }
    cells.push_back(text);
  }
  return cells;
}

// The program's own routines on an in-memory 80 x 25 terminal, with the same source and seed
// word and locale, up to the key read of the command loop: the model the real run must show.
ScreenModel model_at_command_loop(const std::string& source, bool utf8) {
  MemoryTerminal terminal(25, 80);
  terminal.set_utf8(utf8);
  Messages messages;
  std::string written;
  messages.capture(&written);
  std::FILE* file = std::tmpfile();
  std::fwrite(source.data(), 1, source.size(), file);
  std::rewind(file);
  TemplateTable table;
  EXPECT_EQ(read_source(table, file, messages), 1) << written;
  std::fclose(file);
  const Grammar grammar(std::move(table));
  TextStream stream;
  SaveFile save;
  Console console(terminal, messages);
  console_open(console);
  terminal.type("seed");
  terminal.type("\r");
  try {
    run_interactive(console, grammar, stream, save);
    ADD_FAILURE() << "the in-memory run ended without waiting for a command";
  } catch (const RunEnded& ended) {
    EXPECT_EQ(ended.reason, RunEnded::Reason::InputEnded) << "the script ran out at the key read";
  }
  return console_screen(console);
}

::testing::AssertionResult shows_model(const Session& s, const ScreenModel& model, bool utf8) {
  for (int row = 0; row < model.rows; ++row) {
    std::vector<std::string> want = shown_row(model, row, utf8);
    for (int column = 0; column < model.columns; ++column) {
      const std::string got = s.text_at(row, column, 1);
      // The second half of a wide character has no attribute of its own.
      const bool reverse = model.at(row, column).attr == ATTR_REVERSE;
      if (got != want[static_cast<size_t>(column)] ||
          (!got.empty() && s.is_reverse(row, column) != reverse)) {
        return ::testing::AssertionFailure()
               << "cell (" << row << ", " << column << ") shows \"" << got << "\""
               << (s.is_reverse(row, column) ? " in reverse" : "") << " instead of \""
               << want[static_cast<size_t>(column)] << "\"" << (reverse ? " in reverse" : "")
               << " (model character " << static_cast<uint32_t>(model.at(row, column).ch) << ")\n"
               << s.screen_dump();
      }
    }
  }
  int row = 0;
  int column = 0;
  renderer_cursor(model, 25, 80, row, column);
  if (s.cursor() != Position{row, column}) {
    return ::testing::AssertionFailure()
           << "the cursor is at " << s.cursor() << " instead of " << Position{row, column};
  }
  return ::testing::AssertionSuccess();
}

struct Locale {
  const char* name;
  const char* lang;
  bool utf8;
};
const Locale LOCALES[] = {{"UTF8", "C.UTF-8", true}, {"C", "C", false}};

void PrintTo(const Locale& locale, std::ostream* out) { *out << "LANG=" << locale.lang; }

class HostileContent : public ::testing::TestWithParam<std::tuple<Locale, int>> {};

TEST_P(HostileContent, DrawnAsTheModelsCellsWithoutTouchingTheTerminal) {
  const auto& [locale, index] = GetParam();
  const Content& content = CONTENTS[index];
  const std::string source = "s: {" + content.text + "};\n";
  ASSERT_EQ(content.text.find('}'), std::string::npos);
  const ScreenModel model = model_at_command_loop(source, locale.utf8);
  ASSERT_EQ(model.rows, 25);
  ASSERT_EQ(model.columns, 80);

  Options options = with_source(source);
  options.lang = locale.lang;
  options.terminal_utf8 = locale.utf8;
  Session s({"source.txt"}, options);
  ASSERT_TRUE(reach_seed_prompt(s));
  s.send("seed");
  s.send(keys::ENTER);
  ASSERT_TRUE(s.wait_for_text(21, "Options:"));
  ASSERT_TRUE(s.wait_key_awaited());

  EXPECT_TRUE(shows_model(s, model, locale.utf8));
  for (const Spot& spot : content.spots) {
    EXPECT_EQ(s.text_at(spot.row, spot.column, 1), locale.utf8 ? spot.utf8 : spot.c_locale)
        << "cell (" << spot.row << ", " << spot.column << ")";
  }
  if (content.text.size() == 4095) {
    // 27 of its 52 rows scrolled off the top; the bar and what follows it cover the rest.
    for (int column = 0; column < 80; ++column) {
      const unsigned char byte = static_cast<unsigned char>(content.text[2160 + column]);
      if (byte < 128) {
        EXPECT_EQ(s.text_at(0, column, 1), std::string(1, static_cast<char>(byte)))
            << "column " << column;
      }
    }
  }

  // Another text over the same one, then the title screen over it. The same text changes no cell
  // (nothing but a bell is written for it), so the key counts as handled once it is read and the
  // program waits again.
  s.send("a");
  ASSERT_TRUE(s.wait_key_awaited());
  EXPECT_TRUE(shows_model(s, model, locale.utf8)) << "after \"a\"";
  s.send("q");
  EXPECT_EQ(s.wait_exit(), ExitStatus::exited(0));
  EXPECT_TRUE(shows_final_title(s));
  EXPECT_EQ(s.stderr_text(), "");
  EXPECT_TRUE(settings_restored(s));

  // The terminal changed nothing and answered nothing.
  for (int property = VTERM_PROP_CURSORVISIBLE; property <= VTERM_PROP_MOUSE; ++property) {
    EXPECT_EQ(s.property_changes(property), 0) << "property " << property << " changed";
  }
  EXPECT_EQ(s.replies(), "") << "the terminal answered a query";
  EXPECT_TRUE(s.cursor_visible());
  // One bell for each text that holds any: a pending bell rings once per screen update.
  const bool rings = content.text.find('\a') != std::string::npos;
  EXPECT_EQ(s.bells(), rings ? 2 : 0);

  if (!locale.utf8) {
    const std::string& output = s.output();
    for (size_t i = 0; i < output.size(); ++i) {
      ASSERT_LT(static_cast<unsigned char>(output[i]), 128)
          << "a byte of 128 or more was written at offset " << i;
    }
  }
}

std::string case_name(const ::testing::TestParamInfo<std::tuple<Locale, int>>& info) {
  static const char* const NAMES[] = {"Escapes", "C1AndShifts", "Bells", "InvalidUtf8", "Longest"};
  static_assert(std::size(NAMES) == std::size(CONTENTS));
  return std::string(std::get<0>(info.param).name) + "_" + NAMES[std::get<1>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(
    Locales, HostileContent,
    ::testing::Combine(::testing::ValuesIn(LOCALES),
                       ::testing::Range(0, static_cast<int>(std::size(CONTENTS)))),
    case_name);

}  // namespace
}  // namespace e2e
